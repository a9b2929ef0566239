/*
 * Settles the index each choice parameter of a command has, then tells from those indices whether
 * another parameter applies. The map chosenValues builds is what goesWith looks names up in.
 */
#include "command/parameter_choices.h"

#include <algorithm>

#include "command/parameter_reading.h"

namespace wb {

std::map<std::string, long long> chosenValues(const CommandDescription& command,
                                              const std::map<std::string, std::string>& given) {
    std::map<std::string, long long> choices;
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.kind != CommandParameter::Kind::choice) continue;
        const auto text = given.find(parameter.name);
        // A choice that was not given must have an initial value, as it is dereferenced unchecked;
        // bad text makes readValue throw.
        const ParameterValue value = text != given.end() ? readValue(parameter, text->second) : *parameter.initial;
        choices[parameter.name] = std::get<long long>(value);
    }
    return choices;
}

bool goesWith(const CommandParameter& parameter, const std::map<std::string, long long>& choices) {
    if (parameter.onlyWith.empty()) return true;
    const auto chosen = choices.find(parameter.onlyWith);
    // readValue gives choices indices from 0, so -1 stands for a choice absent from the map.
    const long long value = chosen == choices.end() ? -1 : chosen->second;
    return std::find(parameter.onlyFor.begin(), parameter.onlyFor.end(), value) != parameter.onlyFor.end();
}

}  // namespace wb
