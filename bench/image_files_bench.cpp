// Loading the scratch result the program has just written: decoded from the
// JPEG file (what every load did before, and still does for a file changed
// from outside) against the pixels kept from the save, after the checks that
// the file is still the one written. Saving with and without keeping them;
// with and without a recipe in the file, and what reading a file's recipe and
// hashing its bytes take beside decoding it; the system's SHA-256 beside the
// hand-written one it replaced; what the menu takes to have its working
// image, decoded again or kept; a 48-megapixel PNG result written as
// workbench-apply wrote it before (encoded whole in memory) and as it writes
// it now (encoded into the file).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/pictures.h"
#include "platform/image_files.h"
#include "platform/image_metadata.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"
#include "tools/sample_images.h"

namespace {

using wb::ColourMode;
using wb::ImageFiles;
namespace fs = std::filesystem;

// Measures what ImageFiles takes to save and read one image, over several kinds of content. Each
// benchmark unpacks its case from state.range, prepares a Session folder and the image before the
// loop, and times one ImageFiles call per iteration. Arguments go by position: sizesAndContents
// and recipeCases write them in the order the benchmarks read them, so both sides must change
// together. The enumerators serve as the first argument.
enum Content { photo, thresholdedPhoto, drawnFruit };

cv::Mat content(int kind, cv::Size size) {
    const cv::Mat colour = wb::test::photoLikeImage(size);
    if (kind == photo) return colour;
    if (kind == thresholdedPhoto) {
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        // Runs in place on the single grey channel: a pixel above the mean of the 21 x 21 block
        // around it becomes 255, any other 0.
        cv::adaptiveThreshold(grey, grey, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 21, 0.0);
        return grey;
    }
    // The picture is looked up by name and stretched to the requested size whatever its
    // proportions; if no sample has that name, the empty Mat below is returned.
    for (const auto& [name, image] : wb::renderSampleImages()) {
        if (name == "fruit.jpg") {
            cv::Mat resized;
            cv::resize(image, resized, size, 0.0, 0.0, cv::INTER_CUBIC);
            return resized;
        }
    }
    return {};
}

const char* contentName(int kind) {
    return kind == photo ? "photo" : kind == thresholdedPhoto ? "thresholded photo" : "drawn fruit";
}

// Arguments: content, width, height, recall, load mode (0 colour, 1 grey).
void loadScratchResult(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const auto recall = state.range(3) == 0 ? ImageFiles::Recall::none : ImageFiles::Recall::ownWrites;
    const ColourMode mode = state.range(4) == 0 ? ColourMode::colour : ColourMode::grey;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), recall);
    // The save goes through the same object as the loads, so that with ownWrites there is a write
    // of its own to recall. After SkipWithError the loop runs no iterations and the case is
    // reported as an error.
    if (!files.save("acc_temp.jpg", content(kind, size))) state.SkipWithError("cannot save");
    for (auto _ : state) benchmark::DoNotOptimize(files.load("acc_temp.jpg", mode));
    state.SetLabel(std::string(contentName(kind)) + (recall == ImageFiles::Recall::none ? ", decoded" : ", kept") +
                   (mode == ColourMode::colour ? ", colour" : ", grey"));
}

void saveScratchResult(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const auto recall = state.range(3) == 0 ? ImageFiles::Recall::none : ImageFiles::Recall::ownWrites;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), recall);
    // Made before the loop, so that only the save is timed.
    const cv::Mat image = content(kind, size);
    for (auto _ : state) benchmark::DoNotOptimize(files.save("acc_temp.jpg", image));
    state.SetLabel(std::string(contentName(kind)) + (recall == ImageFiles::Recall::none ? ", not kept" : ", kept"));
}

// withModes adds the fifth argument, which loadScratchResult reads as range(4). Two sizes, three
// contents and two recall settings make 12 cases, or 24 with modes.
void sizesAndContents(benchmark::internal::Benchmark* b, bool withModes) {
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2572, 1740}}) {
        for (const int kind : {photo, thresholdedPhoto, drawnFruit}) {
            for (const int recall : {0, 1}) {
                if (!withModes) {
                    b->Args({kind, width, height, recall});
                    continue;
                }
                for (const int mode : {0, 1}) b->Args({kind, width, height, recall, mode});
            }
        }
    }
}

// A three-step recipe, as long as a chain's usually is.
const std::string recipeText = [] {
    // Built once during static initialisation, before the benchmarks run. The 64 characters match
    // the length of a SHA-256 in hexadecimal.
    std::string text = "workbench-recipe 1\nsource \"fruit.jpg\"\nsource-sha256 " + std::string(64, 'a') + "\n";
    for (const char* tool : {"threshold", "filter", "kmeans"}) {
        // Each step adds seven lines, so with three header lines and the checksum the text has 3 +
        // 3 * 7 + 1 = 25.
        text += std::string("step \"") + tool + "\"\ninput exact\n";
        for (int i = 0; i < 5; ++i) text += "arg \"--parameter-" + std::to_string(i) + "=21\"\n";
    }
    return text + "checksum " + std::string(64, 'b') + "\n";
}();

// Arguments: content, width, height, extension (0 .jpg, 1 .png), recipe (0 none, 1 one).
void saveWithRecipe(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::string name = state.range(3) == 0 ? "result.jpg" : "result.png";
    const bool withRecipe = state.range(4) != 0;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), ImageFiles::Recall::none);
    const cv::Mat image = content(kind, size);
    // The conditional yields a std::string value, so with a recipe each iteration also times a
    // copy of the text.
    for (auto _ : state) benchmark::DoNotOptimize(files.save(name, image, withRecipe ? recipeText : std::string()));
    state.SetLabel(std::string(contentName(kind)) + ", " + name + (withRecipe ? ", with recipe" : ", without"));
}

// Arguments: content, width, height, extension, what (0 decode, 1 recipe text, 2 SHA-256).
void readSavedFile(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::string name = state.range(3) == 0 ? "result.jpg" : "result.png";
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), ImageFiles::Recall::none);
    if (!files.save(name, content(kind, size), recipeText)) state.SkipWithError("cannot save");
    const char* what[] = {"decoded", "recipe text", "SHA-256"};
    for (auto _ : state) {
        // The last argument picks both the call here and the label below, so it must stay within 0
        // to 2; the default branch takes 2.
        switch (state.range(4)) {
        case 0: benchmark::DoNotOptimize(files.load(name, ColourMode::colour)); break;
        case 1: benchmark::DoNotOptimize(files.recipeText(name)); break;
        default: benchmark::DoNotOptimize(files.sha256(name)); break;
        }
    }
    state.SetLabel(std::string(contentName(kind)) + ", " + name + ", " + what[state.range(4)]);
}

// variants is how many values the last argument runs through from 0. With two contents and two
// extensions, 2 variants give 8 cases and 3 give 12.
void recipeCases(benchmark::internal::Benchmark* b, int variants) {
    for (const int kind : {photo, drawnFruit}) {
        for (const int extension : {0, 1}) {
            for (int variant = 0; variant < variants; ++variant) b->Args({kind, 2572, 1740, extension, variant});
        }
    }
}

// The SHA-256 the program computed by hand before it took the system's, kept
// here only to be measured beside it.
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

class HandWrittenSha256 {
public:
    HandWrittenSha256();
    void add(std::string_view bytes);
    std::string hexDigest();

private:
    void compress(const unsigned char* block);

    std::uint32_t state_[8];
    unsigned char pending_[64];
    std::size_t pendingSize_ = 0;
    std::uint64_t totalSize_ = 0;
};

HandWrittenSha256::HandWrittenSha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      pending_{} {}

void HandWrittenSha256::compress(const unsigned char* block) {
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

void HandWrittenSha256::add(std::string_view bytes) {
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

std::string HandWrittenSha256::hexDigest() {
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

// Arguments: content (0 a photo's PNG file, 1 noise), width, height, which (0 by hand, 1 the system's).
void hashBytes(benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    std::vector<uchar> encoded;
    if (state.range(0) == 0) {
        cv::imencode(".png", content(photo, size), encoded);
    } else {
        cv::Mat noise(size, CV_8UC3);
        cv::randu(noise, 0, 256);
        encoded.assign(noise.datastart, noise.dataend);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    const bool handWritten = state.range(3) == 0;
    for (auto _ : state) {
        // In the pieces the file is read in.
        constexpr std::size_t piece = 1 << 16;
        if (handWritten) {
            HandWrittenSha256 hash;
            for (std::size_t at = 0; at < bytes.size(); at += piece) hash.add(bytes.substr(at, piece));
            benchmark::DoNotOptimize(hash.hexDigest());
        } else {
            wb::Sha256 hash;
            for (std::size_t at = 0; at < bytes.size(); at += piece) hash.add(bytes.substr(at, piece));
            benchmark::DoNotOptimize(hash.hexDigest());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.SetLabel(std::string(state.range(0) == 0 ? "photo's PNG, " : "noise, ") +
                   std::to_string(bytes.size() / 1000) + " kB, " + (handWritten ? "by hand" : "system's"));
}

// What a menu cycle takes to have the working image, a JPEG file another
// program wrote: decoded again as every cycle did before, read once with its
// version (bytes hashed, then decoded), and kept while the file is that
// version (its status and bytes checked, nothing decoded).
// Arguments: content (0 photo, 1 noise, 2 drawn fruit), width, height, how (0 decoded, 1 read with its version, 2
// kept).
void menuCycleImage(benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const cv::Mat image =
        state.range(0) == 1 ? wb::bench::noiseImage(size) : content(state.range(0) == 0 ? photo : drawnFruit, size);
    const wb::test::Session folder;
    const ImageFiles files(folder.folder());
    if (!ImageFiles(folder.folder(), ImageFiles::Recall::none).save("photo.jpg", image))
        state.SkipWithError("cannot save");
    wb::test::waitUntilSettled(folder.path("photo.jpg"));
    std::optional<ImageFiles::Version> version;
    files.read("photo.jpg", ColourMode::colour, version);
    if (!version) state.SkipWithError("no version");
    const char* how[] = {"decoded", "read with its version", "kept"};
    for (auto _ : state) {
        switch (state.range(3)) {
        case 0: benchmark::DoNotOptimize(files.load("photo.jpg", ColourMode::colour)); break;
        case 1: benchmark::DoNotOptimize(files.read("photo.jpg", ColourMode::colour, version)); break;
        default: benchmark::DoNotOptimize(files.isCurrent("photo.jpg", ColourMode::colour, *version)); break;
        }
    }
    state.SetLabel(std::string(state.range(0) == 1 ? "noise" : contentName(state.range(0) == 0 ? photo : drawnFruit)) +
                   ", " + std::to_string(fs::file_size(folder.path("photo.jpg")) / 1000) + " kB, " +
                   how[state.range(3)]);
}

// A PNG result of workbench-apply, before and now. Before: encoded whole by
// the library into a buffer of the image's raw size, the recipe put in and
// the file written from it. Now: encoded into the file as it goes. Arguments:
// picture, width, height, how (0 before, 1 now).
void writeLargePng(benchmark::State& state) {
    const cv::Mat image = wb::bench::pictureOf(state);
    const bool now = state.range(3) == 1;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), ImageFiles::Recall::none);
    const std::string path = folder.path("result.png").string();
    for (auto _ : state) {
        if (now) {
            if (files.write("result.png", image, recipeText)) state.SkipWithError("cannot write");
            continue;
        }
        std::vector<uchar> encoded;
        encoded.reserve(image.total() * image.elemSize() + (std::size_t{1} << 16));
        if (!cv::imencode(".png", image, encoded)) state.SkipWithError("cannot encode");
        encoded = wb::withEmbeddedText(std::move(encoded), "workbench-recipe", recipeText);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    }
    const char* picture = state.range(0) == wb::bench::photoLike ? "photo-like"
                          : state.range(0) == wb::bench::noise   ? "noise"
                                                                 : "drawn";
    state.SetLabel(std::string(picture) + ", " + std::to_string(fs::file_size(path) / 1000000) + " MB, " +
                   (now ? "now" : "before"));
}

BENCHMARK(loadScratchResult)->Apply([](auto* b) { sizesAndContents(b, true); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(saveScratchResult)->Apply([](auto* b) { sizesAndContents(b, false); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(saveWithRecipe)->Apply([](auto* b) { recipeCases(b, 2); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(readSavedFile)->Apply([](auto* b) { recipeCases(b, 3); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(hashBytes)
    ->ArgsProduct({{0, 1}, {1920}, {1080}, {0, 1}})
    ->ArgNames({"noise", "w", "h", "system"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(writeLargePng)
    ->ArgsProduct({{wb::bench::photoLike, wb::bench::noise, wb::bench::drawn}, {8000}, {6000}, {0, 1}})
    ->ArgNames({"picture", "w", "h", "now"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(menuCycleImage)
    ->Apply([](auto* b) {
        for (const auto& [width, height] : {std::pair{800, 600}, std::pair{5000, 3750}}) {
            for (const int kind : {0, 1, 2}) {
                for (const int how : {0, 1, 2}) b->Args({kind, width, height, how});
            }
        }
    }) -> Unit(benchmark::kMillisecond);

}  // namespace
