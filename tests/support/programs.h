#pragma once

#include <string>

namespace wb::test {

// A command run by the shell, as a user would type it.
struct ShellRun {
    int status = -1;  // -1 when it did not end normally
    std::string output;
};

// Runs command with sh; output is what it wrote on standard output.
ShellRun runShell(const std::string& command);

// The text's words, one space between each two: the same text however it was
// filled, justified or wrapped.
std::string wordsOf(const std::string& text);

}  // namespace wb::test
