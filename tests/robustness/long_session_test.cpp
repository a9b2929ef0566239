// Long sessions: a thousand trackbar moves in each tool and a hundred visits
// of each. Under LeakSanitizer they must end with nothing leaked; in a plain
// build the memory in use after a thousand moves must be what it was after
// ten (each move replaces the tool's images, it never adds to them).
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/session.h"

// g++ and clang++ tell of AddressSanitizer each in its own way.
#if defined(__has_feature)
#define WB_ADDRESS_SANITIZER __has_feature(address_sanitizer)
#else
#define WB_ADDRESS_SANITIZER 0
#endif
#if defined(__SANITIZE_ADDRESS__) || WB_ADDRESS_SANITIZER
constexpr bool memoryIsQuarantined = true;  // freed blocks are held back on purpose
#else
constexpr bool memoryIsQuarantined = false;
#endif

namespace wb::test {
namespace {

constexpr int moves = 1000;
constexpr int visits = 100;

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

struct ToolDrive {
    char key;
    std::string window;
    std::string trackbar;
    int cycle;  // positions 0..cycle-1, in turn
};

const ToolDrive drives[] = {
    {'t', "Prahovani", "Blok", 200}, {'f', "Filtr", "Uroven", 40},  {'h', "Detekce Hran", "Filtr", 9},
    {'p', "Image", "Level", 5},      {'k', "Image", "Clusteru", 9},
};

void PrintTo(const ToolDrive& drive, std::ostream* out) { *out << "tool '" << drive.key << "'"; }

class LongSession : public ::testing::TestWithParam<ToolDrive> {};

TEST_P(LongSession, MemoryStaysFlat) {
    const ToolDrive& drive = GetParam();
    Session session;
    session.writeImage("fruit.jpg", sampleImage(200, 150));
    long afterTen = 0;
    long afterAll = 0;
    session.windows.press(drive.key);
    for (int i = 0; i < moves; ++i) {
        if (i == 10) session.windows.then([&] { afterTen = residentKilobytes(); });
        session.windows.move(drive.window, drive.trackbar, (i * 7 + 1) % drive.cycle);
    }
    session.windows.then([&] { afterAll = residentKilobytes(); }).press('s').escape();
    for (int i = 0; i < visits; ++i) session.windows.press(drive.key).press('s').escape();
    EXPECT_EQ(session.run(), 1);
    std::cout << "tool '" << drive.key << "': resident " << afterTen / 1024 << " MB after 10 moves, " << afterAll / 1024
              << " MB after " << moves << "\n";
    if (!memoryIsQuarantined) {
        EXPECT_LT(afterAll - afterTen, 16 * 1024) << "memory grows with the moves";
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LongSession, ::testing::ValuesIn(drives),
                         [](const auto& testCase) { return std::string(1, testCase.param.key); });

TEST(LongSessionWithoutTrackbars, WatershedAndMeanShiftVisitsLeaveNothing) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage(200, 150));
    for (int i = 0; i < visits; ++i) {
        session.windows.press('w')
            .stroke("Image", {{10, 10}, {40, 30}})
            .stroke("Image", {{150, 100}, {160, 120}})
            .press(key::enter)
            .press('c')
            .press(key::enter)
            .escape();
    }
    for (int i = 0; i < visits / 10; ++i) {
        session.type("3 5 1");
        session.windows.press('m').press('s').escape();
    }
    EXPECT_EQ(session.run(), 1);
    EXPECT_EQ(session.windows.openWindows(), std::vector<std::string>{"image"});
}

}  // namespace
}  // namespace wb::test
