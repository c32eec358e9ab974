// The three export types clipwright writes, as one table, and the rules that fit a clip into
// one of them. Plain values and pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

// A four-character export type, first character in the highest byte.
constexpr uint32_t FourCharCode(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

struct ExportPreset
{
    uint32_t type;
    const char *name;
    int maxWidth;
    int maxHeight;
    const char *profile; // libx264 profile
    const char *level;
    int videoMaxRate; // kb/s, the cap of the rate control
    int videoBufSize; // kb
    int crf;
    int audioBitRate; // b/s
    int maxFrameRate; // whole frames per second
};

inline constexpr int kAudioSampleRate = 48000;
inline constexpr const char *kEncoderSpeed = "medium";

// Phone, portable player and TV box: every output plays on the smallest device of its kind.
// x264's baseline is always the constrained form.
inline constexpr ExportPreset kExportPresets[] = {
    {FourCharCode("M4VP"), "phone", 480, 360, "baseline", "3.0", 1200, 2400, 23, 128000, 30},
    {FourCharCode("M4V "), "portable", 640, 480, "baseline", "3.0", 2000, 4000, 23, 128000, 30},
    {FourCharCode("M4VH"), "tv", 1280, 720, "main", "3.1", 5000, 10000, 22, 160000, 30},
};

inline constexpr uint32_t kDefaultExportType = FourCharCode("M4V ");

// The preset of an export type; a type of no preset gets the portable player's.
const ExportPreset &PresetForExportType(uint32_t type);

struct FrameSize
{
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize &, const FrameSize &) = default;
};

// Fits a display size into the preset's box keeping its aspect ratio, never enlarging, with
// even sides of at least 2.
FrameSize FitFrameSize(double displayWidth, double displayHeight, const ExportPreset &preset);

// The source rate, or the largest whole fraction of it the preset allows (60 to 30, 50 to 25).
// num/den in and out; a rate that is not positive becomes 25.
void FitFrameRate(int &num, int &den, const ExportPreset &preset);
