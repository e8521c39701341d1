// Nolvarn04: the 8.5 MP camera of Kelvast01 on a board with half-length bulk transfers. Sensor
// programming and constants are Kelvast01's; only the transfer length of a frame read differs.
#include "drivers/cmos16/nolvarn04.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace {

constexpr KestrioResolution kResolutions[] = {{3328, 2548}, {1664, 1272}};

constexpr ModelRowSpec kUsb3Row{"Nolvarn04", cmos16::kUsb3RowFlags, cmos16::kMaxSpeed, std::size(kResolutions),
                                std::size(kResolutions), kResolutions, {ids::kNolvarn04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn04(USB2.0)", ids::kNolvarn04Usb2);

// 32 lines of the frame's width per transfer: 106,496 bytes at 3328, 53,248 at 1664.
constexpr uint32_t kLinesPerTransfer = 32;

uint32_t TransferLength(unsigned width)
{
    return width * kLinesPerTransfer;
}

const cmos16::ModelTraits &Traits()
{
    static const cmos16::ModelTraits traits = [] {
        cmos16::ModelTraits t = cmos16::Kelvast01Traits();
        t.ops.transferLength = TransferLength;
        return t;
    }();
    return traits;
}

}  // namespace

CommUsbNolvarn04::CommUsbNolvarn04(const ModelRecord *model, const char *identifier, const char *storePath,
                                   uint8_t whiteBalanceMode, uint16_t speed, int mode)
    : CommUsb(Traits(), model, identifier, storePath, whiteBalanceMode, speed, mode)
{
}

namespace {

// Frame buffer: the full frame plus room for the USB2 port's two extra lines (3328 x 2550).
class ImplNolvarn04 : public KestrioImpl<ImplNolvarn04, CommUsbNolvarn04, CameraBufferT<8490240>, eSizeNolvarn04,
                                         2, 2, 3, true> {
public:
    static constexpr char kClassName[] = "Nolvarn04";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[2] = {9, 26};
    static constexpr const double *kColorMatrix = cmos16::kKelvast01ColorMatrix;
    static constexpr int kColorOffset[3] = {0, 0, 0};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return cmos16::Kelvast01ExpTimeRange(minUs, maxUs, defUs);
    }
    HRESULT get_ExpoAGainRange(unsigned short *minPercent, unsigned short *maxPercent,
                               unsigned short *defPercent) override
    {
        return cmos16::Kelvast01ExpoAGainRange(minPercent, maxPercent, defPercent);
    }
};

}  // namespace

KESTRIO_DEFINE_TWIN_ROWS(Nolvarn04, kUsb3Row, kUsb2Row)

KESTRIO_DECLARE_MODEL_OPEN(Nolvarn04)
{
    return OpenCameraObject<ImplNolvarn04>(id, storeRoot, whiteBalanceMode, model);
}

}  // namespace kestrio::drivers
