// Kelvast04: 10 MP colour camera, 3584 x 2746 with 1792 x 1372 and 896 x 680 binned or
// skipped. Programmed as Kelvast01 over its own windows and line lengths; the USB2 port only
// lengthens the lines, the frames are the same on both ports.
#include "drivers/cmos16/kelvast04.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace kelvast04_local {
using cmos16::LineLengthRow;
using cmos16::ReferenceSensor;
using cmos16::WindowRow;

constexpr KestrioResolution kResolutions[] = {{3584, 2746}, {1792, 1372}, {896, 680}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Kelvast04", kResolutions, ids::kKelvast04);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast04(USB2.0)", ids::kKelvast04Usb2);

// Per resolution, on both ports.
constexpr WindowRow kWindows[] = {
    {72, 3655, 8, 2753, 3584, 2746, 0x0241, 0x0241, 3000},
    {72, 3653, 8, 2749, 1792, 1372, 0x06C3, 0x02C3, 1600},
    {72, 3649, 8, 2721, 896, 680, 0x07C7, 0x03C7, 1000},
};
constexpr LineLengthRow kLineLengths[] = {{8000, 3720, 3720}, {4200, 3400, 2040}, {2100, 1700, 1200}};

constexpr ReferenceSensor kSensor{kWindows, kWindows, kLineLengths, std::size(kLineLengths)};

// One dead-pixel table per read-out: the full resolution, then each reduced one in both modes.
constexpr unsigned kDefectTables = 5;

// 32 lines per transfer at each of the model's widths.
constexpr uint32_t kHalfTransferBytes = 57344;
constexpr uint32_t kQuarterTransferBytes = 28672;

// No extra lines on a USB2 port.
uint32_t FrameBytes(const FamilyDriver &, unsigned width, unsigned height)
{
    return width * height;
}

uint32_t TransferLength(unsigned width)
{
    switch (width) {
    case 1792:
        return kHalfTransferBytes;
    case 896:
        return kQuarterTransferBytes;
    default:
        return CdtusbKelvast04::kTransferBytes;
    }
}

}  // namespace kelvast04_local

const ModelTraits &CommUsbKelvast04::Traits()
{
    using namespace kelvast04_local;
    static const ModelTraits traits = [] {
        ModelTraits t = CommUsbKelvast01::Traits();
        t.resolutions = eSizeKelvast04::kRows;
        t.resolutionCount = std::size(eSizeKelvast04::kRows);
        t.holder.width = 3584;
        t.holder.height = 2746;
        t.holder.defectTableCount = kDefectTables;
        t.ops = cmos16::ReferenceSensorOps<kSensor>::With(FrameBytes, TransferLength);
        return t;
    }();
    return traits;
}

namespace kelvast04_local {

// Frame buffer: the full frame (3584 x 2746) plus 4096 bytes.
class ImplKelvast04 : public KestrioImpl<ImplKelvast04, CommUsbKelvast04, CameraBufferT<9845760>, eSizeKelvast04,
                                         3, 3, 3, true>,
                             public cmos16::Kelvast01Sensor {
public:
    static constexpr char kClassName[] = "Kelvast04";
    static constexpr int kMaxFrameRates[3] = {8, 26, 70};

    using KestrioImpl::KestrioImpl;
};

}  // namespace kelvast04_local

KESTRIO_DEFINE_TWIN_MODEL(kelvast04_local, Kelvast04, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
