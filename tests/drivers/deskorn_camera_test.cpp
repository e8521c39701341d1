// The AD9928 CCD models, cooled and uncooled, through the exported functions against their
// simulated boards: every row of every model enumerated and opened, each distinct readout
// streamed at the depth its row starts with (14 bits on USB3, 8 on the USB 2.0 port) and at the
// other depth in push mode (every readout at both depths for the later models' fourteen rows);
// cooling as a user sees it under a fast clock, and none at all on an uncooled board; the
// software and external trigger counted in frames; light frequency on the one model with it; fan
// and cooler setters racing Start and Stop; front-end writes from many threads; a stall
// recovered mid-stream; silence during a 1000 s exposure reported by the no-frame limit; an
// unplug ending the stream, and one during the start failing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../build_kind.h"
#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "drivers/ad9928/cestrel.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/ad9928/ebbrin.h"

namespace kestrio::test {
namespace deskorn_camera_test {

namespace ad = drivers::ad9928;

constexpr uint32_t kMonoFourcc = 0x59595959;  // "YYYY"
constexpr uint32_t kGrbg = 0x47425247, kBggr = 0x52474742, kRggb = 0x42474752;

// The colour matrices as each model reports them, and as its engine receives them: the rows of
// Deskorn02's, which sum to 0.926317, 0.911231 and 0.874501, divided by their sums.
constexpr double kDeskorn01Matrix[9] = {1.47234, -0.482594, 0.010254, -0.233591, 1.405095,
                                        -0.171505, 0.189322, -0.81178, 1.622458};
constexpr double kDeskorn02Matrix[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703,
                                        -0.1849,  0.078343,  -0.444512, 1.24067};
constexpr double kDeskorn02Normalised[9] = {1.368040,  -0.337776, -0.030264, -0.102687, 1.305600,
                                            -0.202912, 0.089586,  -0.508304, 1.418718};
constexpr double kDeskorn05Matrix[9] = {1.207408, -0.202043, -0.005365, -0.123718, 1.149408,
                                        -0.025689, 0.090248, -0.433927, 1.343679};

struct Row {
    int model;
    const char *name;
    uint32_t usb3Flags;
    std::vector<KestrioResolution> sizes;
    const ad::Ad9928Model *front;
    uint32_t fourcc;
    std::vector<int> frameRates;  // by resolution
    int frameRateOutside;         // past the resolutions
    const double *matrix;         // as reported; null: nine zeros (the mono models, Ebbrin02)
    const double *engineMatrix;   // as the engine receives it
    int colorOffset[3];           // the colour models' white-balance pre-gains
    bool lightFrequency = false;  // Cestrel03 alone
    bool Mono() const { return (usb3Flags & 0x10) != 0; }
    // Fan, cooler and temperature sensor; an external trigger input.
    bool Cooled() const { return (usb3Flags & 0x30000) != 0; }
    bool ExternalTrigger() const { return (usb3Flags & 0x100000) != 0; }
};
const Row kRows[] = {
    {1, "Deskorn01", 0x1B4CC2, {{2748, 2200}, {2748, 1092}}, &ad::kDeskorn01Model, kGrbg, {7, 13}, 7,
     kDeskorn01Matrix, kDeskorn01Matrix, {379, 256, 408}},
    {2, "Deskorn02", 0x1B4CC2, {{1360, 1024}}, &ad::kDeskorn02Model, kBggr, {15}, 15, kDeskorn02Matrix,
     kDeskorn02Normalised, {317, 256, 384}},
    {3, "Deskorn03", 0x1B4CD2, {{2748, 2200}, {2748, 1092}}, &ad::kDeskorn03Model, kMonoFourcc, {7, 13}, 7, nullptr,
     nullptr, {0, 0, 0}},
    {4, "Deskorn04", 0x1B4CD2, {{1360, 1024}}, &ad::kDeskorn04Model, kMonoFourcc, {15}, 15, nullptr, nullptr,
     {0, 0, 0}},
    {5, "Deskorn05", 0x1B4CC2, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, &ad::kDeskorn05Model, kRggb,
     {15, 20, 25}, 15, kDeskorn05Matrix, kDeskorn05Matrix, {403, 256, 442}},
    {6, "Deskorn06", 0x1B4CD2, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, &ad::kDeskorn06Model, kMonoFourcc,
     {15, 20, 25}, 15, nullptr, nullptr, {0, 0, 0}},
    {7, "Ebbrin01", 0x1B4CD2, {{2748, 2200}, {2748, 1092}}, &ad::kEbbrin01Model, kMonoFourcc, {7, 13}, 7, nullptr,
     nullptr, {0, 0, 0}},
    {8, "Ebbrin02", 0x1B4CC2, {{2748, 2200}, {2748, 1092}}, &ad::kEbbrin02Model, kGrbg, {7, 13}, 7, nullptr, nullptr,
     {0, 0, 0}},
    {9, "Cestrel01", 0x84042, {{2748, 2200}, {2748, 1092}}, &ad::kCestrel01Model, kGrbg, {7, 13}, 7,
     kDeskorn01Matrix, kDeskorn01Matrix, {379, 256, 408}},
    {10, "Cestrel02", 0x84042, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, &ad::kCestrel02Model, kRggb,
     {15, 20, 25}, 15, kDeskorn05Matrix, kDeskorn05Matrix, {403, 256, 442}},
    {11, "Cestrel03", 0x84052, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, &ad::kCestrel03Model, kMonoFourcc,
     {15, 20, 25}, 15, nullptr, nullptr, {0, 0, 0}, true},
    {12, "Cestrel04", 0x84052, {{2748, 2200}, {2748, 1092}}, &ad::kCestrel04Model, kMonoFourcc, {7, 13}, 7, nullptr,
     nullptr, {0, 0, 0}},
};

// The registers the line timing rewrites after a mode table.
bool RewrittenByTiming(uint32_t reg)
{
    for (uint32_t r : {0x562u, 0x4E2u, 0x50Au, 0x532u, 0x55Au, 0x54Fu, 0x550u, 0x3Au, 0x4D7u, 0x4D8u, 0x4FFu, 0x500u,
                       0x4C1u, 0x4C2u, 0x4E9u, 0x4EAu})
        if (r == reg)
            return true;
    return false;
}

class DeskornCamera : public SimCameraTest {
protected:
    CameraHandle Open(int model, bool usb2)
    {
        const Row &row = kRows[model - 1];
        board_ = sim::MakeDeskornCamera(model, usb2);
        const uint32_t flags = usb2 ? (row.usb3Flags & ~0x40u) | 0x100u : row.usb3Flags;
        return OpenPresented(board_.controller, std::string(row.name) + (usb2 ? "(USB2.0)" : ""), flags);
    }
    uint32_t Register(uint16_t reg) { return camera_->ad9928Registers()[reg]; }
    sim::Ad9928Camera board_;
};

// Every row enumerated and opened with its constants and the depth it starts with; one stream
// per distinct path: the readouts of the three sensors pulled at a row's starting depth and the
// other depth in push mode, the mono processing once (every readout's table reaches the front
// end at device level too).
struct StreamCase {
    int model;
    bool usb2;
    std::vector<unsigned> pulled;  // at the row's starting depth
    bool pushOtherDepth;           // at the last index pulled
};

class DeskornRows : public DeskornCamera {
protected:
    void Run(const std::vector<StreamCase> &cases);
};

// The full readout's 6 MP images take a sanitizer build longer to process than a wait allows:
// its table and its frames of both depths are checked at device level.
TEST_F(DeskornRows, The6MpRowsOpenAndStreamTheBinnedReadoutAtBothDepths)
{
    Run({{1, false, {1}, false}, {1, true, {1}, false}, {3, false, {}, false}, {3, true, {}, false}});
}

TEST_F(DeskornRows, The14MpRowsOpenAndStreamBothDepthsColourAndMono)
{
    Run({{2, false, {0}, true}, {2, true, {}, false}, {4, false, {}, false}, {4, true, {0}, false}});
}

TEST_F(DeskornRows, The28MpRowsOpenAndStreamEachReadout)
{
    Run({{5, false, {0, 1}, false}, {5, true, {2}, true}});
}

void DeskornRows::Run(const std::vector<StreamCase> &cases)
{
    // The bring-up's 800 ms cycle and the cooling sequences run fast; the frame deadline stays
    // longer than a sanitizer build takes to read and process a frame.
    ClockSpeedScope fast(20);
    for (const StreamCase &c : cases) {
        const Row &row = kRows[c.model - 1];
        const bool usb2 = c.usb2;
        SCOPED_TRACE(std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
        CameraHandle camera = Open(row.model, usb2);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        const float pixel = row.model == 2 || row.model == 4 ? 6.45f : 4.54f;
        ExpectModelConstants(h, {{60, 1000000000, 100000}, {100, 4700, 100},
                                 std::vector<float>(row.sizes.size(), pixel), 1004000});
        int highBitDepth = -1;
        ASSERT_EQ(Kestrio_get_Option(h, ::OptionHighBitDepth, &highBitDepth), S_OK);
        EXPECT_EQ(highBitDepth, usb2 ? 0 : 1);
        for (unsigned index : c.pulled) {
            SCOPED_TRACE(index);
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
            EXPECT_EQ(Register(0x5000), usb2 ? 0u : 1u);
            EXPECT_EQ(Register(0x1300), row.sizes[index].width);
            EXPECT_EQ(Register(0x1400), row.sizes[index].height);
            // The resolution's own mode table reached the front end (the port row's fix of the
            // 6 MP full table aside).
            const ad::ModeTable &table = *row.front->modes[row.front->modeOf(index)].table;
            const auto registers = camera_->ad9928Registers();
            for (unsigned i = 0; i < table.count; i++) {
                const ad::TableRow &t = table.rows[i];
                if (RewrittenByTiming(t.reg) || (usb2 && table.usb2Fix && t.reg == 0x563))
                    continue;
                EXPECT_EQ(registers.at(static_cast<uint16_t>(t.reg)), t.value) << std::hex << t.reg;
            }
            unsigned width = 0, height = 0;
            // Rows of 24-bit pixels padded to four bytes.
            std::vector<uint8_t> image((size_t{row.sizes[index].width} * 3 + 3) / 4 * 4 * row.sizes[index].height);
            ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
            EXPECT_EQ(width, row.sizes[index].width);
            EXPECT_EQ(height, row.sizes[index].height);
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            EXPECT_EQ(events.Count(EventError), 0u);
        }
        if (!c.pulled.empty()) {
            // The contexts the starts made keep the model's order and the row's depth.
            unsigned fourcc = 0, bits = 0;
            ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
            EXPECT_EQ(fourcc, row.fourcc) << std::hex << fourcc;
            EXPECT_EQ(bits, usb2 ? 8u : 14u);
        }
        if (!c.pushOtherDepth)
            continue;
        // The other depth, taken at the next start, in push mode.
        const unsigned index = c.pulled.back();
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, usb2 ? 1 : 0), S_OK);
        ExpectPushModeImages(h, static_cast<int>(row.sizes[index].width), static_cast<int>(row.sizes[index].height));
        EXPECT_EQ(Register(0x5000), usb2 ? 1u : 0u);
        // Stopped: the cooler and the fan are off, the counter holds.
        EXPECT_EQ(Register(0x2700), 0u);
        EXPECT_EQ(Register(0x1500), 0u);
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    }
}

// What each row reports of its model before any stream: resolutions, ratios and pixel sizes,
// frame rates (past the table the model's own figure), field, speeds and depths, the raw format
// with the model's Bayer order at the depth the row starts with and at the other, colour matrix
// and offsets, no stills, modes, region modes or light frequency, the mono models' grey
// output, and the row's record. Nothing of it reaches the camera.
TEST_F(DeskornCamera, ModelInformationPerModelAndRow)
{
    for (const Row &row : kRows) {
        for (bool usb2 : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
            CameraHandle camera = Open(row.model, usb2);
            HKestrio h = camera.get();
            ASSERT_NE(h, nullptr);
            auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
            ASSERT_NE(object, nullptr);
            camera_->clearRequests();
            const auto count = static_cast<unsigned>(row.sizes.size());
            EXPECT_EQ(Kestrio_get_ResolutionNumber(h), static_cast<int>(count));
            for (unsigned i = 0; i <= count; i++) {
                SCOPED_TRACE(i);
                const HRESULT inTable = i < count ? S_OK : E_INVALIDARG;
                int width = 0, height = 0, num = 0, den = 0;
                EXPECT_EQ(Kestrio_get_Resolution(h, i, &width, &height), inTable);
                EXPECT_EQ(Kestrio_get_ResolutionRatio(h, i, &num, &den), inTable);
                float y = 0;
                EXPECT_EQ(Kestrio_get_PixelSize(h, i, nullptr, &y), inTable);
                if (i < count) {
                    EXPECT_EQ(width, static_cast<int>(row.sizes[i].width));
                    EXPECT_EQ(height, static_cast<int>(row.sizes[i].height));
                    EXPECT_EQ(num, 1);
                    EXPECT_EQ(den, 1);
                    EXPECT_FLOAT_EQ(y, row.model == 2 || row.model == 4 ? 6.45f : 4.54f);
                    ASSERT_EQ(Kestrio_put_eSize(h, i), S_OK);
                    EXPECT_EQ(object->get_MaxFrameRate(), row.frameRates[i]);
                    EXPECT_EQ(object->get_ResolutionMaxFrameRate(i), row.frameRates[i]);
                } else {
                    EXPECT_EQ(object->get_ResolutionMaxFrameRate(i), row.frameRateOutside);
                }
            }
            EXPECT_EQ(object->get_ResolutionMaxFrameRate(5), row.frameRateOutside);
            EXPECT_EQ(Kestrio_get_PixelSize(h, 0, nullptr, nullptr), E_POINTER);
            ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);

            EXPECT_EQ(Kestrio_get_Field(h), 1);
            EXPECT_EQ(Kestrio_get_MaxSpeed(h), 1);
            EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 14);
            EXPECT_EQ(Kestrio_get_MonoMode(h), row.Mono() ? S_OK : S_FALSE);
            // The raw format: the USB3 row starts at 14 bits, the port row at 8; the option
            // changes the depth reported, never the order.
            for (bool highBitDepth : {!usb2, usb2}) {
                ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, highBitDepth ? 1 : 0), S_OK);
                unsigned fourcc = 0, bits = 0;
                ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
                EXPECT_EQ(fourcc, row.fourcc) << std::hex << fourcc;
                EXPECT_EQ(bits, highBitDepth ? 14u : 8u);
            }
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, usb2 ? 0 : 1), S_OK);

            double matrix[9];
            std::fill(std::begin(matrix), std::end(matrix), 5.0);
            ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(matrix[i], row.matrix != nullptr ? row.matrix[i] : 0.0) << i;
            int offset[3] = {-1, -1, -1};
            object->get_ColorOffset(offset);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(offset[i], row.colorOffset[i]) << i;

            int value = -1;
            unsigned index = 7;
            EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
            EXPECT_EQ(Kestrio_get_StillResolution(h, 0, &value, &value), E_INVALIDARG);
            EXPECT_EQ(object->put_StillSize(static_cast<int>(row.sizes[0].width), static_cast<int>(row.sizes[0].height)),
                      E_INVALIDARG);
            EXPECT_EQ(object->get_eStillSize(&index), E_INVALIDARG);
            EXPECT_EQ(index, 7u);
            EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
            EXPECT_EQ(Kestrio_get_Mode(h, &value), E_NOTIMPL);
            EXPECT_EQ(Kestrio_put_RoiMode(h, 1, 0, 0), E_NOTIMPL);
            if (row.lightFrequency) {
                // No mains rounding until one is set; 3 is no light frequency.
                EXPECT_EQ(Kestrio_get_HZ(h, &value), S_OK);
                EXPECT_EQ(value, 2);
                EXPECT_EQ(Kestrio_get_HZ(h, nullptr), E_POINTER);
                EXPECT_EQ(Kestrio_put_HZ(h, 3), E_INVALIDARG);
                EXPECT_EQ(Kestrio_put_HZ(h, 1), S_OK);
                EXPECT_EQ(Kestrio_get_HZ(h, &value), S_OK);
                EXPECT_EQ(value, 1);
                EXPECT_EQ(Kestrio_put_HZ(h, 2), S_OK);
            } else {
                for (int hz : {0, 1, 3})
                    EXPECT_EQ(Kestrio_put_HZ(h, hz), E_NOTIMPL) << hz;
                EXPECT_EQ(Kestrio_get_HZ(h, &value), E_NOTIMPL);
                EXPECT_EQ(Kestrio_get_HZ(h, nullptr), E_NOTIMPL);
            }
            // Cooling where the board has it; elsewhere every cooling slot and option answers
            // E_NOTIMPL whatever its argument, a null pointer included.
            if (row.Cooled()) {
                EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), 4);
                EXPECT_EQ(Kestrio_get_Option(h, OptionFan, &value), S_OK);
                EXPECT_EQ(value, 4);
                EXPECT_EQ(Kestrio_get_Option(h, OptionCooler, &value), S_OK);
                EXPECT_EQ(value, 1);
            } else {
                EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), static_cast<int>(E_NOTIMPL));
                short tenths = 77;
                EXPECT_EQ(Kestrio_get_Temperature(h, &tenths), E_NOTIMPL);
                EXPECT_EQ(Kestrio_get_Temperature(h, nullptr), E_NOTIMPL);
                EXPECT_EQ(tenths, 77);
                unsigned short speed = 0;
                int on = 0;
                EXPECT_EQ(object->get_FanSpeed(nullptr), E_NOTIMPL);
                EXPECT_EQ(object->put_FanSpeed(0), E_NOTIMPL);
                EXPECT_EQ(object->get_FanSpeed(&speed), E_NOTIMPL);
                EXPECT_EQ(object->get_CoolerEnable(&on), E_NOTIMPL);
                EXPECT_EQ(object->put_CoolerEnable(1), E_NOTIMPL);
                EXPECT_EQ(object->put_CoolerTarget(0), E_NOTIMPL);
                for (unsigned option : {unsigned{OptionFan}, unsigned{OptionCooler}, unsigned{OptionCoolerTarget}}) {
                    SCOPED_TRACE(option);
                    EXPECT_EQ(Kestrio_put_Option(h, option, option == OptionCooler ? 1 : 0), E_NOTIMPL);
                    value = -7;
                    EXPECT_EQ(Kestrio_get_Option(h, option, &value), E_NOTIMPL);
                    EXPECT_EQ(value, -7);
                    EXPECT_EQ(Kestrio_get_Option(h, option, nullptr), E_POINTER);
                }
            }
            // The external trigger only where the board has the input (the stopped camera keeps
            // the mode for its next start).
            EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), row.ExternalTrigger() ? S_OK : E_NOTIMPL);
            ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), row.ExternalTrigger() ? S_OK : S_FALSE);
            if (row.Mono()) {
                // Grey output only, and every colour operation refused whatever its argument.
                value = -1;
                EXPECT_EQ(Kestrio_get_Chrome(h, &value), S_FALSE);
                EXPECT_EQ(value, 1);
                EXPECT_EQ(Kestrio_put_Chrome(h, 0), E_NOTIMPL);
                EXPECT_EQ(Kestrio_put_TempTint(h, 6503, 1000), E_NOTIMPL);
                EXPECT_EQ(Kestrio_get_WhiteBalanceGain(h, nullptr), E_NOTIMPL);
                EXPECT_EQ(Kestrio_put_Hue(h, 0), E_NOTIMPL);
                EXPECT_EQ(Kestrio_AwbOnePush(h, nullptr, nullptr), E_NOTIMPL);
                EXPECT_EQ(Kestrio_AwbInit(h, nullptr, nullptr), E_NOTIMPL);
            }
            const ModelRecord *record = nullptr;
            ASSERT_EQ(object->get_ModelRecord(&record), S_OK);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(std::string(record->name), std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
            EXPECT_EQ(record->flags, usb2 ? (row.usb3Flags & ~0x40u) | 0x100u : row.usb3Flags);
            // The row's maximum speed and its counts: the preview resolutions, no stills.
            EXPECT_EQ(record->maxSpeed, 1u);
            EXPECT_EQ(record->previewCount, count);
            EXPECT_EQ(record->stillCount, 0u);
            EXPECT_TRUE(camera_->requests().empty());
        }
    }
}

// A patch of one colour through the camera's engine context of either kind, whose RGB path
// applies the white-balance pre-gains and the colour matrix: the first pixel out.
std::array<int, 3> ProcessedPixel(StreamingCamera &camera)
{
    constexpr int kSide = 16;
    constexpr uint8_t kBgr[3] = {90, 160, 60};
    const RECT patch{0, 0, kSide, kSide};
    PLHlper::EngineRef engine = camera.settings().Engine();
    if (engine.get() != nullptr) {
        std::vector<uint8_t> rgb(kSide * kSide * 3);
        for (size_t i = 0; i < rgb.size(); i++)
            rgb[i] = kBgr[i % 3];
        ImgEngine_ProcessRgb(engine.get(), rgb.data(), &patch);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // 14-bit samples in, bytes out.
    std::vector<uint16_t> rgb(kSide * kSide * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint16_t>(kBgr[i % 3] << 6);
    ImgEngine16_ProcessRgb(engine.get16(), rgb.data(), &patch);
    const auto *out = reinterpret_cast<const uint8_t *>(rgb.data());
    return {out[0], out[1], out[2]};
}

// The options of the colour matrix and the pre-gains as the engine of either kind receives
// them: what a colour model's option hands over gives the same picture as the Part's values
// handed to the engine directly (Deskorn02's rows divided by their sums, the others' as
// listed; the identity and unity gains when off). A mono model's engine takes neither.
TEST_F(DeskornCamera, ColourMatrixAndPreGainsReachTheEngineAsTheModelGivesThem)
{
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const int kUnity[3] = {256, 256, 256};
    const auto expectNear = [](const std::array<int, 3> &got, const std::array<int, 3> &want, const char *what) {
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(got[c], want[c], 1) << what << " channel " << c;
    };
    const auto differs = [](const std::array<int, 3> &a, const std::array<int, 3> &b) {
        for (int c = 0; c < 3; c++)
            if (std::abs(a[c] - b[c]) > 2)
                return true;
        return false;
    };
    // Each colour model's values, and both kinds of engine (Deskorn02 on both rows); the mono
    // models share one path.
    const std::pair<int, bool> kCases[] = {{2, false}, {2, true}, {1, true}, {5, false}, {4, true},
                                           {8, false}, {9, true}, {10, false}, {11, true}};
    for (const auto &c : kCases) {
        const Row &row = kRows[c.first - 1];
        const bool usb2 = c.second;
        {
            SCOPED_TRACE(std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
            CameraHandle camera = Open(row.model, usb2);
            HKestrio h = camera.get();
            ASSERT_NE(h, nullptr);
            auto &object = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
            const auto direct = [&](const double *matrix, const int *preGains) {
                PLHlper::EngineRef engine = object.settings().Engine();
                if (matrix != nullptr)
                    engine.Call(ImgEngine_put_ColorMatrix, ImgEngine16_put_ColorMatrix, matrix);
                if (preGains != nullptr)
                    engine.Call(ImgEngine_put_WhiteBalancePreGain, ImgEngine16_put_WhiteBalancePreGain, preGains);
            };
            const std::array<int, 3> withBoth = ProcessedPixel(object);
            if (row.Mono() || row.matrix == nullptr) {
                // A model without a matrix and pre-gains of its own (Ebbrin02) takes the
                // engine's identity and unity gains, whatever its options say.
                if (!row.Mono()) {
                    direct(kIdentity, kUnity);
                    EXPECT_EQ(ProcessedPixel(object), withBoth);
                    // Nor an output curve: the patch comes out as it went in.
                    EXPECT_EQ(withBoth, (std::array<int, 3>{90, 160, 60}));
                }
                // Only the options' values change.
                for (int option : {OptionColorMatrixEnable, OptionWhiteBalancePreGain}) {
                    ASSERT_EQ(Kestrio_put_Option(h, option, 0), S_OK);
                    int value = -1;
                    ASSERT_EQ(Kestrio_get_Option(h, option, &value), S_OK);
                    EXPECT_EQ(value, 0);
                    EXPECT_EQ(ProcessedPixel(object), withBoth) << option;
                }
                continue;
            }
            direct(row.engineMatrix, nullptr);
            expectNear(ProcessedPixel(object), withBoth, "the model's matrix");
            if (row.engineMatrix != row.matrix) {
                // The rows as listed would give another picture: the probe tells them apart.
                direct(row.matrix, nullptr);
                EXPECT_TRUE(differs(ProcessedPixel(object), withBoth));
            }

            ASSERT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 0), S_OK);
            const std::array<int, 3> identity = ProcessedPixel(object);
            EXPECT_TRUE(differs(identity, withBoth));
            direct(kIdentity, nullptr);
            EXPECT_EQ(ProcessedPixel(object), identity);
            ASSERT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 1), S_OK);
            EXPECT_EQ(ProcessedPixel(object), withBoth);

            ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 0), S_OK);
            const std::array<int, 3> unity = ProcessedPixel(object);
            EXPECT_TRUE(differs(unity, withBoth));
            direct(nullptr, kUnity);
            EXPECT_EQ(ProcessedPixel(object), unity);
            ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 1), S_OK);
            EXPECT_EQ(ProcessedPixel(object), withBoth);
            direct(nullptr, row.colorOffset);
            EXPECT_EQ(ProcessedPixel(object), withBoth);
        }
    }
}

// The options as these models take them on a stopped camera: every trigger mode (the same one
// again is S_FALSE), 48-bit output (the models have a high depth), the fan option's low 16 bits,
// codes that are no options. Nothing reaches the closed camera.
TEST_F(DeskornCamera, OptionsAsTheseModelsTakeThem)
{
    CameraHandle camera = Open(1, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    camera_->clearRequests();
    struct Step {
        const char *name;
        unsigned option, value;
        HRESULT result;
        unsigned readOption;  // read back after the step (0: none can be)
        int readBack;
    } const kSteps[] = {
        {"code 0", 0, 1, E_INVALIDARG, 0, 0},
        {"code 2", 2, 1, E_INVALIDARG, 0, 0},
        {"code 17", 17, 1, E_INVALIDARG, 0, 0},
        {"frame timeout as 5", OptionFrameTimeout, 5, S_OK, OptionFrameTimeout, 1},
        {"external trigger", OptionTriggerMode, 2, S_OK, OptionTriggerMode, 2},
        {"external trigger again", OptionTriggerMode, 2, S_FALSE, OptionTriggerMode, 2},
        {"trigger mode 3", OptionTriggerMode, 3, E_INVALIDARG, OptionTriggerMode, 2},
        {"software trigger", OptionTriggerMode, 1, S_OK, OptionTriggerMode, 1},
        {"video", OptionTriggerMode, 0, S_OK, OptionTriggerMode, 0},
        {"48-bit output while stopped", OptionRgb48Output, 1, S_OK, OptionRgb48Output, 1},
        {"24-bit output", OptionRgb48Output, 0, S_OK, OptionRgb48Output, 0},
        {"raw output while stopped", OptionRawOutput, 7, S_OK, OptionRawOutput, 1},
        {"fan 0x10000 is no level, not level 0", OptionFan, 0x10000, E_INVALIDARG, OptionFan, 4},
        {"fan off", OptionFan, 0, S_OK, OptionFan, 0},
        {"the cooler went off with the fan", OptionCooler, 0, E_NOTIMPL, OptionCooler, 0},
        {"cooler as 5: the fan at its top", OptionCooler, 5, S_OK, OptionFan, 4},
        {"target -12.5 C", OptionCoolerTarget, static_cast<unsigned>(-125), S_OK, OptionCoolerTarget, -125},
        {"the 14-bit depth", ::OptionHighBitDepth, 3, S_OK, ::OptionHighBitDepth, 1},
        {"the 14-bit depth again", ::OptionHighBitDepth, 1, S_OK, ::OptionHighBitDepth, 1},
        {"the 8-bit depth", ::OptionHighBitDepth, 0, S_OK, ::OptionHighBitDepth, 0},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Kestrio_put_Option(h, step.option, step.value), step.result);
        int value = -7;
        if (step.readOption == 0) {
            EXPECT_EQ(Kestrio_get_Option(h, step.option, &value), E_INVALIDARG);
            continue;
        }
        EXPECT_EQ(Kestrio_get_Option(h, step.readOption, &value), S_OK);
        EXPECT_EQ(value, step.readBack);
    }
    EXPECT_EQ(Kestrio_get_Option(h, OptionFrameTimeout, nullptr), E_POINTER);

    // The ranges' ends, and speeds clamped to the fastest rather than refused.
    struct Bound {
        unsigned expoUs;
        unsigned short gain;
        HRESULT result;
    } const kBounds[] = {{59, 99, E_INVALIDARG}, {60, 100, S_OK}, {1000000000, 4700, S_OK},
                         {1000000001, 4701, E_INVALIDARG}};
    for (const Bound &b : kBounds) {
        EXPECT_EQ(Kestrio_put_ExpoTime(h, b.expoUs), b.result) << b.expoUs;
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, b.gain), b.result) << b.gain;
    }
    unsigned short speed = 9;
    for (unsigned short asked : {0, 7, 1}) {
        EXPECT_EQ(Kestrio_put_Speed(h, asked), S_OK) << asked;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, asked > 1 ? 1 : asked);
    }
    EXPECT_TRUE(camera_->requests().empty());
}

// The exposure kept for each mode: always stored, applied only in its own mode and when it
// lies in the exposure range; a mode switch applies neither (the stored camera only records
// the mode). Nothing reaches the closed camera.
TEST_F(DeskornCamera, ModeExposureTimesAreKeptPerModeAndAppliedInTheirOwn)
{
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    auto &object = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    camera_->clearRequests();
    const auto put = [&](int mode, unsigned us) { return [&object, mode, us] { return object.put_ModeExpoTime(mode, us); }; };
    const auto trigger = [h](unsigned mode) { return [h, mode] { return Kestrio_put_Option(h, OptionTriggerMode, mode); }; };
    struct Step {
        const char *name;
        std::function<HRESULT()> act;
        unsigned triggerUs, videoUs, exposureUs;
    };
    const Step kSteps[] = {
        {"the defaults", [] { return S_OK; }, 5000000, 100000, 100000},
        {"trigger time in video mode: stored", put(1, 2000000), 2000000, 100000, 100000},
        {"video time below the range: stored", put(0, 30), 2000000, 30, 100000},
        {"video time above the range: stored", put(0, 1000000001), 2000000, 1000000001, 100000},
        {"video time in video mode: applied", put(0, 250000), 2000000, 250000, 250000},
        {"software trigger: the exposure stays", trigger(1), 2000000, 250000, 250000},
        {"trigger time in trigger mode: applied", put(1, 3000000), 3000000, 250000, 3000000},
        {"trigger time below the range: stored", put(1, 59), 59, 250000, 3000000},
        {"video time in trigger mode: stored", put(0, 400000), 59, 400000, 3000000},
        {"external trigger: the exposure stays", trigger(2), 59, 400000, 3000000},
        {"trigger time at the range's end: applied", put(7, 1000000000), 1000000000, 400000, 1000000000},
        {"video again: the exposure stays", trigger(0), 1000000000, 400000, 1000000000},
        {"video time at the range's start: applied", put(0, 60), 1000000000, 60, 60},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), S_OK);
        unsigned us = 0;
        ASSERT_EQ(object.get_ModeExpoTime(1, &us), S_OK);
        EXPECT_EQ(us, step.triggerUs);
        ASSERT_EQ(object.get_ModeExpoTime(0, &us), S_OK);
        EXPECT_EQ(us, step.videoUs);
        ASSERT_EQ(Kestrio_get_ExpoTime(h, &us), S_OK);
        EXPECT_EQ(us, step.exposureUs);
    }
    EXPECT_EQ(object.get_ModeExpoTime(0, nullptr), E_POINTER);
    EXPECT_TRUE(camera_->requests().empty());
}

// Raw frames through the exported functions: the header carries the model's FourCC (the grey
// models' "YYYY"), 16 bits a pixel at the 14-bit depth and 8 at the other, and the size of the
// region of interest when one is set (its even origin keeps the Bayer order); the bytes are the
// region's samples, one or two bytes each.
TEST_F(DeskornCamera, RawFramesCarryTheModelsFourccDepthAndRegion)
{
    ClockSpeedScope fast(20);
    struct Case {
        int model;
        bool usb2;
        unsigned index;
        RECT roi;  // {0}: the whole frame
    } const kCases[] = {
        {4, false, 0, {}},
        {2, true, 0, {100, 50, 400, 306}},
        {5, false, 2, {2, 4, 66, 36}},
    };
    for (const Case &c : kCases) {
        const Row &row = kRows[c.model - 1];
        SCOPED_TRACE(std::string(row.name) + (c.usb2 ? "(USB2.0)" : ""));
        CameraHandle camera = Open(c.model, c.usb2);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        const bool region = c.roi.right != 0;
        if (region) {
            ASSERT_EQ(Kestrio_put_Roi(h, static_cast<unsigned>(c.roi.left), static_cast<unsigned>(c.roi.top),
                                      static_cast<unsigned>(c.roi.right - c.roi.left),
                                      static_cast<unsigned>(c.roi.bottom - c.roi.top)),
                      S_OK);
        }
        const int width = region ? c.roi.right - c.roi.left : static_cast<int>(row.sizes[c.index].width);
        const int height = region ? c.roi.bottom - c.roi.top : static_cast<int>(row.sizes[c.index].height);
        const int bits = c.usb2 ? 8 : 16;
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biWidth, width);
            EXPECT_EQ(d.header.biHeight, height);
            EXPECT_EQ(d.header.biBitCount, bits);
            EXPECT_EQ(d.header.biCompression, row.fourcc) << std::hex << d.header.biCompression;
            EXPECT_EQ(d.header.biSizeImage, static_cast<uint32_t>(width * height * bits / 8));
        }
        // The first image is one of the frames the board sent, cut to the region: its corners
        // and a point inside, clear of the pixels the factory table lists (the centre, and the
        // top right corner of the frame, which the read thread repairs).
        const Delivery first = host.Images().front();
        const unsigned frameWidth = row.sizes[c.index].width;
        const auto sampleAt = [&](const Delivery &d, int x, int y) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            return bits == 8 ? d.bytes.at(i) : d.bytes.at(2 * i) | d.bytes.at(2 * i + 1) << 8;
        };
        const std::pair<int, int> kPoints[] = {{0, 0}, {width - 1, 1}, {0, height - 1}, {width - 1, height - 1},
                                               {width / 3, height / 5}};
        bool found = false;
        for (uint32_t n = 0; n < camera_->frameNumber() && !found; n++) {
            found = true;
            for (const auto &point : kPoints) {
                const uint32_t pixel = (static_cast<uint32_t>(c.roi.top + point.second)) * frameWidth +
                                       static_cast<uint32_t>(c.roi.left + point.first);
                const int want = bits == 8 ? sim::SimController::FrameByte(n, pixel)
                                           : sim::SimController::FrameSample(n, pixel, 14);
                found = found && sampleAt(first, point.first, point.second) == want;
            }
        }
        EXPECT_TRUE(found);
    }
}

// The cooler as a user sees it: a target of -10.0 C reached over simulated minutes; the fan
// off switches the cooler off; the same cooler state again is refused; the rules on ranges;
// the temperature of a stopped camera is an error, not a value.
TEST_F(DeskornCamera, CoolingAsAUserSeesIt)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // The slots the options reach, and those that take a cooler value other than 0 and 1.
    auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(slots, nullptr);
    unsigned short fan = 0;
    int cooler = 0, target = 0;
    EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
    EXPECT_EQ(fan, 4);
    EXPECT_EQ(slots->get_CoolerEnable(&cooler), S_OK);
    EXPECT_EQ(cooler, 1);
    EXPECT_EQ(slots->get_CoolerTarget(&target), S_OK);
    EXPECT_EQ(target, -100);
    EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), 4);
    short temperature = 0;
    EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), E_UNEXPECTED);  // closed

    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    EXPECT_EQ(Register(0x2600), 0xFF9Cu);
    EXPECT_EQ(Register(0x2700), 1u);
    EXPECT_EQ(Register(0x2300), 100u);
    {
        // Five minutes of simulated time, in a few seconds: the sensor falls from ambient to
        // its target and stays there.
        ClockSpeedScope minutes(300);
        std::vector<short> readings;
        for (int i = 0; i < 10; i++) {
            SleepMs(30000);
            ASSERT_EQ(Kestrio_get_Temperature(h, &temperature), S_OK);
            readings.push_back(temperature);
        }
        EXPECT_LT(readings.front(), sim::Ad9928Board::kAmbient);
        for (size_t i = 1; i < readings.size(); i++)
            EXPECT_LE(readings[i], readings[i - 1]) << i;
        EXPECT_NEAR(readings.back(), -100, 10);
        EXPECT_GE(readings.back(), -100);
    }

    struct Step {
        const char *name;
        std::function<HRESULT()> act;
        HRESULT result;
        unsigned short fan;
        int cooler, target;
    };
    const Step kSteps[] = {
        {"fan 0 switches the cooler off", [&] { return Kestrio_put_Option(h, OptionFan, 0); }, S_OK, 0, 0, -100},
        {"cooler off again", [&] { return Kestrio_put_Option(h, OptionCooler, 0); }, E_NOTIMPL, 0, 0, -100},
        {"cooler on starts the fan at its top", [&] { return Kestrio_put_Option(h, OptionCooler, 1); }, S_OK, 4, 1, -100},
        {"cooler on again, as 2", [&] { return slots->put_CoolerEnable(2); }, E_NOTIMPL, 4, 1, -100},
        {"fan 5", [&] { return Kestrio_put_Option(h, OptionFan, 5); }, E_INVALIDARG, 4, 1, -100},
        {"fan 2", [&] { return Kestrio_put_Option(h, OptionFan, 2); }, S_OK, 2, 1, -100},
        {"target 301", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, 301); }, E_INVALIDARG, 2, 1, -100},
        {"target -301", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, -301); }, E_INVALIDARG, 2, 1, -100},
        {"target 300", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, 300); }, S_OK, 2, 1, 300},
        {"target -300", [&] { return slots->put_CoolerTarget(-300); }, S_OK, 2, 1, -300},
        {"option cooler 0", [&] { return Kestrio_put_Option(h, OptionCooler, 0); }, S_OK, 2, 0, -300},
        {"cooler on as 5", [&] { return slots->put_CoolerEnable(5); }, S_OK, 2, 5, -300},
        {"option target -50", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, -50); }, S_OK, 2, 5, -50},
        {"option fan 3", [&] { return Kestrio_put_Option(h, OptionFan, 3); }, S_OK, 3, 5, -50},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), step.result);
        EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
        EXPECT_EQ(fan, step.fan);
        EXPECT_EQ(slots->get_CoolerEnable(&cooler), S_OK);
        EXPECT_EQ(cooler, step.cooler);
        EXPECT_EQ(slots->get_CoolerTarget(&target), S_OK);
        EXPECT_EQ(target, step.target);
        int option = -1;
        EXPECT_EQ(Kestrio_get_Option(h, OptionCooler, &option), S_OK);
        EXPECT_EQ(option, step.cooler != 0 ? 1 : 0);
        // The board follows the stored settings.
        EXPECT_EQ(Register(0x2700), step.cooler != 0 ? 1u : 0u);
        EXPECT_EQ(static_cast<int16_t>(Register(0x2600)), step.target);
    }
    {
        // A group whose fan is 0 with its cooler on, applied to the running cooler: the fan
        // runs at its top and the cooler is not cycled off and on.
        ASSERT_EQ(slots->SaveParameterGroup("fanless"), ParameterGroup::kChanged);
        ParameterGroupV4T group{};
        ASSERT_EQ(slots->get_ParameterGroup(0, &group), S_OK);
        group.fanSpeed = 0;
        group.coolerState = 1;
        slots->ImportParameterGroups(&group, 1);
        camera_->clearRequests();
        EXPECT_EQ(slots->ApplyParameterGroup(0), S_OK);
        for (const sim::RequestRecord &r : camera_->requests())
            EXPECT_FALSE(r.request == wire::kAd9928Low && r.plainIndex == ad::reg::kCoolerDrive && r.plainValue == 0);
        EXPECT_EQ(Register(ad::reg::kCoolerDrive), 1u);
        EXPECT_EQ(Register(ad::reg::kFanDrive), 100u);
        EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
        EXPECT_EQ(fan, 4);
        ASSERT_EQ(Kestrio_put_Option(h, OptionFan, 3), S_OK);
        slots->ImportParameterGroups(nullptr, 0);
    }
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // Stopped: cooling ends with the stream; the settings stay for the next start.
    EXPECT_EQ(Register(0x2700), 0u);
    EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), E_UNEXPECTED);
    EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
    EXPECT_EQ(fan, 3);

    // A parameter group carries fan, cooler and target and applies them by the same rules; a
    // group that does not exist is an invalid argument.
    ASSERT_EQ(slots->SaveParameterGroup("cold"), ParameterGroup::kChanged);  // saved
    ASSERT_EQ(Kestrio_put_Option(h, OptionFan, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionCoolerTarget, 100), S_OK);
    EXPECT_EQ(slots->ApplyParameterGroup(0), S_OK);
    EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
    EXPECT_EQ(fan, 3);
    EXPECT_EQ(slots->get_CoolerEnable(&cooler), S_OK);
    EXPECT_EQ(cooler, 1);
    EXPECT_EQ(slots->get_CoolerTarget(&target), S_OK);
    EXPECT_EQ(target, -50);
    EXPECT_EQ(slots->ApplyParameterGroup(1), E_INVALIDARG);
    EXPECT_EQ(slots->ApplyParameterGroup(0xFFFFFFFF), E_INVALIDARG);
}

// Groups as a host imports them, applied on a stopped camera by the rules of the fan, cooler
// and target slots: the cooler never runs without the fan (a fan of 0 with the cooler on runs at
// the top level, a fan of 0 with it off switches it off), levels above the top are the top,
// targets are clamped to +-30.0 C; the mode exposure times are stored back, not applied.
TEST_F(DeskornCamera, ParameterGroupsApplyCoolingAndModeTimesByTheModelsRules)
{
    CameraHandle camera = Open(5, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    auto &object = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_EQ(object.SaveParameterGroup("base"), ParameterGroup::kChanged);
    ParameterGroupV4T base{};
    ASSERT_EQ(object.get_ParameterGroup(0, &base), S_OK);
    EXPECT_EQ(base.fanSpeed, 4);
    EXPECT_EQ(base.coolerState, 1);
    EXPECT_EQ(base.coolerTarget, -100);
    EXPECT_EQ(base.triggerExpoTime, 5000000u);
    EXPECT_EQ(base.videoExpoTime, 100000u);

    struct Group {
        const char *name;
        uint8_t fan, cooler;
        int32_t target;
        // What the camera holds afterwards.
        unsigned short fanAfter;
        int coolerAfter, targetAfter;
    } const kGroups[] = {
        {"fan 0 under a running cooler", 0, 1, 450, 4, 1, 300},
        {"fan and cooler off", 0, 0, -50, 0, 0, -50},
        {"fan 9", 9, 0, -999, 4, 0, -300},
        {"cooler on with the fan", 2, 1, 7, 2, 1, 7},
    };
    std::vector<ParameterGroupV4T> groups;
    for (const Group &g : kGroups) {
        ParameterGroupV4T group = base;
        std::snprintf(group.name, sizeof(group.name), "%s", g.name);
        group.fanSpeed = g.fan;
        group.coolerState = g.cooler;
        group.coolerTarget = g.target;
        group.triggerExpoTime = 2000000 + static_cast<uint32_t>(groups.size());
        group.videoExpoTime = 50000 + static_cast<uint32_t>(groups.size());
        groups.push_back(group);
    }
    object.ImportParameterGroups(groups.data(), static_cast<unsigned>(groups.size()));
    ASSERT_EQ(object.get_ParameterGroupNumber(), static_cast<int>(groups.size()));
    for (unsigned i = 0; i < groups.size(); i++) {
        const Group &g = kGroups[i];
        SCOPED_TRACE(g.name);
        EXPECT_EQ(object.ApplyParameterGroup(i), S_OK);
        unsigned short fan = 0;
        int cooler = -1, target = 0;
        EXPECT_EQ(object.get_FanSpeed(&fan), S_OK);
        EXPECT_EQ(fan, g.fanAfter);
        EXPECT_EQ(object.get_CoolerEnable(&cooler), S_OK);
        EXPECT_EQ(cooler, g.coolerAfter);
        EXPECT_EQ(object.get_CoolerTarget(&target), S_OK);
        EXPECT_EQ(target, g.targetAfter);
        unsigned us = 0;
        ASSERT_EQ(object.get_ModeExpoTime(1, &us), S_OK);
        EXPECT_EQ(us, groups[i].triggerExpoTime);
        ASSERT_EQ(object.get_ModeExpoTime(0, &us), S_OK);
        EXPECT_EQ(us, groups[i].videoExpoTime);
        // The exposure is the group's engine settings', not its video mode time.
        ASSERT_EQ(Kestrio_get_ExpoTime(h, &us), S_OK);
        EXPECT_EQ(us, 100000u);
    }
    EXPECT_EQ(object.ApplyParameterGroup(static_cast<unsigned>(groups.size())), E_INVALIDARG);
}

// Software trigger: no frame without a trigger, exactly n for Trigger(n); external trigger:
// one frame per pulse; video again runs freely.
TEST_F(DeskornCamera, TriggersCountFramesAndPulses)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // The exposure this test sets is the only one the front end sees.
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // video mode

    // Each mode's exposure reaches the streaming front end in its own mode only.
    auto &object = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    auto &driver = dynamic_cast<drivers::FamilyDriver &>(object.device());
    // Deskorn04: 30 MHz, rounded to the nearest line, in frames of 1054 lines (these exposures
    // are shorter than a frame).
    const auto shutterOf = [&](uint32_t us) {
        const uint64_t line = static_cast<uint64_t>(driver.lastLineLength()) * 1000, clocks = us * uint64_t{30000};
        return (1054 - static_cast<uint32_t>((clocks + line / 2) / line)) << 14;
    };
    ASSERT_EQ(object.put_ModeExpoTime(0, 20000), S_OK);
    EXPECT_EQ(Register(ad::reg::kShutter), shutterOf(20000));
    ASSERT_EQ(object.put_ModeExpoTime(1, 40000), S_OK);
    EXPECT_EQ(Register(ad::reg::kShutter), shutterOf(20000));

    // The pulled images are taken, so that every frame has an output buffer to go to.
    std::vector<uint8_t> image(1360 * 1024 * 3);
    const auto drain = [&] {
        unsigned width = 0, height = 0;
        while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
        }
    };
    // A quiet stretch of real time: the board would send several frames in it.
    const auto quiet = [&] {
        drain();
        const size_t before = events.Count(EventImage);
        const uint64_t frames = camera_->frameNumber();
        ClockSpeedScope realTime(1);
        SleepMs(300);
        return std::make_pair(events.Count(EventImage) - before, camera_->frameNumber() - frames);
    };
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    EXPECT_EQ(Kestrio_Snap(h, 0), E_UNEXPECTED);  // a still only in video mode
    EXPECT_EQ(Register(ad::reg::kShutter), shutterOf(20000));  // the switch applies no exposure
    ASSERT_EQ(object.put_ModeExpoTime(1, 40000), S_OK);
    EXPECT_EQ(Register(ad::reg::kShutter), shutterOf(40000));
    EXPECT_EQ(quiet(), std::make_pair(size_t{0}, uint64_t{0}));
    for (unsigned short n : {3, 1}) {
        SCOPED_TRACE(n);
        drain();
        const size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Trigger(h, n), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + n; }));
        EXPECT_EQ(quiet().first, 0u);
        EXPECT_EQ(events.Count(EventImage), before + n);
    }

    // A region set while the read waits for a triggered frame: the read gives up its wait and
    // takes the region, so the next triggered frame is cut to it; and back to the whole frame.
    for (const RECT &region : {RECT{100, 50, 400, 250}, RECT{}}) {
        ASSERT_EQ(Kestrio_put_Roi(h, static_cast<unsigned>(region.left), static_cast<unsigned>(region.top),
                                  static_cast<unsigned>(region.right - region.left),
                                  static_cast<unsigned>(region.bottom - region.top)),
                  S_OK);
        drain();
        const size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + 1; }));
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, region.right != 0 ? 300u : 1360u);
        EXPECT_EQ(height, region.right != 0 ? 200u : 1024u);
    }

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), S_OK);
    EXPECT_EQ(Register(0x2500), 0u);
    EXPECT_EQ(quiet().first, 0u);
    for (int pulses : {1, 2}) {
        SCOPED_TRACE(pulses);
        drain();
        const size_t before = events.Count(EventImage);
        for (int i = 0; i < pulses; i++)
            camera_->pulseExternalTrigger();
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + pulses; }));
        EXPECT_EQ(quiet().first, 0u);
        EXPECT_EQ(events.Count(EventImage), before + pulses);
    }

    // Back to video: the source is the counter's again and frames run freely.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    EXPECT_EQ(Register(0x2500), 1u);
    for (int i = 0; i < 2; i++) {
        unsigned width = 0, height = 0;
        ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
    }
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A setter released from inside one of Start's or Stop's register writes: the board holds the
// writing thread there until the setter has had time to run as far as it can. Wherever its
// writes land, the cooler never runs without the fan; a started camera's board ends as the
// getters report, a stopped camera's with cooler and fan off.
TEST_F(DeskornCamera, CoolingSettersRacingStartAndStopLeaveTheBoardAsTheGettersSay)
{
    using Act = std::function<HRESULT(StreamingCamera &)>;
    const auto fan = [](unsigned short speed) -> Act { return [=](StreamingCamera &c) { return c.put_FanSpeed(speed); }; };
    const auto cooler = [](int on) -> Act { return [=](StreamingCamera &c) { return c.put_CoolerEnable(on); }; };
    const auto target = [](int t) -> Act { return [=](StreamingCamera &c) { return c.put_CoolerTarget(t); }; };
    const Act applyGroup = [](StreamingCamera &c) { return c.ApplyParameterGroup(0); };
    const Act none = [](StreamingCamera &) { return S_OK; };
    // A group of fan 0 and cooler off (target 50), or of fan 4 and cooler on (target -200).
    const auto group = [](bool cold) -> Act {
        return [=](StreamingCamera &c) {
            EXPECT_EQ(c.SaveParameterGroup("group"), ParameterGroup::kChanged);
            ParameterGroupV4T g{};
            EXPECT_EQ(c.get_ParameterGroup(0, &g), S_OK);
            g.fanSpeed = cold ? 4 : 0;
            g.coolerState = cold ? 1 : 0;
            g.coolerTarget = cold ? -200 : 50;
            c.ImportParameterGroups(&g, 1);
            return S_OK;
        };
    };
    const auto warm = [](StreamingCamera &c) {
        EXPECT_EQ(c.put_FanSpeed(0), S_OK);
        return S_OK;
    };
    struct Race {
        const char *name;
        bool duringStart;  // else during Stop
        uint16_t reg;      // the setter is released at this write's value
        uint32_t value;
        Act before, setter;
    };
    const Race kRaces[] = {
        {"fan 0 as the start arms the cooler", true, 0xD000, 0, none, fan(0)},
        {"fan 0 at the start's fan drive", true, 0x2300, 100, none, fan(0)},
        {"cooler off as the start powers the fan", true, 0xB000, 0, none, cooler(0)},
        {"cooler on during the frame-count cycle", true, 0x1500, 0xFFFF, warm, cooler(1)},
        {"target at the start's cooler drive", true, 0x2700, 1, none, target(-250)},
        {"warm group as the start arms the cooler", true, 0xD000, 0, group(false), applyGroup},
        {"cooler on as the stop drives it off", false, 0x2700, 0, cooler(0), cooler(1)},
        {"fan 3 after the stop's fan off", false, 0xE000, 0, none, fan(3)},
        {"cooler on after the stop's fan off", false, 0xE000, 0, cooler(0), cooler(1)},
        {"fan 0 at the stop's first write", false, 0x1500, 0, none, fan(0)},
        {"cold group after the stop's fan off", false, 0xE000, 0, [&](StreamingCamera &c) {
             warm(c);
             return group(true)(c);
         }, applyGroup},
    };
    // Long enough for the setter to reach the device or the lock that holds it back.
    const auto hold = std::chrono::milliseconds(kSlowerBuild ? 300 : 60);
    ClockSpeedScope fast(5);
    // The races on a board of each of the cooled device classes' transfers and sensors; in the
    // slower builds (the sanitizers, the emulator) on the first alone: the sequences raced are
    // the unit's, one for every model.
    const std::vector<int> models = kSlowerBuild ? std::vector<int>{2} : std::vector<int>{2, 6, 7, 8};
    for (int model : models)
    for (const Race &race : kRaces) {
        SCOPED_TRACE(std::string(kRows[model - 1].name) + ": " + race.name);
        CameraHandle camera = Open(model, false);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        auto &slots = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        EXPECT_EQ(race.before(slots), S_OK);

        std::atomic<bool> armed{race.duringStart};
        HRESULT setterResult = E_FAIL;
        std::thread setter;
        board_.board->setWriteHook([&](uint16_t reg, uint32_t value) {
            if (reg != race.reg || value != race.value || !armed.exchange(false))
                return;
            setter = std::thread([&] { setterResult = race.setter(slots); });
            std::this_thread::sleep_for(hold);
        });
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        armed = !race.duringStart;
        if (!race.duringStart) {
            EXPECT_EQ(Kestrio_Stop(h), S_OK);
        }
        ASSERT_TRUE(setter.joinable()) << "the setter was never released";
        setter.join();
        board_.board->setWriteHook(nullptr);

        EXPECT_FALSE(board_.board->coolerRanWithoutFan());
        if (!race.duringStart) {
            EXPECT_FALSE(board_.board->coolerDriven());
            EXPECT_FALSE(board_.board->fanPowered());
            continue;
        }
        EXPECT_EQ(setterResult, S_OK);
        unsigned short speed = 0;
        int on = 0, degrees = 0;
        ASSERT_EQ(slots.get_FanSpeed(&speed), S_OK);
        ASSERT_EQ(slots.get_CoolerEnable(&on), S_OK);
        ASSERT_EQ(slots.get_CoolerTarget(&degrees), S_OK);
        EXPECT_EQ(board_.board->coolerDriven(), on != 0);
        EXPECT_EQ(board_.board->fanPowered(), speed != 0);
        const uint32_t kDrives[5] = {0, 20, 30, 35, 100};
        if (speed != 0) {
            EXPECT_EQ(Register(0x2300), kDrives[speed]);
        }
        EXPECT_EQ(static_cast<int16_t>(Register(0x2600)), degrees);
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_FALSE(board_.board->coolerRanWithoutFan());
    }
}

// A cooling write the board refuses or never gets is a failure of the setter on an open device;
// on a closed one the value is only stored for the next start, which is no failure. Once the
// board answers again, the same setter reaches it.
TEST_F(DeskornCamera, CoolingWritesTheBoardFailsAreFailuresOnAnOpenDevice)
{
    struct Setter {
        const char *name;
        HRESULT (*put)(StreamingCamera &c);
        uint16_t reg;
        uint32_t value;  // the register's value once written
    };
    const Setter kSetters[] = {
        {"fan 2", [](StreamingCamera &c) { return c.put_FanSpeed(2); }, ad::reg::kFanDrive, 30},
        {"cooler off", [](StreamingCamera &c) { return c.put_CoolerEnable(0); }, ad::reg::kCoolerDrive, 0},
        {"target -5.0 C", [](StreamingCamera &c) { return c.put_CoolerTarget(-50); }, ad::reg::kCoolerTarget, 0xFFCE},
    };
    struct Fault {
        const char *name;
        void (*arm)(sim::SimController &board, bool armed);
    };
    const Fault kFaults[] = {
        {"refused", [](sim::SimController &b, bool armed) { b.replyByte(wire::kAd9928High, 0, armed ? 100000 : 0); }},
        {"stalled", [](sim::SimController &b, bool armed) { b.failRequest(wire::kAd9928High, -EPIPE, armed ? 100000 : 0); }},
    };
    ClockSpeedScope fast(20);
    for (const Setter &setter : kSetters) {
        for (const Fault &fault : kFaults) {
            SCOPED_TRACE(std::string(setter.name) + ", " + fault.name);
            CameraHandle camera = Open(2, false);
            HKestrio h = camera.get();
            ASSERT_NE(h, nullptr);
            auto &slots = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
            fault.arm(*camera_, true);
            EXPECT_EQ(setter.put(slots), S_OK);  // closed: stored
            fault.arm(*camera_, false);
            // Back to the defaults (the cooler on again, or still on) for the start.
            ASSERT_EQ(Kestrio_put_Option(h, OptionFan, 4), S_OK);
            (void)Kestrio_put_Option(h, OptionCooler, 1);
            ASSERT_EQ(Kestrio_put_Option(h, OptionCoolerTarget, -100), S_OK);

            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            fault.arm(*camera_, true);
            EXPECT_EQ(setter.put(slots), E_FAIL);
            fault.arm(*camera_, false);
            if (setter.reg == ad::reg::kCoolerDrive) {
                // The cooler's state again is refused: back on first, for its write to be tried.
                ASSERT_EQ(slots.put_CoolerEnable(1), S_OK);
            }
            EXPECT_EQ(setter.put(slots), S_OK);
            EXPECT_EQ(Register(setter.reg), setter.value);
            EXPECT_EQ(Kestrio_Stop(h), S_OK);
        }
    }
}

// The two halves of every front-end write stay together whichever threads write: gain,
// temperature and the automatic-exposure target from host threads, software triggers from
// another, and automatic exposure from the read thread (the board records any request between
// a high half and its low half).
TEST_F(DeskornCamera, WritesFromManyThreadsKeepTheirHalvesTogether)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(2, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    camera_->clearRequests();

    // Host threads write until the trigger thread's rounds are done (a bounded number each). The
    // rounds go on past their count until automatic exposure has written a few times, which
    // takes a few frames of video mode each (it acts on every third frame), up to a bound.
    constexpr int kRounds = kSlowerBuild ? 4 : 12, kMaxRounds = 60, kHostCalls = 20000;
    const auto exposureWritten = [&] {
        size_t writes = 0;
        for (const sim::RequestRecord &r : camera_->requests())
            writes += r.request == wire::kAd9928Low && r.plainIndex == ad::reg::kShutter;
        return writes >= 8;
    };
    std::atomic<bool> done{false};
    const auto untilDone = [&](const std::function<void(int)> &call) {
        return [&, call] {
            for (int i = 0; i < kHostCalls && !done; i++)
                call(i);
        };
    };
    std::vector<uint8_t> image(Rgb24ImageBytes(1360, 1024));
    std::vector<std::thread> threads;
    // A gain the host changes starts automatic exposure's count of frames afresh: changed more
    // often than every few frames, it would never let automatic exposure write, so the host
    // changes it every fourth frame, at whatever moment of the read thread's work that falls.
    threads.emplace_back(untilDone([&](int i) {
        Kestrio_put_ExpoAGain(h, static_cast<unsigned short>(100 + i % 47 * 100));
        const size_t seen = events.Count(EventImage);
        events.WaitUntil([&] { return done || events.CountLocked(EventImage) >= seen + 4; });
    }));
    threads.emplace_back(untilDone([&](int) {
        short temperature = 0;
        EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), S_OK);
    }));
    // The cooler's target, a two-half write of its own that automatic exposure does not watch.
    threads.emplace_back(untilDone([&](int i) { EXPECT_EQ(Kestrio_put_Option(h, OptionCoolerTarget, -100 - i % 2 * 50), S_OK); }));
    threads.emplace_back([&] {
        // In and out of software trigger; automatic exposure writes in video mode, so each
        // round waits there for frames.
        unsigned width = 0, height = 0;
        for (int i = 0; i < kMaxRounds && (i < kRounds || !exposureWritten()); i++) {
            // A target far from the last keeps automatic exposure writing in each round; a
            // target moved on every frame would restart it before it wrote anything.
            EXPECT_EQ(Kestrio_put_AutoExpoTarget(h, i % 2 != 0 ? 16 : 235), S_OK);
            EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
            EXPECT_EQ(Kestrio_Trigger(h, 1), S_OK);
            EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
            const size_t before = events.Count(EventImage);
            for (size_t more = 1; more <= 3; more++) {
                EXPECT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + more; }));
                while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
                }
            }
        }
        done = true;
    });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(Kestrio_Stop(h), S_OK);

    // Automatic exposure wrote from the read thread while the host threads wrote.
    size_t exposures = 0, gains = 0;
    for (const sim::RequestRecord &r : camera_->requests()) {
        exposures += r.request == wire::kAd9928Low && r.plainIndex == ad::reg::kShutter;
        gains += r.request == wire::kAd9928Low && r.plainIndex == ad::reg::kGain;
    }
    EXPECT_GT(exposures, 0u);
    EXPECT_GT(gains, 0u);
    EXPECT_EQ(camera_->takeViolations(), std::vector<std::string>{});
}

// A stall on the frame endpoint mid-stream: the halt is cleared on that endpoint and the
// stream goes on.
// A trigger, a temperature read and a fan setting made while another thread starts and stops
// the camera answer as on a started or a stopped camera, whichever the call found.
TEST_F(DeskornCamera, DeviceCallsRacingStopAnswerAsOnAStoppedCamera)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 1), S_OK);
    unsigned level = 0;
    const size_t rounds = RaceAgainstStartAndStop(
        h,
        {
            {"Trigger", [](HKestrio c) { return Kestrio_Trigger(c, 1); }, {S_OK, E_UNEXPECTED}},
            {"get_Temperature",
             [](HKestrio c) {
                 short temperature = 0;
                 return Kestrio_get_Temperature(c, &temperature);
             },
             {S_OK, E_UNEXPECTED}},
            {"put_Option fan", [&](HKestrio c) { return Kestrio_put_Option(c, ::OptionFan, ++level % 4); }, {S_OK}},
        },
        20);
    EXPECT_GT(rounds, 0u);
}

TEST_F(DeskornCamera, AStallMidStreamIsRecovered)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(2, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    camera_->stall();
    ASSERT_TRUE(events.WaitUntil([&] { return !camera_->clearedHalts().empty(); }));
    // Pulled as they come, so the pull buffers never run out.
    std::vector<uint8_t> image(Rgb24ImageBytes(1360, 1024));
    for (int i = 0; i < 2; i++) {
        unsigned width = 0, height = 0;
        ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
    }
    for (uint8_t endpoint : camera_->clearedHalts())
        EXPECT_EQ(endpoint, 0x81);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A camera that stops sending during a 1000 s exposure is reported by the no-frame limit:
// twice the longest exposure and 2 s (2002 s), about 2 s of real time at this clock.
TEST_F(DeskornCamera, SilenceDuringA1000sExposureIsReportedByTheNoFrameLimit)
{
    ClockSpeedScope fast(1000);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    camera_->holdAfter(0);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 1000000000u), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    const uint64_t startedAt = ClockNowMs();
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
    EXPECT_GE(ClockNowMs() - startedAt, 2002000u);  // the limit ended it, not something sooner
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventImage), 0u);
}

TEST_F(DeskornCamera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(5, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 2);
}

// A camera unplugged during its start (in the frame-count cycle, well after the handshake): the
// start fails instead of answering S_OK for a stream that can never deliver, and the device is
// closed behind it.
TEST_F(DeskornCamera, UnpluggedDuringTheStartFailsIt)
{
    ClockSpeedScope fast(5);
    CameraHandle camera = Open(2, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    std::thread unplug;
    board_.board->setWriteHook([&](uint16_t reg, uint32_t value) {
        if (reg == ad::reg::kFrameCount && value == 0xFFFF && !unplug.joinable())
            unplug = std::thread([&] { bus_.unplug(path_); });
    });
    Recorder events;
    StopStreamOnExit stop{h};
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_FAIL);
    ASSERT_TRUE(unplug.joinable());
    unplug.join();
    board_.board->setWriteHook(nullptr);
    short temperature = 0;
    EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), E_UNEXPECTED);  // closed
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventImage), 0u);
}

// The later rows through the exported functions, each row by its product ID: its constants,
// then each readout pulled at 14 bits and pushed at 8, with the front end at that depth and
// size; an unplug ends the last stream as disconnected.
class LaterRows : public DeskornCamera {
protected:
    void StreamEveryReadout(int model);
};

void LaterRows::StreamEveryReadout(int model)
{
    ClockSpeedScope fast(20);
    const Row &row = kRows[model - 1];
    for (bool usb2 : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
        CameraHandle camera = Open(model, usb2);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{60, 1000000000, 100000}, {100, 4700, 100}, std::vector<float>(row.sizes.size(), 4.54f),
                                 1004000});
        for (unsigned index = 0; index < row.sizes.size(); index++) {
            SCOPED_TRACE(index);
            const KestrioResolution size = row.sizes[index];
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
            {
                Recorder events;
                StopStreamOnExit stop{h};
                ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
                ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
                EXPECT_EQ(Register(0x5000), 1u);
                EXPECT_EQ(Register(0x1300), size.width);
                EXPECT_EQ(Register(0x1400), size.height);
                std::vector<uint8_t> image((size_t{size.width} * 3 + 3) / 4 * 4 * size.height);
                unsigned width = 0, height = 0;
                ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
                EXPECT_EQ(width, size.width);
                EXPECT_EQ(height, size.height);
                unsigned fourcc = 0, bits = 0;
                ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
                EXPECT_EQ(fourcc, row.fourcc) << std::hex << fourcc;
                EXPECT_EQ(bits, 14u);
                ASSERT_EQ(Kestrio_Stop(h), S_OK);
                EXPECT_EQ(events.Count(EventError), 0u);
            }
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
            ExpectPushModeImages(h, static_cast<int>(size.width), static_cast<int>(size.height));
            EXPECT_EQ(Register(0x5000), 0u);
            EXPECT_EQ(Register(0x1400), size.height);
        }
        ExpectUnplugEndsThePullStream(h, static_cast<unsigned>(row.sizes.size() - 1));
    }
}

TEST_F(LaterRows, Deskorn06StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(6);
}

TEST_F(LaterRows, Ebbrin01StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(7);
}

TEST_F(LaterRows, Ebbrin02StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(8);
}

TEST_F(LaterRows, Cestrel01StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(9);
}

TEST_F(LaterRows, Cestrel02StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(10);
}

TEST_F(LaterRows, Cestrel03StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(11);
}

TEST_F(LaterRows, Cestrel04StreamsEachReadoutAtBothDepths)
{
    StreamEveryReadout(12);
}

// The uncooled rows: nothing of fan, cooler or target reaches the board at a start, at a stop
// or with a parameter group applied while streaming (the simulated board refuses any such
// write, which the fixture reports); a group index past the list is an invalid argument, as on
// the cooled models.
TEST_F(DeskornCamera, UncooledRowsSendNoCoolingRegisterAndRefuseAMissingGroup)
{
    ClockSpeedScope fast(20);
    for (int model : {9, 10, 11, 12}) {
        for (bool usb2 : {false, true}) {
            const Row &row = kRows[model - 1];
            SCOPED_TRACE(std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
            CameraHandle camera = Open(model, usb2);
            HKestrio h = camera.get();
            ASSERT_NE(h, nullptr);
            auto &object = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
            EXPECT_EQ(object.ApplyParameterGroup(0), E_INVALIDARG);
            ASSERT_EQ(object.SaveParameterGroup("group"), ParameterGroup::kChanged);
            ASSERT_EQ(Kestrio_put_eSize(h, static_cast<unsigned>(row.sizes.size() - 1)), S_OK);
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
            EXPECT_EQ(object.ApplyParameterGroup(0), S_OK);
            EXPECT_EQ(object.ApplyParameterGroup(1), E_INVALIDARG);
            EXPECT_EQ(object.ApplyParameterGroup(0xFFFFFFFF), E_INVALIDARG);
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            EXPECT_EQ(events.Count(EventError), 0u);
            EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
            for (uint16_t reg : {0x2300, 0x2400, 0x2500, 0x2600, 0x2700, 0x6000, 0xA000, 0xB000, 0xD000, 0xE000, 0xF000})
                EXPECT_EQ(camera_->ad9928Registers().count(reg), 0u) << std::hex << reg;
        }
    }
}

// The later rows' triggers: a software trigger lets out exactly the frames asked; the cooled
// rows' external input one frame a pulse; the uncooled rows have no external mode and their
// board never sees a trigger source.
TEST_F(DeskornCamera, LaterRowsTriggerBySoftwareAndTheCooledByPulse)
{
    ClockSpeedScope fast(20);
    for (int model = 6; model <= 12; model++) {
        const Row &row = kRows[model - 1];
        SCOPED_TRACE(row.name);
        // The USB 2.0 port row at its smallest readout: one-byte samples, the fewest bytes.
        CameraHandle camera = Open(model, true);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        const unsigned index = static_cast<unsigned>(row.sizes.size() - 1);
        const KestrioResolution size = row.sizes[index];
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 1000), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        std::vector<uint8_t> image((size_t{size.width} * 3 + 3) / 4 * 4 * size.height);
        const auto drain = [&] {
            unsigned width = 0, height = 0;
            while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
            }
        };
        // A quiet stretch of real time: the board would send several frames in it.
        const auto quiet = [&] {
            drain();
            const size_t before = events.Count(EventImage);
            ClockSpeedScope realTime(1);
            SleepMs(300);
            return events.Count(EventImage) - before;
        };
        ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
        EXPECT_EQ(quiet(), 0u);
        drain();
        size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + 2; }));
        EXPECT_EQ(quiet(), 0u);
        EXPECT_EQ(events.Count(EventImage), before + 2);
        if (row.ExternalTrigger()) {
            ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), S_OK);
            EXPECT_EQ(Register(0x2500), 0u);
            EXPECT_EQ(quiet(), 0u);
            before = events.Count(EventImage);
            camera_->pulseExternalTrigger();
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + 1; }));
            EXPECT_EQ(quiet(), 0u);
            EXPECT_EQ(events.Count(EventImage), before + 1);
        } else {
            EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), E_NOTIMPL);
            EXPECT_EQ(camera_->ad9928Registers().count(0x2500), 0u);
        }
        ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
        unsigned width = 0, height = 0;
        ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
        EXPECT_EQ(Register(0x2500), row.ExternalTrigger() ? 1u : 0u);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// Cestrel03's light frequency: at 50 Hz an exposure reaches the front end rounded to whole
// periods of 10 ms, and the setting outlasts a Stop and Start; Cestrel02 has none and its
// exposure goes as given. Lines at 53.846 clocks a microsecond over the USB3 row's line of 2366
// clocks at speed 1, in frames of 1561 lines.
TEST_F(DeskornCamera, Cestrel03RoundsExposuresToTheLightPeriodAndCestrel02DoesNot)
{
    ClockSpeedScope fast(20);
    const auto shutterOf = [](uint64_t us) { return (1561 - static_cast<uint32_t>(us * 53846 / 2366000)) << 14; };
    for (int model : {10, 11}) {
        const Row &row = kRows[model - 1];
        SCOPED_TRACE(row.name);
        CameraHandle camera = Open(model, false);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        auto &object = *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        EXPECT_EQ(Kestrio_put_HZ(h, 1), row.lightFrequency ? S_OK : E_NOTIMPL);
        for (int start = 0; start < 2; start++) {
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
            ASSERT_EQ(Kestrio_put_ExpoTime(h, 25000 + 1000 * static_cast<unsigned>(start)), S_OK);
            unsigned effective = 0;
            ASSERT_EQ(object.get_EffectiveExpoTime(&effective), S_OK);
            if (row.lightFrequency) {
                EXPECT_EQ(effective % 10000, 0u) << effective;
                EXPECT_NEAR(static_cast<double>(effective), 25000 + 1000 * start, 5000);
                int hz = -1;
                ASSERT_EQ(Kestrio_get_HZ(h, &hz), S_OK);
                EXPECT_EQ(hz, 1);
            } else {
                EXPECT_EQ(effective, 25000u + 1000 * static_cast<unsigned>(start));
            }
            EXPECT_EQ(Register(ad::reg::kShutter), shutterOf(effective));
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
        }
    }
}

}  // namespace deskorn_camera_test
}  // namespace kestrio::test
