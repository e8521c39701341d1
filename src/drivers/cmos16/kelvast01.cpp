// Kelvast01: 8.5 MP colour camera, 3328 x 2548 or binned/skipped 1664 x 1272.
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace {

constexpr KestrioResolution kResolutions[] = {{3328, 2548}, {1664, 1272}};

constexpr ModelRowSpec kUsb3Row{"Kelvast01", cmos16::kUsb3RowFlags, cmos16::kMaxSpeed, std::size(kResolutions),
                                std::size(kResolutions), kResolutions, {ids::kKelvast01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast01(USB2.0)", ids::kKelvast01Usb2);

}  // namespace

KESTRIO_DEFINE_TWIN_ROWS(Kelvast01, kUsb3Row, kUsb2Row)

KESTRIO_DECLARE_MODEL_OPEN(Kelvast01)
{
    // The camera object arrives with its own subsystem; until then no model can be opened.
    (void)id, (void)storeRoot, (void)whiteBalanceMode, (void)model;
    return nullptr;
}

}  // namespace kestrio::drivers
