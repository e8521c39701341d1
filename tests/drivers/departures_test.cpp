// Where the CCD drivers keep a behaviour of their own on purpose, each shown on the wire or in the
// arithmetic that decides it: an exposure set during a still at the other readout takes the still
// readout's constants; the 1360 x 1024 boards of the second group take a speed on a device that a
// serial-number query opened; the RGGB models report RGGB from construction on; Zorvell11's rest
// past its last line writes the line term 0; a Stop of a PAL trigger camera that never opened
// sends and logs nothing; a gain above the range, where the gain base would pass 16 bits, never
// reaches a board.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/log.h"
#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "drivers/ccd/wyrdane11.h"
#include "drivers/ccd/wyrdane12.h"
#include "drivers/ccd/wyrdane13.h"
#include "drivers/ccd/wyrdane14.h"
#include "drivers/ccd/zorvell11.h"

namespace kestrio::test {
namespace departures_test {

constexpr uint32_t kRggb = 0x42474752;
using Writes = std::vector<std::pair<uint16_t, uint32_t>>;

class Departures : public SimCameraTest {
protected:
    CameraHandle Open(sim::CcdCamera board, const char *displayName, uint32_t flags)
    {
        board_ = std::move(board);
        return OpenPresented(board_.controller, displayName, flags);
    }
    // The frame length the FPGA was given (registers 0 and 1), in order.
    std::vector<std::pair<uint16_t, uint16_t>> FrameLengths() const
    {
        std::vector<std::pair<uint16_t, uint16_t>> lengths;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite && r.plainIndex <= 1)
                lengths.emplace_back(r.plainIndex, r.plainValue);
        return lengths;
    }
    sim::CcdCamera board_;
};

void ExpectWritesAt(const std::vector<sim::TgWrite> &writes, size_t at, const Writes &expected)
{
    ASSERT_GE(writes.size(), at + expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(writes[at + i].reg, expected[i].first) << at + i;
        EXPECT_EQ(writes[at + i].value, expected[i].second) << at + i;
    }
}

// --- An exposure set during a still at the other readout ---

// The board runs the still's readout until the switch back, so a host's exposure change that
// arrives meanwhile is written for that readout; the switch back writes it for the preview's.
// The binned preview runs 20,000 us at gain 100; the still at the full readout is taken with the
// stream held after its table and its own exposure, and 30,000 us is set then.
struct MidStillCase {
    const char *model;
    sim::CcdCamera (*make)();
    const char *displayName;
    size_t stillWrites;      // the full table's writes (its entries less its pauses) and the still's own
    size_t backTableWrites;  // the binned table's
    Writes during, after;
    // The FPGA frame length set during the still and after it (none on a board without FPGA).
    std::vector<std::pair<uint16_t, uint16_t>> frameDuring, frameAfter;
};

const MidStillCase kMidStill[] = {
    // Long-form board at 28.6364 MHz. The still: 40,000 us, 500 lines of the full readout (317 << 12),
    // gain 100 (code 224). During it, 30,000 us on the full readout: no whole frame of
    // 63,357.27 us, 30,000 x 28.6364 = 859,092 clocks, (859,092 - 1251) / 2288 = 374 lines:
    // 817 - 374 = 443. After it, on the binned readout: one frame of 20,239.97 us (truncated to
    // 20,239), a rest of 9,761 us = 279,519 clocks, (279,519 - 1251) / 2300 = 120 lines: 251 - 120
    // = 131.
    {"Zorvell07", [] { return sim::MakeZorvell07Camera(1); }, "Zorvell07", 440 - 4 + 3, 169 - 4,
     {{99, 4096}, {100, 443u << 12}},
     {{99, 4097}, {100, 131u << 12}, {5, 224}},
     {},
     {}},
    // The FPGA board: during the still, 859,092 / 2288 = 375 lines of the full readout in its
    // shortest frame of 818 lines, shutter 818 - 375 = 443; after it, 859,092 / 2300 = 373 lines
    // of the binned readout, past its 252: a frame of 374, shutter 1.
    {"Zorvell15", sim::MakeZorvell15Camera, "Zorvell07", 432 + 2, 161,
     {{100, 443u << 12}},
     {{100, 1u << 12}, {5, 224}},
     {{0, 818}, {1, 0}},
     {{0, 374}, {1, 0}}},
};

TEST_F(Departures, AnExposureSetDuringAStillAtTheOtherReadoutIsWrittenForTheStillsReadout)
{
    for (const MidStillCase &c : kMidStill) {
        SCOPED_TRACE(c.model);
        CameraHandle camera = Open(c.make(), c.displayName, ModelFlagCcdInterlaced);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 20000), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 100), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board_.timingGenerator->clearWrites();
        camera_->clearRequests();
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        // The preview's reads are over once the still's table begins: the still's frame waits.
        ASSERT_TRUE(WaitFor([&] { return !board_.timingGenerator->writes().empty(); }));
        camera_->holdAfter(0);
        ASSERT_TRUE(WaitFor([&] { return board_.timingGenerator->writes().size() >= c.stillWrites; }));
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 30000), S_OK);
        const std::vector<sim::TgWrite> during = board_.timingGenerator->writes();
        camera_->resume();
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);

        // The still's own gain last before the host's exposure.
        ASSERT_EQ(during.size(), c.stillWrites + c.during.size());
        EXPECT_EQ(during[c.stillWrites - 1].reg, 5);
        EXPECT_EQ(during[c.stillWrites - 1].value, 224u);
        ExpectWritesAt(during, c.stillWrites, c.during);
        ExpectWritesAt(board_.timingGenerator->writes(), c.stillWrites + c.during.size() + c.backTableWrites,
                       c.after);
        if (!c.frameDuring.empty()) {
            // The still table's window, the still's, the host's, the binned table's window, the
            // preview's.
            const auto lengths = FrameLengths();
            ASSERT_GE(lengths.size(), 10u);
            EXPECT_EQ(lengths[4], c.frameDuring[0]);
            EXPECT_EQ(lengths[5], c.frameDuring[1]);
            EXPECT_EQ(lengths[8], c.frameAfter[0]);
            EXPECT_EQ(lengths[9], c.frameAfter[1]);
        }
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// --- The 1360 x 1024 boards of the second group take a speed on an open device ---

struct SecondGroupModel {
    const char *name;
    sim::CcdCamera (*make)();
    uint32_t flags;
};

constexpr uint32_t kMono = ModelFlagCcdProgressive | ModelFlagMono;

const SecondGroupModel kSecondGroup[] = {
    {"Yvarin03", sim::MakeYvarin03Camera, kMono | ModelFlagCooledSensor},
    {"Zorvell02", sim::MakeZorvell02Camera, kMono},
    {"Zorvell03", [] { return sim::MakeZorvell03Camera(0); }, kMono},
    {"Zorvell04", sim::MakeZorvell04Camera, ModelFlagCcdProgressive},
    {"Zorvell05", [] { return sim::MakeZorvell05Camera(1); }, ModelFlagCcdProgressive},
    {"Yvarin05", [] { return sim::MakeYvarin05Camera(0); }, kMono | ModelFlagCooledSensor},
};

// A serial-number query leaves the device open. A speed answered S_OK there is the speed of the
// next Start: get_Speed reports it and the table walk writes its entry (register 48 := 1 at
// speed 0, in every table of these boards).
TEST_F(Departures, TheSecondGroupTakesASpeedOnADeviceASerialQueryOpened)
{
    for (const SecondGroupModel &m : kSecondGroup) {
        SCOPED_TRACE(m.name);
        CameraHandle camera = Open(m.make(), m.name, m.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        char serial[32] = {};
        ASSERT_EQ(Kestrio_get_SerialNumber(h, serial), S_OK);
        ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
        unsigned short speed = 9;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 0);
        board_.timingGenerator->clearWrites();
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        std::vector<uint32_t> register48;
        for (const sim::TgWrite &w : board_.timingGenerator->writes())
            if (w.reg == 48)
                register48.push_back(w.value);
        EXPECT_EQ(register48, std::vector<uint32_t>{1});
    }
}

// --- RGGB from construction on ---

// The frames of these models are RGGB from the first open on, and that is what they report before
// it too (not the order a new engine context starts with).
TEST_F(Departures, TheRggbModelsReportRggbBeforeTheirFirstStartAsAfterIt)
{
    const struct {
        const char *model;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
    } kModels[] = {
        {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", ModelFlagCcdProgressive | ModelFlagCooledSensor},
        {"Wyrdane05", sim::MakeWyrdane05Camera, "Wyrdane03", ModelFlagCcdProgressive},
        {"Zorvell04", sim::MakeZorvell04Camera, "Zorvell04", ModelFlagCcdProgressive},
        {"Zorvell05", [] { return sim::MakeZorvell05Camera(0); }, "Zorvell05", ModelFlagCcdProgressive},
    };
    for (const auto &m : kModels) {
        SCOPED_TRACE(m.model);
        CameraHandle camera = Open(m.make(), m.displayName, m.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, kRggb) << "before the first Start";
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        fourcc = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, kRggb) << "streaming";
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
}

// --- Zorvell11's rest past its last line ---

// A whole number of frames is truncated to whole microseconds before the rest is taken, so the
// rest can pass a frame by less than a microsecond: 2060 lines where the last line term counts
// down from 2059. That term is written as 0 (the whole frame), not as 2059 - 2060 shifted.
TEST(DeparturesArithmetic, Zorvell11sRestPastItsLastLineWritesTheLineTermZero)
{
    const struct {
        const char *what;
        unsigned form;  // 0 short, 1 long
        uint32_t us;
        uint32_t frames, lineTerm;
    } kCases[] = {
        // Short form at 28.6364 MHz: frames of 2060 x 3196 clocks, 229,908.787 us. 459,817 us is
        // one frame (229,908 us) and 229,909 us = 6,583,766 clocks = 2060 lines of 3196.
        {"short, a line past", 0, 459817, 1, 0},
        {"short, the last line", 0, 459816, 1, 0},  // 229,908 us: 2059 lines
        {"short, a rest of 1 us", 0, 229909, 1, 2057u << 12},  // counted as 230 us: 2 lines
        // Long form: frames of 2060 x 3226 clocks, 232,066.88 us; 232,067 us = 2060 lines.
        {"long, a line past", 1, 464133, 4097, 0},
        {"long, the last line", 1, 464132, 4097, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        const ccd::ReadoutExposureValues values =
            ccd::ReadoutExposureOf(drivers::ccd::kZorvell11.readouts[0].exposure[c.form], c.us, 1);
        EXPECT_TRUE(values.hasFrameValue);
        EXPECT_EQ(values.frameValue, c.frames);
        EXPECT_EQ(values.lineValue, c.lineTerm);
    }
}

// --- A Stop of a PAL trigger camera that never opened ---

// The library's log in a file of this process; Since() is what was written after the mark.
class LogMark {
public:
    LogMark() : start_(Size()) {}
    std::string Since() const
    {
        std::ifstream in(Path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(start_));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static const std::string &Path()
    {
        static const std::string path = [] {
            const std::string p = "/tmp/kestrio-departures-test-" + std::to_string(::getpid()) + ".log";
            if (std::FILE *f = std::fopen(p.c_str(), "w"))
                std::fclose(f);
            OpenLogFile(p.c_str());
            return p;
        }();
        return path;
    }
    static size_t Size()
    {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        return in ? static_cast<size_t>(in.tellg()) : 0;
    }
    size_t start_;
};

ModelRecord PalRecord(const char *name, uint32_t flags, uint32_t height)
{
    ModelRecord record{};
    record.name = name;
    record.flags = flags;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {748, height};
    return record;
}

class PalTriggerStop : public DeviceTest {
public:
    template <class CommUsbMODEL>
    drivers::FamilyDriver &Make(sim::CcdCamera board, const ModelRecord &record)
    {
        board_ = std::move(board);
        return MakeDevice<CommUsbMODEL>(record, board_.controller, 1, 0);
    }
    sim::CcdCamera board_;
};

constexpr uint32_t kTriggeredPal = ModelFlagCcdInterlaced | ModelFlagTriggerSoftware;

const struct PalTriggerCase {
    const char *model;
    drivers::FamilyDriver &(*make)(PalTriggerStop &test);
} kPalTrigger[] = {
    {"Wyrdane11",
     [](PalTriggerStop &t) -> drivers::FamilyDriver & {
         return t.Make<drivers::CommUsbWyrdane11>(sim::MakeWyrdane11Camera(),
                                                  PalRecord("Holvane02    ", kTriggeredPal, 576));
     }},
    {"Wyrdane12",
     [](PalTriggerStop &t) -> drivers::FamilyDriver & {
         return t.Make<drivers::CommUsbWyrdane12>(sim::MakeWyrdane12Camera(),
                                                  PalRecord("Holvane03    ", kTriggeredPal | ModelFlagMono, 578));
     }},
    {"Wyrdane13",
     [](PalTriggerStop &t) -> drivers::FamilyDriver & {
         return t.Make<drivers::CommUsbWyrdane13>(sim::MakeWyrdane13Camera(),
                                                  PalRecord("Holvane04    ", kTriggeredPal | ModelFlagMono, 578));
     }},
    {"Wyrdane14",
     [](PalTriggerStop &t) -> drivers::FamilyDriver & {
         return t.Make<drivers::CommUsbWyrdane14>(sim::MakeWyrdane14Camera(),
                                                  PalRecord("Holvane05    ", kTriggeredPal, 576));
     }},
};

// A stop without an open has no board to hold: it sends nothing and logs no failed write (the
// count write that would have failed logs the line shown). Once opened, the stop holds the board
// with a count of 0 (register 10 cleared, then set to the count).
TEST_F(PalTriggerStop, AStopThatNeverOpenedSendsAndLogsNothing)
{
    for (const PalTriggerCase &c : kPalTrigger) {
        SCOPED_TRACE(c.model);
        drivers::FamilyDriver &device = c.make(*this);
        {
            const LogMark log;
            device.StopCamera();
            EXPECT_TRUE(camera_->requests().empty());
            EXPECT_EQ(log.Since(), "");
        }
        {
            const LogMark log;
            EXPECT_FALSE(device.usb().bFX2WriteFPGA(10, 0));
            EXPECT_EQ(log.Since(), "kestrio: bFX2WriteFPGA error\n");
        }
        ASSERT_TRUE(device.OpenCamera(0));
        camera_->clearRequests();
        device.StopCamera();
        std::vector<std::pair<uint16_t, uint16_t>> count;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite && r.plainIndex == 10)
                count.emplace_back(r.plainIndex, r.plainValue);
        EXPECT_EQ(count, (std::vector<std::pair<uint16_t, uint16_t>>{{10, 0}, {10, 0}}));
    }
}

// Through the exported functions: Stop and Close of a camera never started reach no board.
TEST_F(Departures, StopAndCloseOfAPalTriggerCameraNeverStartedSendAndLogNothing)
{
    const struct {
        const char *model;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
    } kModels[] = {
        {"Wyrdane11", sim::MakeWyrdane11Camera, "Holvane02    ", kTriggeredPal},
        {"Wyrdane12", sim::MakeWyrdane12Camera, "Holvane03    ", kTriggeredPal | ModelFlagMono},
        {"Wyrdane13", sim::MakeWyrdane13Camera, "Holvane04    ", kTriggeredPal | ModelFlagMono},
        {"Wyrdane14", sim::MakeWyrdane14Camera, "Holvane05    ", kTriggeredPal},
    };
    for (const auto &m : kModels) {
        SCOPED_TRACE(m.model);
        CameraHandle camera = Open(m.make(), m.displayName, m.flags);
        ASSERT_NE(camera, nullptr);
        camera_->clearRequests();
        const LogMark log;
        EXPECT_EQ(Kestrio_Stop(camera.get()), S_OK);
        camera.reset();
        EXPECT_TRUE(camera_->requests().empty());
        EXPECT_EQ(log.Since(), "");
    }
}

// --- A gain above the range ---

// The gain base b = (g x K + 50) / 100 is kept in 16 bits, so only a gain past about 8,478 %
// (K 773) or 13,239 % (K 495) could come out otherwise than by the documented arithmetic; the
// camera takes none above its range's top, so none reaches the board. The top itself is written.
TEST_F(Departures, AGainAboveTheRangeNeverReachesTheBoard)
{
    const struct {
        const char *model;
        sim::CcdCamera (*make)();
        const char *displayName;
        uint32_t flags;
        uint16_t above;  // a gain whose base passes 16 bits into the range's window once cut to them
        uint16_t reg, topCode;
    } kModels[] = {
        // b = 66,478: cut to 16 bits 942, inside 773 .. 3865.
        {"Zorvell13", sim::MakeZorvell13Camera, "Zorvell05", ModelFlagCcdProgressive, 8600, 5, 733},
        {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", ModelFlagCcdProgressive | ModelFlagCooledSensor, 8600, 1,
         733},
        // b = 66,330: cut to 16 bits 794, inside 495 .. 2475.
        {"Wyrdane02", [] { return sim::MakeWyrdane02Camera(0); }, "Wyrdane02", kMono, 13400, 1, 623},
    };
    for (const auto &m : kModels) {
        SCOPED_TRACE(m.model);
        CameraHandle camera = Open(m.make(), m.displayName, m.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        char serial[32] = {};
        ASSERT_EQ(Kestrio_get_SerialNumber(h, serial), S_OK);
        board_.timingGenerator->clearWrites();
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 500), S_OK);
        ExpectWritesAt(board_.timingGenerator->writes(), 0, {{m.reg, m.topCode}});
        board_.timingGenerator->clearWrites();
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, m.above), E_INVALIDARG);
        EXPECT_TRUE(board_.timingGenerator->writes().empty());
        unsigned short gain = 0;
        ASSERT_EQ(Kestrio_get_ExpoAGain(h, &gain), S_OK);
        EXPECT_EQ(gain, 500);
    }
}

}  // namespace departures_test
}  // namespace kestrio::test
