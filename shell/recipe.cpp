#include "shell/recipe.h"

#include <algorithm>
#include <cstddef>

#include "platform/image_metadata.h"

namespace wb {

// The text is lines of a keyword and its value, printable ASCII only:
//
//   workbench-recipe 3                1 and 2 are still read (see below)
//   source "fruit.jpg"
//   source-sha256 <64 hexadecimal digits>  or: none, when the recipe is
//                                          unreplayable (the bytes unknown)
//   source-size 52114                 the bytes' count, when known
//   step "threshold"                  once for each step, in order,
//   input exact                       or: input decoded ".jpg"
//   arg "--blok=21"                   once for each argument
//   image "m.png" 812 <SHA-256>       once for each image parameter's file,
//                                     its size left out when unknown
//   unreplayable "why"                only when it cannot be, before the
//                                     first step that cannot be computed
//   checksum <SHA-256 of all the lines before this one>
//
// Every value that is text stands in double quotes, with \\, \", \n, \t and
// \xHH for every other byte outside printable ASCII, so that any file name
// survives and the whole stays readable in the file. The checksum tells a
// recipe that was damaged or cut off from one as it was written; anyone can
// write another recipe with a correct checksum, which only the pixels tell.
//
// Version 1 (without image lines) and 2 have no sizes, and their
// unreplayable line stands after the last step, whichever step it concerns.

namespace {

// The word between single quotes, appended piece by piece: GCC 12 at -O3
// takes a literal put before a temporary string for an overlapping copy.
std::string inQuotes(std::string_view word) {
    std::string quoted(1, '\'');
    quoted += word;
    quoted += '\'';
    return quoted;
}

constexpr std::string_view header = "workbench-recipe";
constexpr int version = 3;
constexpr int oldestVersion = 1;
// Before it, the unreplayable line stands at the end.
constexpr int versionWithUnreplayableInPlace = 3;
constexpr std::string_view checksumKeyword = "checksum ";
constexpr std::size_t hexadecimalSha256 = 64;
constexpr std::string_view unknownSha256 = "none";

// Appends the value's bytes as a quoted text holds them; a double quote
// escaped only where it would end the text.
void appendEscaped(std::string& text, std::string_view value, bool escapeQuote) {
    static constexpr char digits[] = "0123456789abcdef";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c == '"' && escapeQuote) || c == '\\') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte > 0x7E) {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else {
            text += c;
        }
    }
}

std::string quoted(std::string_view value) {
    std::string text = "\"";
    appendEscaped(text, value, true);
    return text + '"';
}

bool isHexadecimal(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// ".jpg": a dot and a few letters or digits.
bool isExtension(std::string_view text) {
    return text.size() >= 2 && text.size() <= 8 && text.front() == '.' &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1) ==
               std::string_view::npos;
}

int hexadecimalDigit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The value of a quoted text; none when it is not one as quoted() writes it.
std::optional<std::string> unquoted(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    std::string text;
    const std::string_view inside = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '"' || c < 0x20 || c > 0x7E) return std::nullopt;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i == inside.size()) return std::nullopt;
        switch (inside[i]) {
        case '\\':
        case '"': text += inside[i]; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'x':
            if (i + 2 >= inside.size() || !isHexadecimal(inside.substr(i + 1, 2))) return std::nullopt;
            text += static_cast<char>(hexadecimalDigit(inside[i + 1]) * 16 + hexadecimalDigit(inside[i + 2]));
            i += 2;
            break;
        default: return std::nullopt;
        }
    }
    return text;
}

// The lines of a recipe taken one at a time, each of which must begin with
// the keyword asked for; the first problem stops it and names its line.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    bool atEnd() const { return rest_.empty(); }
    bool nextIs(std::string_view keyword) const {
        return !failed() && rest_.substr(0, keyword.size() + 1) == std::string(keyword) + " ";
    }

    // The next line's value, after its keyword and a space.
    std::optional<std::string_view> value(std::string_view keyword) {
        if (failed()) return std::nullopt;
        const std::size_t end = rest_.find('\n');
        const std::string_view line = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        ++number_;
        if (line.substr(0, keyword.size() + 1) != std::string(keyword) + " ") {
            return fail(inQuotes(keyword) + " expected");
        }
        return line.substr(keyword.size() + 1);
    }

    std::optional<std::string> text(std::string_view keyword) {
        const std::optional<std::string_view> quoted = value(keyword);
        if (!quoted) return std::nullopt;
        std::optional<std::string> text = unquoted(*quoted);
        if (!text) fail(inQuotes(keyword) + " is not followed by a text in double quotes, escaped");
        return text;
    }

    void unknownLine() {
        ++number_;
        fail("a line this version does not know");
    }

    std::nullopt_t fail(const std::string& what) {
        if (!failed()) problem_ = "line " + std::to_string(number_) + " of the recipe: " + what;
        return std::nullopt;
    }

private:
    std::string_view rest_;
    int number_ = 0;
    std::string problem_;
};

}  // namespace

std::size_t replayableSteps(const Recipe& recipe) {
    if (recipe.unreplayable.empty()) return recipe.steps.size();
    return std::min(recipe.unreplayableFrom.value_or(recipe.steps.size()), recipe.steps.size());
}

std::string encodeRecipe(const Recipe& recipe) {
    std::string text = std::string(header) + " " + std::to_string(version) + "\n";
    text += "source " + quoted(recipe.source) + "\n";
    text += "source-sha256 " + (recipe.sourceSha256.empty() ? std::string(unknownSha256) : recipe.sourceSha256) + "\n";
    if (recipe.sourceSize) text += "source-size " + std::to_string(*recipe.sourceSize) + "\n";
    const std::size_t replayable = replayableSteps(recipe);
    const auto unreplayableLine = [&] {
        if (!recipe.unreplayable.empty()) text += "unreplayable " + quoted(recipe.unreplayable) + "\n";
    };
    for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
        if (i == replayable) unreplayableLine();
        const RecipeStep& step = recipe.steps[i];
        text += "step " + quoted(step.tool) + "\n";
        text += step.input == RecipeStep::Input::exact ? std::string("input exact\n")
                                                       : "input decoded " + quoted(step.inputFormat) + "\n";
        for (const std::string& argument : step.arguments) text += "arg " + quoted(argument) + "\n";
        for (const RecipeStep::ImageFile& file : step.imageFiles) {
            // Piece by piece, as inQuotes says why.
            text += "image ";
            text += quoted(file.name);
            if (file.size) {
                text += ' ';
                text += std::to_string(*file.size);
            }
            text += ' ';
            text += file.sha256;
            text += '\n';
        }
    }
    if (replayable == recipe.steps.size()) unreplayableLine();
    return text + std::string(checksumKeyword) + sha256Hex(text) + "\n";
}

namespace {

// A count of bytes as the recipe writes it: decimal digits, no sign.
std::optional<std::uintmax_t> byteCount(std::string_view text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos ||
        (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uintmax_t count = 0;
    for (const char digit : text) count = count * 10 + static_cast<std::uintmax_t>(digit - '0');
    return count;
}

// After an image line's quoted name: " SIZE SHA-256" or, without a size, " SHA-256".
bool readImageBytes(std::string_view rest, RecipeStep::ImageFile& file) {
    if (rest.size() < hexadecimalSha256 + 1 || rest[0] != ' ') return false;
    const std::string_view hash = rest.substr(rest.size() - hexadecimalSha256);
    if (!isHexadecimal(hash) || rest[rest.size() - hexadecimalSha256 - 1] != ' ') return false;
    file.sha256 = std::string(hash);
    if (rest.size() == hexadecimalSha256 + 1) return true;
    file.size = byteCount(rest.substr(1, rest.size() - hexadecimalSha256 - 2));
    return file.size.has_value();
}

}  // namespace

std::optional<Recipe> decodeRecipe(std::string_view text, std::string& problem) {
    const auto refuse = [&](std::string why) -> std::optional<Recipe> {
        problem = std::move(why);
        return std::nullopt;
    };
    if (text.substr(0, header.size() + 1) != std::string(header) + " ") {
        return refuse("not a recipe: it does not begin with '" + std::string(header) + "'");
    }
    const std::size_t versionEnd = text.find('\n');
    const std::string_view stated = text.substr(header.size() + 1, versionEnd - header.size() - 1);
    const bool number =
        !stated.empty() && stated.size() < 10 && stated.find_first_not_of("0123456789") == std::string_view::npos;
    const int statedVersion = number ? std::stoi(std::string(stated)) : 0;
    if (statedVersion < oldestVersion || statedVersion > version || stated[0] == '0') {
        return refuse(number ? "a recipe of version " + std::string(stated) + ", which this version (" +
                                   std::to_string(version) + ") cannot read"
                             : "not a recipe: its version is no number");
    }
    std::string_view body = text;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    const std::size_t lastLine = body.rfind('\n');
    const std::string_view last = lastLine == std::string_view::npos ? body : body.substr(lastLine + 1);
    if (last.substr(0, checksumKeyword.size()) != checksumKeyword ||
        last.size() != checksumKeyword.size() + hexadecimalSha256 ||
        !isHexadecimal(last.substr(checksumKeyword.size()))) {
        return refuse("the recipe is cut off: its checksum line is missing");
    }
    const std::string_view lines = body.substr(0, lastLine + 1);
    if (sha256Hex(lines) != last.substr(checksumKeyword.size())) {
        return refuse("the recipe was changed after it was written: its checksum does not match");
    }

    Lines reader(lines);
    Recipe recipe;
    reader.value(header);
    recipe.source = reader.text("source").value_or("");
    if (const std::optional<std::string_view> hash = reader.value("source-sha256"); hash && *hash != unknownSha256) {
        if (hash->size() != hexadecimalSha256 || !isHexadecimal(*hash)) reader.fail("not a SHA-256 in hexadecimal");
        recipe.sourceSha256 = std::string(*hash);
    }
    if (reader.nextIs("source-size")) {
        recipe.sourceSize = byteCount(reader.value("source-size").value_or(""));
        if (!recipe.sourceSize) reader.fail("'source-size' is not followed by a count of bytes");
    }
    if (!reader.failed() && recipe.source.empty()) reader.fail("the source has no name");
    const auto readUnreplayable = [&] {
        recipe.unreplayable = reader.text("unreplayable").value_or("");
        recipe.unreplayableFrom = recipe.steps.size();
        if (!reader.failed() && recipe.unreplayable.empty()) reader.fail("'unreplayable' without a reason");
    };
    const bool unreplayableInPlace = statedVersion >= versionWithUnreplayableInPlace;
    for (;;) {
        if (unreplayableInPlace && recipe.unreplayable.empty() && reader.nextIs("unreplayable")) readUnreplayable();
        if (!reader.nextIs("step")) break;
        RecipeStep step;
        step.tool = reader.text("step").value_or("");
        if (const std::optional<std::string_view> input = reader.value("input")) {
            constexpr std::string_view decoded = "decoded ";
            if (*input == "exact") {
                step.input = RecipeStep::Input::exact;
            } else if (input->substr(0, decoded.size()) == decoded) {
                step.input = RecipeStep::Input::decoded;
                const std::optional<std::string> format = unquoted(input->substr(decoded.size()));
                // Only an extension: the printed script names files with it.
                if (!format || !isExtension(*format)) {
                    reader.fail("'input decoded' is not followed by a file extension in double quotes");
                }
                step.inputFormat = format.value_or("");
            } else {
                reader.fail("'input' is neither 'exact' nor 'decoded'");
            }
        }
        while (reader.nextIs("arg")) {
            std::optional<std::string> argument = reader.text("arg");
            if (argument && argument->substr(0, 2) != "--") reader.fail("an argument that is no --name=value");
            step.arguments.push_back(argument.value_or(""));
        }
        while (reader.nextIs("image")) {
            // A quoted name never holds a bare '"': the last one ends it.
            const std::string_view line = reader.value("image").value_or("");
            const std::size_t end = line.rfind('"');
            const std::optional<std::string> name =
                end == std::string_view::npos ? std::nullopt : unquoted(line.substr(0, end + 1));
            RecipeStep::ImageFile file{name.value_or(""), "", std::nullopt};
            if (!name || name->empty() || !readImageBytes(line.substr(end + 1), file)) {
                reader.fail("'image' is not followed by a file name in double quotes, its size and its SHA-256");
            }
            step.imageFiles.push_back(std::move(file));
        }
        if (!reader.failed() && step.tool.empty()) reader.fail("a step without a tool");
        recipe.steps.push_back(std::move(step));
    }
    if (!unreplayableInPlace && reader.nextIs("unreplayable")) {
        readUnreplayable();
        // The step that could not be written as a command has no arguments;
        // without one, none is run.
        const auto unwritten = std::find_if(recipe.steps.begin(), recipe.steps.end(),
                                            [](const RecipeStep& step) { return step.arguments.empty(); });
        recipe.unreplayableFrom =
            unwritten == recipe.steps.end() ? 0 : static_cast<std::size_t>(unwritten - recipe.steps.begin());
    }
    if (!reader.failed() && !reader.atEnd()) reader.unknownLine();
    if (reader.failed()) return refuse(reader.problem());
    // A replay checks the source by its bytes: without them, it cannot be one.
    if (recipe.sourceSha256.empty() && recipe.unreplayable.empty()) {
        return refuse("the source's SHA-256 is unknown, yet the recipe does not say it cannot be replayed");
    }
    return recipe;
}

std::string escapedText(std::string_view text, std::size_t limit) {
    // Byte by byte, no further than is shown: a field of a hundred megabytes
    // costs no more than a short one.
    std::string shown;
    std::size_t taken = 0;
    for (; taken < text.size(); ++taken) {
        const std::size_t before = shown.size();
        appendEscaped(shown, text.substr(taken, 1), false);
        if (shown.size() > limit) {
            shown.resize(before);
            return shown + "... (cut off)";
        }
    }
    return shown;
}

}  // namespace wb
