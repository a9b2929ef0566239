#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "platform/image_files.h"

namespace wb {

namespace {

// As wide as COLUMNS says when it is set to a width, which a user or a
// script sets for a pipe too; else as the terminal is; else 80.
std::size_t columnsFor(int fd) {
    if (const char* columns = std::getenv("COLUMNS")) {
        std::size_t width = 0;
        const std::string_view text(columns);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
        if (error == std::errc() && end == text.data() + text.size() && width > 0) return width;
    }
    winsize size{};
    if (isatty(fd) == 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace

Console::Console(std::istream& in, std::ostream& out, std::string clearSequence, bool terminal, std::size_t columns)
    : in_(in), out_(out), clearSequence_(std::move(clearSequence)), terminal_(terminal), columns_(columns) {}

Console Console::standard() {
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // Home the cursor, then erase the screen: what "cls" does on a terminal.
    return Console(std::cin, std::cout, terminal ? "\033[H\033[2J" : "", terminal, columnsFor(STDOUT_FILENO));
}

Console Console::standardError() {
    return Console(std::cin, std::cerr, "", isatty(STDERR_FILENO) != 0, columnsFor(STDERR_FILENO));
}

void Console::clear() { print(clearSequence_); }

void Console::rewriteLine(std::string_view text) {
    // Back to the line's start, the text, and the rest of the old text erased.
    // Streamed piece by piece: a concatenation here makes g++ 12 at -O3 warn
    // of an overlapping copy that cannot happen (-Wrestrict).
    if (terminal_) out_ << '\r' << text << "\033[K" << std::flush;
}

void Console::print(std::string_view text) {
    // Flushed at once: the user (or a test reading a pipe) must see a prompt
    // before the program waits.
    // The system's reason is in errno right after the flush that failed; a
    // stream that is not a file's has none to give.
    errno = 0;
    out_ << text << std::flush;
    if (!out_ && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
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

bool reportOutputFailure(std::string_view program, const Console& out, Console& errors) {
    if (out.writeError() == 0) return false;
    errors.print(std::string(program) + ": cannot write to standard output: " + fileErrorText(out.writeError()) + "\n");
    return true;
}

}  // namespace wb
