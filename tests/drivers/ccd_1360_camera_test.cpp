// The 1360 x 1024 CCD cameras through the exported functions, beyond what the CCD models' row
// table walks: each board brought up in its write form (its table on the wire by count and
// digest computed from the published tables, then the exposure pair and gain the published
// rules give), the form decided by the open of the two boards that take either and kept while
// the device stays open, the FPGA board's framing, a speed that takes effect, the cooler byte of
// saved groups, and exposure and gain from the host and from automatic exposure reaching the
// board whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "../table_digest.h"
#include "camera/streaming_camera.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "engine/engine.h"

namespace kestrio::test {
namespace ccd_1360_camera_test {

constexpr uint32_t kMonoFourcc = 0x59595959;  // "YYYY"
constexpr uint32_t kGbrg = 0x47524247, kRggb = 0x42474752;
constexpr uint32_t kMono = ModelFlagCcdProgressive | ModelFlagMono;
constexpr uint32_t kCooled = ModelFlagCcdProgressive | ModelFlagCooledSensor;

struct Written {
    uint16_t reg;
    uint32_t value;
    bool operator==(const Written &o) const { return reg == o.reg && value == o.value; }
};
void PrintTo(const Written &w, std::ostream *out) { *out << "{" << w.reg << ", " << w.value << "}"; }

struct Fpga {
    uint16_t reg, value;
    bool operator==(const Fpga &o) const { return reg == o.reg && value == o.value; }
};
void PrintTo(const Fpga &w, std::ostream *out) { *out << "{" << w.reg << ", " << w.value << "}"; }

class Ccd1360Camera : public SimCameraTest {
protected:
    CameraHandle Open(sim::CcdCamera board, const char *displayName, uint32_t flags)
    {
        board_ = std::move(board);
        return OpenPresented(board_.controller, displayName, flags);
    }
    std::vector<Written> Writes() const
    {
        std::vector<Written> out;
        for (const sim::TgWrite &w : board_.timingGenerator->writes())
            out.push_back({w.reg, w.value});
        return out;
    }
    bool AllInForm(bool longForm) const
    {
        for (const sim::TgWrite &w : board_.timingGenerator->writes())
            if (w.longForm != longForm)
                return false;
        return true;
    }
    std::vector<Fpga> FpgaWrites() const
    {
        std::vector<Fpga> out;
        for (const sim::RequestRecord &r : camera_->requests())
            if (r.request == wire::kFpgaWrite)
                out.push_back({r.plainIndex, r.plainValue});
        return out;
    }
    sim::CcdCamera board_;
};

// --- Rows ---

// Each row's record as enumeration shows it, picked by product ID (two pairs of rows share a
// display name): name, flags, one speed step, one preview resolution of 1360 x 1024 and no
// stills.
TEST_F(Ccd1360Camera, EachRowRegistersItsRecord)
{
    const struct {
        uint16_t productId;
        sim::CcdCamera (*make)();
        const char *name;
        uint32_t flags;
    } kRows[] = {
        {ids::kWyrdane02, [] { return sim::MakeWyrdane02Camera(0); }, "Wyrdane02", kMono},
        {ids::kWyrdane03, [] { return sim::MakeWyrdane03Camera(0); }, "Wyrdane03", ModelFlagCcdProgressive},
        {ids::kYvarin01, sim::MakeYvarin01Camera, "Yvarin01", kCooled},
        {ids::kYvarin02, sim::MakeYvarin02Camera, "Yvarin02", kCooled},
        {ids::kWyrdane04, sim::MakeWyrdane04Camera, "Wyrdane02", kMono},
        {ids::kWyrdane05, sim::MakeWyrdane05Camera, "Wyrdane03", ModelFlagCcdProgressive},
    };
    std::vector<std::string> identifiers;
    for (const auto &row : kRows)
        identifiers.push_back(Present(row.make().controller));
    KestrioEnumRecord records[KESTRIO_MAX];
    const unsigned count = Kestrio_Enum(records);
    for (size_t r = 0; r < std::size(kRows); r++) {
        SCOPED_TRACE(kRows[r].name);
        const KestrioEnumRecord *found = nullptr;
        for (unsigned i = 0; i < count; i++)
            if (identifiers[r] == records[i].id)
                found = &records[i];
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->displayName, kRows[r].name);
        const ModelRecord &model = *found->model;
        EXPECT_STREQ(model.name, kRows[r].name);
        EXPECT_EQ(model.flags, kRows[r].flags);
        EXPECT_EQ(model.maxSpeed, 1u);
        EXPECT_EQ(model.previewCount, 1u);
        EXPECT_EQ(model.stillCount, 0u);
        EXPECT_EQ(model.resolution[0].width, 1360u);
        EXPECT_EQ(model.resolution[0].height, 1024u);
        for (int i = 1; i < 16; i++)
            EXPECT_EQ(model.resolution[i].width | model.resolution[i].height, 0u) << i;
        EXPECT_NE(identifiers[r].find("-" + std::to_string(kRows[r].productId)), std::string::npos);
    }
}

// --- Bring-up ---

struct BringUp {
    const char *name;
    sim::CcdCamera (*make)();
    const char *displayName;
    uint32_t flags;
    uint16_t speed;
    bool longForm;
    // The table's writes: count and digest of the published table at the speed.
    uint32_t tableWrites, digest;
    // Then the default exposure's pair and the gain of 100 %.
    std::vector<Written> exposureAndGain;
    uint32_t fourcc;
};

const BringUp kBringUps[] = {
    {"Wyrdane02, short-form board", [] { return sim::MakeWyrdane02Camera(0); }, "Wyrdane02", kMono, 1, false, 109,
     0x26529FFC, {{98, 0}, {99, 3588096}, {1, 224}}, kMonoFourcc},
    {"Wyrdane02, long-form board", [] { return sim::MakeWyrdane02Camera(1); }, "Wyrdane02", kMono, 1, true, 185,
     0xDD731B7B, {{99, 4096}, {100, 3534848}, {5, 224}}, kMonoFourcc},
    {"Wyrdane03, short-form board", [] { return sim::MakeWyrdane03Camera(0); }, "Wyrdane03",
     ModelFlagCcdProgressive, 1, false, 109, 0x26529FFC, {{98, 0}, {99, 3588096}, {1, 224}}, kGbrg},
    {"Wyrdane03, revision 2", [] { return sim::MakeWyrdane03Camera(2); }, "Wyrdane03", ModelFlagCcdProgressive, 1,
     false, 109, 0x26529FFC, {{98, 0}, {99, 3588096}, {1, 224}}, kGbrg},
    {"Wyrdane03, long-form board", [] { return sim::MakeWyrdane03Camera(1); }, "Wyrdane03", ModelFlagCcdProgressive,
     1, true, 185, 0xDD731B7B, {{99, 4096}, {100, 3534848}, {5, 224}}, kRggb},
    {"Wyrdane03, long-form board, speed 0", [] { return sim::MakeWyrdane03Camera(1); }, "Wyrdane03",
     ModelFlagCcdProgressive, 0, true, 185, 0xB6D3BA5E, {{99, 4096}, {100, 3923968}, {5, 224}}, kRggb},
    {"Yvarin01", sim::MakeYvarin01Camera, "Yvarin01", kCooled, 1, false, 109, 0xAEDC94BB,
     {{98, 0}, {99, 3588096}, {1, 224}}, kGbrg},
    {"Yvarin01, speed 0", sim::MakeYvarin01Camera, "Yvarin01", kCooled, 0, false, 109, 0x60B35609,
     {{98, 0}, {99, 3981312}, {1, 224}}, kGbrg},
    {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", kCooled, 1, false, 105, 0xABBDB1D5,
     {{98, 1}, {99, 1490944}, {1, 335}}, kRggb},
    {"Yvarin02, speed 0", sim::MakeYvarin02Camera, "Yvarin02", kCooled, 0, false, 105, 0x6F324234,
     {{98, 0}, {99, 745472}, {1, 335}}, kRggb},
    {"Wyrdane04", sim::MakeWyrdane04Camera, "Wyrdane02", kMono, 1, true, 181, 0x7286F546,
     {{100, 3551232}, {5, 224}}, kMonoFourcc},
    {"Wyrdane05", sim::MakeWyrdane05Camera, "Wyrdane03", ModelFlagCcdProgressive, 1, true, 181, 0x7286F546,
     {{100, 3551232}, {5, 224}}, kRggb},
    {"Wyrdane05, speed 0", sim::MakeWyrdane05Camera, "Wyrdane03", ModelFlagCcdProgressive, 0, true, 181, 0x7614DA4B,
     {{100, 3936256}, {5, 224}}, kRggb},
};

TEST_F(Ccd1360Camera, EachBoardIsBroughtUpInItsFormWithItsTableExposureAndGain)
{
    for (const BringUp &c : kBringUps) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.make(), c.displayName, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        if (c.speed != 1) {
            ASSERT_EQ(Kestrio_put_Speed(h, c.speed), S_OK);
        }
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, c.fourcc);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);

        const std::vector<Written> writes = Writes();
        ASSERT_GE(writes.size(), c.tableWrites + c.exposureAndGain.size() + 1);
        EXPECT_TRUE(AllInForm(c.longForm));
        WriteDigest digest;
        for (uint32_t i = 0; i < c.tableWrites; i++)
            digest.Add(writes[i].reg, writes[i].value);
        EXPECT_EQ(digest.Value(), c.digest);
        const std::vector<Written> after(writes.begin() + c.tableWrites,
                                         writes.begin() + c.tableWrites + c.exposureAndGain.size());
        EXPECT_EQ(after, c.exposureAndGain);
        // The stop parks the generator.
        EXPECT_EQ(writes.back(), (Written{0, 3}));
        // State 3 at the end of the open and again from the read thread.
        const std::vector<uint8_t> states = camera_->deviceStates();
        EXPECT_EQ(states, (std::vector<uint8_t>{1, 0, 1, 3, 3, 0}));
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// The FPGA boards: run 0 before the table; the frame length, window and latch pulse after it,
// then run 1; each exposure's frame length and latch after its shutter write. The board latches
// 1360 x 1024 and the stretched frame of a long exposure.
TEST_F(Ccd1360Camera, TheFpgaBoardsFrameTheReadOutAndStretchTheFrame)
{
    CameraHandle camera = Open(sim::MakeWyrdane05Camera(), "Wyrdane03", ModelFlagCcdProgressive);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);  // no exposure but the test's
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    const std::vector<Fpga> bringUp = {{8, 0},    {0, 1054}, {1, 0},  {2, 474}, {3, 1834}, {4, 30},
                                       {5, 1054}, {6, 474},  {7, 1834}, {9, 1},  {9, 0},    {8, 1},
                                       {0, 1054}, {1, 0},    {9, 1},  {9, 0}};
    EXPECT_EQ(FpgaWrites(), bringUp);
    const auto latched = camera_->fpgaLatched();
    EXPECT_EQ(latched.at(3) - latched.at(2), 1360);
    EXPECT_EQ(latched.at(5) - latched.at(4), 1024);

    camera_->clearRequests();
    board_.timingGenerator->clearWrites();
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 240000000), S_OK);
    EXPECT_EQ(FpgaWrites(), (std::vector<Fpga>{{0, 11851}, {1, 57}, {9, 1}, {9, 0}}));
    EXPECT_EQ(Writes(), (std::vector<Written>{{100, 4096}}));
    EXPECT_EQ(camera_->fpgaLatched().at(0), 11851);
    EXPECT_EQ(camera_->fpgaLatched().at(1), 57);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 1000000), S_OK);
    EXPECT_EQ(camera_->fpgaLatched().at(0), 15615);
    EXPECT_EQ(camera_->fpgaLatched().at(1), 0);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

// --- The write form of the boards that take either ---

// Whichever call opens the device decides the form once for that open: after a version query
// (and the LED and ST4 calls that find the device open) an exposure and a gain go out in the
// form of the board's revision byte. A revision that cannot be read stands for the short form,
// which a long-form board refuses.
TEST_F(Ccd1360Camera, TheOpenDecidesTheFormFromTheRevisionByte)
{
    const struct {
        const char *name;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
        bool statusReadFails;
        std::vector<Written> expected;  // empty: refused
    } kCases[] = {
        {"Wyrdane02, revision 0", [] { return sim::MakeWyrdane02Camera(0); }, "Wyrdane02", kMono, false,
         {{98, 1}, {99, 4366336}, {1, 396}}},
        {"Wyrdane02, revision 1", [] { return sim::MakeWyrdane02Camera(1); }, "Wyrdane02", kMono, false,
         {{99, 4097}, {100, 4276224}, {5, 396}}},
        {"Wyrdane02, revision 255", [] { return sim::MakeWyrdane02Camera(255); }, "Wyrdane02", kMono, false,
         {{98, 1}, {99, 4366336}, {1, 396}}},
        {"Wyrdane03, revision 1", [] { return sim::MakeWyrdane03Camera(1); }, "Wyrdane03", ModelFlagCcdProgressive,
         false, {{99, 4097}, {100, 4276224}, {5, 396}}},
        {"Wyrdane03, revision 1 unreadable", [] { return sim::MakeWyrdane03Camera(1); }, "Wyrdane03",
         ModelFlagCcdProgressive, true, {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.make(), c.displayName, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        if (c.statusReadFails)
            camera_->failRequest(wire::kReadStatusByte, -EPIPE, 100);
        char version[16] = {};
        ASSERT_EQ(Kestrio_get_FwVersion(h, version), S_OK);
        Kestrio_put_LEDState(h, 0, 1, 0);
        Kestrio_ST4PlusGuideState(h);
        // Just over one frame period of either set; 200 % is code 396.
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 66759), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 200), S_OK);
        EXPECT_EQ(Writes(), c.expected);
        if (c.expected.empty()) {
            // The three writes and the close's stop value, all refused.
            camera.reset();
            EXPECT_EQ(camera_->takeViolations().size(), 4u);
        } else {
            EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        }
    }
}

// While the camera streams on a long-form board, an LED call whose status read would fail (and
// that would read short) changes nothing: the exposure's two registers that follow go out long.
TEST_F(Ccd1360Camera, AnLedCallWhileStreamingKeepsTheForm)
{
    CameraHandle camera = Open(sim::MakeWyrdane03Camera(1), "Wyrdane03", ModelFlagCcdProgressive);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);  // no exposure but the test's
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    camera_->failRequest(wire::kReadStatusByte, -EPIPE, 100);
    Kestrio_put_LEDState(h, 0, 1, 0);
    Kestrio_ST4PlusGuideState(h);
    board_.timingGenerator->clearWrites();
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 66759), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, 200), S_OK);
    EXPECT_EQ(Writes(), (std::vector<Written>{{99, 4097}, {100, 4276224}, {5, 396}}));
    EXPECT_TRUE(AllInForm(true));
    // Nothing is pulled: once the three pull buffers wait, frames are dropped without an event.
    // Counted first, then flushed, so the next frame has a buffer and an event.
    const size_t images = events.Count(EventImage);
    ASSERT_EQ(Kestrio_Flush(h), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > images; })) << images;
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// --- Speed ---

// A speed accepted is in force: a restart while streaming brings the board up again at it (the
// FPGA boards too), and one given while stopped waits for the next Start, also with the device
// left open by a version query.
TEST_F(Ccd1360Camera, AnAcceptedSpeedTakesEffect)
{
    const struct {
        const char *name;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
        uint32_t register54Fast, register54Slow;
    } kCases[] = {
        {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", kCooled, 40, 32},
        {"Yvarin01", sim::MakeYvarin01Camera, "Yvarin01", kCooled, 35, 32},
        {"Wyrdane04", sim::MakeWyrdane04Camera, "Wyrdane02", kMono, 0x711177, 0x711177},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.make(), c.displayName, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        EXPECT_EQ(board_.timingGenerator->registers().at(48), 0u);
        EXPECT_EQ(board_.timingGenerator->registers().at(54), c.register54Fast);

        ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
        unsigned short speed = 9;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 0);
        EXPECT_EQ(board_.timingGenerator->registers().at(48), 1u);
        EXPECT_EQ(board_.timingGenerator->registers().at(54), c.register54Slow);
        // Flushed after the count: a host that pulls nothing gets no event once the pull
        // buffers all wait.
        const size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Flush(h), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; })) << before;
        ASSERT_EQ(Kestrio_Stop(h), S_OK);

        char version[16] = {};
        ASSERT_EQ(Kestrio_get_FwVersion(h, version), S_OK);  // leaves the device open
        ASSERT_EQ(Kestrio_put_Speed(h, 1), S_OK);
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        EXPECT_EQ(board_.timingGenerator->registers().at(48), 0u);
        EXPECT_EQ(board_.timingGenerator->registers().at(54), c.register54Fast);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// --- Colour ---

// Three RGB samples through the camera's engine context, whose RGB path ends in the colour
// matrix.
std::vector<int> ProcessedPixel(HKestrio h)
{
    auto *camera = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    if (camera == nullptr)
        return {};
    std::vector<uint8_t> rgb(size_t{1360} * 3 * 1024);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 60;
        rgb[i + 1] = 160;
        rgb[i + 2] = 90;
    }
    PLHlper::EngineRef engine = camera->settings().Engine();
    if (!engine)
        return {};
    ImgEngine_ProcessRgb(engine.get(), rgb.data(), nullptr);
    return {rgb[0], rgb[1], rgb[2]};
}

void PutEngineMatrix(HKestrio h, const double matrix[9])
{
    auto *camera = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(camera, nullptr);
    PLHlper::EngineRef engine = camera->settings().Engine();
    ImgEngine_put_ColorMatrix(engine.get(), matrix);
}

// The engine works with each row of the first matrix divided by its sum (the published rows,
// to seven digits) and with the second one as stored, from construction and in the context each
// Start builds.
TEST_F(Ccd1360Camera, TheEngineGetsTheMatricesNormalised)
{
    static constexpr double kStored[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703,
                                          -0.1849,  0.078343,  -0.444512, 1.24067};
    static constexpr double kNormalised[9] = {1.368040,  -0.3377764, -0.03026394, -0.1026875, 1.305600,
                                              -0.2029123, 0.08958595, -0.5083036,  1.418718};
    static constexpr double kStoredB[9] = {1.61359,   -0.576641, -0.0369465, -0.246383, 1.64853,
                                           -0.402151, 0.0333748, -0.752198,  1.71882};
    const struct {
        const char *name;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
        const double *engineMatrix, *otherMatrix;
    } kCases[] = {
        {"Wyrdane03", [] { return sim::MakeWyrdane03Camera(1); }, "Wyrdane03", ModelFlagCcdProgressive, kNormalised,
         kStored},
        {"Wyrdane05", sim::MakeWyrdane05Camera, "Wyrdane03", ModelFlagCcdProgressive, kNormalised, kStored},
        {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", kCooled, kStoredB, kNormalised},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.make(), c.displayName, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        for (const bool started : {false, true}) {
            SCOPED_TRACE(started ? "after a Start" : "as constructed");
            Recorder events;
            StopStreamOnExit stop{h};
            if (started) {
                ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
                ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
                ASSERT_EQ(Kestrio_Stop(h), S_OK);
            }
            const std::vector<int> model = ProcessedPixel(h);
            ASSERT_EQ(model.size(), 3u);
            PutEngineMatrix(h, c.engineMatrix);
            const std::vector<int> expected = ProcessedPixel(h);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(model[k], expected[k], 1) << k;
            PutEngineMatrix(h, c.otherMatrix);
            const std::vector<int> other = ProcessedPixel(h);
            int apart = 0;
            for (int k = 0; k < 3; k++)
                apart = std::max(apart, std::abs(other[k] - model[k]));
            EXPECT_GT(apart, 2);
        }
    }
}

// --- Defect pixels ---

// The board's one table, fitted to the frame at the first Start: a pixel whose neighbours two
// away lie outside the frame (x 1, y 1022) is kept but not corrected, one outside the frame
// (x 1360) is not corrected either.
TEST_F(Ccd1360Camera, TheDefectTableIsFittedToTheFrame)
{
    CameraHandle camera = Open(sim::MakeYvarin01Camera(), "Yvarin01", kCooled);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(slots, nullptr);
    int count = 0;
    const TDeadpos *table = slots->settings().ActiveDefectTable(&count);
    ASSERT_NE(table, nullptr);
    std::vector<std::vector<int>> corrected, kept;
    for (int i = 0; i < count; i++)
        (table[i].enabled != 0 ? corrected : kept).push_back({table[i].x, table[i].y});
    EXPECT_EQ(corrected, (std::vector<std::vector<int>>{{680, 512}}));
    for (const std::vector<int> &p : kept) {
        const bool listed = p == std::vector<int>{1, 700} || p == std::vector<int>{20, 1022} || p[0] == 0;
        EXPECT_TRUE(listed) << p[0] << " " << p[1];
    }
    EXPECT_GE(kept.size(), 2u);
}

// --- Parameter groups ---

// Byte 248 of a saved group is 1 on the two cooled-sensor models (which have no cooler to
// switch), 0 on the others; byte 245 (bin/skip) 0 on all.
TEST_F(Ccd1360Camera, SavedGroupsCarryTheModelsCoolerByte)
{
    const struct {
        const char *name;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
        uint8_t coolerByte;
    } kCases[] = {
        {"Yvarin01", sim::MakeYvarin01Camera, "Yvarin01", kCooled, 1},
        {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", kCooled, 1},
        {"Wyrdane03", [] { return sim::MakeWyrdane03Camera(0); }, "Wyrdane03", ModelFlagCcdProgressive, 0},
        {"Wyrdane04", sim::MakeWyrdane04Camera, "Wyrdane02", kMono, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.make(), c.displayName, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(slots, nullptr);
        ASSERT_EQ(slots->SaveParameterGroup("one"), ParameterGroup::kChanged);
        ParameterGroupV4T group{};
        ASSERT_EQ(slots->get_ParameterGroup(0, &group), S_OK);
        const auto *bytes = reinterpret_cast<const uint8_t *>(&group);
        EXPECT_EQ(bytes[248], c.coolerByte);
        EXPECT_EQ(bytes[245], 0);
        EXPECT_EQ(bytes[244], 1);  // the speed
    }
}

// A group saved at the other speed and applied while streaming restarts the stream at it, on
// the FPGA board as on the others.
TEST_F(Ccd1360Camera, AGroupsSpeedTakesEffectWhileStreaming)
{
    for (const bool fpgaBoard : {false, true}) {
        SCOPED_TRACE(fpgaBoard ? "Wyrdane05" : "Wyrdane03");
        CameraHandle camera = fpgaBoard ? Open(sim::MakeWyrdane05Camera(), "Wyrdane03", ModelFlagCcdProgressive)
                                        : Open(sim::MakeWyrdane03Camera(0), "Wyrdane03", ModelFlagCcdProgressive);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(slots, nullptr);
        ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
        ASSERT_EQ(slots->SaveParameterGroup("slow"), ParameterGroup::kChanged);
        ASSERT_EQ(Kestrio_put_Speed(h, 1), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        EXPECT_EQ(board_.timingGenerator->registers().at(48), 0u);

        ASSERT_EQ(slots->ApplyParameterGroup(0), S_OK);
        unsigned short speed = 9;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 0);
        EXPECT_EQ(board_.timingGenerator->registers().at(48), 1u);
        // Flushed after the count: a host that pulls nothing gets no event once the pull
        // buffers all wait.
        const size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Flush(h), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; })) << before;
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// --- From several threads ---

// A host thread sets exposure and gain while automatic exposure writes them from the read
// thread, then host threads set exposures and gains against each other: every exposure's frame
// register is followed at once by its line register, with no request between them.
TEST_F(Ccd1360Camera, ExposureAndGainFromTheHostAndAutomaticExposureArriveWhole)
{
    CameraHandle camera = Open(sim::MakeYvarin01Camera(), "Yvarin01", kCooled);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 1), S_OK);
    Recorder pushed;
    pushed.keepBytes = false;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &pushed), S_OK);
    ASSERT_TRUE(pushed.WaitUntil([&] { return !pushed.images.empty(); }));
    board_.timingGenerator->clearWrites();
    // The board counts every request that comes between a frame register write and its line
    // register. It answers the frame register slowly, so that the other threads' requests are
    // waiting for the device when it has answered.
    board_.timingGenerator->keepTogether(98, 99);
    board_.timingGenerator->delayRegister(98, 1);

    // Host exposures of exactly one and three frame periods' worth of lines less one period
    // (register 99 := 0 at speed 1): automatic exposure's own come out with other line values.
    // A value the host sets starts automatic exposure's count of frames afresh, so the host sets
    // them every fourth frame, at whatever moment of the read thread's work that falls.
    const auto autoExposureWrote = [&] {
        size_t n = 0;
        for (const Written &w : Writes())
            n += w.reg == 99 && w.value != 0;
        return n >= 3;
    };
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 2000 && !done; i++) {
            Kestrio_put_ExpoTime(h, i % 2 != 0 ? 66758 : 133516 + 66758);
            Kestrio_put_ExpoAGain(h, static_cast<unsigned short>(100 + i % 5 * 100));
            const size_t seen = pushed.ImageCount();
            pushed.WaitUntil([&] { return done || pushed.images.size() >= seen + 4; });
        }
    });
    for (int round = 0; round < 40 && !autoExposureWrote(); round++) {
        // A target far from the last keeps automatic exposure writing.
        EXPECT_EQ(Kestrio_put_AutoExpoTarget(h, round % 2 != 0 ? 16 : 235), S_OK);
        const size_t before = pushed.ImageCount();
        EXPECT_TRUE(pushed.WaitUntil([&] { return pushed.images.size() >= before + 3; }));
    }
    done = true;
    host.join();
    // Then host threads against each other as fast as they call: one sets exposures while two
    // set gains until it is done (up to a bound).
    constexpr int kExposures = 200, kMaxGains = 100000;
    std::atomic<bool> exposed{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kExposures; i++)
            Kestrio_put_ExpoTime(h, i % 2 != 0 ? 66758 : 133516 + 66758);
        exposed = true;
    });
    for (int k = 0; k < 2; k++) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < kMaxGains && !exposed; i++)
                Kestrio_put_ExpoAGain(h, static_cast<unsigned short>(100 + (i + k) % 5 * 100 + 1));
        });
    }
    for (std::thread &t : threads)
        t.join();
    ASSERT_EQ(Kestrio_Stop(h), S_OK);

    const std::vector<Written> writes = Writes();
    EXPECT_TRUE(autoExposureWrote());
    size_t pairs = 0;
    for (size_t i = 0; i < writes.size(); i++) {
        if (writes[i].reg != 98)
            continue;
        pairs++;
        ASSERT_LT(i + 1, writes.size());
        EXPECT_EQ(writes[i + 1].reg, 99) << "exposure at write " << i;
    }
    EXPECT_GT(pairs, 4u);
    EXPECT_EQ(board_.timingGenerator->splitPairs(), 0u);
}

}  // namespace ccd_1360_camera_test
}  // namespace kestrio::test
