// Kelvast06: 3.1 MP colour camera on a Sony sensor behind an FX2 controller, read whole
// (2048 x 1536) or in the sensor's second readout (1024 x 768), at three line lengths. On a USB2
// port the full readout runs on a slower clock.
#include "drivers/sony/kelvast06.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{
    "Kelvast06", ModelFlagSensorCmos | ModelFlagUsb3, kMaxSpeed, 2, 2, kResolutions, {ids::kKelvast06, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast06(USB2.0)", ids::kKelvast06Usb2);

// Per resolution: readout mode, register 0x02, register 0x04 on each row, clock factor (x 10)
// on each row, binning, longest exposure offered.
constexpr uint16_t kModes[] = {0, 1};
constexpr uint8_t kReadouts[] = {0x00, 0x12};
constexpr uint8_t kDrive[] = {0x09, 0x09};
constexpr uint16_t kUsb3Clock[] = {1079, 270};
constexpr uint16_t kUsb2Clock[] = {270, 270};
constexpr uint8_t kBinning[] = {1, 2};
constexpr uint32_t kMaxExposure[] = {8000000, 2700000};

constexpr sony::Fx2Sensor kSensor{sony::kFastLineLengths, 0x42, 2, kModes, kReadouts, kDrive, kDrive, kUsb3Clock, kUsb2Clock, kBinning, kMaxExposure};

}  // namespace

namespace sony {

const uint8_t kKelvast06RawLut[256] = {
      0,   0,   1,   1,   2,   2,   4,   5,   6,   8,   9,  10,  11,  12,  13,  14,
     15,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  31,  32,
     33,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,
     51,  52,  53,  54,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,
     67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  81,  82,  83,
     84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  98,
     99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 129, 130, 131,
    132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147,
    148, 149, 150, 150, 151, 152, 153, 154, 155, 156, 157, 158, 158, 159, 160, 161,
    162, 163, 164, 165, 165, 166, 167, 168, 169, 170, 171, 172, 173, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

HolderDefaults Kelvast06Defaults()
{
    HolderDefaults defaults = SensorDefaults(kKelvast06GainRange, kKelvast06ExpoRange, 2048, 1536);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = kKelvast06GainRange[1];
    std::copy(std::begin(kKelvast06ColorMatrix), std::end(kKelvast06ColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 2;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kKelvast06PreGains), std::end(kKelvast06PreGains), defaults.wbPreGain);
    defaults.rawLut = kKelvast06RawLut;
    return defaults;
}

}  // namespace sony

const ModelTraits &CommUsbKelvast06::Traits()
{
    static const ModelTraits traits = sony::Fx2Traits(eSizeKelvast06::kRows, std::size(eSizeKelvast06::kRows),
                                                      sony::Kelvast06Defaults(), sony::Fx2SensorOps<kSensor>::With());
    return traits;
}

namespace {

// Frame buffer: the full frame (2048 x 1536) plus 2560 bytes.
class ImplKelvast06 : public KestrioImpl<ImplKelvast06, CommUsbKelvast06, CameraBufferT<3148288>, eSizeKelvast06,
                                         2, 2, 2, true>,
                      public sony::Kelvast06Sensor {
public:
    static constexpr char kClassName[] = "Kelvast06";
    using Kelvast06Sensor::kColorOffset;

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return sony::ReportPreviewExposureRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace

KESTRIO_DEFINE_TWIN_MODEL(Kelvast06, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
