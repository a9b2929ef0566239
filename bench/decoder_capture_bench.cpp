// A batch's loads on every core, each with what its decoder said: the
// per-thread capture that loads use now, against a plain decode with nothing
// captured (what loads cost when the warnings were only muted) and against a
// capture that lets one decode run at a time, the other way to tell whose
// warning is whose. Photo-like, drawn and noise JPEGs, sound and cut off.
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/decoder_warnings.h"
#include "platform/image_files.h"
#include "tests/support/decoder_noise.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace {

constexpr int batchSize = 32;
const cv::Size size(1920, 1080);

enum Content { photo, drawn, noise };
enum Load { plainDecode, capturedPerThread, capturedOneAtATime };

cv::Mat content(int kind) {
    if (kind == photo) return wb::test::photoLikeImage(size);
    if (kind == drawn) return wb::test::sampleImage(size.width, size.height);
    cv::Mat image(size, CV_8UC3);
    cv::randu(image, 0, 256);
    return image;
}

std::mutex oneDecodeAtATime;

bool loadOne(int load, const wb::ImageFiles& files, const std::string& name) {
    switch (load) {
    case plainDecode: return !cv::imread(files.resolve(name).string(), cv::IMREAD_COLOR).empty();
    case capturedPerThread: return !files.read(name, wb::ColourMode::colour).image.empty();
    case capturedOneAtATime: {
        const std::lock_guard lock(oneDecodeAtATime);
        const wb::CapturedDecoderWarnings warnings;
        return !cv::imread(files.resolve(name).string(), cv::IMREAD_COLOR).empty();
    }
    }
    return false;
}

// Arguments: content, load, cut off (0 or 1).
void batchLoads(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int load = static_cast<int>(state.range(1));
    const bool cut = state.range(2) != 0;
    const wb::test::Session folder;
    const wb::ImageFiles files(folder.folder(), wb::ImageFiles::Recall::none);
    const cv::Mat image = content(kind);
    std::vector<std::string> names;
    for (int i = 0; i < batchSize; ++i) {
        names.push_back("image" + std::to_string(i) + ".jpg");
        if (cut) {
            wb::test::writeBytes(folder.path(names.back()).string(), wb::test::cutOffJpeg(image));
        } else {
            folder.writeImage(names.back(), image);
        }
    }
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, batchSize), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                if (!loadOne(load, files, names[static_cast<std::size_t>(i)])) state.SkipWithError("cannot load");
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
    const char* contents[] = {"photo", "drawn", "noise"};
    const char* loads[] = {"plain decode", "captured per thread", "captured one at a time"};
    state.SetLabel(std::string(contents[kind]) + (cut ? ", cut off" : "") + ", " + loads[load] + ", " +
                   std::to_string(cv::getNumThreads()) + " threads");
}

BENCHMARK(batchLoads)
    ->ArgsProduct({{photo, drawn, noise}, {plainDecode, capturedPerThread, capturedOneAtATime}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
