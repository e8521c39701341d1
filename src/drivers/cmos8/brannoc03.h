// Brannoc03: the device classes of the model, for the camera class in brannoc03.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/mono_sxga.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of 81,920 bytes on endpoint 0x82.
class CdtusbBrannoc03 : public MonoSxgaDevice<CEzusbCmos<4, cmos8::mono_sxga::kTransferBytes, 2>> {
public:
    using MonoSxgaDevice::MonoSxgaDevice;
};

class CommUsbBrannoc03 : public CommUsb<CommUsbBrannoc03, CdtusbBrannoc03> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc03 : eSizeMonoSxga {};

}  // namespace kestrio::drivers
