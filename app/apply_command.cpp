#include "app/apply_command.h"

#include "app/apply_files.h"
#include "app/command_help.h"
#include "app/file_arguments.h"
#include "app/recipe_command.h"
#include "app/tool_arguments.h"

namespace wb {

namespace {

// Help lines are this wide.
constexpr std::size_t helpWidth = 100;

const ToolDescription& namedTool(const std::vector<const ToolDescription*>& tools, const std::string& name) {
    if (const ToolDescription* tool = findTool(tools, name)) return *tool;
    std::string names;
    for (const ToolDescription* t : tools) names += (names.empty() ? "" : ", ") + t->command.name;
    throw CommandLineError("unknown tool '" + name + "'; the tools are " + names);
}

}  // namespace

int runApplyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                    Console& out, Console& errors, const ImageFiles& files) {
    const std::string program = applyProgram;
    if (arguments.empty()) {
        errors.print(usage("TOOL") + "(" + program + " --help lists the tools)\n");
        return 2;
    }
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        out.print(toolListHelp(tools, helpWidth) + recipeCommandsUsage());
        return 0;
    }
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (arguments.front() == "recipe") return runRecipeCommand(rest, out, errors, files);
    if (arguments.front() == "replay") return runReplayCommand(rest, tools, out, errors, files);
    try {
        const ToolDescription& tool = namedTool(tools, arguments.front());
        ToolArguments parsed =
            parseToolArguments(tool, std::vector<std::string>(arguments.begin() + 1, arguments.end()), fileOptions());
        if (parsed.help) {
            out.print(toolHelp(tool, helpWidth));
            return 0;
        }
        const FileArguments fileNames = fileArguments(parsed);
        for (const auto& [name, file] : parsed.imageFiles) {
            cv::Mat image = files.load(file, ColourMode::colour);
            if (image.empty()) throw CommandLineError("--" + name + ": cannot read " + file + " as an image");
            parsed.values.set(name, std::move(image));
        }
        const Computation computation = tool.command.prepare(parsed.values);
        const CommandStep step = commandStep(tool, parsed);
        if (fileNames.outDir) return applyToFiles(tool.command, fileNames, computation, step, errors, files);

        checkWritable(*fileNames.output, "OUTPUT", files);
        if (const std::optional<std::string> problem = applyToFile(
                computation, step, tool.command.input, fileNames.inputs.front(), *fileNames.output, files)) {
            throw CommandLineError(*problem);
        }
        return 0;
    } catch (const CommandLineError& bad) {
        errors.print(program + ": " + bad.what() + "\n");
        return 2;
    }
}

}  // namespace wb
