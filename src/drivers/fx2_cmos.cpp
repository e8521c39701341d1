/*
 * Both board destructors set the stopped state before closing the device; ReadVariant stores the
 * queried device flag as 1 or 0.
 */
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

CEzusbFx2Cmos131072::~CEzusbFx2Cmos131072()
{
    SetDeviceState(wire::kStateStopped);
    CloseDevice();
}

CEzusbFx2Cmos81920::~CEzusbFx2Cmos81920()
{
    SetDeviceState(wire::kStateStopped);
    CloseDevice();
}

void CEzusbFx2Cmos131072::ReadVariant()
{
    altTiming_.store(QueryDeviceFlag() ? 1 : 0);
}

}  // namespace kestrio::drivers
