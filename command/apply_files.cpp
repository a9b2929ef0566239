/*
 * Reads an image, computes it and writes the result with its recipe, for one file or for a batch
 * on several threads. applyToFile does the work for one input and hands reading, computing and
 * writing problems back as lines in a FileOutcome, so that one bad input does not stop the others.
 * What the whole run depends on, the image parameters and the batch's folder, throws instead.
 * batchOutputs has to run before applyToFiles, which pairs inputs and outputs by their index.
 */
#include "command/apply_files.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "command/command_help.h"
#include "command/input_reading.h"

namespace wb {

namespace fs = std::filesystem;

// Three ends: an image with at most a note, an image decoded from an accepted damaged file, or an
// empty image with failed set and the reason as its line. Callers test failed before they use the
// image.
InputImage readInput(const std::string& name, ColourMode mode, bool acceptDamaged, const ImageFiles& files) {
    LoadedImage loaded = files.read(name, mode);
    if (!loaded.damaged) {
        if (loaded.image.empty()) return {{}, {{"cannot read " + name + ": " + loaded.problem}, true}};
        std::vector<std::string> note;
        if (!loaded.note.empty()) note.push_back("note: " + name + ": " + loaded.note);
        return {std::move(loaded.image),
                {std::move(note), false},
                loaded.recalled ? ImageFiles::Origin::recalled : ImageFiles::Origin::decoded};
    }
    const std::string damaged = name + " is damaged: " + loaded.problem;
    if (!acceptDamaged) {
        return {{}, {{damaged + "; nothing computed from it (--accept-damaged uses what could be decoded)"}, true}};
    }
    if (loaded.image.empty()) return {{}, {{damaged + "; nothing could be decoded"}, true}};
    return {std::move(loaded.image), {{damaged + "; computed from what could be decoded"}, false}, {}, true};
}

// The map goes in name order, so of several bad files the first by name is the one reported; those
// after it are not read.
std::map<std::string, std::optional<ImageFiles::Digest>> readImageParameters(
    const std::map<std::string, std::string>& imageFiles, bool acceptDamaged, ParameterValues& values, Console& errors,
    const ImageFiles& files) {
    std::map<std::string, std::optional<ImageFiles::Digest>> digests;
    for (const auto& [name, file] : imageFiles) {
        InputImage input = readInput(file, ColourMode::colour, acceptDamaged, files);
        // One line at most: the failure, the damage accepted, or a note.
        for (const std::string& line : input.outcome.lines) {
            if (input.outcome.failed) throw FileFailure("--" + name + ": " + line);
            errors.print(std::string(applyProgram) + ": --" + name + ": " + line + "\n");
        }
        values.set(name, std::move(input.image));
        digests[name] = files.digest(file);
    }
    return digests;
}

FileOutcome applyToFile(const Computation& computation, const CommandStep& step, ColourMode input,
                        const std::string& from, const fs::path& to, const FileArguments& reading,
                        const ImageFiles& files) {
    InputImage image = readInputAs(from, input, reading, files);
    // A reference into image: a line added below joins the reading's own. A damaged input that is
    // accepted and then cannot be written ends with two lines and failed set.
    FileOutcome& outcome = image.outcome;
    if (outcome.failed) return outcome;
    // Taken with the image, not after the computation: a file replaced while
    // its image is computed must not lend the result its bytes or its recipe.
    ImageOrigin origin = readingOrigin(originOf(files, from, image.origin, image.damaged), from, input, reading);
    // In a batch several threads may call the same computation object at once, so it must not
    // change state they share.
    const Computed computed = computation(image.image);
    if (!computed.problem.empty()) {
        outcome.lines.push_back(from + ": " + computed.problem);
        outcome.failed = true;
    } else if (const std::optional<std::string> reason =
                   files.write(to.string(), computed.image, resultRecipe(step, std::move(origin)))) {
        outcome.lines.push_back("cannot write " + to.string() + ": " + *reason);
        outcome.failed = true;
    }
    return outcome;
}

namespace {

// The batch's folder, there and taking files; created when it is not there.
void prepareOutDir(const fs::path& outDir, const ImageFiles& files) {
    const fs::path found = files.resolve(outDir.string());
    std::error_code error;
    if (fs::is_directory(found, error)) {
        if (::access(found.c_str(), W_OK) != 0) {
            throw FileFailure("cannot write into --out-dir " + outDir.string() + ": " + fileErrorText(errno));
        }
        return;
    }
    if (fs::exists(found, error)) throw FileFailure("--out-dir " + outDir.string() + " is no folder");
    // For "a/b" without a folder "a" the reason is "no folder a"; for a plain "b" the parent is
    // given as ".".
    if (!fs::create_directory(found, error)) {
        // Only the folder itself is made: a mistyped parent stays a mistake.
        const std::string reason = error.value() == ENOENT
                                       ? "no folder " + (outDir.has_parent_path() ? outDir.parent_path() : ".").string()
                                       : fileErrorText(error.value());
        throw FileFailure("cannot create --out-dir " + outDir.string() + ": " + reason);
    }
}

}  // namespace

std::vector<fs::path> batchOutputs(const FileArguments& arguments, const std::vector<std::string>& imageFiles,
                                   const ImageFiles& files) {
    const fs::path outDir = *arguments.outDir;
    std::vector<fs::path> outputs;
    std::set<fs::path> names;
    for (const std::string& input : arguments.inputs) {
        // Only the last part of the path is kept: "x/a.png" and "y/a.png" both give "a.png". With
        // --format png so do "a.jpg" and "a.png".
        fs::path name = fs::path(input).filename();
        if (arguments.format) name.replace_extension(*arguments.format);
        if (!names.insert(name).second) {
            throw CommandLineError("two inputs give the result " + name.string() + ": their results would collide");
        }
        outputs.push_back(outDir / name);
    }
    std::vector<std::string> everyInput = arguments.inputs;
    everyInput.insert(everyInput.end(), imageFiles.begin(), imageFiles.end());
    refuseOverwritingInputs(everyInput, outputs, "choose another --out-dir", files);
    // Last, so that a collision or a refused overwrite leaves no new folder behind.
    prepareOutDir(outDir, files);
    return outputs;
}

int applyToFiles(const CommandDescription& command, const FileArguments& arguments,
                 const std::vector<fs::path>& outputs, const Computation& computation, const CommandStep& step,
                 Console& errors, const ImageFiles& files) {
    const std::string program = applyProgram;
    std::mutex reporting;
    std::size_t finished = 0;
    bool failed = false;
    const std::size_t count = arguments.inputs.size();
    // The lock covers finished, failed and the console together, so that the lines of one input
    // stay in one piece.
    const auto report = [&](const FileOutcome& outcome) {
        const std::lock_guard<std::mutex> lock(reporting);
        ++finished;
        failed = failed || outcome.failed;
        for (const std::string& line : outcome.lines) {
            errors.rewriteLine("");
            errors.print(program + ": " + line + "\n");
        }
        errors.rewriteLine(program + ": " + std::to_string(finished) + " of " + std::to_string(count) + " done");
    };
    // As many stripes as inputs are asked for, so that a thread takes images one by one and a slow
    // one does not hold up others in its share. Inputs may finish in any order, and their messages
    // come in that order.
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(count)),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                const std::string& input = arguments.inputs[static_cast<std::size_t>(i)];
                const fs::path& output = outputs[static_cast<std::size_t>(i)];
                // Tested before the read, so an input whose format cannot be written costs no
                // computation; it still goes through report, which keeps the count right.
                if (!cv::haveImageWriter(output.string())) {
                    report({{input + ": its format cannot be written; --format names one that can (" + imageFormats() +
                             ")"},
                            true});
                    continue;
                }
                report(applyToFile(computation, step, command.input, input, output, arguments, files));
            }
        },
        static_cast<double>(count));
    // parallel_for_ returns when every stripe is done, so failed is read here without the lock.
    errors.rewriteLine("");
    return failed ? 1 : 0;
}

}  // namespace wb
