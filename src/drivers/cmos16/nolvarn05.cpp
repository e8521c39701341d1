// Nolvarn05: the 10 MP camera of Kelvast04 (3584 x 2746, 1792 x 1372 and 896 x 680 binned or
// skipped) on its own board. Windows, line lengths, frames and the five dead-pixel tables are
// Kelvast04's; a line made longer for a long exposure stays in force for the exposures after
// it, until the next window or resolution sets the base line again.
#include "drivers/cmos16/nolvarn05.h"

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn05_local {

constexpr KestrioResolution kResolutions[] = {{3584, 2746}, {1792, 1372}, {896, 680}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Nolvarn05", kResolutions, ids::kNolvarn05);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn05(USB2.0)", ids::kNolvarn05Usb2);

}  // namespace nolvarn05_local

const ModelTraits &CommUsbNolvarn05::Traits()
{
    static const ModelTraits traits = [] {
        ModelTraits t = CommUsbKelvast04::Traits();
        t.ops.exposureToRows = cmos16::reference::ExposureToRowsOnCurrentLine;
        return t;
    }();
    return traits;
}

namespace nolvarn05_local {

// Frame buffer: the full frame (3584 x 2746) plus 4096 bytes.
class ImplNolvarn05 : public KestrioImpl<ImplNolvarn05, CommUsbNolvarn05, CameraBufferT<9845760>, eSizeNolvarn05,
                                         3, 3, 3, true>,
                             public cmos16::Kelvast01Sensor {
public:
    static constexpr char kClassName[] = "Nolvarn05";
    static constexpr int kMaxFrameRates[3] = {8, 26, 70};

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn05_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn05_local, Nolvarn05, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
