// Fyllane06: the device classes of the model, for the camera class in fyllane06.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/fx2_3mp_second.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of up to 65,536 bytes on endpoint 0x82.
class CdtusbFyllane06 : public StreamingBoard<CEzusbCmos<4, 65536, 2>>, public WindowTiming {
public:
    using StreamingBoard::StreamingBoard;
};

// The trigger runs through the sensor's own trigger read mode: a software trigger restarts it
// for one frame; a change of mode brings the sensor up again in the new read mode; a new region
// in a trigger mode clears the board's DMA of a frame begun under the old window.
class CommUsbFyllane06 : public CommUsb<CommUsbFyllane06, CdtusbFyllane06> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();

    HRESULT SendTrigger(unsigned short count) override
    {
        return cmos8::fx2_3mp_second::SoftwareTrigger(*this, count);
    }
    HRESULT ApplyTriggerMode() override
    {
        cmos8::fx2_3mp_second::ReinitialiseForTriggerMode(*this);
        return S_OK;
    }
    void OnRoiChanged() override
    {
        if (FamilyDriver::TriggerMode() != 0)
            bFX3DMAClear();
    }
};

struct eSizeFyllane06 : eSize3mpSecond {};

}  // namespace kestrio::drivers
