// Nolvarn02: 1080p colour camera, 1920 x 1080 or its upper-left 1280 x 720, at three speeds. Its
// 0x30xx sensor is programmed as the 3.1 MP models' over its own windows. The 720p window, and
// the 1080p one on a USB2 port, are four rows taller than the picture: the frame read takes
// those rows too, after the picture, and they are not shown.
#include "drivers/cmos16/nolvarn02.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn02_local {

constexpr KestrioResolution kResolutions[] = {{1920, 1080}, {1280, 720}};

constexpr ModelRowSpec kUsb3Row{
    "Nolvarn02", ModelFlagSensorCmos | ModelFlagUsb3, 2, 2, 2, kResolutions, {ids::kNolvarn02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn02(USB2.0)", ids::kNolvarn02Usb2);

// Every pair of columns and rows from column 134 and row 6.
constexpr cmos16::Window30xx kUsb3Windows[] = {{1, 2053, 1085, 1200}, {1, 1413, 729, 800}};
constexpr cmos16::Window30xx kUsb2Windows[] = {{1, 2053, 1089, 1200}, {1, 1413, 729, 800}};
constexpr int kUsb3LineLengths[] = {1150, 1150};
constexpr int kUsb2LineLengths[] = {3000, 1500};

constexpr cmos16::Sensor30xx kSensor{kUsb3Windows, kUsb2Windows, kUsb3LineLengths, kUsb2LineLengths, 2, 0x10D8, false};

constexpr unsigned kExtraRows = 4;
constexpr unsigned k720pWidth = 1280;
constexpr unsigned kDefectTables = 2;

constexpr uint32_t kSensorExpoRange[3] = {100, 2000000, 94000};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};
// Red, green, blue (256 = 1.0).
constexpr int kPreGains[3] = {115, 100, 122};

constexpr double kSensorColorMatrix[9] = {
    1.80786,   -0.802389, -0.0054749,  //
    -0.491062, 1.71535,   -0.224286,   //
    -0.1532,   -1.11831,  2.27151,
};

uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height)
{
    if (width == k720pWidth || driver.usb2Port())
        return width * (height + kExtraRows);
    return width * height;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 1920, 1080);
    std::copy(std::begin(kSensorColorMatrix), std::end(kSensorColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    defaults.rawLut = kCmosRawLut;
    return defaults;
}

}  // namespace nolvarn02_local

const ModelTraits &CommUsbNolvarn02::Traits()
{
    using namespace nolvarn02_local;
    static const ModelTraits traits{eSizeNolvarn02::kRows,
                                            std::size(eSizeNolvarn02::kRows),
                                            Defaults(),
                                            cmos16::map30xx::kIntegrationRows,
                                            6000,
                                            cmos16::Sensor30xxOps<kSensor>::With(FrameBytes),
                                            OpenSequence::PauseThenSelfCheck,
                                            cmos16::map30xx::kInitialLineLength};
    return traits;
}

namespace nolvarn02_local {

// Frame buffer: the USB2 port's 1080p frame with its four extra rows (1920 x 1084) plus 2432
// bytes.
class ImplNolvarn02 : public KestrioImpl<ImplNolvarn02, CommUsbNolvarn02, CameraBufferT<2083712>, eSizeNolvarn02, 2,
                                         2, 2, true> {
public:
    static constexpr char kClassName[] = "Nolvarn02";
    static constexpr float kPixelSize = 2.2f;
    static constexpr int kMaxFrameRates[2] = {28, 60};
    static constexpr const double *kColorMatrix = kSensorColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;
    // The host reads the pre-gains as the colour offset, whether they are in force or not.
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn02_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn02_local, Nolvarn02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
