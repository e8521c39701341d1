// Dervale04: the device classes of the model, for the camera class in dervale04.cpp and for tests that
// drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp.h"

namespace kestrio::drivers {

class CdtusbDervale04 : public Cdtusb5mp {
public:
    using Cdtusb5mp::Cdtusb5mp;
};

class CommUsbDervale04 : public CommUsb<CommUsbDervale04, CdtusbDervale04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeDervale04 : eSize5mp {};

}  // namespace kestrio::drivers
