// workbench-apply --out-dir on a batch of photographs: images per second on
// one thread and on every core. The images are spread over the cores, so the
// ratio should come close to the number of cores.
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include "app/tool_table.h"
#include "command/apply_command.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace {

constexpr int batchSize = 32;

void outDirBatch(benchmark::State& state, std::vector<std::string> settings) {
    wb::test::Session folder;
    const cv::Mat photo = wb::test::photoLikeImage({1920, 1080});
    std::vector<std::string> arguments = std::move(settings);
    arguments.insert(arguments.end(), {"--out-dir", "results"});
    for (int i = 0; i < batchSize; ++i) {
        const std::string name = "photo" + std::to_string(i) + ".jpg";
        folder.writeImage(name, photo);
        arguments.push_back(name);
    }
    std::filesystem::create_directory(folder.path("results"));
    // OpenCV reads 0 threads as "none besides the caller", -1 as all it has.
    const int threads = static_cast<int>(state.range(0));
    cv::setNumThreads(threads == 0 ? -1 : threads);
    std::istringstream in;
    std::ostringstream out;
    wb::Console console(in, out, "");
    const wb::ImageFiles files(folder.folder(), wb::ImageFiles::Recall::none);
    for (auto _ : state) {
        if (wb::runApplyCommand(arguments, wb::toolDescriptions(), console, console, files) != 0) {
            state.SkipWithError(out.str().c_str());
            break;
        }
    }
    cv::setNumThreads(-1);
    state.SetItemsProcessed(state.iterations() * batchSize);
    state.SetLabel(std::to_string(threads == 0 ? cv::getNumberOfCPUs() : threads) + " threads");
}

}  // namespace

// 0: as many threads as the machine has cores.
BENCHMARK_CAPTURE(outDirBatch, threshold, {"threshold", "--blok", "21"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(outDirBatch, pyramidLevel4, {"pyramid", "--level", "4"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
