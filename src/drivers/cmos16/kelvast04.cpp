// Kelvast04: colour camera of 3584 x 2746, with 1792 x 1372 and 896 x 680 binned or skipped.
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace {

constexpr KestrioResolution kResolutions[] = {{3584, 2746}, {1792, 1372}, {896, 680}};

constexpr ModelRowSpec kUsb3Row{"Kelvast04", cmos16::kUsb3RowFlags, cmos16::kMaxSpeed, std::size(kResolutions),
                                std::size(kResolutions), kResolutions, {ids::kKelvast04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast04(USB2.0)", ids::kKelvast04Usb2);

}  // namespace

KESTRIO_DEFINE_TWIN_ROWS(Kelvast04, kUsb3Row, kUsb2Row)

KESTRIO_DECLARE_MODEL_OPEN(Kelvast04)
{
    // The camera object arrives with its own subsystem; until then no model can be opened.
    (void)id, (void)storeRoot, (void)whiteBalanceMode, (void)model;
    return nullptr;
}

}  // namespace kestrio::drivers
