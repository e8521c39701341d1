// Hestrim06, shown to the host as "Fostrel01 " like Hestrim02: Hestrim02's colour camera on the
// later board, whose frame gate gives a software trigger of one frame each; shorter reset and
// identification pauses, and no stream write at the stream start.
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim06_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Fostrel01 ",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagGuider | ModelFlagBitDepth12 |
                                ModelFlagTriggerSoftware | ModelFlagTriggerSingle,
                            4,
                            2,
                            0,
                            kResolutions,
                            {ids::kHestrim06, 0, 0}};

}  // namespace hestrim06_local

const cmos16::s960::WindowSensor960 hestrim06::kSensor = hestrim12::LaterBoardSensor(true);

const ModelTraits &CommUsbHestrim06::Traits()
{
    static const ModelTraits traits = cmos16::s960::WindowSensor960Traits<hestrim06::kSensor>(
        hestrim12::Defaults(true), hestrim12::kFrameDeadlineMs);
    return traits;
}

namespace hestrim06_local {

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplHestrim06 : public KestrioImpl<ImplHestrim06, CommUsbHestrim06, CameraBufferT<2461184>, eSizeHestrim06, 2,
                                         0, 4, false>,
                             public hestrim12::CameraConstants {
public:
    // The parameter-store path takes the display name, blank included.
    static constexpr char kClassName[] = "Fostrel01 ";

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim06_local

KESTRIO_DEFINE_MODEL(hestrim06_local, Hestrim06, kRow)

}  // namespace kestrio::drivers
