// Nolvarn04: the 8.5 MP camera of Kelvast01 on a board with half-length bulk transfers. Sensor
// programming and constants are Kelvast01's; only the transfer length of a frame read differs.
#include "drivers/cmos16/nolvarn04.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn04_local {

constexpr KestrioResolution kResolutions[] = {{3328, 2548}, {1664, 1272}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Nolvarn04", kResolutions, ids::kNolvarn04);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn04(USB2.0)", ids::kNolvarn04Usb2);

// 32 lines of the frame's width per transfer: 106,496 bytes at 3328, 53,248 at 1664.
constexpr uint32_t kLinesPerTransfer = 32;

uint32_t TransferLength(unsigned width)
{
    return width * kLinesPerTransfer;
}

}  // namespace nolvarn04_local

const ModelTraits &CommUsbNolvarn04::Traits()
{
    using namespace nolvarn04_local;
    static const ModelTraits traits = [] {
        ModelTraits t = CommUsbKelvast01::Traits();
        t.ops.transferLength = TransferLength;
        return t;
    }();
    return traits;
}

namespace nolvarn04_local {

// Frame buffer: the full frame plus room for the USB2 port's two extra lines (3328 x 2550).
class ImplNolvarn04 : public KestrioImpl<ImplNolvarn04, CommUsbNolvarn04, CameraBufferT<8490240>, eSizeNolvarn04,
                                         2, 2, 3, true>,
                             public cmos16::Kelvast01Sensor {
public:
    static constexpr char kClassName[] = "Nolvarn04";
    static constexpr int kMaxFrameRates[2] = {9, 26};

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn04_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn04_local, Nolvarn04, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
