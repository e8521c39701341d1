// Cestrel02: the uncooled colour camera (RGGB) with the 2.8 MP sensor: Deskorn05's
// three readouts and line timing with its own clock control, a software trigger only.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/cestrel.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

// No cooling registers and no trigger input on this board.
const Ad9928Model kCestrel02Model{
    kDeskorn05Modes, std::size(kDeskorn05Modes), ModeOfIndex, wire::kAd9928Handshake28Mp, 0xA2D05, kDeskorn05Timing,
    {53846, false}, 1400, 1, false, false, false, 3184};

}  // namespace ad9928

namespace cestrel02_local {

// Registers the uncooled colour Cestrel02 with the driver framework. The USB3 and USB2.0 rows list
// its three resolutions. Defaults() builds the holder from the uncooled AD9928 defaults plus this
// model's colour matrix and pre-gains. Traits() joins that holder with kCestrel02Model and its
// operations, once. ImplCestrel02 binds the result to a frame buffer and the size table. Its
// readouts, timing, matrix and pre-gains equal Deskorn05's.
constexpr KestrioResolution kResolutions[] = {{1938, 1460}, {1610, 1212}, {1930, 1092}};
// Differs from the monochrome Cestrel03's 0x84052 only in bit 0x10, as the Deskorn colour and mono
// flags do.
constexpr uint32_t kFlags = 0x84042;
constexpr ModelRowSpec kUsb3Row{"Cestrel02", kFlags, 1, 3, 0, kResolutions, {ids::kCestrel02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Cestrel02(USB2.0)", ids::kCestrel02Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
// These three values seed both the holder's wbPreGain in Defaults() and the class's kColorOffset,
// so changing them moves both.
constexpr int kPreGains[3] = {403, 256, 442};
// Each row sums to 1 (1.207408 - 0.202043 - 0.005365 = 1.0), so a pixel with equal channels keeps
// its value.
constexpr double kColorMatrix[9] = {
    1.207408,  -0.202043, -0.005365,  //
    -0.123718, 1.149408,  -0.025689,  //
    0.090248,  -0.433927, 1.343679,
};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::UncooledDefaults(eSizeCestrel02::kRows);
    std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    return defaults;
}

}  // namespace cestrel02_local

// Built on the first call and returned by reference afterwards. Unlike Deskorn01 to Deskorn04, it
// passes the board's kTransferBytes and 0 instead of 0 and 64.
const ModelTraits &CommUsbCestrel02::Traits()
{
    using namespace cestrel02_local;
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeCestrel02::kRows, std::size(eSizeCestrel02::kRows), Defaults(), ad9928::kCestrel02Model,
                             ad9928::Ad9928Ops<ad9928::kCestrel02Model>::With(), CdtusbCestrel02::kTransferBytes, 0);
    return traits;
}

namespace cestrel02_local {

class ImplCestrel02 : public KestrioImpl<ImplCestrel02, CommUsbCestrel02, CameraBufferT<5663348>, eSizeCestrel02, 3, 0,
                                         1, false> {
public:
    static constexpr char kClassName[] = "Cestrel02";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[3] = {15, 20, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = cestrel02_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = cestrel02_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = cestrel02_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
    // Only ApplyParameterGroup is overridden, so fan and cooler calls keep the camera's E_NOTIMPL.
    KESTRIO_UNCOOLED_CAMERA_SLOTS
};

}  // namespace cestrel02_local

KESTRIO_DEFINE_TWIN_MODEL(cestrel02_local, Cestrel02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
