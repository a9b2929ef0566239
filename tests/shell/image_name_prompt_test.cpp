/*
 * Plays the dialogue behind the menu's 'l' key from typed lines and checks the printed text, the
 * working image path and the image shown. A table of cases runs through one test that cuts the
 * dialogue out of the transcript and compares it whole; two single tests add a second prompt in
 * the same run and an absolute path. Lines and keys are queued separately, both before run(), and
 * a prompt that finds no line left sees the end of input. A name that does not load leaves the
 * previous working image in place.
 */
#include <gtest/gtest.h>

#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

const std::string banner =
    "\nNacteni image\n\nNahrani vlastniho image do adresare s ostatnimy obrazky.\nZakladni dostupne obrazky jsou:\n"
    "fruit.jpg, cln1.bmp, lena.jpg, liska.jpg, ptak.jpg, spider.jpg\n";
const std::string namePrompt = "Prosim vlozte cely nazev nacitaneho image: ";
const std::string wrongName = "\nSpatne zadany nazev image!\n\n";
const std::string retry = "Zkusit znovu? [a/n]: ";

struct PromptCase {
    const char* what;
    std::vector<std::string> lines;  // typed; a missing last line is the end of input
    std::string expectedPath;
    std::string expectedPromptText;  // from the first banner up to the next menu cycle
    std::string expectedStatusLine;
};

void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.what; }

class ImageNamePrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ImageNamePrompt, Dialogue) {
    const PromptCase& c = GetParam();
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    session.writeImage("lena.jpg", sampleImage(40, 30));
    // An empty list queues nothing, so the name prompt itself meets the end of input.
    for (const auto& line : c.lines) session.type(line);
    session.windows.press("l").escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_EQ(session.workbench().workingImagePath(), c.expectedPath);
    const std::string transcript = session.transcript();
    const auto start = transcript.find(clearMark + banner);
    ASSERT_NE(start, std::string::npos);
    // The last clear mark opens the menu cycle after the dialogue. Everything between it and the
    // first banner is the dialogue, including the clear marks of repeated prompts.
    const auto menuCycle = transcript.rfind(clearMark);
    EXPECT_EQ(transcript.substr(start, menuCycle - start), c.expectedPromptText);
    EXPECT_TRUE(transcript.substr(menuCycle + clearMark.size()).starts_with(c.expectedStatusLine + "\nFunkcni"));
    // The two images differ in size, so the size alone tells which one is shown.
    EXPECT_EQ(session.windows.shown("image").size(), session.readImage(c.expectedPath).size());
}

// One full round up to the name; a case that answers "a" or an empty line expects it twice.
const std::string ask = clearMark + banner + namePrompt;

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageNamePrompt,
    ::testing::Values(
        PromptCase{"good name", {"lena.jpg"}, "lena.jpg", ask, "Novy image uspesne nacten\n"},
        PromptCase{"empty name then no", {"", "n"}, "fruit.jpg", ask + wrongName + retry, ""},
        PromptCase{"leading space is part of the name", {" lena.jpg", "n"}, "fruit.jpg", ask + wrongName + retry, ""},
        PromptCase{"upper case answers are refused",
                   {"nic.jpg", "N", "A", "n"},
                   "fruit.jpg",
                   ask + wrongName + retry + "\nPouze a/n! \n" + retry + "\nPouze a/n! \n" + retry,
                   ""},
        PromptCase{"yes asks again",
                   {"nic.jpg", "a", "lena.jpg"},
                   "lena.jpg",
                   ask + wrongName + retry + ask,
                   "Novy image uspesne nacten\n"},
        PromptCase{"empty answer asks again",
                   {"nic.jpg", "", "lena.jpg"},
                   "lena.jpg",
                   ask + wrongName + retry + ask,
                   "Novy image uspesne nacten\n"},
        PromptCase{"end of input at the name", {}, "fruit.jpg", ask, ""},
        PromptCase{"end of input at the answer", {"nic.jpg"}, "fruit.jpg", ask + wrongName + retry, ""}),
    [](const auto& testCase) {
        std::string name = testCase.param.what;
        // GoogleTest takes only letters, digits and underscores in these names: "good name"
        // becomes "good_name". Two descriptions must not become equal this way.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ImageNamePromptTwice, FailedSecondNameKeepsTheFirst) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    session.writeImage("lena.jpg", sampleImage(40, 30));
    session.type("lena.jpg").type("chyba.jpg").type("n");
    // The first 'l' uses up one typed line. The second takes "chyba.jpg", fails, and takes "n" as
    // the answer to the retry question.
    session.windows.press("ll").escape();
    session.run();
    EXPECT_EQ(session.workbench().workingImagePath(), "lena.jpg");
    EXPECT_TRUE(sameImage(session.windows.shown("image"), session.readImage("lena.jpg")));
}

TEST(ImageNamePromptPaths, AbsolutePathLoads) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    session.writeImage("lena.jpg", sampleImage(40, 30));
    session.type(session.path("lena.jpg").string());
    session.windows.press("l").escape();
    session.run();
    // The path is kept as typed, not shortened to the file name.
    EXPECT_EQ(session.workbench().workingImagePath(), session.path("lena.jpg").string());
}

}  // namespace
}  // namespace wb::test
