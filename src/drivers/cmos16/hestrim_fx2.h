// Hestrim02, Hestrim03 and Hestrim05, Hestrim06, Hestrim07 and Hestrim08 on the later board with
// a software trigger, and Vastri01: the 1.2 MP sensor of Hestrim01 on the 81,920-byte FX2 board
// with 8-bit or two-byte 12-bit samples. Their device classes, for the camera classes in
// hestrim0N.cpp and vastri01.cpp and for tests that drive the device object alone, and the
// sensor record they share.
#pragma once

#include <algorithm>
#include <iterator>

#include "camera/camera_tables.h"
#include "drivers/cmos16/sensor960.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

class CdtusbHestrim02 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};
class CdtusbHestrim03 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};
class CdtusbHestrim05 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbHestrim02 : public CommUsb<CommUsbHestrim02, CdtusbHestrim02>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};
class CommUsbHestrim03 : public CommUsb<CommUsbHestrim03, CdtusbHestrim03>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};
class CommUsbHestrim05 : public CommUsb<CommUsbHestrim05, CdtusbHestrim05>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// The later board of the three, with the frame gate's software trigger.
class CdtusbHestrim06 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};
class CdtusbHestrim07 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};
class CdtusbHestrim08 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};
class CommUsbHestrim06 : public CommUsb<CommUsbHestrim06, CdtusbHestrim06>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};
class CommUsbHestrim07 : public CommUsb<CommUsbHestrim07, CdtusbHestrim07>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};
class CommUsbHestrim08 : public CommUsb<CommUsbHestrim08, CdtusbHestrim08>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// Vastri01: Hestrim02's camera under its own name and product ID.
class CdtusbVastri01 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};
class CommUsbVastri01 : public CommUsb<CommUsbVastri01, CdtusbVastri01>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// 640 x 480 is the whole field reduced two by two in the sensor.
struct eSizeHestrim12Bit {
    static constexpr ResolutionRow kRows[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};
};
struct eSizeHestrim02 : eSizeHestrim12Bit {};
struct eSizeHestrim03 : eSizeHestrim12Bit {};
struct eSizeHestrim05 : eSizeHestrim12Bit {};
struct eSizeHestrim06 : eSizeHestrim12Bit {};
struct eSizeHestrim07 : eSizeHestrim12Bit {};
struct eSizeHestrim08 : eSizeHestrim12Bit {};
struct eSizeVastri01 : eSizeHestrim12Bit {};

namespace hestrim12 {

// The bring-up between the reset and the stream left off.
inline constexpr RegisterWrite kBringUp[] = {
    {0x3082, 0x0029}, {0x301E, 0x0000}, {0x3044, 0x0000}, {0x3064, 0x1802},
    {0x301A, 0x10D8}, {0x30D4, 0xC007}, {0x30BA, 0x0008}, {0x301A, 0x10DE},
};

inline constexpr uint32_t kExpoRange[3] = {180, 800000000, 85000};
inline constexpr uint16_t kGainRange[3] = {100, 1000, 100};

// The record of the design; the window's pauses and the stream start differ by model.
constexpr cmos16::s960::WindowSensor960 Sensor(uint32_t windowSettleMs, uint32_t windowRestartMs,
                                               bool restartsAtStreamStart)
{
    cmos16::s960::WindowSensor960 s{
        wire::kHestrim01ChipId,
        kBringUp,
        static_cast<unsigned>(std::size(kBringUp)),
        eSizeHestrim12Bit::kRows,
        // multiplier, post-dividers, clocks per microsecond, duration divisor
        {{{40, 2, 8, 30, 1, 960}, {40, 2, 6, 40, 1, 960}}, {{40, 2, 8, 30, 1, 960}, {40, 2, 5, 48, 1, 960}}},
        {32, 6, 12, 16, 3, 768},
        {2500, 2400, 2300, 2400, 2300},
        {1024, 1100, 1150, 1200},
        {
            {1830, 2000, 2100, 2200, 2300},
            {1630, 1800, 1900, 2000, 2100},
            {1430, 1600, 1700, 1800, 1900},
            {2230, 2400, 2500, 2550, 2600},
            {1830, 2000, 2100, 2150, 2200},
        },
        kExpoRange[0],
        kExpoRange[1],
        89000000,
        2700,
        // 12-bit samples: 15 clocks a microsecond at every speed and resolution.
        {40, 2, 16, 15, 1, 960},
        {2700, 2600, 2500},
        {
            {2230, 2400, 2500, 2600, 2700},
            {2030, 2200, 2300, 2400, 2500},
            {1830, 2000, 2100, 2200, 2300},
        },
    };
    s.bringUpRestarts = false;
    s.windowSettleMs = windowSettleMs;
    s.windowRestartMs = windowRestartMs;
    s.restartsAtStreamStart = restartsAtStreamStart;
    return s;
}

inline constexpr double kNoColorMatrix[9] = {};

// The later board: the frame gate, the window's pause before the restart only, no write at the
// stream start; shorter identification and reset pauses where `shortPauses`.
constexpr cmos16::s960::WindowSensor960 LaterBoardSensor(bool shortPauses)
{
    cmos16::s960::WindowSensor960 s = Sensor(20, 0, false);
    s.frameGate = true;
    if (shortPauses) {
        s.identifyRetryMs = 20;
        s.resetSettleMs = 20;
    }
    return s;
}

// The holder's values of the models: no colour matrix or output tone of their own.
inline HolderDefaults Defaults(bool colour)
{
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, 1280, 960);
    defaults.aeGainLimit = 500;
    std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 2;
    defaults.defectTablesByMode = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    defaults.colour = colour;
    defaults.highBitDepth = 12;
    return defaults;
}

// 30 s beyond the longest exposure.
inline constexpr uint32_t kFrameDeadlineMs = 830000;

// What the camera classes of the models report alike (a camera class derives from it).
struct CameraConstants {
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kOutsideFrameRate = 19;
    static constexpr int kMaxFrameRates[2] = {19, 38};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = hestrim12::kExpoRange;
    static constexpr const uint16_t *kGainRange = hestrim12::kGainRange;
};

}  // namespace hestrim12

namespace hestrim02 {
extern const cmos16::s960::WindowSensor960 kSensor;
}
namespace hestrim03 {
extern const cmos16::s960::WindowSensor960 kSensor;
}
namespace hestrim05 {
extern const cmos16::s960::WindowSensor960 kSensor;
// The sensor sequencer's program, loaded at every bring-up.
extern const uint16_t kSequencer[276];
// The bring-up with the program, and the stop that leaves the stream off too (Hestrim08's as well).
bool BringUp(FamilyDriver &driver);
void StopSensor(FamilyDriver &driver);
}  // namespace hestrim05
namespace hestrim06 {
extern const cmos16::s960::WindowSensor960 kSensor;
}
namespace hestrim07 {
extern const cmos16::s960::WindowSensor960 kSensor;
}
namespace hestrim08 {
extern const cmos16::s960::WindowSensor960 kSensor;
}
namespace vastri01 {
extern const cmos16::s960::WindowSensor960 kSensor;
}

}  // namespace kestrio::drivers
