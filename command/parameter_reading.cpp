/*
 * Turns the text given for one parameter into a typed value, or throws CommandLineError with a
 * message that starts with the parameter's name. readValue picks a reader by the parameter's kind;
 * whole numbers, choices and seeds share parseWhole, while reals have their own parsing, with
 * beyondDouble for what a double cannot hold.
 */
#include "command/parameter_reading.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "command/command_help.h"
#include "command/tool_arguments.h"

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

enum class Parsed { number, tooLarge, none };

// A number too large for the type is still a number: it is beyond the
// parameter's range, whatever its length.
template <class Number>
Parsed parseWhole(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so "12abc" is none. An overflowing number still moves end
    // past its digits, so this test comes first and "99999999999999999999" goes on to tooLarge.
    // from_chars skips no spaces and takes no '+'.
    if (text.empty() || end != text.data() + text.size()) return Parsed::none;
    if (error == std::errc::result_out_of_range) return Parsed::tooLarge;
    return error == std::errc() ? Parsed::number : Parsed::none;
}

std::string prefix(const CommandParameter& parameter) { return "--" + parameter.name + ": "; }

// Returns the error for the caller to throw; separator joins the text to the range's wording.
CommandLineError outOfRange(const CommandParameter& parameter, const std::string& text, const std::string& separator) {
    return CommandLineError(prefix(parameter) + text + " is out of its range" + separator + parameterRange(parameter));
}

long long readWhole(const CommandParameter& parameter, const std::string& text) {
    long long value = 0;
    // On tooLarge, value stays 0, which may lie within the range, so the check below has to test
    // parsed as well.
    const Parsed parsed = parseWhole(text, value);
    if (parsed == Parsed::none) throw CommandLineError(prefix(parameter) + "'" + text + "' is not a whole number");
    // The ranges are small whole numbers: as doubles they are exact.
    if (parsed == Parsed::tooLarge || value < static_cast<long long>(parameter.lowest) ||
        value > static_cast<long long>(parameter.highest)) {
        throw outOfRange(parameter, text, " ");
    }
    return value;
}

// A number beyond a double either way: an overflow (infinite) or an
// underflow (about 0, which may be in the range), as strtod tells them apart,
// read in the C locale whatever the program's own, as from_chars reads it.
double beyondDouble(const std::string& text) {
    const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    // Without the locale the number counts as infinite, which a finite highest refuses.
    if (classic == locale_t{}) return std::numeric_limits<double>::infinity();
    const double value = ::strtod_l(text.c_str(), nullptr, classic);
    ::freelocale(classic);
    return value;
}

double readReal(const CommandParameter& parameter, const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool complete = !text.empty() && end == text.data() + text.size();
    // from_chars leaves value at 0.0 here, so without this step "1e999" would pass wherever 0 is
    // allowed.
    if (complete && error == std::errc::result_out_of_range) value = beyondDouble(text);
    // from_chars reads "nan" as a number, hence the isnan test; "inf" passes here and is left to
    // the range check.
    if (!complete || (error != std::errc() && error != std::errc::result_out_of_range) || std::isnan(value)) {
        throw CommandLineError(prefix(parameter) + "'" + text + "' is not a number");
    }
    // With a lowest of 0 that is excluded, both "0" and "1e-400", which underflows to 0, are
    // refused.
    const bool aboveLowest = parameter.lowestExcluded ? value > parameter.lowest : value >= parameter.lowest;
    if (!aboveLowest || value > parameter.highest) throw outOfRange(parameter, text, ", ");
    return value;
}

// By number or by name.
long long readChoice(const CommandParameter& parameter, const std::string& text) {
    long long index = 0;
    // An index wins over a name. With the choices "3", "5" and "7", the text "2" gives index 2,
    // the choice "7", while "3" is no index and is found by name as index 0.
    if (parseWhole(text, index) == Parsed::number && index >= 0 &&
        index < static_cast<long long>(parameter.choices.size())) {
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
    // from_chars does not take the "0x" itself, so it is cut off: "0x1F" gives 31, and "0x" alone
    // leaves empty text, which is none. As the type is unsigned, "-1" is none too.
    const Parsed parsed =
        hexadecimal ? parseWhole(std::string_view(text).substr(2), value, 16) : parseWhole(text, value);
    if (parsed == Parsed::tooLarge) throw outOfRange(parameter, text, ", ");
    if (parsed == Parsed::none) {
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
    // The text is not looked at: a flag that is read is true.
    case Kind::flag: return true;
    case Kind::image: return cv::Mat();
    }
    // Reached only when kind holds none of the values above.
    throw CommandLineError(prefix(parameter) + "cannot be read");
}

}  // namespace wb
