// Nolvarn03: the 5.1 MP colour camera on the USB3 board with 48-line transfers, white-balance
// pre-gains and its own colour matrix, with its USB2-port row. Each row also names a second
// board (its third ID) whose bring-up leaves the readout-mode register alone.
#include "drivers/cmos8/nolvarn03.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn03_local {

constexpr KestrioResolution kResolutions[] = {{2560, 1922}, {1280, 960}, {640, 480}};

constexpr uint32_t kUsb3Flags = ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagUsb3;
constexpr ModelRowSpec kUsb3Row{"Nolvarn03", kUsb3Flags, cmos8::five_mp_usb3::kMaxSpeed, 3, 3, kResolutions,
                                {ids::kNolvarn03, 0, ids::kNolvarn03Third}};
constexpr ModelRowSpec kUsb2Row{"Nolvarn03(USB2.0)", (kUsb3Flags & ~ModelFlagUsb3) | ModelFlagUsb2Port,
                                cmos8::five_mp_usb3::kMaxSpeed, 3, 3, kResolutions,
                                {ids::kNolvarn03Usb2, 0, ids::kNolvarn03Usb2Third}};

constexpr cmos8::five_mp_usb3::Variant kVariant{48, {ids::kNolvarn03Third, ids::kNolvarn03Usb2Third}};

}  // namespace nolvarn03_local

const ModelTraits &CommUsbNolvarn03::Traits()
{
    using namespace nolvarn03_local;
    static const ModelTraits traits =
        cmos8::five_mp_usb3::Traits(kVariant, cmos8::kNolvarn03ColorMatrix, cmos8::kNolvarn03PreGains);
    return traits;
}

namespace nolvarn03_local {

// Frame buffer: the full frame (2560 x 1922) plus 3072 bytes.
class ImplNolvarn03 : public KestrioImpl<ImplNolvarn03, CommUsbNolvarn03, CameraBufferT<4923392>, eSizeNolvarn03, 3,
                                         3, 6, true>,
                      public cmos8::five_mp_usb3::Constants {
public:
    static constexpr char kClassName[] = "Nolvarn03";
    static constexpr const double *kColorMatrix = cmos8::kNolvarn03ColorMatrix;
    static constexpr int kColorOffset[3] = {cmos8::kNolvarn03PreGains[0], cmos8::kNolvarn03PreGains[1],
                                            cmos8::kNolvarn03PreGains[2]};
    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn03_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn03_local, Nolvarn03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
