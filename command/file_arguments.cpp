/*
 * Turns a command's options and positional arguments into the files it works on and the way they
 * are read, or throws CommandLineError. fileArguments settles the reading options first, then
 * --format, then the form: with --out-dir all positionals are inputs, without it there must be
 * exactly two, INPUT and OUTPUT. Image formats are accepted by asking OpenCV whether it has a
 * writer for the extension. refuseOverwritingInputs is a step of its own, for a caller that
 * already has the full list of output paths.
 */
#include "command/file_arguments.h"

#include <opencv2/imgcodecs.hpp>

#include "command/command_help.h"

namespace wb {

namespace fs = std::filesystem;

const std::vector<CommandOption>& fileOptions() {
    // Built once, on the first call, so the reference stays good until the program ends. The names
    // are also the keys that the functions below look up in arguments.options, so a name must be
    // changed in both places.
    static const std::vector<CommandOption> options{
        {"out-dir", true, " DIR",
         "every INPUT is done, on all cores, and its result written into DIR under the input's own name; DIR is "
         "created when it does not exist (its parent must)"},
        {"format", true, " EXT",
         "with --out-dir: the results' format by its extension (png, jpg, bmp, tif, ...); without it each result "
         "takes its input's format, and an input whose format cannot be written is reported and skipped"},
        {"accept-damaged", false, "",
         "compute from what could be decoded of a damaged input (one the decoder said has pixels missing or wrong), "
         "still naming it; without it nothing is computed from a damaged input"},
        {"handed-on", false, "",
         "INPUT is read as the workbench hands one tool's result on to the next (the menu's i): in colour as the "
         "file holds it and, for a grey tool, made grey by the workbench's own conversion, not by the image "
         "reader's; the scripts that recipe prints use it"},
        {"through", true, " EXT",
         "INPUT is read in colour, written into a file of that format (jpg, png, ...) and read back, as the "
         "workbench gives a tool an image that the menu's s kept and l loaded again; the scripts that recipe prints "
         "use it"},
    };
    return options;
}

namespace {

// --handed-on and --through: how INPUT is read.
void readingArguments(const ToolArguments& arguments, FileArguments& files) {
    files.handedOn = arguments.options.count("handed-on") != 0;
    const auto through = arguments.options.find("through");
    if (through == arguments.options.end()) return;
    // The dot may be given or left out: "jpg" and ".jpg" both become ".jpg". files.through keeps
    // the dot, unlike files.format.
    const std::string extension =
        "." + (through->second.rfind('.', 0) == 0 ? through->second.substr(1) : through->second);
    // Shorter than 2 means a lone dot, from an empty value or from ".". The "x" is there because
    // haveImageWriter takes a file name and looks at its extension.
    if (extension.size() < 2 || !cv::haveImageWriter("x" + extension)) {
        throw CommandLineError("--through " + through->second + ": no image format of that name is written (" +
                               imageFormats() + ")");
    }
    // readInputAs can follow one of the two only and would take --handed-on, so the pair is
    // refused here.
    if (files.handedOn) throw CommandLineError("--handed-on and --through do not go together: INPUT is read one way");
    files.through = extension;
}

}  // namespace

FileArguments fileArguments(const ToolArguments& arguments) {
    FileArguments files;
    files.acceptDamaged = arguments.options.count("accept-damaged") != 0;
    readingArguments(arguments, files);
    // Checked before the form is known, so a format that cannot be written is reported first, even
    // when --out-dir is missing as well.
    if (const auto format = arguments.options.find("format"); format != arguments.options.end()) {
        std::string extension = format->second;
        if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
        if (extension.empty() || !cv::haveImageWriter("x." + extension)) {
            throw CommandLineError("--format " + format->second + ": no image format of that name is written (" +
                                   imageFormats() + ")");
        }
        files.format = extension;
    }
    // This form returns with output unset; the checks further down concern INPUT and OUTPUT alone.
    if (const auto outDir = arguments.options.find("out-dir"); outDir != arguments.options.end()) {
        if (arguments.positional.empty()) throw CommandLineError("--out-dir needs at least one INPUT");
        files.outDir = outDir->second;
        files.inputs = arguments.positional;
        return files;
    }
    if (files.format) throw CommandLineError("--format goes with --out-dir; OUTPUT's extension picks its format");
    if (arguments.positional.size() != 2) {
        // A switch followed by what was meant as its value.
        if (!arguments.afterSwitch.empty()) {
            // The key is an index into positional, and begin() is the lowest one, so the first
            // such argument is named. With the positionals 5, a.jpg, b.jpg and the key 0, the
            // message tells of '5' instead of a wrong number of files. When exactly two
            // positionals are left, this is not looked at.
            const auto& [index, name] = *arguments.afterSwitch.begin();
            throw CommandLineError(name + " is a switch and takes no value ('" + arguments.positional[index] +
                                   "' given)");
        }
        throw CommandLineError(std::string("expected INPUT and OUTPUT (see ") + applyProgram + " --help)");
    }
    files.inputs = {arguments.positional[0]};
    files.output = arguments.positional[1];
    // The extension alone decides, so this can be asked before OUTPUT exists.
    if (!cv::haveImageWriter(*files.output)) {
        throw CommandLineError("OUTPUT " + *files.output + ": no image format is known by its extension (" +
                               imageFormats() + ")");
    }
    return files;
}

void refuseOverwritingInputs(const std::vector<std::string>& inputs, const std::vector<fs::path>& outputs,
                             const std::string& instead, const ImageFiles& files) {
    for (const fs::path& output : outputs) {
        for (const std::string& input : inputs) {
            std::error_code absent;
            // Both names go through resolve, so that they are compared as the files they lead to.
            // The error code keeps equivalent from throwing: an output that does not exist yet
            // sets it and counts as different, which lets new files through.
            if (fs::equivalent(files.resolve(input), files.resolve(output.string()), absent)) {
                throw CommandLineError(output.string() + " is the input " + input + " itself: nothing written (" +
                                       instead + ")");
            }
        }
    }
}

}  // namespace wb
