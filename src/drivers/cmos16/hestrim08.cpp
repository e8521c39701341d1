// Hestrim08, shown to the host as "Fostrel02": Hestrim05's mono camera with its sequencer
// program on the later board, whose frame gate gives a software trigger of one frame each.
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim08_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Fostrel02",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagMono | ModelFlagGuider | ModelFlagBitDepth12 |
                                ModelFlagTriggerSoftware | ModelFlagTriggerSingle,
                            4,
                            2,
                            0,
                            kResolutions,
                            {ids::kHestrim08, 0, 0}};

}  // namespace hestrim08_local

const cmos16::s960::WindowSensor960 hestrim08::kSensor = hestrim12::LaterBoardSensor(false);

const ModelTraits &CommUsbHestrim08::Traits()
{
    static const ModelTraits traits = [] {
        ModelTraits t = cmos16::s960::WindowSensor960Traits<hestrim08::kSensor>(hestrim12::Defaults(false),
                                                                                hestrim12::kFrameDeadlineMs);
        // Hestrim05's bring-up with the sequencer program, at every open and every trigger.
        t.ops.initSensor = hestrim05::BringUp;
        t.ops.stopCamera = hestrim05::StopSensor;
        return t;
    }();
    return traits;
}

namespace hestrim08_local {

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplHestrim08 : public KestrioImpl<ImplHestrim08, CommUsbHestrim08, CameraBufferT<2461184>, eSizeHestrim08, 2,
                                         0, 4, false>,
                             public hestrim12::CameraConstants {
public:
    static constexpr char kClassName[] = "Fostrel02";

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim08_local

KESTRIO_DEFINE_MODEL(hestrim08_local, Hestrim08, kRow)

}  // namespace kestrio::drivers
