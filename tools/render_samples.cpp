// Writes the workbench's sample images into a folder:
//   render-samples OUTDIR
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
    const wb::ImageFiles folder(argv[1]);
    for (const auto& [name, image] : wb::renderSampleImages()) {
        const std::string path = folder.resolve(name).string();
        if (!folder.save(name, image)) {
            errors.print("render-samples: cannot write " + path + " (does the folder exist?)\n");
            return 1;
        }
        report.print(path + "\n");
    }
    return 0;
}
