// Dervale02: the device classes of the model, for the camera class in dervale02.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/fx2_3mp_second.h"

namespace kestrio::drivers {

// The FX2 board with four bulk transfers of 102,400 bytes (64 lines of 1600) on endpoint 0x82,
// and the crop of its 800 x 600 readout.
class CdtusbDervale02 : public StreamingBoard<CEzusbCmos<4, 102400, 2>>, public CropMode {
public:
    using StreamingBoard::StreamingBoard;
};

class CommUsbDervale02 : public CommUsb<CommUsbDervale02, CdtusbDervale02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeDervale02 : eSize3mpCentred {};

namespace cmos8 {

// The crop mode as the host sets it: on for any non-zero mode, the offsets held within the
// window (0..800 columns, 0..600 rows). Taken by the next window programmed.
void PutCropMode(CropMode &crop, int mode, int x, int y);

}  // namespace cmos8

}  // namespace kestrio::drivers
