#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wb {

// What the first bytes of an image file say before any decoder runs. Every
// length and offset is checked against the bytes given: a file cut off or
// made up never makes these read past its end.

// How many of the first bytes the questions below look at: enough for the
// headers of every format but a JPEG's, whose size may stand after large
// segments of metadata (then only the first bytes given are searched).
constexpr std::size_t headerBytes = 1 << 16;

// True for a file whose samples may be deeper than 8 bits: a PNG of 16 bits,
// and any TIFF, PNM, PFM, Radiance HDR, OpenEXR or JPEG 2000 file.
bool mayHoldDeeperSamples(std::string_view head);

// Pixels across and down, as a header may claim them: more than an int holds.
struct ClaimedSize {
    std::uint64_t width;
    std::uint64_t height;
    bool operator==(const ClaimedSize&) const = default;
};

// The size the header claims, for PNG, JPEG, BMP, TIFF, WebP, PNM and PFM,
// Radiance HDR, OpenEXR and Sun raster files; none for another format or a
// header that does not say.
std::optional<ClaimedSize> claimedSize(std::string_view head);

}  // namespace wb
