#include "shell/recipe.h"

#include <algorithm>
#include <cstddef>

#include "platform/image_metadata.h"

namespace wb {

// The text is lines of a keyword and its value, printable ASCII only:
//
//   workbench-recipe 1                or 2, when a step reads an image file
//   source "fruit.jpg"
//   source-sha256 <64 hexadecimal digits>  or: none, when the recipe is
//                                          unreplayable (the bytes unknown)
//   step "threshold"                  once for each step, in order,
//   input exact                       or: input decoded ".jpg"
//   arg "--blok=21"                   once for each argument
//   image "m.png" <SHA-256>           once for each image parameter's file
//   unreplayable "why"                only when it cannot be
//   checksum <SHA-256 of all the lines before this one>
//
// Every value that is text stands in double quotes, with \\, \", \n, \t and
// \xHH for every other byte outside printable ASCII, so that any file name
// survives and the whole stays readable in the file. The checksum tells a
// recipe that was edited or cut off from one as it was written.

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
// Version 2 adds the image lines: a recipe without them is written as 1, so
// that the readers of version 1 still read it.
constexpr int version = 2;
constexpr int versionWithoutImages = 1;
constexpr std::string_view checksumKeyword = "checksum ";
constexpr std::size_t hexadecimalSha256 = 64;
constexpr std::string_view unknownSha256 = "none";

std::string quoted(std::string_view value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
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

std::string encodeRecipe(const Recipe& recipe) {
    const bool readsImages = std::any_of(recipe.steps.begin(), recipe.steps.end(),
                                         [](const RecipeStep& step) { return !step.imageFiles.empty(); });
    std::string text = std::string(header) + " " + std::to_string(readsImages ? version : versionWithoutImages) + "\n";
    text += "source " + quoted(recipe.source) + "\n";
    text += "source-sha256 " + (recipe.sourceSha256.empty() ? std::string(unknownSha256) : recipe.sourceSha256) + "\n";
    for (const RecipeStep& step : recipe.steps) {
        text += "step " + quoted(step.tool) + "\n";
        text += step.input == RecipeStep::Input::exact ? std::string("input exact\n")
                                                       : "input decoded " + quoted(step.inputFormat) + "\n";
        for (const std::string& argument : step.arguments) text += "arg " + quoted(argument) + "\n";
        for (const RecipeStep::ImageFile& file : step.imageFiles) {
            text += "image " + quoted(file.name) + " " + file.sha256 + "\n";
        }
    }
    if (!recipe.unreplayable.empty()) text += "unreplayable " + quoted(recipe.unreplayable) + "\n";
    return text + std::string(checksumKeyword) + sha256Hex(text) + "\n";
}

std::optional<Recipe> decodeRecipe(std::string_view text, std::string& problem) {
    const auto refuse = [&](std::string why) -> std::optional<Recipe> {
        problem = std::move(why);
        return std::nullopt;
    };
    if (text.substr(0, header.size() + 1) != std::string(header) + " ") {
        return refuse("not a recipe: it does not begin with '" + std::string(header) + "'");
    }
    const std::size_t versionEnd = text.find('\n');
    if (const std::string_view stated = text.substr(header.size() + 1, versionEnd - header.size() - 1);
        stated != std::to_string(version) && stated != std::to_string(versionWithoutImages)) {
        const bool number =
            !stated.empty() && stated.size() < 10 && stated.find_first_not_of("0123456789") == std::string_view::npos;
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
    if (!reader.failed() && recipe.source.empty()) reader.fail("the source has no name");
    while (reader.nextIs("step")) {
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
            const std::string_view hash = end == std::string_view::npos ? line : line.substr(end + 1);
            if (!name || name->empty() || hash.size() != hexadecimalSha256 + 1 || hash[0] != ' ' ||
                !isHexadecimal(hash.substr(1))) {
                reader.fail("'image' is not followed by a file name in double quotes and its SHA-256");
            }
            step.imageFiles.push_back(
                {name.value_or(""), std::string(hash.substr(std::min<std::size_t>(1, hash.size())))});
        }
        if (!reader.failed() && step.tool.empty()) reader.fail("a step without a tool");
        recipe.steps.push_back(std::move(step));
    }
    if (reader.nextIs("unreplayable")) {
        recipe.unreplayable = reader.text("unreplayable").value_or("");
        if (!reader.failed() && recipe.unreplayable.empty()) reader.fail("'unreplayable' without a reason");
    }
    if (!reader.failed() && !reader.atEnd()) reader.unknownLine();
    if (reader.failed()) return refuse(reader.problem());
    // A replay checks the source by its bytes: without them, it cannot be one.
    if (recipe.sourceSha256.empty() && recipe.unreplayable.empty()) {
        return refuse("the source's SHA-256 is unknown, yet the recipe does not say it cannot be replayed");
    }
    return recipe;
}

}  // namespace wb
