#include "platform/image_metadata.h"

#include <algorithm>
#include <array>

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

// After the application segments that lead, so that JFIF or Exif stays first.
TextFieldPlace jpegTextPlace(std::string_view head) {
    using Kind = TextFieldPlace::Kind;
    std::size_t at = sizeof jpegStart;
    for (;;) {
        if (at >= head.size()) return {Kind::unknown};
        if (byteAt(head, at) != 0xFF) return {Kind::at, at};
        std::size_t marker = at + 1;
        while (marker < head.size() && byteAt(head, marker) == 0xFF) ++marker;  // fill bytes
        if (marker >= head.size()) return {Kind::unknown};
        if (!application(byteAt(head, marker))) return {Kind::at, at};
        if (marker + 3 > head.size()) return {Kind::unknown};
        at = marker + 1 + bigEndian(head, marker + 1, 2);
    }
}

Bytes jpegComments(std::string_view key, std::string_view text) {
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
    return comments;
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

// Before the first image data; a file without any is not one this writer made.
TextFieldPlace pngTextPlace(std::string_view head) {
    using Kind = TextFieldPlace::Kind;
    std::size_t at = sizeof pngSignature;
    while (head.size() >= 8 && at <= head.size() - 8) {
        const std::string_view type = head.substr(at + 4, 4);
        if (type == "IDAT") return {Kind::at, at};
        if (type == "IEND") return {Kind::nowhere};
        at += 12 + std::size_t{bigEndian(head, at, 4)};
    }
    return {Kind::unknown};
}

Bytes pngTextChunk(std::string_view key, std::string_view text) {
    std::string typeAndData = "tEXt";
    typeAndData += key;
    typeAndData += '\0';
    typeAndData += text;
    const auto length = static_cast<std::uint32_t>(typeAndData.size() - 4);
    const std::uint32_t crc = crc32(typeAndData);
    // Sized at once: GCC 12 takes appends to an empty vector here for writes past its end.
    Bytes chunk(typeAndData.size() + 8);
    for (std::size_t i = 0; i < 4; ++i) {
        chunk[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
        chunk[chunk.size() - 4 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    std::copy(typeAndData.begin(), typeAndData.end(), chunk.begin() + 4);
    return chunk;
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

TextFieldPlace textFieldPlace(std::string_view head) {
    if (isJpeg(head)) return jpegTextPlace(head);
    if (isPng(head)) return pngTextPlace(head);
    // Too short yet to show a signature.
    if (head.size() < sizeof pngSignature) return {};
    return {TextFieldPlace::Kind::nowhere};
}

std::vector<unsigned char> textField(std::string_view head, std::string_view key, std::string_view text) {
    if (text.empty()) return {};
    if (isJpeg(head)) return jpegComments(key, text);
    if (isPng(head)) return pngTextChunk(key, text);
    return {};
}

std::vector<unsigned char> withEmbeddedText(std::vector<unsigned char> encoded, std::string_view key,
                                            std::string_view text) {
    const std::string_view file = asText(encoded);
    const TextFieldPlace place = textFieldPlace(file);
    if (place.kind != TextFieldPlace::Kind::at) return encoded;
    const Bytes field = textField(file, key, text);
    encoded.insert(encoded.begin() + static_cast<std::ptrdiff_t>(place.offset), field.begin(), field.end());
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

constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t rotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      pending_{} {}

void Sha256::compress(const unsigned char* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + roundConstants[i] + w[i];
        const std::uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::add(std::string_view bytes) {
    totalSize_ += bytes.size();
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(left, sizeof pending_ - pendingSize_);
        std::copy(next, next + taken, pending_ + pendingSize_);
        pendingSize_ += taken;
        next += taken;
        left -= taken;
        if (pendingSize_ < sizeof pending_) return;
        compress(pending_);
        pendingSize_ = 0;
    }
    for (; left >= sizeof pending_; next += sizeof pending_, left -= sizeof pending_) compress(next);
    std::copy(next, next + left, pending_);
    pendingSize_ = left;
}

std::string Sha256::hexDigest() {
    const std::uint64_t bits = totalSize_ * 8;
    const unsigned char one = 0x80;
    add({reinterpret_cast<const char*>(&one), 1});
    const unsigned char zero = 0;
    while (pendingSize_ != 56) add({reinterpret_cast<const char*>(&zero), 1});
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    add({reinterpret_cast<const char*>(length), 8});
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint32_t word : state_) {
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0xF];
    }
    return hex;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hexDigest();
}

}  // namespace wb
