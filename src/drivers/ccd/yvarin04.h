// Yvarin04: 2448 x 2040 colour progressive CCD without an FPGA, and 816 x 680 images cut from a
// one-third readout of 2448 x 875, on the 5.2 MP tables' second set; a board in either write form
// by its revision byte. The device classes, for the camera class in yvarin04.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/zorvell11.h"

namespace kestrio::drivers {

// Zorvell11's board class: four bulk transfers of 78,336 bytes on endpoint 0x82.
class CdtusbYvarin04 : public CdtusbZorvell11 {
public:
    using CdtusbZorvell11::CdtusbZorvell11;
};

class CommUsbYvarin04 : public ccd::TwoResolutionCommUsb<CommUsbYvarin04, CdtusbYvarin04> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

using eSizeYvarin04 = eSizeZorvell11;

namespace ccd {
extern const TwoResolutionModel kYvarin04;
}

}  // namespace kestrio::drivers
