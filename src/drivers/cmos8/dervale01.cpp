// Dervale01: the 1.3 MP colour camera of Brannoc04 on a second board with a third, slower
// speed: its speeds 1 and 2 are Brannoc04's 0 and 1, its speed 0 has twice the row time.
#include "drivers/cmos8/dervale01.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace dervale01_local {

constexpr KestrioResolution kResolutions[] = {{1280, 1024}, {640, 512}, {320, 256}};

constexpr ModelRowSpec kRow{"Dervale01", ModelFlagSensorCmos, 2, 3, 0, kResolutions, {ids::kDervale01, 0, 0}};

// Codes 1, 2 and 3 for speeds 0, 1 and 2.
void SendSpeed(FamilyDriver &driver, uint16_t speed)
{
    const uint16_t code = speed == 0 ? 1 : speed == 1 ? 2 : 3;
    driver.usb().SetBoardSpeed(code & 3);
}

// Row times in 1/24 us at speeds 0, 1 and 2, at every resolution.
uint32_t RowsAtSpeed(FamilyDriver &, uint32_t us, uint16_t speed)
{
    return cmos8::paged_sxga::ExposureToRows(us, speed == 2 ? 1676 : speed == 1 ? 3352 : 6704);
}

}  // namespace dervale01_local

const ModelTraits &CommUsbDervale01::Traits()
{
    using namespace dervale01_local;
    static const ModelTraits traits = cmos8::paged_sxga::Traits(SendSpeed, RowsAtSpeed);
    return traits;
}

namespace dervale01_local {

// Frame buffer: the full frame (1280 x 1024) plus 1792 bytes.
class ImplDervale01 : public KestrioImpl<ImplDervale01, CommUsbDervale01, CameraBufferT<1312512>, eSizeDervale01, 3, 0, 2,
                                         true>,
                             public cmos8::paged_sxga::Constants {
public:
    static constexpr char kClassName[] = "Dervale01";

    using KestrioImpl::KestrioImpl;
};

}  // namespace dervale01_local

KESTRIO_DEFINE_MODEL(dervale01_local, Dervale01, kRow)

}  // namespace kestrio::drivers
