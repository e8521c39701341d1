// Pavrel01: the device classes of the model, for the camera class in pavrel01.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/sony/fx2_sensor.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (64 lines of the full width) on endpoint 0x81.
class CdtusbPavrel01 : public sony::Fx2SonyBoard<CEzusbCmosSony<4, 131072, 1>> {
public:
    using Fx2SonyBoard::Fx2SonyBoard;
};

class CommUsbPavrel01 : public CommUsb<CommUsbPavrel01, CdtusbPavrel01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel01 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
};

namespace sony {

// Exposure clock factors in thousandths: the full readout on the USB3 row at 8 and at 12 bits,
// and every other readout.
constexpr uint32_t kPavrel01Clock8 = 112944;
constexpr uint32_t kPavrel01Clock12 = 53334;
constexpr uint32_t kPavrel01ClockSlow = 28236;

// The longest exposure the sensor reaches at a clock factor (thousandths) and binning: the
// frame-length register's top at the long-exposure line.
uint32_t Pavrel01ReachableUs(uint32_t clockThousandths, uint32_t binning);

}  // namespace sony

}  // namespace kestrio::drivers
