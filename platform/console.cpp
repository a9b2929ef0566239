#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <limits>

namespace wb {

namespace {

std::size_t terminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace

Console::Console(std::istream& in, std::ostream& out, std::string clearSequence, bool terminal, std::size_t columns)
    : in_(in), out_(out), clearSequence_(std::move(clearSequence)), terminal_(terminal), columns_(columns) {}

Console Console::standard() {
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // Home the cursor, then erase the screen: what "cls" does on a terminal.
    return Console(std::cin, std::cout, terminal ? "\033[H\033[2J" : "", terminal,
                   terminal ? terminalColumns(STDOUT_FILENO) : 80);
}

Console Console::standardError() { return Console(std::cin, std::cerr, "", isatty(STDERR_FILENO) != 0); }

void Console::clear() { print(clearSequence_); }

void Console::rewriteLine(std::string_view text) {
    // Back to the line's start, the text, and the rest of the old text erased.
    if (terminal_) print("\r" + std::string(text) + "\033[K");
}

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
