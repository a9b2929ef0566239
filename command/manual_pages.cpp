/*
 * Writes the two manual pages as roff source. applyManual renders the help of workbench-apply very
 * wide, cuts it into blocks at the empty lines and sorts these into synopsis, description and
 * sections, then adds tools, recipes and examples from their own tables. workbenchManual is
 * largely fixed text, with menu entries and keys filled in from the tools. Text from the tables
 * must pass through roff exactly once, directly or inside bold or entry; the fixed passages are
 * written with their escapes in place.
 */
#include "command/manual_pages.h"

#include <sstream>

#include "command/command_help.h"
#include "command/recipe_command.h"
#include "shell/tool.h"

namespace wb {

namespace {

// Help rendered this wide has one paragraph or one entry a line, which roff
// then fills to the reader's width.
constexpr std::size_t unwrapped = 1 << 20;

// Text as roff prints it: '-' as the minus that a shell takes for an option,
// backslashes kept, and a line that would read as a request made plain.
std::string roff(const std::string& text) {
    // One pass over the characters, so a backslash that was put in is not escaped again: a-b
    // becomes a\-b, and a lone backslash becomes \e.
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            escaped += "\\-";
        } else {
            escaped += c;
        }
    }
    // A line that begins with a dot or an apostrophe is a request to roff; \& prints nothing but
    // takes that first place. Only the start of text is looked at, so text has to be a single
    // line.
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped.insert(0, "\\&");
    return escaped;
}

// Takes plain text and ends in the roman font, whatever font stood before, so it cannot be nested
// in other font changes.
std::string bold(const std::string& text) { return "\\fB" + roff(text) + "\\fR"; }

std::string heading(const std::string& program, const std::string& version) {
    std::string upper;
    // Raised before roff adds its escapes, whose letters must keep their case.
    for (const char c : program) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The empty field is the date, so the page depends on the program's name and version alone.
    return ".TH " + roff(upper) + " 1 \"\" \"workbench " + roff(version) + "\" \"User Commands\"\n" +
           // Option and command names are never hyphenated at a line's end.
           ".nh\n";
}

// .TP takes the next line as the head and what follows as the indented text. The head therefore
// has to be one line, and it must be roff already, since only text is escaped here.
std::string entry(const std::string& head, const std::string& text) {
    return ".TP\n" + head + "\n" + roff(text) + "\n";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A newline at the very end of text adds no empty line after it.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The help's blocks, the lines between empty ones.
std::vector<std::vector<std::string>> blocksOf(const std::string& text) {
    // Starts with one empty block, so that back() is valid from the first line on.
    std::vector<std::vector<std::string>> blocks(1);
    for (const std::string& line : linesOf(text)) {
        if (line.empty()) {
            // Several empty lines in a row open one new block, not several: "a", two empty lines
            // and "b" give two blocks.
            if (!blocks.back().empty()) blocks.emplace_back();
        } else {
            blocks.back().push_back(line);
        }
    }
    // An empty line at the end leaves an unused block, as does an empty text. With it removed,
    // each returned block has at least one line, which applyManual needs for front().
    if (blocks.back().empty()) blocks.pop_back();
    return blocks;
}

std::string withoutIndent(const std::string& line) {
    const std::size_t start = line.find_first_not_of(' ');
    // A line of spaces alone, or an empty one, gives npos, which substr would throw on.
    return start == std::string::npos ? "" : line.substr(start);
}

// A usage line ("usage: workbench-apply TOOL ...") as a synopsis line.
std::string synopsisLine(std::string line) {
    line = withoutIndent(line);
    // Cuts the 6 characters of "usage:"; the space after it goes with withoutIndent.
    if (line.rfind("usage: ", 0) == 0) line = withoutIndent(line.substr(6));
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return bold(line) + "\n";
    // The first word, the program's name, is bold. The rest keeps its leading space, which parts
    // it from the name and keeps it from starting with a dot.
    return bold(line.substr(0, space)) + roff(line.substr(space)) + "\n";
}

// An indented help line, "  HEAD  text", as an entry; a line without that
// shape as a paragraph.
std::string helpEntry(const std::string& line) {
    const std::string text = withoutIndent(line);
    // Searched after the indentation is gone, or that would be the first gap found. The line "
    // --format EXT" with its padding and help splits after "EXT", since the single space inside
    // the head does not count.
    const std::size_t gap = text.find("  ");
    // The exit status is indented but has no gap, as wrapped leaves single spaces between words,
    // so it becomes a paragraph.
    if (line.rfind("  ", 0) != 0 || gap == std::string::npos) return ".PP\n" + roff(text) + "\n";
    return entry(bold(text.substr(0, gap)), withoutIndent(text.substr(gap)));
}

std::string toolsSection(const std::vector<const ToolDescription*>& tools) {
    std::string text = ".SH TOOLS\n";
    for (const ToolDescription* tool : tools) {
        const CommandDescription& command = tool->command;
        text += ".SS " + roff(command.name) + "\nThe workbench's tool on key " + bold(std::string(1, tool->key)) +
                ": " + roff(command.summary) + ".\n";
        for (const CommandParameter& parameter : command.parameters) {
            // The leading space is taken off so that the italics begin at the word itself; a
            // switch has no placeholder and gets no italics.
            const std::string placeholder = withoutIndent(parameterPlaceholder(parameter));
            text +=
                entry(bold("--" + parameter.name) + (placeholder.empty() ? "" : " \\fI" + roff(placeholder) + "\\fR"),
                      parameterSummary(command, parameter));
        }
        if (!command.notes.empty()) text += ".PP\n" + roff(command.notes) + "\n";
    }
    return text;
}

// recipe and replay, each told as its --help tells it.
std::string recipesSection() {
    std::string text =
        ".SH RECIPES\nEvery image the workbench or " + bold(applyProgram) +
        " writes carries its recipe: the file it was made from and every step since. Three commands read it.\n";
    for (const RecipeCommandText& command : recipeCommandTexts()) {
        // The parentheses make a std::string of the right side first; applyProgram is a plain
        // pointer and cannot be added to a literal.
        std::string head = synopsisLine(applyProgram + (" " + command.synopsis));
        // synopsisLine ends with a newline and entry adds its own; two would leave an empty line
        // between the head and its text.
        head.pop_back();
        text += entry(head, command.description);
    }
    return text;
}

std::string examplesSection() {
    std::string text = ".SH EXAMPLES\n";
    for (const ManualExample& example : applyExamples()) {
        // Arguments are joined by spaces without quoting, so each must be a word that a shell
        // takes as it stands. The .nf and .fi around the line keep roff from filling it.
        std::string line = applyProgram;
        for (const std::string& argument : example.arguments) line += " " + argument;
        text += ".PP\n" + roff(example.does) + "\n.RS\n.nf\n" + roff(line) + "\n.fi\n.RE\n";
    }
    return text;
}

}  // namespace

const std::vector<ManualExample>& applyExamples() {
    // The arguments leave out the program's name, which examplesSection puts in front.
    static const std::vector<ManualExample> examples{
        {{"threshold", "--blok", "21", "--prah", "4", "lena.jpg", "lena-mask.png"},
         "The adaptive threshold of lena.jpg with a block of 21 pixels, into a PNG file, which keeps every pixel:"},
        {{"edges", "--filtr", "canny-filtr", "--prah-1", "80", "--prah-2", "160", "--okno", "1", "fruit.jpg",
          "fruit-edges.png"},
         "Canny's edges with the thresholds 80 and 160; the operator's own parameters go with its name:"},
        {{"pyramid", "--level", "3", "--out-dir", "results", "a.jpg", "b.jpg", "c.jpg"},
         "Every image of a batch, on every core, each result under its input's name in results, which is made when "
         "it is missing:"},
        {{"kmeans", "--clusteru", "5", "--format", "png", "--out-dir", "clusters", "a.jpg", "b.jpg"},
         "The results of JPEG inputs as PNG files, clusters/a.png and clusters/b.png:"},
        {{"threshold", "--otsu", "fruit.jpg", "fruit-otsu.png"},
         "Otsu's global threshold, as the tool's key o gives it:"},
        {{"recipe", "vysledek.jpg"}, "The steps that made vysledek.jpg, as a shell script to read or to run:"},
        {{"replay", "vysledek.jpg", "vysledek-again.png"},
         "vysledek.jpg made again from its source, pixel for pixel, into a PNG file:"},
        {{"verify", "vysledek.jpg"}, "Whether the recipe that vysledek.jpg carries makes exactly its pixels:"},
    };
    return examples;
}

std::string applyManual(const std::vector<const ToolDescription*>& tools, const std::string& version) {
    // The .nf opened here keeps each usage line on its own; its .fi follows only in the return
    // statement, after the last synopsis line.
    std::string synopsis = ".SH SYNOPSIS\n.nf\n";
    std::string description = ".SH DESCRIPTION\n";
    std::string sections;
    const std::vector<std::vector<std::string>> blocks = blocksOf(toolListHelp(tools, unwrapped));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<std::string>& block = blocks[b];
        // toolListHelp starts with the usage lines. The recipe commands are not among them and are
        // added from their own table.
        if (b == 0) {
            for (const std::string& line : block) synopsis += synopsisLine(line);
            for (const RecipeCommandText& command : recipeCommandTexts()) {
                synopsis += synopsisLine(applyProgram + (" " + command.synopsis));
            }
            continue;
        }
        const std::string& first = block.front();
        // Safe to index, because blocksOf stores no empty line. "Options:" passes as a heading;
        // the introduction ends with a full stop and goes to the description.
        const bool headed = first.back() == ':' && first[0] != ' ';
        if (!headed) {
            for (const std::string& line : block) description += helpEntry(line);
            continue;
        }
        // The list of tools is told in full, with their parameters, below.
        if (first == "Tools:") continue;
        std::string name;
        // The colon is dropped and the letters are raised: "Exit status:" becomes the section EXIT
        // STATUS.
        for (const char c : first.substr(0, first.size() - 1)) {
            name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        sections += ".SH " + roff(name) + "\n";
        for (std::size_t i = 1; i < block.size(); ++i) sections += helpEntry(block[i]);
    }
    return heading(applyProgram, version) + ".SH NAME\n" + roff(applyProgram) +
           " \\- apply one tool of the workbench to image files, without a window\n" + synopsis + ".fi\n" +
           description + sections + toolsSection(tools) + recipesSection() + examplesSection() + ".SH SEE ALSO\n" +
           bold("workbench") + "(1)\n";
}

std::string workbenchManual(const std::vector<const ToolDescription*>& tools, const std::string& version) {
    // These literals go into the page as they are, so each minus is written with its escape and
    // the font changes are spelled out.
    std::string text =
        heading("workbench", version) +
        ".SH NAME\nworkbench \\- interactive workbench for learning classic image processing\n"
        ".SH SYNOPSIS\n.B workbench\n.br\n.B workbench \\-\\-help\n.br\n.B workbench \\-\\-version\n"
        ".SH DESCRIPTION\n"
        "The workbench opens the image fruit.jpg of the current folder in the window \"image\", "
        "prints a menu of one\\-letter commands on the console and waits for keys in its windows. "
        "Each tool shows its input and its result in windows of its own; the tools with trackbars "
        "compute the result anew as soon as a trackbar moves. A result that a tool saved can be made "
        "the working image, so that the next tool works on it. The program's texts are Czech "
        "without diacritics. With \\fB\\-\\-help\\fR it prints a short usage, with \\fB\\-\\-version\\fR its "
        "version, and ends without opening a window; every other argument is ignored.\n"
        ".PP\n"
        "Keys are read in the program's windows; image names and the answers to questions are typed "
        "on the console. Closing a window with its close button acts as ESC. A key held down counts "
        "once, however long it is held.\n"
        ".PP\n" +
        bold(applyProgram) +
        "(1) computes, without a window, what each tool shows.\n"
        ".SH MENU\n";
    // From here on entry escapes the second argument, so these texts are plain, unlike the passage
    // above. The fixed menu keys come first, the tools follow in the order of the list, and ESC
    // closes it.
    text += entry(bold("d"), "back to the default image, fruit.jpg");
    text += entry(bold("l"), "another image: its name is typed on the console");
    text += entry(bold("i"), "the result a tool saved last, " + scratchResultFile + ", as the working image");
    text += entry(bold("s"), "keeps the working image as vysledek.jpg");
    text += entry(bold("c"), "deletes vysledek.jpg");
    for (const ToolDescription* tool : tools) {
        text += entry(bold(std::string(1, tool->key)), "\"" + tool->menuText + "\": " + tool->command.summary);
    }
    text += entry(bold("ESC"), "ends the program, deleting " + scratchResultFile);

    text += ".SH TOOLS\n";
    for (const ToolDescription* tool : tools) {
        // The parameters are not repeated here; the text points to the other page, where
        // toolsSection lists them under the same tool name.
        text += ".SS " + roff(std::string(1, tool->key) + ": " + tool->command.name) + "\nThe tool computes " +
                roff(tool->command.summary) + ". Its trackbars and typed values are the parameters of " +
                bold(applyProgram + (" " + tool->command.name)) + ", in " + bold(applyProgram) + "(1).\n";
        // A tool without keys of its own still gets its ESC entry.
        for (const ToolKey& key : tool->keys) text += entry(bold(key.key), key.does);
        text += entry(bold("ESC"), "back to the menu");
    }

    text += ".SH FILES\nAll in the folder the workbench was started in.\n";
    text += entry(bold("fruit.jpg"), "the default image, the working image at start-up and after the menu's d");
    text += entry(bold(scratchResultFile),
                  "the result a tool saved last with its s; read by the menu's i; deleted "
                  "when the program ends with ESC");
    text += entry(bold("vysledek.jpg"),
                  "the working image kept by the menu's s; deleted by the menu's c only, "
                  "so it outlives the program");
    // Written by hand, unlike the statuses of workbench-apply, which come from exitStatusText:
    // when the workbench ends with other values, these entries have to be changed too.
    text += ".SH EXIT STATUS\n";
    text += entry(bold("1"), "the program ended with ESC in the menu");
    text += entry(bold("0"), "a tool could not read the working image (every tool but k-means)");
    text += entry(bold("255"), "the k-means tool could not read the working image");
    return text + ".SH SEE ALSO\n" + bold(applyProgram) + "(1)\n";
}

}  // namespace wb
