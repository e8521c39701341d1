// Kelvast02: 3.1 MP colour camera, 2048 x 1534 or, skipping every second pair of rows and
// columns, 1024 x 770, at three speeds. Its sensor has the 0x30xx register map and is written
// one register at a time. On a USB2 port only the lines are longer.
#include "drivers/cmos16/kelvast02.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace kelvast02_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1534}, {1024, 770}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{
    "Kelvast02", ModelFlagSensorCmos | ModelFlagUsb3, kMaxSpeed, 2, 2, kResolutions, {ids::kKelvast02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast02(USB2.0)", ids::kKelvast02Usb2);

// Every pair of columns and rows, or every second pair; the same windows on both ports.
constexpr cmos16::Window30xx kWindows[] = {{1, 2181, 1539, 1560}, {3, 2179, 1543, 800}};
// The same line at both resolutions on USB3; on a USB2 port per resolution.
constexpr int kUsb3LineLengths[] = {1150, 1150};
constexpr int kUsb2LineLengths[] = {3000, 1500};

constexpr cmos16::Sensor30xx kSensor{kWindows, kWindows, kUsb3LineLengths, kUsb2LineLengths, 2, 0x10D0, true};

constexpr unsigned kDefectTables = 2;

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(cmos16::kKelvast02GainRange, cmos16::kKelvast02ExpoRange, 2048, 1534);
    std::copy(std::begin(cmos16::kKelvast02ColorMatrix), std::end(cmos16::kKelvast02ColorMatrix),
              defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    std::copy(std::begin(cmos16::kKelvast02PreGains), std::end(cmos16::kKelvast02PreGains), defaults.wbPreGain);
    defaults.rawLut = kCmosRawLut;
    return defaults;
}

}  // namespace kelvast02_local

const ModelTraits &CommUsbKelvast02::Traits()
{
    using namespace kelvast02_local;
    static const ModelTraits traits{eSizeKelvast02::kRows,
                                            std::size(eSizeKelvast02::kRows),
                                            Defaults(),
                                            cmos16::map30xx::kIntegrationRows,
                                            6000,
                                            cmos16::Sensor30xxOps<kSensor>::With(),
                                            OpenSequence::PauseThenSelfCheck,
                                            cmos16::map30xx::kInitialLineLength};
    return traits;
}

namespace kelvast02_local {

// Frame buffer: the full frame (2048 x 1534) plus 2560 bytes.
class ImplKelvast02 : public KestrioImpl<ImplKelvast02, CommUsbKelvast02, CameraBufferT<3144192>, eSizeKelvast02,
                                         2, 2, 2, true>,
                             public cmos16::Kelvast02Sensor {
public:
    static constexpr char kClassName[] = "Kelvast02";
    using Kelvast02Sensor::kColorOffset;

    using KestrioImpl::KestrioImpl;
};

}  // namespace kelvast02_local

KESTRIO_DEFINE_TWIN_MODEL(kelvast02_local, Kelvast02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
