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

// Kelvast01's constants and sensor operations (frame reads in transfers of up to 212,992 bytes).
const ModelTraits &Kelvast01Traits();

// The exposure and gain ranges of the 8.5 MP sensor, for the camera classes; null outputs
// are skipped.
HRESULT Kelvast01ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs);
HRESULT Kelvast01ExpoAGainRange(unsigned short *minPercent, unsigned short *maxPercent, unsigned short *defPercent);

}  // namespace cmos16

}  // namespace kestrio::drivers
