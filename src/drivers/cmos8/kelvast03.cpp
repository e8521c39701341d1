// Kelvast03: the 5.1 MP colour camera on the USB3 board, with its USB2-port row.
#include "drivers/cmos8/kelvast03.h"

#include "camera/kestrio_impl.h"
#include "drivers/cmos8/five_mp.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace kelvast03_local {

// Index 0 is the full frame, and the frame buffer below is sized from it: 2560 x 1922 = 4,920,320
// bytes, plus 3,072.
constexpr KestrioResolution kResolutions[] = {{2560, 1922}, {1280, 960}, {640, 480}};

constexpr ModelRowSpec kUsb3Row{"Kelvast03", ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagUsb3,
                                cmos8::five_mp_usb3::kMaxSpeed, 3, 3, kResolutions, {ids::kKelvast03, 0, 0}};
// The USB2-port row is built from the USB3 row, with its own display name and id.
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast03(USB2.0)", ids::kKelvast03Usb2);

constexpr cmos8::five_mp_usb3::Variant kVariant{32, {0, 0}};

}  // namespace kelvast03_local

const ModelTraits &CommUsbKelvast03::Traits()
{
    using namespace kelvast03_local;
    // Built once, on the first call, and the same object is returned to every later caller.
    static const ModelTraits traits = cmos8::five_mp_usb3::Traits(kVariant, cmos8::five_mp::kColorMatrix, nullptr);
    return traits;
}

namespace kelvast03_local {

// Frame buffer: the full frame (2560 x 1922) plus 3072 bytes.
class ImplKelvast03 : public KestrioImpl<ImplKelvast03, CommUsbKelvast03, CameraBufferT<4923392>, eSizeKelvast03, 3,
                                         3, 6, true>,
                      public cmos8::five_mp_usb3::Constants {
public:
    static constexpr char kClassName[] = "Kelvast03";
    // Hides any kColorMatrix of Constants, so the camera class uses the matrix of the five_mp
    // group.
    static constexpr const double *kColorMatrix = cmos8::five_mp::kColorMatrix;
    using KestrioImpl::KestrioImpl;
};

}  // namespace kelvast03_local

// Both rows are registered with the one camera class.
KESTRIO_DEFINE_TWIN_MODEL(kelvast03_local, Kelvast03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
