// The PNG writer against the library's encoder with the text put in
// afterwards: the same bytes for every kind of result, and a failure of
// the file or of libpng itself an answer, never a crash.
#include "platform/png_writer.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image_files.h"
#include "platform/image_metadata.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// Takes bytes into memory, or fails with ENOSPC once it holds limit of them.
struct MemorySink {
    std::vector<unsigned char> bytes;
    std::size_t limit = std::size_t(-1);
    int calls = 0;

    PngSink sink() {
        return {[](void* self, const unsigned char* piece, std::size_t size) noexcept {
                    auto& memory = *static_cast<MemorySink*>(self);
                    ++memory.calls;
                    if (size > memory.limit - memory.bytes.size()) return ENOSPC;
                    memory.bytes.insert(memory.bytes.end(), piece, piece + size);
                    return 0;
                },
                this};
    }
};

cv::Mat noise(cv::Size size, int type) {
    cv::Mat image(size, type);
    cv::randu(image, 0, 256);
    return image;
}

TEST(PngWriter, WritesTheLibrarysEncodingWithTheTextBeforeTheImageData) {
    const cv::Mat photo = photoLikeImage({333, 201});
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::Mat withAlpha;
    cv::cvtColor(photo, withAlpha, cv::COLOR_BGR2BGRA);
    // An alpha that varies, so that a channel order mixed up would show.
    withAlpha.forEach<cv::Vec4b>([](cv::Vec4b& pixel, const int* at) { pixel[3] = static_cast<uchar>(at[1] * 7); });
    struct Case {
        const char* what;
        cv::Mat pixels;
    };
    const std::vector<Case> cases = {
        {"colour, odd width", photo},
        {"grey, odd width", grey},
        {"colour and alpha", withAlpha},
        {"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3))},
        {"one row", noise({257, 1}, CV_8UC1)},
        {"one column", noise({1, 299}, CV_8UC3)},
        // A region of a wider image: its rows are not next to each other.
        {"rows apart", photo(cv::Rect(13, 7, 101, 55))},
        // Far more than one IDAT chunk of zlib's output.
        {"large noise", noise({1501, 1003}, CV_8UC3)},
    };
    std::string longText = "workbench-recipe 1\n";
    while (longText.size() < 100000) longText += "step \"filter\" arg \"--uroven=7\"\n";
    for (const Case& c : cases) {
        std::vector<uchar> plain;
        ASSERT_TRUE(cv::imencode(".png", c.pixels, plain)) << c.what;
        for (const std::string& text : {std::string(), std::string("workbench-recipe 1\n"), longText}) {
            MemorySink memory;
            ASSERT_EQ(writePng(c.pixels, "workbench-recipe", text, memory.sink()), 0) << c.what;
            EXPECT_EQ(memory.bytes, withEmbeddedText(plain, "workbench-recipe", text))
                << c.what << ", text of " << text.size();
        }
    }
}

TEST(PngWriter, StopsAtTheSinksErrorAndAtLibpngsOwn) {
    const cv::Mat image = noise({300, 200}, CV_8UC3);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{8}, std::size_t{40}, std::size_t{70000}}) {
        MemorySink memory;
        memory.limit = limit;
        EXPECT_EQ(writePng(image, "workbench-recipe", "text", memory.sink()), ENOSPC) << limit;
        // Nothing more is asked of a sink once it failed.
        EXPECT_LE(memory.bytes.size(), limit);
    }
    // Wider than libpng writes, which the library's own encoder refuses too.
    const cv::Mat tooWide(1, 1000001, CV_8UC1, cv::Scalar(9));
    std::vector<uchar> plain;
    EXPECT_THROW(cv::imencode(".png", tooWide, plain), cv::Exception);
    MemorySink memory;
    EXPECT_EQ(writePng(tooWide, "workbench-recipe", "", memory.sink()), pngEncoderFailed);
}

TEST(PngWriter, AnImageLibpngRefusesIsNotWrittenAndTheOldFileStays) {
    const Session folder;
    const ImageFiles files(folder.folder());
    const cv::Mat small = photoLikeImage({16, 16});
    ASSERT_FALSE(files.write("result.png", small));
    const cv::Mat tooWide(1, 1000001, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(files.write("result.png", tooWide),
              std::optional<std::string>("the .png encoder cannot write this image"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.folder())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"result.png"});
    EXPECT_EQ(files.load("result.png", ColourMode::colour).size(), small.size());
}

}  // namespace
}  // namespace wb::test
