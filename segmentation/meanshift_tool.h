#pragma once

#include <opencv2/core.hpp>

#include "segmentation/meanshift_filtering.h"
#include "shell/tool.h"

namespace wb {

// Pyramid mean-shift filtering with its three parameters typed on the console;
// 'z' asks for them again.
class MeanShiftTool final : public Tool {
public:
    explicit MeanShiftTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

private:
    enum class PassEnd { newPass, backToMenu, loadFailed };

    PassEnd runPass(const std::string& workingImagePath);
    // False at end of input: the user has given up.
    bool askParameters(MeanShiftParameters& parameters);
    template <class Number, class Accepts>
    bool ask(const char* prompt, Number& value, Accepts accepts);
    void closePass(const std::string& firstWindow, const std::string& secondWindow);

    Platform platform_;
    // One pass, from its prompts to 'z' or ESC.
    cv::Mat source_;
    cv::Mat result_;
};

}  // namespace wb
