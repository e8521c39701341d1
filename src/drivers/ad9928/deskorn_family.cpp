// What the AD9928 models share beyond the front end: their holder's starting values.
#include "drivers/ad9928/deskorn.h"

#include "drivers/framework.h"

namespace kestrio::drivers::ad9928 {

namespace {

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr uint32_t kAeTimeLimit = 350000;
constexpr uint16_t kAeGainLimit = 500;
constexpr uint16_t kFanTopLevel = 4;
constexpr int32_t kCoolerTarget = -100;
constexpr uint8_t kSampleBits = 14;

}  // namespace

HolderDefaults CooledDefaults(unsigned width, unsigned height, unsigned resolutions)
{
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, width, height);
    defaults.aeTimeLimit = kAeTimeLimit;
    defaults.aeGainLimit = kAeGainLimit;
    defaults.fanSpeed = kFanTopLevel;
    defaults.coolerOn = 1;
    defaults.coolerTarget = kCoolerTarget;
    defaults.defectTableCount = resolutions;
    defaults.defectTablesByMode = false;
    defaults.highBitDepth = kSampleBits;
    // The USB3 row starts with 14-bit output, the USB 2.0 port row with 8-bit output.
    defaults.startsInHighBitDepth = true;
    return defaults;
}

HolderDefaults UncooledDefaults(unsigned width, unsigned height, unsigned resolutions)
{
    HolderDefaults defaults = CooledDefaults(width, height, resolutions);
    defaults.fanSpeed = 0;
    defaults.coolerOn = 0;
    return defaults;
}

void MakeMono(HolderDefaults &defaults)
{
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    // Both kinds of context take the library's output curve; only the colour stages are left out.
    defaults.greyOutputTone = true;
    defaults.greyDeepOutputTone = true;
}

}  // namespace kestrio::drivers::ad9928
