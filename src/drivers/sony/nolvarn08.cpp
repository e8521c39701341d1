// Nolvarn08: the 3.1 MP Sony sensor programmed as Kelvast06's; only register 0x04 of the full
// readout differs, on the USB2-port row.
#include "drivers/sony/nolvarn08.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn08_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{
    "Nolvarn08", ModelFlagSensorCmos | ModelFlagUsb3, kMaxSpeed, 2, 2, kResolutions, {ids::kNolvarn08, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn08(USB2.0)", ids::kNolvarn08Usb2);

// As Kelvast06 (see kelvast06.cpp), but register 0x04 on the USB2-port row.
constexpr uint16_t kModes[] = {0, 1};
constexpr uint8_t kReadouts[] = {0x00, 0x12};
constexpr uint8_t kUsb3Drive[] = {0x09, 0x09};
constexpr uint8_t kUsb2Drive[] = {0x12, 0x09};
constexpr uint16_t kUsb3Clock[] = {1079, 270};
constexpr uint16_t kUsb2Clock[] = {270, 270};
constexpr uint8_t kBinning[] = {1, 2};
constexpr uint32_t kMaxExposure[] = {8000000, 2700000};

constexpr sony::Fx2Sensor kSensor{sony::kFastLineLengths, 0x42, 2, kModes,     kReadouts, kUsb3Drive,  kUsb2Drive,
                                  kUsb3Clock, kUsb2Clock, kBinning,  kMaxExposure};

}  // namespace nolvarn08_local

const ModelTraits &CommUsbNolvarn08::Traits()
{
    using namespace nolvarn08_local;
    static const ModelTraits traits = sony::Fx2Traits(eSizeNolvarn08::kRows, std::size(eSizeNolvarn08::kRows),
                                                      sony::Kelvast06Defaults(), sony::Fx2SensorOps<kSensor>::With());
    return traits;
}

namespace nolvarn08_local {

// Frame buffer: the full frame (2048 x 1536) plus 2560 bytes.
class ImplNolvarn08 : public KestrioImpl<ImplNolvarn08, CommUsbNolvarn08, CameraBufferT<3148288>, eSizeNolvarn08,
                                         2, 2, 2, true>,
                      public sony::Kelvast06Sensor {
public:
    static constexpr char kClassName[] = "Nolvarn08";
    using Kelvast06Sensor::kColorOffset;

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return sony::ReportPreviewExposureRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace nolvarn08_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn08_local, Nolvarn08, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
