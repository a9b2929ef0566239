// write-manuals DIR: the manual pages workbench.1 and
// workbench-apply.1 and the completion workbench-apply.bash, written into
// DIR from the tools' descriptions; the build runs it, the install ships
// what it wrote.
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "app/tool_table.h"
#include "app/version.h"
#include "command/manual_pages.h"
#include "command/shell_completion.h"

namespace {

void write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write-manuals DIR\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string version = wb::projectVersion;
    try {
        const auto tools = wb::toolDescriptions();
        write(folder + "/workbench.1", wb::workbenchManual(tools, version));
        write(folder + "/workbench-apply.1", wb::applyManual(tools, version));
        write(folder + "/workbench-apply.bash", wb::applyCompletion(tools));
    } catch (const std::exception& failure) {
        std::cerr << "write-manuals: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
