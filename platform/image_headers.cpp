/*
 * Works out what width and height an image's leading bytes state, and whether its samples may be
 * deeper than 8 bits, by reading header fields without decoding pixels. claimedSize picks a format
 * by its signature and hands the bytes to that format's reader, which follows offsets, segments or
 * text lines to the two numbers. The binary fields go through number, which gives none past the
 * end of the bytes, and sizeOf turns a missing number into no size. The readers keep no state
 * between calls, and several rely on the length their signature test has already established, so
 * they must run after it. The numbers are the header's claim, not checked against the data that
 * follows.
 */
#include "platform/image_headers.h"

#include <algorithm>

namespace wb {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view pngSignature = "\x89PNG\r\n\x1a\n"sv;
constexpr std::string_view exrMagic = "\x76\x2f\x31\x01"sv;
constexpr std::string_view sunRasterMagic = "\x59\xa6\x6a\x95"sv;

// substr clamps the length, so a head shorter than the prefix compares unequal instead of being
// read past its end.
bool startsWith(std::string_view head, std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; }

// The cast keeps bytes from 0x80 up from turning negative where char is signed. The index is not
// checked here; callers do that first.
unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// The unsigned number of size bytes at at; none past the end.
std::optional<std::uint64_t> number(std::string_view bytes, std::size_t at, std::size_t size, bool bigEndian) {
    // The start is compared first because the subtraction is unsigned and would wrap for a start
    // past the end, letting the read through.
    if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
    std::uint64_t value = 0;
    // The most significant byte is taken first in either order. The little-endian bytes 80 02 are
    // read as 02, then 80: 2 * 256 + 128 = 640.
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | byteAt(bytes, at + (bigEndian ? i : size - 1 - i));
    return value;
}
std::optional<std::uint64_t> big(std::string_view bytes, std::size_t at, std::size_t size) {
    return number(bytes, at, size, true);
}
std::optional<std::uint64_t> little(std::string_view bytes, std::size_t at, std::size_t size) {
    return number(bytes, at, size, false);
}

// A size needs both numbers, while a zero is passed on as claimed.
std::optional<ClaimedSize> sizeOf(std::optional<std::uint64_t> width, std::optional<std::uint64_t> height) {
    if (!width || !height) return std::nullopt;
    return ClaimedSize{*width, *height};
}

// A signed 32-bit number read as unsigned, made positive.
std::uint64_t magnitude32(std::uint64_t value) {
    // 0xFFFFFE20 is -480 in 32 bits, and 2^32 minus it gives 480. Working in 64 bits leaves room
    // for the 2^32.
    return value >= (std::uint64_t{1} << 31) ? (std::uint64_t{1} << 32) - value : value;
}

bool isTiff(std::string_view head) {
    // The sv suffix matters: it counts the embedded zero bytes, where a plain literal turned into
    // a view would end at the first one.
    return startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) || startsWith(head, "II+\0"sv) ||
           startsWith(head, "MM\0+"sv);
}

bool isPnm(std::string_view head) {
    return head.size() >= 2 && head[0] == 'P' && std::string_view("1234567Ff").find(head[1]) != std::string_view::npos;
}

std::optional<ClaimedSize> jpegSize(std::string_view head) {
    // Starts after the two bytes FF D8 that claimedSize has matched, then walks from marker to
    // marker.
    std::size_t at = 2;
    for (;;) {
        if (at >= head.size() || byteAt(head, at) != 0xFF) return std::nullopt;
        while (at < head.size() && byteAt(head, at) == 0xFF) ++at;  // fill bytes
        if (at >= head.size()) return std::nullopt;
        const unsigned marker = byteAt(head, at++);
        // Markers that stand alone, without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // The image's end, or its data, before any frame header.
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::optional<std::uint64_t> length = big(head, at, 2);
        // The length counts its own two bytes, so a smaller one is malformed; refusing it also
        // means each skipped segment moves the position forward.
        if (!length || *length < 2) return std::nullopt;
        // A frame header (every SOFn; C4, C8 and CC are tables): precision,
        // then height and width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // at still points to the length: two bytes of length and one of precision put the
            // height at +3 and the width at +5.
            return sizeOf(big(head, at + 5, 2), big(head, at + 3, 2));
        }
        // Lands on the next marker, since the length includes itself: a length field at 4 holding
        // 16 leads to 20. A jump past the end is caught at the top of the loop.
        at += *length;
    }
}

std::optional<ClaimedSize> bmpSize(std::string_view head) {
    const std::optional<std::uint64_t> headerSize = little(head, 14, 4);
    if (!headerSize) return std::nullopt;
    // The 12-byte header has 16-bit dimensions; the other headers are read with 32-bit ones, which
    // moves the height from offset 20 to 22.
    if (*headerSize == 12) return sizeOf(little(head, 18, 2), little(head, 20, 2));
    const std::optional<std::uint64_t> width = little(head, 18, 4);
    const std::optional<std::uint64_t> height = little(head, 22, 4);
    if (!width || !height) return std::nullopt;
    // A negative height stands for rows stored from the top.
    return ClaimedSize{magnitude32(*width), magnitude32(*height)};
}

std::optional<ClaimedSize> tiffSize(std::string_view head) {
    const bool bigEndian = head[0] == 'M';
    // Classic TIFF only; a BigTIFF's offsets are 8 bytes.
    if (byteAt(head, bigEndian ? 3 : 2) != '*') return std::nullopt;
    const std::optional<std::uint64_t> directory = number(head, 4, 4, bigEndian);
    if (!directory) return std::nullopt;
    const std::optional<std::uint64_t> entries = number(head, *directory, 2, bigEndian);
    if (!entries) return std::nullopt;
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    for (std::uint64_t i = 0; i < *entries; ++i) {
        // The directory is a 2-byte count followed by 12-byte entries: tag, type, count and value.
        // With the directory at 8, the second entry starts at 8 + 2 + 12 = 22.
        const std::size_t entry = *directory + 2 + 12 * i;
        const std::optional<std::uint64_t> tag = number(head, entry, 2, bigEndian);
        const std::optional<std::uint64_t> type = number(head, entry + 2, 2, bigEndian);
        // Stops where the bytes run out, however many entries the count claims; a width and height
        // found before that still make a size.
        if (!tag || !type) break;
        // A SHORT (3) stands in the first two bytes of the value, a LONG in all four.
        const std::optional<std::uint64_t> value = number(head, entry + 8, *type == 3 ? 2 : 4, bigEndian);
        if (*tag == 256) width = value;
        if (*tag == 257) height = value;
    }
    return sizeOf(width, height);
}

std::optional<ClaimedSize> webpSize(std::string_view head) {
    // The caller has made sure of 12 bytes, so substr cannot throw here; with none after them the
    // chunk name is empty and matches no case.
    const std::string_view chunk = head.substr(12, 4);
    if (chunk == "VP8 ") {
        const std::optional<std::uint64_t> width = little(head, 26, 2);
        const std::optional<std::uint64_t> height = little(head, 28, 2);
        if (!width || !height) return std::nullopt;
        // The low 14 bits are the dimension; the top two are a scaling hint and are masked off.
        return ClaimedSize{*width & 0x3FFF, *height & 0x3FFF};
    }
    if (chunk == "VP8L") {
        const std::optional<std::uint64_t> bits = little(head, 21, 4);
        if (!bits) return std::nullopt;
        // Two 14-bit fields are packed from the lowest bit up, each holding the dimension less
        // one: 639 stands for 640.
        return ClaimedSize{(*bits & 0x3FFF) + 1, (*bits >> 14 & 0x3FFF) + 1};
    }
    if (chunk == "VP8X") {
        const std::optional<std::uint64_t> width = little(head, 24, 3);
        const std::optional<std::uint64_t> height = little(head, 27, 3);
        if (!width || !height) return std::nullopt;
        return ClaimedSize{*width + 1, *height + 1};
    }
    return std::nullopt;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number from at on, after spaces and PNM's comments; at is
// moved past it.
std::optional<std::uint64_t> nextNumber(std::string_view head, std::size_t& at) {
    // Repeats because a comment may be followed by more spaces and further comments.
    for (;;) {
        while (at < head.size() && isSpace(head[at])) ++at;
        if (at >= head.size() || head[at] != '#') break;
        while (at < head.size() && head[at] != '\n' && head[at] != '\r') ++at;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // Nineteen digits always fit: a longer number is no size any decoder takes.
    for (; at < head.size() && isDigit(head[at]); ++at, ++digits) {
        if (digits == 19) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(head[at] - '0');
    }
    // Tells a missing number, at the end or before a letter, from a written 0.
    if (digits == 0) return std::nullopt;
    return value;
}

// The value of the line that starts with word, among the lines before the
// one that starts with end.
std::optional<std::uint64_t> numberAfterWord(std::string_view head, std::string_view word, std::string_view end) {
    for (std::size_t line = 0; line < head.size();) {
        // Without a further newline the line runs to the end of the bytes, and the step past it
        // then ends the loop.
        const std::size_t next = std::min(head.find('\n', line), head.size());
        const std::string_view text = head.substr(line, next - line);
        if (startsWith(text, end)) break;
        if (startsWith(text, word)) {
            std::size_t at = line + word.size();
            return nextNumber(head, at);
        }
        line = next + 1;
    }
    return std::nullopt;
}

std::optional<ClaimedSize> pnmSize(std::string_view head) {
    // P7 names its fields on lines in any order; the other kinds give width, then height, by
    // position.
    if (head[1] == '7')
        return sizeOf(numberAfterWord(head, "WIDTH", "ENDHDR"), numberAfterWord(head, "HEIGHT", "ENDHDR"));
    std::size_t at = 2;
    // Read in a statement of its own because both calls move at, and the order in which function
    // arguments are evaluated is not fixed.
    const std::optional<std::uint64_t> width = nextNumber(head, at);
    return sizeOf(width, nextNumber(head, at));
}

// After the header's lines and an empty one: "-Y 480 +X 640", or its axes
// in the other order.
std::optional<ClaimedSize> hdrSize(std::string_view head) {
    const std::size_t blank = head.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    std::size_t at = blank + 2;
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    for (int axis = 0; axis < 2; ++axis) {
        // at never passes the end, so the subtraction cannot wrap. The sign only gives the
        // direction of the axis and is skipped along with its letter.
        if (head.size() - at < 2 || (head[at] != '+' && head[at] != '-')) return std::nullopt;
        const char name = head[at + 1];
        at += 2;
        const std::optional<std::uint64_t> value = nextNumber(head, at);
        if (name == 'X') width = value;
        if (name == 'Y') height = value;
        while (at < head.size() && head[at] == ' ') ++at;
    }
    // If both axes carry the same letter, one of the two stays unset and there is no size.
    return sizeOf(width, height);
}

// Among the header's attributes (a name, a type, a size and the value), the
// data window: the first and last column and row, signed.
std::optional<ClaimedSize> exrSize(std::string_view head) {
    // Attributes begin after the 4-byte magic and 4 bytes of version and flags; an empty name ends
    // them.
    std::size_t at = 8;
    while (at < head.size() && head[at] != '\0') {
        const std::size_t nameEnd = head.find('\0', at);
        if (nameEnd == std::string_view::npos) return std::nullopt;
        const std::size_t typeEnd = head.find('\0', nameEnd + 1);
        if (typeEnd == std::string_view::npos) return std::nullopt;
        const std::optional<std::uint64_t> size = little(head, typeEnd + 1, 4);
        if (!size) return std::nullopt;
        // Skips the zero that ends the type name and the 4-byte size.
        const std::size_t value = typeEnd + 5;
        if (head.substr(at, nameEnd - at) == "dataWindow" && *size == 16) {
            std::optional<std::uint64_t> corners[4];
            for (std::size_t i = 0; i < 4; ++i) corners[i] = little(head, value + 4 * i, 4);
            if (!corners[0] || !corners[1] || !corners[2] || !corners[3]) return std::nullopt;
            const auto signedValue = [](std::uint64_t v) {
                return static_cast<std::int64_t>(v) - (v >= (std::uint64_t{1} << 31) ? std::int64_t{1} << 32 : 0);
            };
            // Both ends belong to the window, hence the 1: columns -10 to 629 make 640. In 64 bits
            // the difference of two 32-bit values cannot overflow.
            const std::int64_t width = signedValue(*corners[2]) - signedValue(*corners[0]) + 1;
            const std::int64_t height = signedValue(*corners[3]) - signedValue(*corners[1]) + 1;
            if (width <= 0 || height <= 0) return std::nullopt;
            return ClaimedSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
        }
        at = value + *size;
    }
    return std::nullopt;
}

}  // namespace

bool mayHoldDeeperSamples(std::string_view head) {
    // The bit depth follows the width and height, at offset 24. A head too short to hold it
    // answers false.
    if (startsWith(head, pngSignature)) return head.size() > 24 && byteAt(head, 24) == 16;
    // These formats are judged by signature alone, so an 8-bit file of one of them answers true as
    // well. The last two signatures are JPEG 2000's, as a file and as a bare codestream.
    return isTiff(head) || isPnm(head) || startsWith(head, "#?") || startsWith(head, exrMagic) ||
           startsWith(head, "\0\0\0\x0cjP  \r\n\x87\n"sv) || startsWith(head, "\xff\x4f\xff\x51"sv);
}

std::optional<ClaimedSize> claimedSize(std::string_view head) {
    if (startsWith(head, pngSignature)) return sizeOf(big(head, 16, 4), big(head, 20, 4));
    if (startsWith(head, "\xff\xd8"sv)) return jpegSize(head);
    if (startsWith(head, "BM")) return bmpSize(head);
    if (isTiff(head)) return tiffSize(head);
    // The length is tested before substr, which throws when its start lies past the end.
    if (startsWith(head, "RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return webpSize(head);
    if (isPnm(head)) return pnmSize(head);
    if (startsWith(head, "#?")) return hdrSize(head);
    if (startsWith(head, exrMagic)) return exrSize(head);
    if (startsWith(head, sunRasterMagic)) return sizeOf(big(head, 4, 4), big(head, 8, 4));
    return std::nullopt;
}

}  // namespace wb
