#include "platform/console.h"

#include <unistd.h>

#include <iostream>
#include <limits>

namespace wb {

Console::Console(std::istream& in, std::ostream& out, std::string clearSequence)
    : in_(in), out_(out), clearSequence_(std::move(clearSequence)) {}

Console Console::standard() {
    // Home the cursor, then erase the screen: what "cls" does on a terminal.
    return Console(std::cin, std::cout, isatty(STDOUT_FILENO) ? "\033[H\033[2J" : "");
}

void Console::clear() { print(clearSequence_); }

void Console::print(std::string_view text) {
    // Flushed at once: the user (or a test reading a pipe) must see a prompt
    // before the program waits.
    out_ << text << std::flush;
}

std::optional<std::string> Console::readLine() {
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    return line;
}

template <class Number>
Console::Read Console::extract(Number& number) {
    if (in_ >> number) return Read::ok;
    if (in_.eof()) return Read::endOfInput;
    in_.clear();
    discardRestOfLine();
    return Read::invalid;
}

Console::Read Console::readNumber(double& number) { return extract(number); }
Console::Read Console::readNumber(int& number) { return extract(number); }

void Console::discardRestOfLine() { in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

}  // namespace wb
