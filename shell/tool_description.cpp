/*
 * Turns the inputs a tool declares into command parameters, and a computation's values into the
 * arguments that stand for them on a command line. The commandParameter overloads build the
 * descriptions; commandArguments later walks such a list and looks each value up by parameter name
 * in ParameterValues, which is how ResultRecipe fills a step. The two sides meet only through the
 * name and the kind: a value must be stored under the parameter's name and in the type its kind
 * reads, or the lookup throws.
 */
#include "shell/tool_description.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace wb {

// Lower-cases ASCII letters and joins runs of them and digits with single hyphens: "Block size
// (px)" gives "block-size-px". A hyphen is written only once another letter or digit follows, so
// none leads, trails or doubles. A label without any gives an empty name.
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

void ParameterValues::set(const TypedNumber& number, double value) {
    // The cast drops the fraction (2.7 is stored as 2) and selects the integer type that a whole
    // parameter is read back as.
    if (number.whole) {
        set(number.parameter, static_cast<long long>(value));
    } else {
        set(number.parameter, value);
    }
}

// Lets go of the pixels but keeps the entries and the file names, so commandArguments can still
// write the image parameters afterwards.
void ParameterValues::releaseImages() {
    for (auto& [name, value] : values_) {
        if (cv::Mat* image = std::get_if<cv::Mat>(&value)) image->release();
    }
}

const ParameterValue& ParameterValues::at(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) throw std::out_of_range("no value for --" + std::string(name));
    return found->second;
}

const std::string& ParameterValues::imageFile(std::string_view name) const {
    const auto found = imageFiles_.find(name);
    if (found == imageFiles_.end()) throw std::out_of_range("no file for --" + std::string(name));
    return found->second;
}

namespace {

CommandParameter parameterOf(const char* name, CommandParameter::Kind kind, const char* help) {
    CommandParameter parameter;
    parameter.name = name;
    parameter.kind = kind;
    parameter.help = help;
    return parameter;
}

// The shortest text that reads back as the same double.
std::string exactText(double value) {
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the range up to end. 0.1
    // comes out as "0.1", whatever the locale.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) throw std::invalid_argument("a real number that cannot be written");
    return std::string(text, end);
}

std::string hexadecimal(std::uint64_t value) {
    // Room for "0x", 16 digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

bool goesWith(const CommandParameter& parameter, const ParameterValues& values) {
    if (parameter.onlyWith.empty()) return true;
    // The parameter named by onlyWith must have a value here, as its number decides.
    return std::find(parameter.onlyFor.begin(), parameter.onlyFor.end(), values.whole(parameter.onlyWith)) !=
           parameter.onlyFor.end();
}

}  // namespace

CommandParameter commandParameter(const Switch& declared) {
    CommandParameter parameter = parameterOf(declared.parameter, CommandParameter::Kind::flag, declared.help);
    parameter.initial = false;
    return parameter;
}

CommandParameter commandParameter(const Seed& declared) {
    CommandParameter parameter = parameterOf(declared.parameter, CommandParameter::Kind::seed, declared.help);
    parameter.initial = declared.initial;
    return parameter;
}

CommandParameter commandParameter(const ImageInput& declared) {
    return parameterOf(declared.parameter, CommandParameter::Kind::image, declared.help);
}

CommandParameter commandParameter(const TypedNumber& number) {
    CommandParameter parameter = parameterOf(
        number.parameter, number.whole ? CommandParameter::Kind::whole : CommandParameter::Kind::real, number.help);
    parameter.lowest = number.lowest;
    parameter.lowestExcluded = number.lowestExcluded;
    parameter.highest = number.highest;
    if (number.whole) {
        // Cast so that the initial value's type agrees with Kind::whole.
        parameter.initial = static_cast<long long>(number.initial);
    } else {
        parameter.initial = number.initial;
    }
    return parameter;
}

std::vector<std::string> commandArguments(const CommandDescription& command, const ParameterValues& values) {
    using Kind = CommandParameter::Kind;
    std::vector<std::string> arguments;
    for (const CommandParameter& parameter : command.parameters) {
        // Skipped before its value is looked up, so a parameter that does not apply needs none.
        if (!goesWith(parameter, values)) continue;
        const std::string head = "--" + parameter.name;
        switch (parameter.kind) {
        case Kind::whole:
        case Kind::choice: arguments.push_back(head + "=" + std::to_string(values.whole(parameter.name))); break;
        case Kind::real:
            arguments.push_back(head + "=" + exactText(std::get<double>(values.at(parameter.name))));
            break;
        case Kind::seed:
            arguments.push_back(head + "=" + hexadecimal(std::get<std::uint64_t>(values.at(parameter.name))));
            break;
        case Kind::flag:
            // A flag has no "=value": its bare name means true, its absence false.
            if (std::get<bool>(values.at(parameter.name))) arguments.push_back(head);
            break;
        case Kind::image: arguments.push_back(head + "=" + values.imageFile(parameter.name)); break;
        }
    }
    return arguments;
}

}  // namespace wb
