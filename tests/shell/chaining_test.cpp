// Results handed from tool to tool: the next tool gets exactly the pixels the
// last one computed, although "acc_temp.jpg" and "vysledek.jpg" stay JPEG
// files; a file changed behind the program's back is read as it now is; and
// no decoder warning reaches the console.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "edges/kernel_operators.h"
#include "filter/filter_operations.h"
#include "tests/support/decoder_noise.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// Compared with the very end of the transcript, so nothing may be printed after this refusal.
const std::string noModifiedImage = "Neni ulozen zadny upraveny image\n";

// The thresholding tool's first result: its settings as they start.
cv::Mat firstThreshold(const cv::Mat& grey) {
    // A pixel above the mean of its 3x3 neighbourhood becomes 255 and the rest 0. With the
    // constant at 0 an even area turns black, since a pixel equal to its mean is not above it.
    cv::Mat result;
    cv::adaptiveThreshold(grey, result, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 3, 0.0);
    return result;
}

std::string bytesOf(const fs::path& file) {
    // Binary mode keeps line-end translation away from the image bytes. A file that cannot be
    // opened yields an empty string, which isJpeg then answers with false.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Judges the content and not the extension: a JPEG starts with the marker FF D8, and the next
// marker begins with FF.
bool isJpeg(const fs::path& file) { return bytesOf(file).starts_with("\xFF\xD8\xFF"); }

class Chaining : public ::testing::Test {
protected:
    void SetUp() override {
        session.writeImage("fruit.jpg", photoLikeImage({160, 120}));
        // Read back from the file because JPEG is lossy: the expected images must start from the
        // decoded pixels the program sees, not from the generated ones.
        source = session.readImage("fruit.jpg");
        grey = inGrey(source);
    }
    Session session;
    cv::Mat source;
    cv::Mat grey;
};

TEST_F(Chaining, AThresholdTakenBackIsTwoLevelInTheNextToolThoughTheFileIsAJpeg) {
    cv::Mat nextSource;
    // The first 't' and 's' save a threshold, ESC returns to the menu, 'i' makes the result the
    // working image and the second 't' opens the tool on it. The two later ESCs leave that tool
    // and then the menu.
    session.windows.press("ts").escape().press("it");
    // Cloned because copying a cv::Mat shares its pixels, and the check runs after the session has
    // ended.
    session.windows.then([&] { nextSource = session.windows.shown("Prahovani").clone(); }).escape().escape();
    EXPECT_EQ(session.run(), 1);
    const cv::Mat expected = firstThreshold(grey);
    // Each comparison gives a mask of 0 or 255, so their AND marks the pixels that are neither
    // black nor white. A trip through JPEG would leave such in-between values around the edges.
    EXPECT_EQ(cv::countNonZero((nextSource != 0) & (nextSource != 255)), 0);
    EXPECT_TRUE(sameImage(nextSource, expected));
    // The file on disk was the JPEG all along; ESC removed it.
    EXPECT_FALSE(session.exists("acc_temp.jpg"));
}

TEST_F(Chaining, ThreeToolsInARowGiveTheirPixelFunctionsAppliedInARow) {
    cv::Mat shown;
    bool savedAsJpeg = false;
    // Both sliders move before 's', since the result is saved with the settings of that moment.
    // They reappear below as the 1 and the 6 of applyFilter; the 5 has to agree with what the tool
    // uses when nothing else is moved.
    session.windows.press('f').move("Filtr", "FILTER", 1).move("Filtr", "Uroven", 6).press('s').escape().press('i');
    // The edge tool saves a 32-bit Laplacian of Gaussian.
    session.windows.press('h').move("Detekce Hran", "Filtr", 3).press('s').escape().press('i');
    // The window and the file are looked at before the last ESC, because leaving the menu removes
    // acc_temp.jpg.
    session.windows.press("ts").escape().press('i').then([&] {
        shown = session.windows.shown("image").clone();
        savedAsJpeg = isJpeg(session.path("acc_temp.jpg"));
    });
    session.windows.escape();
    EXPECT_EQ(session.run(), 1);

    cv::Mat filtered;
    applyFilter(1, source, filtered, 5, 6);
    cv::Mat edges;
    // The conversion rounds and saturates: -7 becomes 0 and 300 becomes 255. Thresholding the
    // unconverted values would give another picture, so this step must stay between the two
    // functions.
    applyLoG(inGrey(filtered)).convertTo(edges, CV_8U);
    EXPECT_TRUE(sameImage(shown, inColour(firstThreshold(edges))));
    EXPECT_TRUE(savedAsJpeg);
}

TEST_F(Chaining, TheKeptResultLoadsBackByNameAsItsPixelsAndStaysAJpegOnDisk) {
    cv::Mat shown;
    session.type("vysledek.jpg");
    // The order matters: 'i' makes the threshold the working image, 's' keeps it as vysledek.jpg,
    // and only then can 'l' load that name from the line typed above.
    session.windows.press("ts").escape().press("isl").then([&] { shown = session.windows.shown("image").clone(); });
    session.windows.escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_NE(session.transcript().find("Novy image uspesne nacten\n"), std::string::npos);
    const cv::Mat expected = inColour(firstThreshold(grey));
    EXPECT_TRUE(sameImage(shown, expected));
    EXPECT_TRUE(isJpeg(session.path("vysledek.jpg")));
    // Reading the file directly gives the pixels after one JPEG round trip, while the program
    // showed the exact ones. Both checks together tell that the pixels did not come from decoding
    // the file.
    EXPECT_TRUE(sameImage(session.readImage("vysledek.jpg"), asSavedJpeg(expected)));
}

// What someone else does to the scratch file between the tool's 's' and 'i'.
struct OutsideChange {
    const char* what;
    std::function<void(Session&)> change;
    // Selects the expectation: true means 'i' must show the file's present pixels, false means it
    // must refuse and keep fruit.jpg.
    bool leavesAnImage;
};

void PrintTo(const OutsideChange& change, std::ostream* out) { *out << change.what; }

void rewriteInPlace(const fs::path& file, const std::string& bytes) {
    // Opening with in and out keeps the existing content, where out alone would empty the file
    // first. Only the first bytes.size() bytes are overwritten, so a longer file would keep its
    // tail, and a missing file is not created.
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const OutsideChange outsideChanges[] = {
    {"replaced by another image",
     [](Session& s) {
         s.writeImage("acc_temp.jpg", photoLikeImage({160, 120}, 2));
     },
     true},
    {"rewritten in place with its own bytes",
     [](Session& s) { rewriteInPlace(s.path("acc_temp.jpg"), bytesOf(s.path("acc_temp.jpg"))); }, true},
    {"touched",
     [](Session& s) {
         const fs::path file = s.path("acc_temp.jpg");
         // Only the time changes. A step of two seconds shows even on file systems that store
         // times coarsely.
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
     },
     true},
    {"other bytes of the same size, with its old time put back",
     [](Session& s) {
         const fs::path file = s.path("acc_temp.jpg");
         // Taken before the write, which would update it. With size and time both as before, only
         // the bytes can give the change away.
         const auto time = fs::last_write_time(file);
         std::string bytes = bytesOf(file);
         std::vector<uchar> other;
         // Copies 1998 bytes and leaves this file's last two, its end marker, in place. Both files
         // must be at least 2000 bytes long for the iterators to stay in range.
         cv::imencode(".jpg", photoLikeImage({160, 120}, 3), other);
         // The other image's pixel data over this one's, headers kept.
         std::copy(other.end() - 2000, other.end() - 2, bytes.end() - 2000);
         rewriteInPlace(file, bytes);
         fs::last_write_time(file, time);
     },
     true},
    {"deleted", [](Session& s) { fs::remove(s.path("acc_temp.jpg")); }, false},
    {"replaced by a folder",
     [](Session& s) {
         // The file has to go first, as a directory cannot be created under a name that is taken.
         fs::remove(s.path("acc_temp.jpg"));
         fs::create_directory(s.path("acc_temp.jpg"));
     },
     false},
};

class ScratchFileChangedOutside : public ::testing::TestWithParam<OutsideChange> {};

TEST_P(ScratchFileChangedOutside, IsTakenAsItNowIs) {
    const OutsideChange& outside = GetParam();
    Session session;
    session.writeImage("fruit.jpg", photoLikeImage({160, 120}));
    cv::Mat onDisk;
    cv::Mat shown;
    session.windows.press("ts").escape().then([&] {
        outside.change(session);
        // Read after the change and before 'i', so it is what the program should find. It stays
        // empty for the deleted file and the folder.
        onDisk = session.readImage("acc_temp.jpg");
    });
    session.windows.press('i').then([&] { shown = session.windows.shown("image").clone(); }).escape();
    EXPECT_EQ(session.run(), 1);
    if (outside.leavesAnImage) {
        ASSERT_FALSE(onDisk.empty());
        EXPECT_EQ(session.workbench().workingImagePath(), "acc_temp.jpg");
        EXPECT_TRUE(sameImage(shown, onDisk));
    } else {
        EXPECT_TRUE(session.transcript().ends_with(noModifiedImage));
        EXPECT_EQ(session.workbench().workingImagePath(), "fruit.jpg");
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ScratchFileChangedOutside, ::testing::ValuesIn(outsideChanges));

TEST(DecoderWarnings, FilesThatMakeTheDecodersComplainPrintNothingOnStandardError) {
    Session session;
    const cv::Mat photo = photoLikeImage({160, 120});
    writeBytes(session.path("fruit.jpg").string(), cutOffJpeg(photo));
    writeBytes(session.path("profil.png").string(), pngWithBrokenProfile(photo));
    cv::Mat shownPng;
    session.type("profil.png");
    // Start-up, the tool's load and the reload after ESC; then the prompt's
    // probe, the next menu cycle and the k-means tool's load.
    session.windows.press('t').escape().press('l').then([&] { shownPng = session.windows.shown("image").clone(); });
    session.windows.press('k').escape().escape();
    // Started right before run() and finished right after it, so that the test's own decoding of
    // profil.png further down is not captured.
    CapturedStandardError captured;
    const int status = session.run();
    EXPECT_EQ(captured.finish(), "");
    EXPECT_EQ(status, 1);
    // Silence must not cost the picture: the PNG with the broken profile still shows the pixels
    // its decoder delivers.
    EXPECT_TRUE(sameImage(shownPng, session.readImage("profil.png")));
    EXPECT_NE(session.transcript().find("Novy image uspesne nacten\n"), std::string::npos);
}

}  // namespace
}  // namespace wb::test
