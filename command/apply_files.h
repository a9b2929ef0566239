#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/file_arguments.h"
#include "command/recipe_command.h"
#include "platform/console.h"
#include "platform/image_files.h"
#include "shell/tool_description.h"

namespace wb {

// A file the command could not do without (an image parameter's, the one
// INPUT's folder): its line; the command ends with status 1.
class FileFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What became of one file: the lines to print, if any, and whether it
// failed. A damaged input computed with --accept-damaged, or one the decoder
// had a note about, has a line, yet is done, unless a second line says what
// failed after.
struct FileOutcome {
    std::vector<std::string> lines;
    bool failed = false;
};

// An input as the tool reads it; image empty when it is not to be used.
struct InputImage {
    cv::Mat image;
    FileOutcome outcome;
    ImageFiles::Origin origin = ImageFiles::Origin::decoded;
    bool damaged = false;  // and accepted
};
InputImage readInput(const std::string& name, ColourMode mode, bool acceptDamaged, const ImageFiles& files);

// The image parameters' files, read into the values; the SHA-256 and size of
// each, taken with its image, by the parameter's name (none when they could
// not be). Throws FileFailure; prints the line of a damaged one that is accepted.
std::map<std::string, std::optional<ImageFiles::Digest>> readImageParameters(
    const std::map<std::string, std::string>& imageFiles, bool acceptDamaged, ParameterValues& values, Console& errors,
    const ImageFiles& files);

// One image: read (as reading says), computed, written with its recipe, to
// which the command adds step.
FileOutcome applyToFile(const Computation& computation, const CommandStep& step, ColourMode input,
                        const std::string& from, const std::filesystem::path& to, const FileArguments& reading,
                        const ImageFiles& files);

// The results of --out-dir, one for each input, in DIR, which is created
// when it is not there. Throws CommandLineError when two would collide or one
// is an input (imageFiles too), FileFailure when DIR cannot be made.
std::vector<std::filesystem::path> batchOutputs(const FileArguments& arguments,
                                                const std::vector<std::string>& imageFiles, const ImageFiles& files);

// Every input into its output on all cores, a line of progress on a
// terminal, a line for each problem. The exit status.
int applyToFiles(const CommandDescription& command, const FileArguments& arguments,
                 const std::vector<std::filesystem::path>& outputs, const Computation& computation,
                 const CommandStep& step, Console& errors, const ImageFiles& files);

}  // namespace wb
