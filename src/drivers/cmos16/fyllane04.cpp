// Fyllane04: 10 MP colour camera on an FX2 board over USB2, 3584 x 2748 and two reduced resolutions
// by binning or skipping, with a hardware region of interest: the camera sends only the window.
// One pixel clock; a speed sets the line length, programmed with the window on the read thread.
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/ten_mp.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace fyllane04_local {

constexpr KestrioResolution kResolutions[] = {{3584, 2748}, {1792, 1374}, {896, 684}};

// Colour CMOS with bin/skip modes, and a hardware region of interest.
constexpr ModelRowSpec kRow{"Fyllane04", ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagHwRoi, 5, 3, 3,
                            kResolutions, {ids::kFyllane04, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {400, 2000000, 300000};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

}  // namespace fyllane04_local

const ModelTraits &CommUsbFyllane04::Traits()
{
    using namespace fyllane04_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<cmos16::kDervale07Sensor>(cmos16::Fx2StandardDefaults(
        cmos16::kDervale07Sensor, kModelExpoRange, cmos16::kDesignBColorMatrix, cmos16::kDesignBRawLut));
    return traits;
}

namespace fyllane04_local {

class ImplFyllane04
    : public KestrioImpl<ImplFyllane04, CommUsbFyllane04, CameraBufferT<9852928>, eSizeFyllane04, 3, 3, 5, true> {
public:
    static constexpr char kClassName[] = "Fyllane04";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[3] = {5, 15, 48};
    static constexpr int kOutsideFrameRate = 48;
    static constexpr const double *kColorMatrix = cmos16::kDesignBColorMatrix;
    static constexpr const uint32_t *kExpoRange = kModelExpoRange;
    static constexpr const uint16_t *kGainRange = kModelGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr uint16_t kInitialSpeed = 5;

    using KestrioImpl::KestrioImpl;
};

}  // namespace fyllane04_local

KESTRIO_DEFINE_MODEL(fyllane04_local, Fyllane04, kRow)

}  // namespace kestrio::drivers
