#include "command/shell_completion.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

#include "command/command_help.h"
#include "command/file_arguments.h"
#include "command/recipe_command.h"
#include "platform/image_files.h"

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

// "recipe", "replay": the first word of each one's synopsis.
std::vector<std::string> recipeCommandNames() {
    std::vector<std::string> names;
    for (const RecipeCommandText& command : recipeCommandTexts()) {
        names.push_back(command.synopsis.substr(0, command.synopsis.find(' ')));
    }
    return names;
}

// A name as the script may write it bare, in a word list and in a case
// pattern; the descriptions' names are made of these characters only, and a
// name that is not stops the build rather than the user's shell.
const std::string& bare(const std::string& name) {
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain) throw std::invalid_argument("no completion for the name '" + name + "'");
    }
    return name;
}

std::string words(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : " ") + bare(name);
    return list;
}

std::string offer(const std::string& list) {
    return "mapfile -t COMPREPLY < <(compgen -W \"" + list + "\" -- \"$cur\")";
}

constexpr const char* offerFiles = "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")";

// What an option's value may be, by what its help calls it: a folder, a
// format's extension, else any file.
std::string optionValues(const CommandOption& option) {
    if (option.placeholder == " DIR") {
        return "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")";
    }
    if (option.placeholder == " EXT") {
        std::vector<std::string> formats;
        std::istringstream list(imageFormats());
        for (std::string format; std::getline(list >> std::ws, format, ',');) formats.push_back(format);
        return offer(words(formats));
    }
    return offerFiles;
}

// What follows each --name that takes a value, tool by tool: the names of a
// choice, files for an image, nothing for a number.
std::string valueCases(const std::vector<const ToolDescription*>& tools) {
    std::string cases;
    for (const ToolDescription* tool : tools) {
        // A name that two parameters share, one for each of some choices, is
        // offered once: both take the same kind of value.
        std::set<std::string> named;
        for (const CommandParameter& parameter : tool->command.parameters) {
            if (parameter.kind == Kind::flag || !named.insert(parameter.name).second) continue;
            cases += "    " + bare(tool->command.name) + ":--" + bare(parameter.name) + ") ";
            if (parameter.kind == Kind::choice) {
                cases += offer(words(parameter.choices));
            } else if (parameter.kind == Kind::image) {
                cases += offerFiles;
            } else {
                cases += "COMPREPLY=()";
            }
            cases += "; return ;;\n";
        }
    }
    for (const CommandOption& option : fileOptions()) {
        if (option.takesValue) cases += "    *:--" + bare(option.name) + ") " + optionValues(option) + "; return ;;\n";
    }
    return cases;
}

// Every --name the tool takes: its parameters, then the command's options.
std::string nameCases(const std::vector<const ToolDescription*>& tools) {
    std::vector<std::string> options;
    for (const CommandOption& option : fileOptions()) options.push_back("--" + option.name);
    options.emplace_back("--help");
    std::string cases;
    for (const ToolDescription* tool : tools) {
        std::vector<std::string> names;
        for (const CommandParameter& parameter : tool->command.parameters) {
            const std::string name = "--" + parameter.name;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        names.insert(names.end(), options.begin(), options.end());
        cases += "        " + bare(tool->command.name) + ") names=\"" + words(names) + "\" ;;\n";
    }
    // recipe and replay take files only.
    for (const std::string& name : recipeCommandNames()) cases += "        " + bare(name) + ") names=--help ;;\n";
    return cases;
}

}  // namespace

std::string applyCompletion(const std::vector<const ToolDescription*>& tools) {
    std::vector<std::string> toolNames;
    for (const ToolDescription* tool : tools) toolNames.push_back(tool->command.name);
    for (const std::string& name : recipeCommandNames()) toolNames.push_back(name);
    toolNames.emplace_back("--help");
    toolNames.emplace_back("--version");
    // Appended piece by piece: g++ 12 at -O3 takes a literal put before a
    // temporary string for an overlapping copy (-Wrestrict).
    std::string function = "_";
    function += applyProgram;
    std::replace(function.begin(), function.end(), '-', '_');
    std::string script = "# bash completion for ";
    script += applyProgram;
    script += ", made from the tools' descriptions when the program was built.\n";
    script += function;
    script +=
        "() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
        "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
        "    # bash takes --name=value apart at '=': the value follows the name.\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur=\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
        "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
        "    fi\n"
        "    if ((COMP_CWORD == 1)); then\n"
        "        ";
    script += offer(words(toolNames));
    script +=
        "\n"
        "        return\n"
        "    fi\n"
        "    # The words before this one: after \"--\" only files follow, and a\n"
        "    # name given once is not offered again.\n"
        "    local word given=' '\n"
        "    for word in \"${COMP_WORDS[@]:2:COMP_CWORD-2}\"; do\n"
        "        if [[ $word == -- ]]; then\n"
        "            ";
    script += offerFiles;
    script +=
        "\n"
        "            return\n"
        "        fi\n"
        "        given+=\"$word \"\n"
        "    done\n"
        "    case ${COMP_WORDS[1]}:$prev in\n";
    script += valueCases(tools);
    script +=
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        local names= name offered=()\n"
        "        case ${COMP_WORDS[1]} in\n";
    script += nameCases(tools);
    script +=
        "        esac\n"
        "        for name in $names; do\n"
        "            [[ $given == *\" $name \"* ]] || offered+=(\"$name\")\n"
        "        done\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"${offered[*]}\" -- \"$cur\")\n"
        "        return\n"
        "    fi\n"
        "    ";
    script += offerFiles;
    script += "\n}\ncomplete -F ";
    script += function;
    script += ' ';
    script += applyProgram;
    script += '\n';
    return script;
}

}  // namespace wb
