// Pavrel07: 6.3 MP monochrome camera on Pavrel03's sensor and board, programmed as Pavrel03 is
// (the same tables, readouts, line lengths, exposure and gain), with grey frames of 8-bit samples
// or 14-bit samples in two bytes each.
#include "drivers/sony/pavrel07.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace pavrel07_local {

constexpr KestrioResolution kResolutions[] = {{3072, 2048}, {1536, 1024}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel07",
                                ModelFlagSensorCmos | ModelFlagMono | ModelFlagUsb3 | ModelFlagBitDepth14,
                                kMaxSpeed,
                                2,
                                2,
                                kResolutions,
                                {ids::kPavrel07, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Pavrel07(USB2.0)", ids::kPavrel07Usb2);

constexpr uint8_t kSampleBits = 14;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
// A grey camera has no colour matrix: get_ColorMatrix answers zeros.
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, 3072, 2048);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    // Its contexts take the engine's default output curves all the same.
    defaults.greyOutputTone = true;
    defaults.greyDeepOutputTone = true;
    defaults.defectTableCount = 2;
    defaults.defectTablesByMode = false;
    defaults.highBitDepth = kSampleBits;
    return defaults;
}

}  // namespace pavrel07_local

const ModelTraits &CommUsbPavrel07::Traits()
{
    using namespace pavrel07_local;
    static const ModelTraits traits = sony::Sony63Traits(Defaults());
    return traits;
}

namespace pavrel07_local {

// Frame buffer: the full frame at two bytes a sample plus 6656 bytes.
class ImplPavrel07 : public KestrioImpl<ImplPavrel07, CommUsbPavrel07, CameraBufferT<12589568>, eSizePavrel07, 2, 2,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Pavrel07";
    static constexpr float kPixelSize = 2.4f;
    static constexpr int kMaxFrameRates[2] = {15, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel07_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel07_local::kGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace pavrel07_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel07_local, Pavrel07, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
