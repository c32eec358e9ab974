/*
 * Picks a preset by type, then shrinks a clip's frame size and divides its frame rate to stay
 * within that preset's limits.
 */
#include "ExportPresets.h"

#include <algorithm>
#include <cmath>

const ExportPreset &PresetForExportType(uint32_t type)
{
    for (const ExportPreset &preset : kExportPresets) {
        if (preset.type == type)
            return preset;
    }
    for (const ExportPreset &preset : kExportPresets) {
        if (preset.type == kDefaultExportType)
            return preset;
    }
    return kExportPresets[0];
}

static int EvenSide(double side)
{
    // An odd result steps down, not up: 853.3 rounds to 853 and becomes 852.
    const long rounded = std::lround(side);
    return int(std::max(2L, rounded - (rounded % 2)));
}

FrameSize FitFrameSize(double displayWidth, double displayHeight, const ExportPreset &preset)
{
    // Written as negations so that NaN also gets the preset's full box.
    if (!(displayWidth > 0) || !(displayHeight > 0))
        return {EvenSide(preset.maxWidth), EvenSide(preset.maxHeight)};
    const double scale =
        std::min({1.0, preset.maxWidth / displayWidth, preset.maxHeight / displayHeight});
    FrameSize size{EvenSide(displayWidth * scale), EvenSide(displayHeight * scale)};
    size.width = std::min(size.width, preset.maxWidth - preset.maxWidth % 2);
    size.height = std::min(size.height, preset.maxHeight - preset.maxHeight % 2);
    return size;
}

void FitFrameRate(int &num, int &den, const ExportPreset &preset)
{
    if (num <= 0 || den <= 0) {
        num = 25;
        den = 1;
        return;
    }
    const double rate = double(num) / den;
    // Smallest whole divisor that meets the cap: 60000/1001 over 30 is about 1.998, so 2. The tiny
    // subtraction keeps rounding error just above a whole number from raising it by one.
    const int divisor = int(std::ceil(rate / preset.maxFrameRate - 1e-9));
    if (divisor > 1)
        den *= divisor;
}
