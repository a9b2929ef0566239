// The real window layer on highgui, through layer-probe (see its header):
// what reaches a tool from real keys, sliders, mouse clicks and the window
// manager's close button.
#include <sstream>

#include "platform/window_system.h"
#include "tests/support/expect.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

RealSession probe(int width, int height) {
    RealSession::Options options;
    options.program = LAYER_PROBE;
    options.arguments = {std::to_string(width), std::to_string(height)};
    options.fruit = cv::Mat();
    return RealSession(std::move(options));
}

std::optional<int> quit(RealSession& run) {
    run.pressKey("probe", "q");
    return run.exitStatus();
}

constexpr Slider a{0, 100};
constexpr Slider aRebound{0, 10};
constexpr Slider x{0, 10};

// The codes of the "key N" lines, in order.
std::vector<int> keysIn(const std::string& output) {
    std::vector<int> keys;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("key ", 0) == 0) keys.push_back(std::stoi(line.substr(4)));
    }
    return keys;
}

// The position of the last mouse press the probe printed.
cv::Point lastPress(const std::string& output) {
    cv::Point at(-1, -1);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("mouse 1 ", 0) == 0) std::istringstream(line.substr(8)) >> at.x >> at.y;
    }
    return at;
}

TEST(RealWindowLayer, HandsOnlyKeysThatProduceACharacterPlusEnterAndEscape) {
    struct Case {
        const char* key;
        int expected;  // 0: a key without an action
    };
    const Case cases[] = {
        {"a", 'a'},
        {"A", 'A'},
        {"shift+d", 'D'},
        {"space", ' '},
        {"1", '1'},
        {"KP_Add", '+'},
        {"Return", key::enter},
        {"KP_Enter", key::enter},
        // Non-ASCII letters come as their character, never as a look-alike of a command.
        {"adiaeresis", 0xe4},
        {"ccaron", 0x10d},
        // highgui gives these X keysyms; their low 8 bits read as 'c', 'Q'...
        {"Insert", 0},
        {"Delete", 0},
        {"Home", 0},
        {"End", 0},
        {"Prior", 0},
        {"Left", 0},
        {"Up", 0},
        {"Right", 0},
        {"Down", 0},
        {"F1", 0},
        {"F12", 0},
        {"Shift_L", 0},
        {"Alt_L", 0},
        {"Control_L", 0},
        {"Super_L", 0},
        {"BackSpace", 0},
        {"ctrl+a", 0},
        {"Tab", 0},
    };
    RealSession run = probe(300, 200);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    // Each one is seen before the next is pressed.
    std::vector<int> expected;
    for (const Case& c : cases) {
        run.pressKey("probe", c.key);
        if (c.expected == 0) continue;
        ASSERT_TRUE(run.waitForOutput("key " + std::to_string(c.expected) + "\n")) << c.key;
        expected.push_back(c.expected);
    }
    run.pressKey("probe", "q");
    expected.push_back('q');
    ASSERT_EQ(run.exitStatus(), 0) << run.output();
    EXPECT_EQ(keysIn(run.output()), expected) << run.output();
}

TEST(RealWindowLayer, AKeyHeldDownCountsOnceWhateverTheKeyboardRepeats) {
    RealSession run = probe(300, 200);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    // Longer than a keyboard waits before it repeats a key (660 ms by default).
    run.holdKey("probe", "a", 1500ms);
    run.pressKey("probe", "q");
    ASSERT_EQ(run.exitStatus(), 0) << run.output();
    EXPECT_EQ(keysIn(run.output()), (std::vector<int>{'a', 'q'})) << run.output();
}

TEST(RealWindowLayer, InputMadeWhileTheProgramIsBusyIsHandedOnOnceInOrderAndADragCallsOnce) {
    RealSession run = probe(300, 200);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    // The sliders and the images stay on the screen while the probe cannot repaint.
    run.moveWindow("rebuild", 1000, 400);
    run.pressKey("probe", "w");
    ASSERT_TRUE(run.waitForOutput("key 119\nbusy\n"));
    run.dragTrackbar("probe", a, 10, 60, 400ms);
    run.pressKey("probe", "x");
    run.closeWindow("rebuild");
    run.pressKey("probe", "y");
    // All of it happened while the probe slept.
    ASSERT_EQ(countOf(run.output(), "idle\n"), 0) << "the probe was not busy long enough for this test";
    ASSERT_TRUE(run.waitForOutput("idle\na 60 bound 60\nkey 120\nkey 27\ndestroyed rebuild\nkey 121\n", 10s));
    EXPECT_EQ(countOf(run.output(), "\na "), 1) << run.output();
    EXPECT_EQ(quit(run), 0) << run.errors();
}

TEST(RealWindowLayer, SliderWritesTheBoundIntThenCallsAndRebindsThroughTheLayersRecord) {
    RealSession run = probe(300, 200);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    ASSERT_EQ(run.moveTrackbar("probe", a, 40), 40);
    ASSERT_TRUE(run.waitForOutput("a 40 bound 40\n"));
    // Creating the trackbar (at the bound 3) called nothing: the move was the first call.
    EXPECT_EQ(run.output().find("a "), run.output().find("a 40"));

    // highgui alone would keep the first binding. Rebinding moves the slider
    // (to 5, maximum 10) without calling any callback.
    run.pressKey("probe", "r");
    ASSERT_TRUE(run.waitForOutput("key 114\nrebound\n"));
    ASSERT_EQ(run.moveTrackbar("probe", aRebound, 10), 10);
    ASSERT_TRUE(run.waitForOutput("b 10 bound 10 a 40\n"));
    ASSERT_EQ(run.moveTrackbar("probe", aRebound, 7), 7);
    ASSERT_TRUE(run.waitForOutput("b 7 bound 7 a 40\n"));
    EXPECT_EQ(quit(run), 0) << run.errors();
}

TEST(RealWindowLayer, WindowRebuiltFromItsOwnTrackbarCallbackSurvives) {
    RealSession run = probe(300, 200);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    run.moveWindow("rebuild", 0, 400);
    const XWindow before = run.window("rebuild");
    run.moveTrackbar("rebuild", x, 4);
    ASSERT_TRUE(run.waitForOutput("rebuilt 4 bound 4\n"));
    // A new window with the trackbar again, which works as the first one did.
    ASSERT_NE(run.window("rebuild"), before);
    run.moveTrackbar("rebuild", x, 7);
    ASSERT_TRUE(run.waitForOutput("rebuilt 7 bound 7\n"));
    EXPECT_EQ(quit(run), 0) << run.errors();
}

TEST(RealWindowLayer, ClosedWindowReadsAsEscapeOnceAndComesBackWhenShownAgain) {
    for (const char* closed : {"rebuild", "probe"}) {
        // A tool's window, or the main window while a tool runs: the tool's
        // ESC, and nothing more; the main window is there again.
        SCOPED_TRACE(closed);
        RealSession run = probe(300, 200);
        ASSERT_TRUE(run.waitForOutput("ready\n"));
        run.closeWindow(closed);
        ASSERT_TRUE(run.waitForOutput("key 27\ndestroyed rebuild\n"));
        run.pressKey("probe", "z");
        ASSERT_TRUE(run.waitForOutput("key 122\n"));
        // Closed again, with no tool: the program's ESC.
        run.closeWindow("probe");
        ASSERT_TRUE(run.waitForOutput("key 27\n"));
        EXPECT_EQ(run.exitStatus(), 3);
    }
}

TEST(RealWindowLayer, ImageLargerThanTheScreenIsShownScaledWithFullResolutionMouse) {
    const cv::Size photo(2572, 1740);
    RealSession run = probe(photo.width, photo.height);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    run.moveWindow("rebuild", 1500, 700);
    // The whole window, trackbar included, is on the 1920 x 1080 screen.
    const cv::Rect window = run.geometry("probe");
    EXPECT_LE(window.height, 1080);
    EXPECT_LE(window.width, 1920);
    const cv::Rect image = run.imageArea("probe", photo);
    EXPECT_LT(image.height, photo.height);
    ASSERT_EQ(run.moveTrackbar("probe", a, 50), 50);
    ASSERT_TRUE(run.waitForOutput("a 50 bound 50\n"));

    // One shown pixel covers about 1.7 pixels of the photo.
    for (const cv::Point at : {cv::Point(2000, 1500), cv::Point(10, 10), cv::Point(2560, 1730)}) {
        run.click("probe", photo, at);
        ASSERT_TRUE(run.waitForOutput("mouse 4 "));
        const cv::Point got = lastPress(run.output());
        EXPECT_NEAR(got.x, at.x, 3) << at;
        EXPECT_NEAR(got.y, at.y, 3) << at;
    }
    EXPECT_EQ(quit(run), 0) << run.errors();
}

TEST(RealWindowLayer, ImageThatFitsIsShownExactly) {
    const cv::Size photo(800, 600);
    RealSession run = probe(photo.width, photo.height);
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    run.moveWindow("rebuild", 1500, 700);
    EXPECT_EQ(run.imageArea("probe", photo).size(), photo);
    EXPECT_EQ(run.geometry("probe").height, 600 + 48 + 25);  // toolbar and status bar, one trackbar
    for (const cv::Point at : {cv::Point(400, 300), cv::Point(0, 0), cv::Point(799, 599)}) {
        run.click("probe", photo, at);
        ASSERT_TRUE(run.waitForOutput("mouse 4 "));
        EXPECT_EQ(lastPress(run.output()), at);
    }
    EXPECT_EQ(quit(run), 0) << run.errors();
}

}  // namespace
}  // namespace wb::test
