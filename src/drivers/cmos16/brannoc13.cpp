// Brannoc13: 10 MP colour camera on an FX2 board over USB2, 3584 x 2748 and two reduced resolutions
// by binning or skipping, with a hardware region of interest: the camera sends only the window.
// One pixel clock; a speed sets the line length, programmed with the window on the read thread.
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/ten_mp.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace brannoc13_local {

constexpr KestrioResolution kResolutions[] = {{3584, 2748}, {1792, 1374}, {896, 684}};

// Colour CMOS with bin/skip modes, and a hardware region of interest.
constexpr ModelRowSpec kRow{"Brannoc13", ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagHwRoi, 5, 3, 3,
                            kResolutions, {ids::kBrannoc13, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {400, 2000000, 300000};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

}  // namespace brannoc13_local

const ModelTraits &CommUsbBrannoc13::Traits()
{
    using namespace brannoc13_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<cmos16::kBrannoc13Sensor>(cmos16::Fx2StandardDefaults(
        cmos16::kBrannoc13Sensor, kModelExpoRange, cmos16::kDesignBColorMatrix, cmos16::kDesignBRawLut));
    return traits;
}

namespace brannoc13_local {

class ImplBrannoc13
    : public KestrioImpl<ImplBrannoc13, CommUsbBrannoc13, CameraBufferT<9852928>, eSizeBrannoc13, 3, 3, 5, true> {
public:
    static constexpr char kClassName[] = "Brannoc13";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[3] = {2, 8, 27};
    static constexpr int kOutsideFrameRate = 27;
    static constexpr const double *kColorMatrix = cmos16::kDesignBColorMatrix;
    static constexpr const uint32_t *kExpoRange = kModelExpoRange;
    static constexpr const uint16_t *kGainRange = kModelGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr uint16_t kInitialSpeed = 5;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc13_local

KESTRIO_DEFINE_MODEL(brannoc13_local, Brannoc13, kRow)

}  // namespace kestrio::drivers
