// Nolvarn01: the 3.1 MP camera of Kelvast02 under its own name and product IDs; sensor
// programming, frames and constants are Kelvast02's.
#include "drivers/cmos16/nolvarn01.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn01_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1534}, {1024, 770}};

constexpr ModelRowSpec kUsb3Row{
    "Nolvarn01", ModelFlagSensorCmos | ModelFlagUsb3, 2, 2, 2, kResolutions, {ids::kNolvarn01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn01(USB2.0)", ids::kNolvarn01Usb2);

}  // namespace nolvarn01_local

const ModelTraits &CommUsbNolvarn01::Traits()
{
    return CommUsbKelvast02::Traits();
}

namespace nolvarn01_local {

// Frame buffer: the full frame (2048 x 1534) plus 2560 bytes.
class ImplNolvarn01 : public KestrioImpl<ImplNolvarn01, CommUsbNolvarn01, CameraBufferT<3144192>, eSizeNolvarn01,
                                         2, 2, 2, true>,
                             public cmos16::Kelvast02Sensor {
public:
    static constexpr char kClassName[] = "Nolvarn01";
    using Kelvast02Sensor::kColorOffset;

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn01_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn01_local, Nolvarn01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
