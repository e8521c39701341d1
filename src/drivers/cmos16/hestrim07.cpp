// Hestrim07, shown to the host as "Hestrim03": Hestrim03's mono camera on the later board, whose
// frame gate gives a software trigger of one frame each; shorter reset and identification
// pauses, and the window's pause before the restart only.
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim07_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Hestrim03",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagMono | ModelFlagGuider | ModelFlagBitDepth12 |
                                ModelFlagTriggerSoftware | ModelFlagTriggerSingle,
                            4,
                            2,
                            0,
                            kResolutions,
                            {ids::kHestrim07, 0, 0}};

}  // namespace hestrim07_local

const cmos16::s960::WindowSensor960 hestrim07::kSensor = hestrim12::LaterBoardSensor(true);

const ModelTraits &CommUsbHestrim07::Traits()
{
    static const ModelTraits traits = cmos16::s960::WindowSensor960Traits<hestrim07::kSensor>(
        hestrim12::Defaults(false), hestrim12::kFrameDeadlineMs);
    return traits;
}

namespace hestrim07_local {

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplHestrim07 : public KestrioImpl<ImplHestrim07, CommUsbHestrim07, CameraBufferT<2461184>, eSizeHestrim07, 2,
                                         0, 4, false>,
                             public hestrim12::CameraConstants {
public:
    static constexpr char kClassName[] = "Hestrim03";

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim07_local

KESTRIO_DEFINE_MODEL(hestrim07_local, Hestrim07, kRow)

}  // namespace kestrio::drivers
