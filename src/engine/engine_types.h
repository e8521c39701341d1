// The engine's shared records: the 116-byte settings block that parameter groups store, the
// process-flag bits and the callback types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrio.h"

namespace kestrio {

// A stored format: the same bytes on 32- and 64-bit builds, hence 4-byte packing for the two
// doubles at offsets 92 and 100.
#pragma pack(push, 4)
struct ImgEngineSettings {
    uint8_t processFlags;
    uint8_t autoExpoTarget;
    uint16_t gain;
    int32_t autoExpoOn;
    uint32_t expoTime;
    int32_t hue;
    int32_t saturation;
    int32_t brightness;
    int32_t contrast;
    int32_t gamma;
    int32_t chrome;  // 1 = render in grey
    int32_t flip;    // bit 0 horizontal, bit 1 vertical
    int32_t temp;    // in RGB-gain mode a snapshot holds the packed gains here and in tint
    int32_t tint;
    uint8_t levelLow[4];
    uint8_t levelHigh[4];
    int32_t aeRect[4];  // fractions of the frame in units of 10^-7
    int32_t wbRect[4];
    int32_t vignetOn;
    double vignetAmount;
    double vignetMidPoint;
    uint32_t hz;       // 0 60 Hz, 1 50 Hz, 2 no flicker rounding
    uint32_t options;  // bit 0 negative, bit 1 high bit depth, bit 2 AE changes time only
};
#pragma pack(pop)

static_assert(sizeof(ImgEngineSettings) == 116, "stored settings block");
static_assert(offsetof(ImgEngineSettings, gain) == 2, "stored settings block");
static_assert(offsetof(ImgEngineSettings, temp) == 40, "stored settings block");
static_assert(offsetof(ImgEngineSettings, levelLow) == 48, "stored settings block");
static_assert(offsetof(ImgEngineSettings, aeRect) == 56, "stored settings block");
static_assert(offsetof(ImgEngineSettings, wbRect) == 72, "stored settings block");
static_assert(offsetof(ImgEngineSettings, vignetAmount) == 92, "stored settings block");
static_assert(offsetof(ImgEngineSettings, vignetMidPoint) == 100, "stored settings block");
static_assert(offsetof(ImgEngineSettings, hz) == 108, "stored settings block");
static_assert(offsetof(ImgEngineSettings, options) == 112, "stored settings block");

constexpr uint8_t ProcessFlagWhiteBalance = 0x01;
constexpr uint8_t ProcessFlagOutputLut = 0x02;
constexpr uint8_t ProcessFlagRawLut = 0x04;
constexpr uint8_t ProcessFlagColorTone = 0x08;
constexpr uint8_t ProcessFlagWorker = 0x40;
constexpr uint8_t ProcessFlagSplit = 0x80;
constexpr uint8_t kDefaultProcessFlags = 0x3F;

constexpr uint32_t OptionNegative = 0x1;
constexpr uint32_t OptionHighBitDepth = 0x2;
constexpr uint32_t OptionAutoExpoTimeOnly = 0x4;

typedef void (*ImgEngineExpoCallback)(uint32_t expoTime, uint16_t gain, void *user);
typedef void (*ImgEngineTempTintCallback)(int temp, int tint, void *user);
typedef void (*ImgEngineWbGainCallback)(const int gain[3], void *user);
typedef void (*ImgEngineHistogramCallback)(const float *luma, const float *ch0, const float *ch1,
                                           const float *ch2, void *user);
// counts, then the bit depth plus 0x8000 when one grey channel is delivered.
typedef void (*ImgEngineFullHistogramCallback)(const uint32_t *counts, uint16_t depthAndGrey,
                                               void *user);
typedef void (*ImgEngineColorMatrixCallback)(const int16_t matrix[9], void *user);

}  // namespace kestrio
