/*
 * Decides from the first arguments what a run is: the version, help, one of the recipe commands,
 * or one tool applied to images. For a tool, the arguments are parsed first, then the output
 * places are checked, then the image parameters are read, and last the inputs are computed and
 * written. Without --out-dir that goes through applyToOneFile, with it through batchOutputs and
 * applyToFiles. A CommandLineError becomes status 2 and a FileFailure status 1, each with its text
 * on errors.
 */
#include "command/apply_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/version.h"
#include "command/apply_files.h"
#include "command/command_help.h"
#include "command/file_arguments.h"
#include "command/recipe_command.h"
#include "command/tool_arguments.h"

namespace wb {

namespace {

namespace fs = std::filesystem;

const ToolDescription& namedTool(const std::vector<const ToolDescription*>& tools, const std::string& name) {
    if (const ToolDescription* tool = findTool(tools, name)) return *tool;
    std::string names;
    for (const ToolDescription* t : tools) names += (names.empty() ? "" : ", ") + t->command.name;
    throw CommandLineError("unknown tool '" + name + "'; the tools are " + names);
}

// The folder OUTPUT goes into takes files: checked before anything is read.
void checkOutputFolder(const fs::path& output, const ImageFiles& files) {
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    const fs::path found = files.resolve(folder.string());
    // With the error_code, a path that cannot be examined counts as no folder; the other overload
    // would throw a filesystem error, which runCommand does not catch.
    std::error_code error;
    if (!fs::is_directory(found, error)) {
        throw FileFailure("cannot write " + output.string() + ": no folder " + folder.string());
    }
    if (::access(found.c_str(), W_OK) != 0) {
        throw FileFailure("cannot write " + output.string() + ": " + fileErrorText(errno) + " in the folder " +
                          folder.string());
    }
}

// fileNames must hold an output and at least one input. Both checks of the output come before the
// first read, so a refused run has decoded nothing.
int applyToOneFile(const ToolDescription& tool, ToolArguments& parsed, const FileArguments& fileNames, Console& errors,
                   const ImageFiles& files) {
    std::vector<std::string> inputs = fileNames.inputs;
    // An image parameter's file counts as an input too: OUTPUT must not replace it.
    for (const auto& [name, file] : parsed.imageFiles) inputs.push_back(file);
    refuseOverwritingInputs(inputs, {*fileNames.output}, "choose another OUTPUT", files);
    checkOutputFolder(*fileNames.output, files);
    const auto imageBytes =
        readImageParameters(parsed.imageFiles, fileNames.acceptDamaged, parsed.values, errors, files);
    // prepare has to come after readImageParameters, which puts the decoded images into
    // parsed.values.
    const FileOutcome outcome =
        applyToFile(tool.command.prepare(parsed.values), commandStep(tool, parsed, imageBytes), tool.command.input,
                    fileNames.inputs.front(), *fileNames.output, fileNames, files);
    for (const std::string& line : outcome.lines) errors.print(std::string(applyProgram) + ": " + line + "\n");
    return outcome.failed ? 1 : 0;
}

int runCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
               Console& out, Console& errors, const ImageFiles& files) {
    const std::string program = applyProgram;
    if (arguments.empty()) {
        errors.print(usage("TOOL", errors.columns()) + "(" + program + " --help lists the tools)\n");
        return 2;
    }
    // Only what stands before "--" can be the option; after it, "--version" is a plain text.
    const auto endOfOptions = std::find(arguments.begin(), arguments.end(), "--");
    if (std::find(arguments.begin(), endOfOptions, "--version") != endOfOptions) {
        out.print(program + " " + projectVersion + "\n");
        return 0;
    }
    // An unknown name after the help argument gives the list of tools and status 0, not an error.
    if (isHelpArgument(arguments.front())) {
        const ToolDescription* tool = arguments.size() > 1 ? findTool(tools, arguments[1]) : nullptr;
        out.print(tool != nullptr ? toolHelp(*tool, out.columns())
                                  : toolListHelp(tools, out.columns()) + recipeCommandsUsage(out.columns()));
        return 0;
    }
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // These three words are taken before the tools are searched, so a tool of the same name could
    // not be reached.
    if (arguments.front() == "recipe") return runRecipeCommand(rest, tools, out, errors, files);
    if (arguments.front() == "replay") return runReplayCommand(rest, tools, out, errors, files);
    if (arguments.front() == "verify") return runVerifyCommand(rest, tools, out, errors, files);
    try {
        const ToolDescription& tool = namedTool(tools, arguments.front());
        ToolArguments parsed =
            parseToolArguments(tool, std::vector<std::string>(arguments.begin() + 1, arguments.end()), fileOptions());
        // Before fileArguments, so that help needs no file names.
        if (parsed.help) {
            out.print(toolHelp(tool, out.columns()));
            return 0;
        }
        const FileArguments fileNames = fileArguments(parsed);
        if (!fileNames.outDir) return applyToOneFile(tool, parsed, fileNames, errors, files);
        std::vector<std::string> imageFiles;
        for (const auto& [name, file] : parsed.imageFiles) imageFiles.push_back(file);
        // Ahead of the image parameters, because a collision is an error of the command line and
        // must show before an image is read.
        const std::vector<fs::path> outputs = batchOutputs(fileNames, imageFiles, files);
        const auto imageBytes =
            readImageParameters(parsed.imageFiles, fileNames.acceptDamaged, parsed.values, errors, files);
        return applyToFiles(tool.command, fileNames, outputs, tool.command.prepare(parsed.values),
                            commandStep(tool, parsed, imageBytes), errors, files);
    } catch (const CommandLineError& bad) {
        errors.print(program + ": " + bad.what() + "\n");
        return 2;
    } catch (const FileFailure& failure) {
        errors.print(program + ": " + failure.what() + "\n");
        return 1;
    }
}

}  // namespace

// The output is checked after everything was printed. A failure there gives status 1 in place of
// any other, even the 2 of a wrong command line.
int runApplyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                    Console& out, Console& errors, const ImageFiles& files) {
    const int status = runCommand(arguments, tools, out, errors, files);
    return reportOutputFailure(applyProgram, out, errors) ? 1 : status;
}

}  // namespace wb
