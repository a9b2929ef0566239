#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's digest context, whose header the users of this one need not see.
struct evp_md_ctx_st;

namespace wb {

// Text carried inside an encoded JPEG or PNG file, in the field each format
// keeps for text and every decoder skips: JPEG comment (COM) segments after
// the leading application segments, a PNG tEXt chunk before the first IDAT.
// The field is found by its key: a PNG chunk's keyword, the beginning of the
// comment's text in a JPEG (where comments have no name).

// The encoded file with the text added; unchanged for a format that has no
// text field, or for an empty text. The text is stored as it is; a PNG tEXt
// chunk holds Latin-1, so it should be printable ASCII.
std::vector<unsigned char> withEmbeddedText(std::vector<unsigned char> encoded, std::string_view key,
                                            std::string_view text);

// The text of the first field with that key; none when there is none or the
// file is no JPEG or PNG. Every length is checked against the bytes: a broken
// or cut-off file never makes this read past its end.
std::optional<std::string> embeddedText(std::string_view file, std::string_view key);

// A file's bytes, read where they are asked for.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t size() const = 0;
    // Up to size bytes from offset into into: the count read, fewer only at
    // the end; none when they cannot be read.
    virtual std::optional<std::size_t> read(std::size_t offset, char* into, std::size_t size) const = 0;
};

// The same text, read from a file in pieces: its fields and the lengths
// that lead to them, never its image data. None also when the file cannot
// be read.
std::optional<std::string> embeddedText(const ByteSource& file, std::string_view key);

// ".jpg" or ".png" by the file's first bytes; none for any other format.
std::optional<std::string> textFieldFormat(std::string_view file);

// SHA-256 of bytes given in any number of pieces.
class Sha256 {
public:
    Sha256();
    void add(std::string_view bytes);
    // Lower-case hexadecimal; the object is spent afterwards.
    std::string hexDigest();

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

std::string sha256Hex(std::string_view bytes);

}  // namespace wb
