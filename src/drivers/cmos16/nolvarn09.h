// Nolvarn09: the device classes of the model, for the camera class in nolvarn09.cpp and for
// tests that drive the device object alone.
#pragma once

#include <atomic>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The USB3 board: four bulk transfers of 131,072 bytes on 0x81. It keeps the sensor's variant
// bit, read at each bring-up; until the first, the variant with the shorter lines.
class CdtusbNolvarn09 : public CEzusbCmos<4, 131072, 1> {
public:
    using CEzusbCmos::CEzusbCmos;

    bool SensorVariant() const { return variant_.load(); }
    void SetSensorVariant(bool on) { variant_.store(on); }

private:
    std::atomic<bool> variant_{true};
};

class CommUsbNolvarn09 : public CommUsb<CommUsbNolvarn09, CdtusbNolvarn09> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();

    bool OpenCamera(unsigned index) override;
    void StopCamera() override;
    // The sensor's temperature in tenths of a degree, read while the camera streams:
    // E_UNEXPECTED before the first start and after a stop, E_FAIL when the read failed.
    HRESULT GetTemperature(short *tenthsOfDegree) override;

private:
    std::atomic<bool> started_{false};
};

struct eSizeNolvarn09 {
    static constexpr ResolutionRow kRows[3] = {{4912, 3684, 1, 1}, {2456, 1842, 2, 1}, {1228, 922, 4, 1}};
};

namespace cmos16 {

// The sensor's global gain code of a gain in percent at a resolution index.
uint16_t Nolvarn09GainCode(uint32_t percent, unsigned resolutionIndex);
// Tenths of a degree for the raw value of the sensor's temperature register, truncated toward 0.
int Nolvarn09Temperature(uint16_t raw);

}  // namespace cmos16

}  // namespace kestrio::drivers
