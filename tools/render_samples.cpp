// Writes the workbench's sample images into a folder, made when it is not
// there (its parent must be):
//   render-samples OUTDIR
#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/image_files.h"
#include "tools/sample_images.h"

int main(int argc, char** argv) {
    wb::Console report(std::cin, std::cout, "");
    wb::Console errors(std::cin, std::cerr, "");
    if (argc != 2) {
        errors.print("usage: render-samples OUTDIR\n");
        return 2;
    }
    const std::string folderName = argv[1];
    // A folder that is already there is no error, so the program can be run again on the same one.
    if (::mkdir(folderName.c_str(), 0777) != 0 && errno != EEXIST) {
        errors.print("render-samples: cannot create " + folderName + ": " + wb::fileErrorText(errno) + "\n");
        return 1;
    }
    const wb::ImageFiles folder(folderName);
    for (const auto& [name, image] : wb::renderSampleImages()) {
        const std::string path = folder.resolve(name).string();
        // write hands back a reason only when it failed. The first failure ends the run, and the
        // images written before it stay in the folder.
        if (const std::optional<std::string> reason = folder.write(name, image)) {
            errors.print("render-samples: cannot write " + path + ": " + *reason + "\n");
            return 1;
        }
        // Printed after the write, so the output lists only files that were written.
        report.print(path + "\n");
    }
    return 0;
}
