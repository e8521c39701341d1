// Brannoc15: the device classes of the model, for the camera class in brannoc15.cpp and for tests that
// drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp.h"

namespace kestrio::drivers {

class CdtusbBrannoc15 : public Cdtusb5mp {
public:
    using Cdtusb5mp::Cdtusb5mp;
};

class CommUsbBrannoc15 : public CommUsb<CommUsbBrannoc15, CdtusbBrannoc15> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc15 : eSize5mp {};

}  // namespace kestrio::drivers
