// Vastri02: the device classes of the model, for the camera class in vastri02.cpp and for tests that
// drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp.h"

namespace kestrio::drivers {

class CdtusbVastri02 : public Cdtusb5mp {
public:
    using Cdtusb5mp::Cdtusb5mp;
};

class CommUsbVastri02 : public CommUsb<CommUsbVastri02, CdtusbVastri02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeVastri02 : eSize5mp {};

}  // namespace kestrio::drivers
