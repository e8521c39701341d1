// Hestrim02, shown to the host as "Fostrel01 ": 1.2 MP colour guide camera on the 81,920-byte
// FX2 board with 8-bit or 12-bit samples, 1280 x 960 or, reduced in the sensor, 640 x 480, at
// five speeds. The sensor window is the host's region of interest; exposures reach 800 s on a
// slower clock. No stills at another resolution, no light-frequency setting, no colour matrix.
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim02_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Fostrel01 ",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagGuider | ModelFlagBitDepth12,
                            4,
                            2,
                            0,
                            kResolutions,
                            {ids::kHestrim02, 0, 0}};

}  // namespace hestrim02_local

// The window change restarts the stream after its pause; the stream start switches it on again.
const cmos16::s960::WindowSensor960 hestrim02::kSensor = hestrim12::Sensor(20, 0, true);

const ModelTraits &CommUsbHestrim02::Traits()
{
    static const ModelTraits traits = cmos16::s960::WindowSensor960Traits<hestrim02::kSensor>(
        hestrim12::Defaults(true), hestrim12::kFrameDeadlineMs);
    return traits;
}

namespace hestrim02_local {

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplHestrim02 : public KestrioImpl<ImplHestrim02, CommUsbHestrim02, CameraBufferT<2461184>, eSizeHestrim02, 2,
                                         0, 4, false>,
                             public hestrim12::CameraConstants {
public:
    // The parameter-store path takes the display name, blank included.
    static constexpr char kClassName[] = "Fostrel01 ";

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim02_local

KESTRIO_DEFINE_MODEL(hestrim02_local, Hestrim02, kRow)

}  // namespace kestrio::drivers
