#include "shell/tool_description.h"

namespace wb {

std::string commandLineName(std::string_view label) {
    std::string name;
    bool gap = false;
    for (const char c : label) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            gap = !name.empty();
            continue;
        }
        if (gap) name += '-';
        gap = false;
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

namespace {

CommandParameter parameterOf(std::string name, CommandParameter::Kind kind, std::string help) {
    CommandParameter parameter;
    parameter.name = std::move(name);
    parameter.kind = kind;
    parameter.help = std::move(help);
    return parameter;
}

}  // namespace

CommandParameter seedParameter(std::uint64_t initial, std::string help) {
    CommandParameter parameter = parameterOf("seed", CommandParameter::Kind::seed, std::move(help));
    parameter.initial = initial;
    return parameter;
}

CommandParameter flagParameter(std::string name, std::string help) {
    CommandParameter parameter = parameterOf(std::move(name), CommandParameter::Kind::flag, std::move(help));
    parameter.initial = false;
    return parameter;
}

CommandParameter imageParameter(std::string name, std::string help) {
    return parameterOf(std::move(name), CommandParameter::Kind::image, std::move(help));
}

CommandParameter typedParameter(const TypedNumber& number) {
    CommandParameter parameter;
    parameter.name = commandLineName(number.label);
    parameter.kind = number.whole ? CommandParameter::Kind::whole : CommandParameter::Kind::real;
    parameter.lowest = number.lowest;
    parameter.lowestExcluded = number.lowestExcluded;
    parameter.highest = number.highest;
    if (number.whole) {
        parameter.initial = static_cast<long long>(number.initial);
    } else {
        parameter.initial = number.initial;
    }
    parameter.help = number.help;
    return parameter;
}

}  // namespace wb
