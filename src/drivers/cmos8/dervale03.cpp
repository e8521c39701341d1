// Dervale03: the 3.1 MP colour camera on the FX2 board with 131,072-byte transfers, its readout
// window set on the sensor with columns on the multiples its reduced readouts take, and its own
// colour matrix.
#include "drivers/cmos8/dervale03.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace dervale03_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}, {680, 510}};

constexpr ModelRowSpec kRow{"Dervale03", ModelFlagSensorCmos | ModelFlagHwRoi, cmos8::fx2_3mp_second::kMaxSpeed, 3,
                            3, kResolutions, {ids::kDervale03, 0, 0}};

constexpr cmos8::fx2_3mp_second::Variant kVariant{true, false, 131072};

}  // namespace dervale03_local

const ModelTraits &CommUsbDervale03::Traits()
{
    using namespace dervale03_local;
    static const ModelTraits traits = cmos8::fx2_3mp_second::Traits(kVariant, cmos8::fx2_3mp_second::kColorMatrixB);
    return traits;
}

namespace dervale03_local {

// Frame buffer: the full frame (2048 x 1536) plus 2816 bytes.
class ImplDervale03 : public KestrioImpl<ImplDervale03, CommUsbDervale03, CameraBufferT<3148288>, eSizeDervale03, 3,
                                         3, 5, true>,
                      public cmos8::fx2_3mp_second::Constants {
public:
    static constexpr char kClassName[] = "Dervale03";
    static constexpr const double *kColorMatrix = cmos8::fx2_3mp_second::kColorMatrixB;
    using cmos8::fx2_3mp_second::Constants::kColorOffset;
    using KestrioImpl::KestrioImpl;
};

}  // namespace dervale03_local

KESTRIO_DEFINE_MODEL(dervale03_local, Dervale03, kRow)

}  // namespace kestrio::drivers
