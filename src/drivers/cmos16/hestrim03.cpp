// Hestrim03: 1.2 MP mono guide camera on the 81,920-byte
// FX2 board with 8-bit or 12-bit samples, 1280 x 960 or, reduced in the sensor, 640 x 480, at
// five speeds. The sensor window is the host's region of interest; exposures reach 800 s on a
// slower clock. No stills at another resolution, no light-frequency setting, no colour matrix.
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim03_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Hestrim03",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagMono | ModelFlagGuider | ModelFlagBitDepth12,
                            4,
                            2,
                            0,
                            kResolutions,
                            {ids::kHestrim03, 0, 0}};

}  // namespace hestrim03_local

// The window change pauses before and after the stream goes on again.
const cmos16::s960::WindowSensor960 hestrim03::kSensor = hestrim12::Sensor(10, 20, false);

const ModelTraits &CommUsbHestrim03::Traits()
{
    static const ModelTraits traits = cmos16::s960::WindowSensor960Traits<hestrim03::kSensor>(
        hestrim12::Defaults(false), hestrim12::kFrameDeadlineMs);
    return traits;
}

namespace hestrim03_local {

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplHestrim03 : public KestrioImpl<ImplHestrim03, CommUsbHestrim03, CameraBufferT<2461184>, eSizeHestrim03, 2,
                                         0, 4, false>,
                             public hestrim12::CameraConstants {
public:
    static constexpr char kClassName[] = "Hestrim03";

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim03_local

KESTRIO_DEFINE_MODEL(hestrim03_local, Hestrim03, kRow)

}  // namespace kestrio::drivers
