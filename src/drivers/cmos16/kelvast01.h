// Kelvast01: the device classes of the model, for the camera class in kelvast01.cpp and for
// tests that drive the device object alone; and its constants and sensor programming, which
// models with the same sensor (Nolvarn04) reuse.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 212,992 bytes on endpoint 0x81.
class CdtusbKelvast01 : public CEzusbCmos<4, 212992, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbKelvast01 : public cmos16::CommUsb<CdtusbKelvast01> {
public:
    CommUsbKelvast01(const ModelRecord *model, const char *identifier, const char *storePath,
                     uint8_t whiteBalanceMode, uint16_t speed, int mode);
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

// Kelvast01's constants and sensor operations (frame reads in transfers of up to 212,992 bytes).
const ModelTraits &Kelvast01Traits();

// --- The reference sensor programming, over a model's windows and line lengths ---------------

// The read-out window of one resolution on one port.
struct WindowRow {
    uint16_t xStart, xEnd, yStart, yEnd, width, height;
    uint16_t readModeBinned;   // bin/skip mode 0
    uint16_t readModeSkipped;  // any other mode
    uint16_t frameLength;
};

// The base line lengths of one resolution.
struct LineLengthRow {
    int usb2, usb3Binned, usb3Skipped;
};

// What a model programmed as Kelvast01 brings of its own, per resolution index.
struct ReferenceSensor {
    const WindowRow *usb3Windows;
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
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed);
void SetGain(FamilyDriver &driver, uint16_t percent);
void Standby(FamilyDriver &driver);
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
        ops.standby = reference::Standby;
        ops.finishSwitch = reference::FinishSwitch;
        ops.frameBytes = frameBytes;
        ops.transferLength = transferLength;
        return ops;
    }
};

// The exposure and gain ranges of the 8.5 MP sensor, for the camera classes; null outputs
// are skipped.
HRESULT Kelvast01ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs);
HRESULT Kelvast01ExpoAGainRange(unsigned short *minPercent, unsigned short *maxPercent, unsigned short *defPercent);

}  // namespace cmos16

}  // namespace kestrio::drivers
