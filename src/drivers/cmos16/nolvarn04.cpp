// Nolvarn04: the 8.5 MP camera of Kelvast01 on a board with half-length bulk transfers.
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace {

constexpr KestrioResolution kResolutions[] = {{3328, 2548}, {1664, 1272}};

constexpr ModelRowSpec kUsb3Row{"Nolvarn04", cmos16::kUsb3RowFlags, cmos16::kMaxSpeed, std::size(kResolutions),
                                std::size(kResolutions), kResolutions, {ids::kNolvarn04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn04(USB2.0)", ids::kNolvarn04Usb2);

}  // namespace

KESTRIO_DEFINE_TWIN_ROWS(Nolvarn04, kUsb3Row, kUsb2Row)

KESTRIO_DECLARE_MODEL_OPEN(Nolvarn04)
{
    // The camera object arrives with its own subsystem; until then no model can be opened.
    (void)id, (void)storeRoot, (void)whiteBalanceMode, (void)model;
    return nullptr;
}

}  // namespace kestrio::drivers
