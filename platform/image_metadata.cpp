#include "platform/image_metadata.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

#include <openssl/evp.h>

namespace wb {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char jpegStart[] = {0xFF, 0xD8};
constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

template <std::size_t size>
bool startsWith(std::string_view file, const unsigned char (&prefix)[size]) {
    return file.size() >= size && std::equal(prefix, prefix + size, file.begin(), [](unsigned char a, char b) {
               return a == static_cast<unsigned char>(b);
           });
}

bool isJpeg(std::string_view file) { return startsWith(file, jpegStart); }
bool isPng(std::string_view file) { return startsWith(file, pngSignature); }

unsigned byteAt(std::string_view file, std::size_t at) { return static_cast<unsigned char>(file[at]); }

std::uint32_t bigEndian(std::string_view file, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | byteAt(file, at + static_cast<std::size_t>(i));
    return value;
}

// Through a small array: GCC 12 at -O3 takes push_back on a vector it knows
// to be empty for a write past its end.
void appendBigEndian(Bytes& bytes, std::uint32_t value, int size) {
    unsigned char digits[4] = {};
    for (int i = 0; i < size; ++i) digits[i] = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
    bytes.insert(bytes.end(), digits, digits + size);
}

std::string_view asText(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// JPEG: a segment is 0xFF, its marker and, for all but the few standalone
// markers, two bytes of length that count themselves and the payload.
constexpr unsigned comment = 0xFE;
constexpr unsigned startOfScan = 0xDA;
constexpr unsigned endOfImage = 0xD9;
// The largest payload a length of two bytes allows.
constexpr std::size_t largestSegment = 0xFFFF - 2;

bool standalone(unsigned marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }
bool application(unsigned marker) { return marker >= 0xE0 && marker <= 0xEF; }

struct Segment {
    unsigned marker;
    std::size_t start;  // of its 0xFF
    std::size_t payload;
    std::size_t size;  // of its payload
};

// The segments up to the start of the scan, each one whole inside the file;
// the walk ends at the first one that is not.
template <class Visit>
void forEachSegment(std::string_view file, Visit visit) {
    std::size_t at = sizeof jpegStart;
    while (at + 1 < file.size() && byteAt(file, at) == 0xFF) {
        const std::size_t start = at;
        while (at + 1 < file.size() && byteAt(file, at + 1) == 0xFF) ++at;  // fill bytes
        if (at + 1 >= file.size()) return;
        const unsigned marker = byteAt(file, at + 1);
        at += 2;
        if (standalone(marker)) continue;
        if (marker == endOfImage || at + 2 > file.size()) return;
        const std::size_t length = bigEndian(file, at, 2);
        if (length < 2 || length > file.size() - at) return;
        if (!visit(Segment{marker, start, at + 2, length - 2}) || marker == startOfScan) return;
        at += length;
    }
}

// A recipe longer than one comment holds goes on in the comments after it,
// each of which begins with the key and this.
constexpr char continued = '+';

Bytes jpegWithText(const Bytes& encoded, std::string_view key, std::string_view text) {
    const std::string_view file = asText(encoded);
    // After the application segments that lead, so that JFIF or Exif stays first.
    std::size_t insertAt = sizeof jpegStart;
    forEachSegment(file, [&](const Segment& segment) {
        if (!application(segment.marker) || segment.start != insertAt) return false;
        insertAt = segment.payload + segment.size;
        return true;
    });
    Bytes comments;
    const std::string continuation = std::string(key) + continued;
    for (std::size_t from = 0; from < text.size();) {
        const std::string_view head = from == 0 ? std::string_view() : continuation;
        const std::size_t piece = std::min(text.size() - from, largestSegment - head.size());
        comments.push_back(0xFF);
        comments.push_back(comment);
        appendBigEndian(comments, static_cast<std::uint32_t>(head.size() + piece + 2), 2);
        comments.insert(comments.end(), head.begin(), head.end());
        comments.insert(comments.end(), text.begin() + static_cast<std::ptrdiff_t>(from),
                        text.begin() + static_cast<std::ptrdiff_t>(from + piece));
        from += piece;
    }
    Bytes result(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(insertAt));
    result.insert(result.end(), comments.begin(), comments.end());
    result.insert(result.end(), encoded.begin() + static_cast<std::ptrdiff_t>(insertAt), encoded.end());
    return result;
}

std::optional<std::string> jpegText(std::string_view file, std::string_view key) {
    std::optional<std::string> text;
    const std::string continuation = std::string(key) + continued;
    forEachSegment(file, [&](const Segment& segment) {
        if (segment.marker != comment) return true;
        const std::string_view payload = file.substr(segment.payload, segment.size);
        if (!text) {
            if (payload.substr(0, key.size()) == key && payload.substr(0, continuation.size()) != continuation) {
                text = std::string(payload);
            }
            return true;
        }
        if (payload.substr(0, continuation.size()) != continuation) return false;
        *text += payload.substr(continuation.size());
        return true;
    });
    return text;
}

// PNG: a chunk is four bytes of length, four of type, the data and a CRC of
// type and data.
std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct Chunk {
    std::string_view type;
    std::size_t start;  // of its length
    std::string_view data;
};

template <class Visit>
void forEachChunk(std::string_view file, Visit visit) {
    std::size_t at = sizeof pngSignature;
    while (file.size() - at >= 12) {
        const std::size_t length = bigEndian(file, at, 4);
        if (length > file.size() - at - 12) return;
        const Chunk chunk{file.substr(at + 4, 4), at, file.substr(at + 8, length)};
        if (!visit(chunk) || chunk.type == "IEND") return;
        at += 12 + length;
    }
}

Bytes pngWithText(const Bytes& encoded, std::string_view key, std::string_view text) {
    const std::string_view file = asText(encoded);
    std::optional<std::size_t> insertAt;
    forEachChunk(file, [&](const Chunk& chunk) {
        if (chunk.type == "IDAT") insertAt = chunk.start;
        return !insertAt;
    });
    if (!insertAt) return encoded;  // not a PNG this writer made: left as it is
    std::string typeAndData = "tEXt";
    typeAndData += key;
    typeAndData += '\0';
    typeAndData += text;
    Bytes chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(typeAndData.size() - 4), 4);
    chunk.insert(chunk.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian(chunk, crc32(typeAndData), 4);
    Bytes result(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(*insertAt));
    result.insert(result.end(), chunk.begin(), chunk.end());
    result.insert(result.end(), encoded.begin() + static_cast<std::ptrdiff_t>(*insertAt), encoded.end());
    return result;
}

std::optional<std::string> pngText(std::string_view file, std::string_view key) {
    std::optional<std::string> text;
    forEachChunk(file, [&](const Chunk& chunk) {
        if (chunk.type == "tEXt" && chunk.data.size() > key.size() && chunk.data.substr(0, key.size()) == key &&
            chunk.data[key.size()] == '\0') {
            text = std::string(chunk.data.substr(key.size() + 1));
        }
        return !text;
    });
    return text;
}

}  // namespace

std::vector<unsigned char> withEmbeddedText(std::vector<unsigned char> encoded, std::string_view key,
                                            std::string_view text) {
    if (text.empty()) return encoded;
    const std::string_view file = asText(encoded);
    if (isJpeg(file)) return jpegWithText(encoded, key, text);
    if (isPng(file)) return pngWithText(encoded, key, text);
    return encoded;
}

std::optional<std::string> embeddedText(std::string_view file, std::string_view key) {
    if (isJpeg(file)) return jpegText(file, key);
    if (isPng(file)) return pngText(file, key);
    return std::nullopt;
}

std::optional<std::string> textFieldFormat(std::string_view file) {
    if (isJpeg(file)) return ".jpg";
    if (isPng(file)) return ".png";
    return std::nullopt;
}

namespace {

[[noreturn]] void digestFailed() { throw std::runtime_error("the system's SHA-256 failed"); }

}  // namespace

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

// The system's cryptography library: maintained for its security, and it
// uses the processor's SHA instructions where there are some.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) digestFailed();
}

void Sha256::add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) digestFailed();
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) digestFailed();
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hexDigest();
}

}  // namespace wb
