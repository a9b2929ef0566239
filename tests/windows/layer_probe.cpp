// A small program on the real window layer for its real-window tests: it
// prints what reaches it (keys, trackbar moves, mouse clicks) and does to its
// windows what the tools do.
//
//   layer-probe WIDTH HEIGHT
//
// Window "probe" shows a WIDTH x HEIGHT image with trackbar "a" (bound to an
// int that starts at 3, maximum 100) and a mouse callback. Window "rebuild"
// has trackbar "x", whose callback destroys and rebuilds its own window.
// Keys: 'r' rebinds "a" to another int (5) with maximum 10 and another
// callback; 'w' keeps the program busy for 2.5 s ("busy", then "idle");
// 'q' ends with status 0. ESC ends the "tool" (destroys "rebuild" and shows
// "probe" again, as the menu does) when it is there, else the program, with
// status 3.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "platform/highgui_windows.h"

namespace {

constexpr int mouseMove = 0;  // highgui's event for a move without a click

struct Probe {
    wb::HighguiWindows windows;
    cv::Mat image;
    int a = 3;
    int b = 5;
    int x = 0;

    void say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void buildRebuild() {
        windows.createWindow("rebuild");
        windows.showImage("rebuild", cv::Mat(120, 200, CV_8UC1, cv::Scalar(90)));
        windows.createTrackbar("x", "rebuild", &x, 10, [this](int position) {
            // What the edge tool's selector does to its own window.
            windows.destroyWindow("rebuild");
            buildRebuild();
            say("rebuilt " + std::to_string(position) + " bound " + std::to_string(x));
        });
    }

    int run() {
        windows.createWindow("probe");
        windows.showImage("probe", image);
        windows.createTrackbar("a", "probe", &a, 100, [this](int position) {
            say("a " + std::to_string(position) + " bound " + std::to_string(a));
        });
        windows.setMouseCallback("probe", [this](int event, int mx, int my, int) {
            if (event != mouseMove) {
                say("mouse " + std::to_string(event) + " " + std::to_string(mx) + " " + std::to_string(my));
            }
        });
        buildRebuild();
        say("ready");
        for (;;) {
            const int key = windows.waitKey();
            say("key " + std::to_string(key));
            if (key == 'q') return 0;
            if (key == 'w') {
                say("busy");
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                say("idle");
            }
            if (key == 'r') {
                windows.createTrackbar("a", "probe", &b, 10, [this](int position) {
                    say("b " + std::to_string(position) + " bound " + std::to_string(b) + " a " + std::to_string(a));
                });
                say("rebound");
            }
            if (key == wb::key::escape) {
                if (windows.findWindow("rebuild") == nullptr) return 3;
                windows.destroyWindow("rebuild");
                windows.showImage("probe", image);
                say("destroyed rebuild");
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: layer-probe WIDTH HEIGHT\n");
        return 2;
    }
    Probe probe;
    const cv::Size size(std::stoi(argv[1]), std::stoi(argv[2]));
    // A gradient with a grid: a scaled-down picture still shows where it is.
    probe.image.create(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        auto* row = probe.image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            const bool line = x % 100 == 0 || y % 100 == 0;
            row[x] = line ? cv::Vec3b(255, 255, 255)
                          : cv::Vec3b(static_cast<uchar>(x * 255 / size.width), 80,
                                      static_cast<uchar>(y * 255 / size.height));
        }
    }
    return probe.run();
}
