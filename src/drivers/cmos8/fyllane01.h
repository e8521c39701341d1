// Fyllane01: the device classes of the model, for the camera class in fyllane01.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/mono_sxga.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of 81,920 bytes on endpoint 0x82.
class CdtusbFyllane01 : public MonoSxgaDevice<CEzusbCmos<4, cmos8::mono_sxga::kTransferBytes, 2>> {
public:
    using MonoSxgaDevice::MonoSxgaDevice;
};

class CommUsbFyllane01 : public CommUsb<CommUsbFyllane01, CdtusbFyllane01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeFyllane01 : eSizeMonoSxga {};

}  // namespace kestrio::drivers
