#include "command/parameter_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "command/command_help.h"
#include "command/tool_arguments.h"

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

template <class Number>
bool parseWhole(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string prefix(const CommandParameter& parameter) { return "--" + parameter.name + ": "; }

long long readWhole(const CommandParameter& parameter, const std::string& text) {
    long long value = 0;
    if (!parseWhole(text, value)) throw CommandLineError(prefix(parameter) + "'" + text + "' is not a whole number");
    // The ranges are small whole numbers: as doubles they are exact.
    if (value < static_cast<long long>(parameter.lowest) || value > static_cast<long long>(parameter.highest)) {
        throw CommandLineError(prefix(parameter) + text + " is out of its range " + parameterRange(parameter));
    }
    return value;
}

double readReal(const CommandParameter& parameter, const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
        throw CommandLineError(prefix(parameter) + "'" + text + "' is not a number");
    }
    const bool aboveLowest = parameter.lowestExcluded ? value > parameter.lowest : value >= parameter.lowest;
    if (!aboveLowest || value > parameter.highest) {
        throw CommandLineError(prefix(parameter) + text + " is out of its range, " + parameterRange(parameter));
    }
    return value;
}

// By number or by name.
long long readChoice(const CommandParameter& parameter, const std::string& text) {
    long long index = 0;
    if (parseWhole(text, index) && index >= 0 && index < static_cast<long long>(parameter.choices.size())) {
        return index;
    }
    const auto named = std::find(parameter.choices.begin(), parameter.choices.end(), text);
    if (named == parameter.choices.end()) {
        throw CommandLineError(prefix(parameter) + "'" + text + "' is none of " + parameterRange(parameter));
    }
    return static_cast<long long>(named - parameter.choices.begin());
}

std::uint64_t readSeed(const CommandParameter& parameter, const std::string& text) {
    std::uint64_t value = 0;
    const bool hexadecimal = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    if (!(hexadecimal ? parseWhole(std::string_view(text).substr(2), value, 16) : parseWhole(text, value))) {
        throw CommandLineError(prefix(parameter) + "'" + text + "' is not a seed (" + parameterRange(parameter) + ")");
    }
    return value;
}

}  // namespace

ParameterValue readValue(const CommandParameter& parameter, const std::string& text) {
    switch (parameter.kind) {
    case Kind::whole: return readWhole(parameter, text);
    case Kind::real: return readReal(parameter, text);
    case Kind::choice: return readChoice(parameter, text);
    case Kind::seed: return readSeed(parameter, text);
    case Kind::flag: return true;
    case Kind::image: return cv::Mat();
    }
    throw CommandLineError(prefix(parameter) + "cannot be read");
}

}  // namespace wb
