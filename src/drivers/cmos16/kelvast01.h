// Kelvast01: the device classes of the model, for the camera class in kelvast01.cpp and for
// tests that drive the device object alone; and its constants and sensor programming, which
// models with the same sensor (Nolvarn04) reuse.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/cmos16/standard_sensor.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 212,992 bytes on endpoint 0x81.
class CdtusbKelvast01 : public CEzusbCmos<4, 212992, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbKelvast01 : public CommUsb<CommUsbKelvast01, CdtusbKelvast01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeKelvast01 {
    static constexpr ResolutionRow kRows[2] = {{3328, 2548, 1, 1}, {1664, 1272, 2, 1}};
};

namespace cmos16 {

// The sensor's colour matrix, rows in the order the engine takes them; each sums to 1.
inline constexpr double kKelvast01ColorMatrix[9] = {
    2.08355,    -1.15422,  0.0706676,  //
    -0.373879,  1.91444,   -0.540561,  //
    -0.0656124, -0.981795, 2.04741,
};

// The sensor's raw lookup table: entry i is the output for raw sample i.
extern const uint8_t kKelvast01RawLut[256];

// The exposure (microseconds) and gain (percent) ranges of the 8.5 MP sensor: minimum,
// maximum, default.
inline constexpr uint32_t kKelvast01ExpoRange[3] = {100, 2000000, 150000};
inline constexpr uint16_t kKelvast01GainRange[3] = {100, 300, 100};

// What the camera classes of the models with this sensor have in common.
struct Kelvast01Sensor {
    static constexpr float kPixelSize = 1.67f;
    static constexpr const double *kColorMatrix = kKelvast01ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kKelvast01ExpoRange;
    static constexpr const uint16_t *kGainRange = kKelvast01GainRange;
};

// --- The reference sensor programming, over a model's windows and line lengths ---------------

// The base line lengths of one resolution.
struct LineLengthRow {
    int usb2, usb3Binned, usb3Skipped;
};

// What a model programmed as Kelvast01 brings of its own, per resolution index.
struct ReferenceSensor {
    const WindowRow *usb3Windows;  // per resolution
    const WindowRow *usb2Windows;  // the same rows when the port does not change the window
    const LineLengthRow *lineLengths;
    unsigned resolutionCount;
};

namespace reference {

bool InitSensor(FamilyDriver &driver, const ReferenceSensor &sensor);
void ProgramWindow(FamilyDriver &driver, const ReferenceSensor &sensor);
void SetLineLength(FamilyDriver &driver, const ReferenceSensor &sensor);
void ReprogramMode(FamilyDriver &driver, const ReferenceSensor &sensor);
void SetSensorClock(FamilyDriver &driver, uint16_t speed);
// Rows over the base line length; the line written returns to the base once an exposure fits.
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed);
// Rows over the line length in force; a longer line stays until the next SetLineLength.
uint32_t ExposureToRowsOnCurrentLine(FamilyDriver &driver, uint32_t us, uint16_t speed);
void SetGain(FamilyDriver &driver, uint16_t percent);
void FinishSwitch(FamilyDriver &driver);

}  // namespace reference

// The reference programming bound to one model's tables; the model adds its frame geometry.
template <const ReferenceSensor &Sensor>
struct ReferenceSensorOps {
    static bool InitSensor(FamilyDriver &d) { return reference::InitSensor(d, Sensor); }
    static void ProgramWindow(FamilyDriver &d) { reference::ProgramWindow(d, Sensor); }
    static void SetLineLength(FamilyDriver &d) { reference::SetLineLength(d, Sensor); }
    static void ReprogramMode(FamilyDriver &d) { reference::ReprogramMode(d, Sensor); }

    static SensorOps With(uint32_t (*frameBytes)(const FamilyDriver &, unsigned, unsigned),
                          uint32_t (*transferLength)(unsigned))
    {
        SensorOps ops{};
        ops.initSensor = InitSensor;
        ops.programWindow = ProgramWindow;
        ops.setLineLength = SetLineLength;
        ops.setSensorClock = reference::SetSensorClock;
        ops.exposureToRows = reference::ExposureToRows;
        ops.setGain = reference::SetGain;
        ops.reprogramMode = ReprogramMode;
        ops.standby = Standby;
        ops.finishSwitch = reference::FinishSwitch;
        ops.frameBytes = frameBytes;
        ops.transferLength = transferLength;
        return ops;
    }
};

}  // namespace cmos16

}  // namespace kestrio::drivers
