// Nolvarn06: the 14 MP camera of Kelvast05 (4096 x 3286, 2048 x 1644 and 1024 x 822 binned or
// skipped) under its own product IDs, in the same two board variants. Sensor programming,
// frames and the five dead-pixel tables are Kelvast05's.
#include "drivers/cmos16/nolvarn06.h"

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn06_local {

constexpr KestrioResolution kResolutions[] = {{4096, 3286}, {2048, 1644}, {1024, 822}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Nolvarn06", kResolutions, ids::kNolvarn06, ids::kNolvarn06Variant);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn06(USB2.0)", ids::kNolvarn06Usb2, ids::kNolvarn06Usb2Variant);

}  // namespace nolvarn06_local

const ModelTraits &CommUsbNolvarn06::Traits()
{
    // The board variant is the device class's answer, so Kelvast05's operations serve as they are.
    return CommUsbKelvast05::Traits();
}

namespace nolvarn06_local {

// Frame buffer: the full frame (4096 x 3286) plus 4608 bytes.
class ImplNolvarn06 : public KestrioImpl<ImplNolvarn06, CommUsbNolvarn06, CameraBufferT<13464064>, eSizeNolvarn06,
                                         3, 3, 3, true>,
                             public cmos16::Kelvast05Sensor {
public:
    static constexpr char kClassName[] = "Nolvarn06";

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn06_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn06_local, Nolvarn06, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
