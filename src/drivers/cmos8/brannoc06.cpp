// Brannoc06: the 3.1 MP colour camera that reads a centred 1600 x 1200 window of the sensor, whole or
// reduced 2:1, or an unscaled 800 x 600 window placed inside it (its crop mode).
#include "drivers/cmos8/brannoc06.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc06_local {

constexpr KestrioResolution kResolutions[] = {{1600, 1200}, {800, 600}};

constexpr ModelRowSpec kRow{"Brannoc06", ModelFlagSensorCmos, cmos8::qxga::kMaxSpeed, 2, 2, kResolutions, {ids::kBrannoc06, 0, 0}};

constexpr cmos8::qxga::Model kModel{
    {188, 256, 1200, 1600}, 2, {0x00, 0x11, 0x00},
    {{11472, 6336, 5736, 3468, 3168, 2868}, {7376, 4388, 3688, 2494, 2194, 1844}, {}},
    false, 30, true, {128, 2000000, 1280}, {100, 300, 100}, cmos8::qxga::kColorMatrixA,
    true, {6072, 3736, 3036, 2168, 1868, 1518}, false};

}  // namespace brannoc06_local

const ModelTraits &CommUsbBrannoc06::Traits()
{
    using namespace brannoc06_local;
    static const ModelTraits traits = cmos8::qxga::Traits(kModel, eSizeBrannoc06::kRows);
    return traits;
}

namespace brannoc06_local {

// Frame buffer: the full frame plus one line and 512 bytes.
class ImplBrannoc06 : public KestrioImpl<ImplBrannoc06, CommUsbBrannoc06, CameraBufferT<1922112>, eSizeBrannoc06, 2, 2, 5, true>,
    public cmos8::qxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc06";
    static constexpr int kMaxFrameRates[2] = {12, 30};
    static constexpr const double *kColorMatrix = kModel.colorMatrix;
    static constexpr const uint32_t *kExpoRange = kModel.expoRange;
    static constexpr const uint16_t *kGainRange = kModel.gainRange;
    static constexpr const int *kColorOffset = cmos8::qxga::kPreGains;

    // The crop mode and where the unscaled window lies; it acts when the window is next set.
    HRESULT put_RoiMode(int mode, int xOffset, int yOffset) override
    {
        return Board().SetRoiMode(mode, xOffset, yOffset);
    }
    HRESULT get_RoiMode(int *mode, int *xOffset, int *yOffset) override
    {
        // Any output may be left out, not all three.
        if (mode == nullptr && xOffset == nullptr && yOffset == nullptr)
            return E_POINTER;
        CdtusbBrannoc06 &board = Board();
        if (mode != nullptr)
            *mode = board.cropMode.load();
        if (xOffset != nullptr)
            *xOffset = board.xOffset.load();
        if (yOffset != nullptr)
            *yOffset = board.yOffset.load();
        return S_OK;
    }

private:
    CdtusbBrannoc06 &Board() { return static_cast<CommUsbBrannoc06 &>(device()); }

public:
    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc06_local

KESTRIO_DEFINE_MODEL(brannoc06_local, Brannoc06, kRow)

}  // namespace kestrio::drivers
