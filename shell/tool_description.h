#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/image_files.h"

namespace wb {

// How a trackbar position becomes the value a tool works with; none where the
// position is the value.
using Rule = int (*)(int position);

// A setting on a trackbar, declared once: the interactive tool creates its
// trackbar from it and applies its rule on every move, and the command line
// takes it under its parameter name, in the same range, through the same rule.
template <class Settings>
struct Slider {
    const char* name;  // as the window shows it
    // On the command line and in recipes: it stays when the window's name
    // changes, so that a saved recipe keeps its meaning.
    const char* parameter;
    int Settings::*setting;
    int maximum;  // positions run from 0
    int initial;  // at program start
    Rule rule = nullptr;
    const char* help = "";  // what the value does and what the rule makes of it
};

template <class Settings, std::size_t count>
void setInitial(Settings& settings, const Slider<Settings> (&sliders)[count]) {
    for (const Slider<Settings>& slider : sliders) settings.*slider.setting = slider.initial;
}

template <class Settings, std::size_t count>
Settings initialSettings(const Slider<Settings> (&sliders)[count]) {
    Settings settings{};
    setInitial(settings, sliders);
    return settings;
}

// What one move of a trackbar of the group does to the settings before the
// tool computes: every rule of the group, written back into its setting.
template <class Settings, std::size_t count>
void applyRules(Settings& settings, const Slider<Settings> (&sliders)[count]) {
    for (const Slider<Settings>& slider : sliders) {
        if (slider.rule != nullptr) settings.*slider.setting = slider.rule(settings.*slider.setting);
    }
}

// A number typed at a console prompt, declared once: the tool checks what is
// typed against it, and the command line takes it under its label.
struct TypedNumber {
    const char* label;      // as the tool's banner names it
    const char* parameter;  // on the command line and in recipes, as a slider's
    const char* prompt;
    bool whole;
    double lowest;  // excluded when lowestExcluded
    bool lowestExcluded;
    double highest;
    double initial;  // the recommended value the banner gives
    const char* help;

    // NaN is never accepted.
    constexpr bool accepts(double value) const {
        return (lowestExcluded ? value > lowest : value >= lowest) && value <= highest;
    }
};

// Parameters that are no trackbar, each declared once beside the tool's
// sliders: the description, the computation and the tool's recipe step all
// refer to the declaration, never to its name typed again.
struct Switch {
    const char* parameter;
    const char* help;
};
struct Seed {  // a random generator's starting state
    const char* parameter;
    std::uint64_t initial;
    const char* help;
};
struct ImageInput {  // an image the command reads from a file
    const char* parameter;
    const char* help;
};

// A value of a command-line parameter, checked against its declaration.
// Whole numbers, real numbers, choices (by number), seeds, switches, and
// images named by a file (which the command reads before the tool sees them).
using ParameterValue = std::variant<long long, double, std::uint64_t, bool, cv::Mat>;

struct CommandParameter {
    enum class Kind { whole, real, choice, seed, flag, image };

    std::string name;  // on the command line, after "--"
    Kind kind = Kind::whole;
    double lowest = 0.0;  // whole and real: the accepted range
    double highest = 0.0;
    bool lowestExcluded = false;            // real: (lowest, highest] instead of [lowest, highest]
    std::vector<std::string> choices;       // choice: the names of 0, 1, ...
    std::optional<ParameterValue> initial;  // none: the parameter must be given
    std::string help;
    // Set when the parameter belongs to some values of a choice only (the
    // edge operators' own trackbars): the choice's name and those values.
    std::string onlyWith;
    std::vector<int> onlyFor;
};

// The values the command line gave, and the initial values of the rest; or
// the values a tool's shown result was computed with. Asking for a value
// that is not there, or as another kind, throws: a name wrong in the code
// is a loud failure, never a read past the map.
class ParameterValues {
public:
    void set(const std::string& name, ParameterValue value) { values_[name] = std::move(value); }
    bool has(std::string_view name) const { return values_.find(name) != values_.end(); }
    int whole(std::string_view name) const { return static_cast<int>(std::get<long long>(at(name))); }

    void set(const TypedNumber& number, double value);
    void set(const Switch& declared, bool on) { set(declared.parameter, on); }
    void set(const Seed& declared, std::uint64_t state) { set(declared.parameter, state); }
    // An image parameter goes out as the file it was read from.
    void setImageFile(const ImageInput& declared, std::string file) {
        imageFiles_[declared.parameter] = std::move(file);
    }

    int whole(const TypedNumber& number) const { return whole(number.parameter); }
    double real(const TypedNumber& number) const { return std::get<double>(at(number.parameter)); }
    bool flag(const Switch& declared) const { return std::get<bool>(at(declared.parameter)); }
    std::uint64_t seed(const Seed& declared) const { return std::get<std::uint64_t>(at(declared.parameter)); }
    const cv::Mat& image(const ImageInput& declared) const { return std::get<cv::Mat>(at(declared.parameter)); }
    // Lets go of the images read for image parameters once a computation is
    // prepared from them (it keeps what it needs in its own form); their
    // files stay named.
    void releaseImages();
    const ParameterValue& at(std::string_view name) const;
    const std::string& imageFile(std::string_view name) const;

private:
    std::map<std::string, ParameterValue, std::less<>> values_;
    std::map<std::string, std::string, std::less<>> imageFiles_;
};

// What a tool computes from one image with the values of one command: its
// result, or what keeps it from computing one. Pure, and safe to run on
// several images at once. The image is the computation's own: it may write
// its result over it and lets it go as soon as it reads it no more, so that
// a large image is not held twice. A caller that keeps the image hands over
// a clone (a copy of the header shares the pixels).
struct Computed {
    cv::Mat image;
    std::string problem;
};
using Computation = std::function<Computed(cv::Mat image)>;

// A tool as the headless command runs it.
struct CommandDescription {
    std::string name;     // the command's TOOL
    std::string summary;  // one line for the list of tools
    ColourMode input;     // how the tool reads its image
    std::vector<CommandParameter> parameters;
    std::string notes;  // for the tool's help, after its parameters
    std::function<Computation(const ParameterValues&)> prepare;
};

// A key (or mouse button) a tool acts on in its windows, as its manual names
// it; ESC, which ends every tool's visit, is none of them.
struct ToolKey {
    std::string key;  // "o", "ENTER", "left mouse button"
    std::string does;
};

// Everything a tool declares once: its main-menu key and line, its headless
// form, and its own keys.
struct ToolDescription {
    char key;
    std::string menuText;  // the menu's line reads "\t<key> - <menuText>\n"
    CommandDescription command;
    std::vector<ToolKey> keys;
};

// A caption as the command line takes it: lower-case ASCII, a '-' for every
// run of other characters ("Canny filtr" gives "canny-filtr").
std::string commandLineName(std::string_view label);

// The parameters that are no trackbar as the command line takes them.
CommandParameter commandParameter(const Switch& declared);
CommandParameter commandParameter(const Seed& declared);
CommandParameter commandParameter(const ImageInput& declared);
CommandParameter commandParameter(const TypedNumber& number);

// The trackbars as the command line takes them, and any others after them.
template <class Settings, std::size_t count>
std::vector<CommandParameter> sliderParameters(const Slider<Settings> (&sliders)[count],
                                               std::vector<CommandParameter> others = {}) {
    std::vector<CommandParameter> parameters;
    for (const Slider<Settings>& slider : sliders) {
        CommandParameter parameter;
        parameter.name = slider.parameter;
        parameter.lowest = 0;
        parameter.highest = slider.maximum;
        parameter.initial = static_cast<long long>(slider.initial);
        parameter.help = slider.help;
        parameters.push_back(std::move(parameter));
    }
    for (CommandParameter& other : others) parameters.push_back(std::move(other));
    return parameters;
}

// The settings the command line gives for these trackbars; those it has no
// value for stay as they are.
template <class Settings, std::size_t count>
void readSettings(const ParameterValues& values, const Slider<Settings> (&sliders)[count], Settings& settings) {
    for (const Slider<Settings>& slider : sliders) {
        if (values.has(slider.parameter)) settings.*slider.setting = values.whole(slider.parameter);
    }
}

// The settings of a fresh visit in which each trackbar is set once, to its
// value from the command line or to its initial value, before the rules.
template <class Settings, std::size_t count>
Settings settingsFrom(const ParameterValues& values, const Slider<Settings> (&sliders)[count]) {
    Settings settings = initialSettings(sliders);
    readSettings(values, sliders, settings);
    return settings;
}

// What the settings written out for some trackbars hold.
enum class SliderValues {
    settled,    // what the rules made of the positions
    positions,  // the positions themselves, before any rule
};

// The settings written out for these trackbars: each as a position that
// readSettings and the rules turn back into the setting. Where a settled
// setting holds what a rule made of a position, that position is written
// (the least one, unless the setting is one itself). False, and nothing
// written for that trackbar, when no position gives the setting.
template <class Settings, std::size_t count>
bool writeSettings(const Settings& settings, const Slider<Settings> (&sliders)[count], ParameterValues& values,
                   SliderValues held = SliderValues::settled) {
    bool written = true;
    for (const Slider<Settings>& slider : sliders) {
        const int setting = settings.*slider.setting;
        std::optional<int> position;
        if (held == SliderValues::positions || slider.rule == nullptr || slider.rule(setting) == setting) {
            if (setting >= 0 && setting <= slider.maximum) position = setting;
        } else {
            for (int candidate = 0; candidate <= slider.maximum && !position; ++candidate) {
                if (slider.rule(candidate) == setting) position = candidate;
            }
        }
        if (position) {
            values.set(slider.parameter, static_cast<long long>(*position));
        } else {
            written = false;
        }
    }
    return written;
}

// The command's arguments for these values, "--name=value", every parameter
// that goes with the chosen operator written out, so that a later change of
// an initial value does not change their meaning: choices by number, seeds
// in hexadecimal, real numbers in the fewest digits that read back as the
// same number, a switch by its name alone when on. Throws when a value is
// missing.
std::vector<std::string> commandArguments(const CommandDescription& command, const ParameterValues& values);

}  // namespace wb
