// Vastri01: 1.2 MP colour camera on the 81,920-byte FX2 board with 8-bit or 12-bit samples,
// 1280 x 960 or, reduced in the sensor, 640 x 480, at five speeds: Hestrim02's camera under its
// own name. The sensor window is the host's region of interest; exposures reach 800 s on a
// slower clock. No stills at another resolution, no light-frequency setting, no colour matrix.
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace vastri01_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Vastri01",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagGuider | ModelFlagBitDepth12,
                            4,
                            2,
                            0,
                            kResolutions,
                            {ids::kVastri01, 0, 0}};

}  // namespace vastri01_local

// The window change restarts the stream after its pause; the stream start switches it on again.
const cmos16::s960::WindowSensor960 vastri01::kSensor = hestrim12::Sensor(20, 0, true);

const ModelTraits &CommUsbVastri01::Traits()
{
    static const ModelTraits traits = cmos16::s960::WindowSensor960Traits<vastri01::kSensor>(
        hestrim12::Defaults(true), hestrim12::kFrameDeadlineMs);
    return traits;
}

namespace vastri01_local {

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplVastri01 : public KestrioImpl<ImplVastri01, CommUsbVastri01, CameraBufferT<2461184>, eSizeVastri01, 2, 0,
                                        4, false>,
                             public hestrim12::CameraConstants {
public:
    static constexpr char kClassName[] = "Vastri01";

    using KestrioImpl::KestrioImpl;
};

}  // namespace vastri01_local

KESTRIO_DEFINE_MODEL(vastri01_local, Vastri01, kRow)

}  // namespace kestrio::drivers
