/*
 * Applies a prepared computation to one image or to a batch and saves each result together with a
 * recipe of how it came about. applyToFiles first checks the output folder and the result paths,
 * throwing CommandLineError while nothing is written yet, and then runs applyToFile for the inputs
 * in parallel. From there on a problem concerns one image: it is reported under a lock, the others
 * go on, and the status becomes 1.
 */
#include "app/apply_files.h"

#include <unistd.h>

#include <mutex>
#include <set>

#include <opencv2/core/utility.hpp>

#include "app/command_help.h"

namespace wb {

namespace fs = std::filesystem;

std::optional<std::string> applyToFile(const Computation& computation, const CommandStep& step, ColourMode input,
                                       const std::string& from, const fs::path& to, const ImageFiles& files) {
    // Passed to load with the image and afterwards to resultRecipe, so the recipe can be made only
    // once the input has been read.
    ImageFiles::Origin origin{};
    const cv::Mat image = files.load(from, input, origin);
    if (image.empty()) return "cannot read " + from + " as an image";
    const Computed computed = computation(image);
    if (!computed.problem.empty()) return from + ": " + computed.problem;
    if (!files.save(to.string(), computed.image, resultRecipe(step, from, origin, files))) {
        return "cannot write " + to.string();
    }
    return std::nullopt;
}

int applyToFiles(const CommandDescription& command, const FileArguments& arguments, const Computation& computation,
                 const CommandStep& step, Console& errors, const ImageFiles& files) {
    // A std::string, because the messages below join it to literals with +, which two plain
    // character pointers do not allow.
    const std::string program = applyProgram;
    const fs::path outDir = *arguments.outDir;
    const fs::path foundOutDir = files.resolve(outDir.string());
    std::error_code error;
    if (!fs::is_directory(foundOutDir, error)) {
        throw CommandLineError("--out-dir " + outDir.string() + ": no such folder");
    }
    if (::access(foundOutDir.c_str(), W_OK) != 0) {
        throw CommandLineError("--out-dir " + outDir.string() + " is read-only");
    }
    std::vector<fs::path> outputs;
    std::set<fs::path> names;
    for (const std::string& input : arguments.inputs) {
        const fs::path output = outDir / fs::path(input).filename();
        // Results keep just the file name, so a/x.png and b/x.png would claim the same path.
        if (!names.insert(output.filename()).second) {
            throw CommandLineError("two inputs are named " + output.filename().string() +
                                   ": their results would collide");
        }
        checkWritable(output, "the result", files);
        outputs.push_back(output);
    }

    std::mutex reporting;
    std::size_t finished = 0;
    bool failed = false;
    const std::size_t count = arguments.inputs.size();
    // The threads share the counter, the failure mark and the console, hence one lock around all
    // three.
    const auto report = [&](const std::optional<std::string>& problem) {
        const std::lock_guard<std::mutex> lock(reporting);
        ++finished;
        if (problem) {
            failed = true;
            errors.rewriteLine("");
            errors.print(program + ": " + *problem + "\n");
        }
        errors.rewriteLine(program + ": " + std::to_string(finished) + " of " + std::to_string(count) + " done");
    };
    // One stripe per image is asked for, so that a slow image does not keep a whole block of
    // others waiting.
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(count)),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                const std::string& input = arguments.inputs[static_cast<std::size_t>(i)];
                const fs::path& output = outputs[static_cast<std::size_t>(i)];
                std::error_code ignored;
                // The result would take the input's place: the input is worth more.
                if (fs::equivalent(files.resolve(input), files.resolve(output.string()), ignored)) {
                    report("the result of " + input + " would overwrite it; choose another --out-dir");
                    continue;
                }
                report(applyToFile(computation, step, command.input, input, output, files));
            }
        },
        static_cast<double>(count));
    errors.rewriteLine("");
    return failed ? 1 : 0;
}

}  // namespace wb
