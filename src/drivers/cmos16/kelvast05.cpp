// Kelvast05: 14 MP colour camera, 4096 x 3286 with 2048 x 1644 and 1024 x 822 binned or skipped; a second board variant answers with its own product IDs.
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace {

constexpr KestrioResolution kResolutions[] = {{4096, 3286}, {2048, 1644}, {1024, 822}};

constexpr ModelRowSpec kUsb3Row{"Kelvast05", cmos16::kUsb3RowFlags, cmos16::kMaxSpeed, std::size(kResolutions),
                                std::size(kResolutions), kResolutions, {ids::kKelvast05, ids::kKelvast05Variant, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast05(USB2.0)", ids::kKelvast05Usb2, ids::kKelvast05Usb2Variant);

}  // namespace

KESTRIO_DEFINE_TWIN_ROWS(Kelvast05, kUsb3Row, kUsb2Row)

KESTRIO_DECLARE_MODEL_OPEN(Kelvast05)
{
    // The camera object arrives with its own subsystem; until then no model can be opened.
    (void)id, (void)storeRoot, (void)whiteBalanceMode, (void)model;
    return nullptr;
}

}  // namespace kestrio::drivers
