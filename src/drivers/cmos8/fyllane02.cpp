// Fyllane02: the 3.1 MP colour camera on the FX2 board with 65,536-byte transfers, its readout
// window set on the sensor.
#include "drivers/cmos8/fyllane02.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace fyllane02_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}, {680, 510}};

constexpr ModelRowSpec kRow{"Fyllane02", ModelFlagSensorCmos | ModelFlagHwRoi, cmos8::fx2_3mp_second::kMaxSpeed, 3,
                            3, kResolutions, {ids::kFyllane02, 0, 0}};

constexpr cmos8::fx2_3mp_second::Variant kVariant{false, false, 65536};

}  // namespace fyllane02_local

const ModelTraits &CommUsbFyllane02::Traits()
{
    using namespace fyllane02_local;
    static const ModelTraits traits = cmos8::fx2_3mp_second::Traits(kVariant, cmos8::fx2_3mp_second::kColorMatrixA);
    return traits;
}

namespace fyllane02_local {

// Frame buffer: the full frame (2048 x 1536) plus 2816 bytes.
class ImplFyllane02 : public KestrioImpl<ImplFyllane02, CommUsbFyllane02, CameraBufferT<3148288>, eSizeFyllane02, 3,
                                         3, 5, true>,
                      public cmos8::fx2_3mp_second::Constants {
public:
    static constexpr char kClassName[] = "Fyllane02";
    using cmos8::fx2_3mp_second::Constants::kColorOffset;
    using KestrioImpl::KestrioImpl;
};

}  // namespace fyllane02_local

KESTRIO_DEFINE_MODEL(fyllane02_local, Fyllane02, kRow)

}  // namespace kestrio::drivers
