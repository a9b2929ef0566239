// What placing windows costs a show: after every show the layer places the
// main window again among the tool's windows, and a window that opened or
// grew among the others. Geometry only: what the windows show does not
// count. On a 1920 x 1080 screen, with the 800 x 600 sample's windows, and
// with windows of a photo that fill the screen, where no place is free.
#include <benchmark/benchmark.h>

#include "platform/window_placement.h"

namespace {

const cv::Rect screen(0, 0, 1920, 1080);

// Arguments: the tool's windows, image width, image height; the windows as
// the layer has placed them.
std::vector<wb::WindowFrame> toolWindows(const benchmark::State& state) {
    const cv::Size image(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    std::vector<wb::WindowFrame> windows;
    for (int i = 0; i < state.range(0); ++i) {
        const int trackbars = i == 0 ? 5 : 0;
        wb::WindowFrame window{{0, 0, image.width, std::min(1080, image.height + 48 + 25 * trackbars)},
                               trackbars == 0 ? 0 : 20 + 25 * trackbars};
        window.area = cv::Rect(wb::placeToolWindow(screen, window, windows, false), window.area.size());
        windows.push_back(window);
    }
    return windows;
}

void mainWindowAfterAShow(benchmark::State& state) {
    const std::vector<wb::WindowFrame> tools = toolWindows(state);
    const wb::WindowFrame main{{0, 0, tools.front().area.width, tools.front().area.height - 125}, 0};
    for (auto _ : state) benchmark::DoNotOptimize(wb::placeMainWindow(screen, main, tools));
}

// With the main window where it stands, whose share in sight the opening
// window leaves it, as the layer places it.
void windowThatOpens(benchmark::State& state) {
    std::vector<wb::WindowFrame> standing = toolWindows(state);
    const wb::WindowFrame opening = standing.back();
    standing.pop_back();
    const wb::WindowFrame main{{0, 0, opening.area.width, opening.area.height - 125}, 0};
    for (auto _ : state) benchmark::DoNotOptimize(wb::placeToolWindow(screen, opening, standing, false, main));
}

void windowArguments(benchmark::internal::Benchmark* b) {
    for (const int windows : {2, 3}) {
        b->Args({windows, 800, 600});
        b->Args({windows, 1376, 1032});
    }
}

}  // namespace

BENCHMARK(mainWindowAfterAShow)->Apply(windowArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(windowThatOpens)->Apply(windowArguments)->Unit(benchmark::kMicrosecond);
