#pragma once

#include <opencv2/core.hpp>

#include "segmentation/meanshift_description.h"
#include "shell/tool.h"

namespace wb {

// Pyramid mean-shift filtering with its three parameters typed on the console;
// 'z' asks for them again.
class MeanShiftTool final : public Tool {
public:
    explicit MeanShiftTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return meanShiftDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

private:
    enum class PassEnd { newPass, backToMenu, loadFailed };

    PassEnd runPass(const std::string& workingImagePath);
    // False at end of input: the user has given up.
    bool askParameters(MeanShiftParameters& parameters);
    template <class Number>
    bool ask(const TypedNumber& number, Number& value);

    Platform platform_;
};

}  // namespace wb
