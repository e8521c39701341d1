// Brannoc08: the device classes of the model, for the camera class in brannoc08.cpp and for tests that
// drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp.h"

namespace kestrio::drivers {

class CdtusbBrannoc08 : public Cdtusb5mp {
public:
    using Cdtusb5mp::Cdtusb5mp;
};

class CommUsbBrannoc08 : public CommUsb<CommUsbBrannoc08, CdtusbBrannoc08> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc08 : eSize5mp {};

}  // namespace kestrio::drivers
