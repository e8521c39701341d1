// The sensor set-ups of the 10 MP cameras with a hardware region of interest: design B of the
// FX2 standard-map sensors on the 3584 x 2748 array, at six speeds.
#include "drivers/cmos16/ten_mp.h"

#include "usb/device_ids.h"

namespace kestrio::drivers {

CEzusbFx2Cmos114688::~CEzusbFx2Cmos114688()
{
    SetDeviceState(wire::kStateStopped);
    CloseDevice();
}

namespace cmos16 {

namespace {

constexpr uint32_t kExpoRange[3] = {400, 2000000, 300000};

// Whole-resolution windows of the array; the still set-up's line length per resolution follows.
constexpr FieldWindow Window0(uint16_t line) { return FieldWindow{72, 8, 2891, {line, line}, {0x0041, 0x0041}}; }
constexpr FieldWindow Window1(uint16_t line) { return FieldWindow{80, 16, 1600, {line, line}, {0x04C3, 0x00C3}}; }
constexpr FieldWindow Window2(uint16_t line) { return FieldWindow{80, 12, 900, {line, line}, {0x05C7, 0x01C7}}; }

// Bulk transfers of 57,344 bytes at the full width, 64 lines at the others.
constexpr uint32_t kFullWidthTransfer = 57344;

}  // namespace

const Fx2StandardSensor kBrannoc13Sensor{
    true,
    StartUp::Polled,
    wire::kCmos16SensorId,
    kFx2Standard10MpRows,
    {Window0(10168), Window1(5584), Window2(4784)},
    {4, 1, 8, 1, 4, 32},
    48,
    kExpoRange[0],
    kExpoRange[1],
    GainCode::PiecesB,
    {115, 100, true},   // the binary 1.15 lies just below it
    {158, 100, false},  // the binary 1.58 lies just above it
    5,
    {
        // added to twice the window's width, speeds 0 to 5, per resolution
        {3000, 2500, 2000, 1500, 1000, 440},
        {2000, 1800, 1500, 1200, 800, 416},
        {1200, 1000, 800, 600, 400, 208},
    },
    0,
    0,
    kFullWidthTransfer,
};

const Fx2StandardSensor kDervale07Sensor{
    true,
    StartUp::Polled,
    wire::kCmos16SensorId,
    kFx2Standard10MpRows,
    {Window0(13168), Window1(8584), Window2(4792)},
    {6, 1, 12, 1, 1, 24},
    96,
    kExpoRange[0],
    kExpoRange[1],
    GainCode::DividedB,
    {115, 100, true},
    {158, 100, false},
    5,
    {
        {6000, 4000, 3500, 3000, 2500, 1832},
        {5000, 3000, 2500, 2000, 1500, 916},
        {6000, 3500, 3000, 2500, 1800, 1208},
    },
    0,
    0,
    kFullWidthTransfer,
};

}  // namespace cmos16

}  // namespace kestrio::drivers
