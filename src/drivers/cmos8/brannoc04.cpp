// Brannoc04: 1.3 MP colour camera, 1280 x 1024 and the same window reduced by 2 or 4, at two
// speeds; the sensor's registers are paged.
#include "drivers/cmos8/brannoc04.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc04_local {

constexpr KestrioResolution kResolutions[] = {{1280, 1024}, {640, 512}, {320, 256}};

constexpr ModelRowSpec kRow{"Brannoc04", ModelFlagSensorCmos, 1, 3, 0, kResolutions, {ids::kBrannoc04, 0, 0}};

// Codes 2 and 3 for speeds 0 and 1.
void SendSpeed(FamilyDriver &driver, uint16_t speed)
{
    driver.usb().SetBoardSpeed(speed == 0 ? 2 : 3);
}

// Row times in 1/24 us at speeds 0 and 1, at every resolution.
uint32_t RowsAtSpeed(FamilyDriver &, uint32_t us, uint16_t speed)
{
    return cmos8::paged_sxga::ExposureToRows(us, speed == 1 ? 1676 : 3352);
}

}  // namespace brannoc04_local

const ModelTraits &CommUsbBrannoc04::Traits()
{
    using namespace brannoc04_local;
    static const ModelTraits traits = cmos8::paged_sxga::Traits(SendSpeed, RowsAtSpeed);
    return traits;
}

namespace brannoc04_local {

// Frame buffer: the full frame (1280 x 1024) plus 1792 bytes.
class ImplBrannoc04 : public KestrioImpl<ImplBrannoc04, CommUsbBrannoc04, CameraBufferT<1312512>, eSizeBrannoc04, 3, 0, 1,
                                         true>,
                             public cmos8::paged_sxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc04";

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc04_local

KESTRIO_DEFINE_MODEL(brannoc04_local, Brannoc04, kRow)

}  // namespace kestrio::drivers
