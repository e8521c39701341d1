// Brannoc20: the device classes of the model, for the camera class in brannoc20.cpp and for tests that
// drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp.h"

namespace kestrio::drivers {

class CdtusbBrannoc20 : public Cdtusb5mp {
public:
    using Cdtusb5mp::Cdtusb5mp;
};

class CommUsbBrannoc20 : public CommUsb<CommUsbBrannoc20, CdtusbBrannoc20> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc20 : eSize5mp {};

}  // namespace kestrio::drivers
