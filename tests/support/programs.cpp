/*
 * Runs shell commands and collects their output and exit status, and brings text into a form that
 * ignores line breaks and spacing.
 */
#include "tests/support/programs.h"

#include <stdio.h>
#include <sys/wait.h>

#include <sstream>

namespace wb::test {

ShellRun runShell(const std::string& command) {
    ShellRun result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    // A shell that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string wordsOf(const std::string& text) {
    std::istringstream stream(text);
    std::string joined;
    for (std::string word; stream >> word;) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

}  // namespace wb::test
