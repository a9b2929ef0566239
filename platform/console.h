#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace wb {

// The text side of the workbench: messages out, typed lines and numbers in.
class Console {
public:
    enum class Read { ok, invalid, endOfInput };

    // clearSequence is what clear() writes: the terminal's clear-screen
    // sequence, nothing for a pipe or a file, a visible mark in tests.
    // terminal says whether out is a terminal; columns is how wide its
    // lines are (80 for a pipe or a file, as for a terminal that does not say).
    Console(std::istream& in, std::ostream& out, std::string clearSequence, bool terminal = false,
            std::size_t columns = 80);

    // The real console on standard input and output; its lines are as wide
    // as COLUMNS says, else as the terminal is, else 80.
    static Console standard();
    // Standard error, for a command's problems and progress, as wide.
    static Console standardError();

    std::size_t columns() const { return columns_; }
    // The system's error number of the first print that could not be written
    // out (a full disk, a closed pipe), 0 while every one was.
    int writeError() const { return writeError_; }

    void clear();
    void print(std::string_view text);
    // On a terminal, replaces the text of the current line (a line of
    // progress); elsewhere nothing, so that a log holds only whole lines.
    void rewriteLine(std::string_view text);

    // One whole line without its line end; nothing at end of input.
    std::optional<std::string> readLine();

    // Formatted extraction of one number, which may stand on the same line as
    // the one before. An invalid entry is skipped up to the end of its line.
    Read readNumber(double& number);
    Read readNumber(int& number);
    // Drops the rest of the current input line, its line end included.
    void discardRestOfLine();

private:
    template <class Number>
    Read extract(Number& number);

    std::istream& in_;
    std::ostream& out_;
    std::string clearSequence_;
    bool terminal_;
    std::size_t columns_;
    int writeError_ = 0;
};

// When out could not take what was printed on it, says so on errors, in one
// line under the program's name, and returns true: a command whose output
// was lost has failed, however well the rest went.
bool reportOutputFailure(std::string_view program, const Console& out, Console& errors);

}  // namespace wb
