// The CCD models on their simulated FX2 boards through the exported functions, one row per
// model: enumerated under its display string and flags, streamed in pull mode (with a still from
// the preview) and in push mode, pulled out mid-stream, its constants, and every fixed and
// property slot of its camera object walked as a table, and the colour-matrix option. Then what
// only some models have: the software trigger (Wyrdane15, and Wyrdane11 to Wyrdane14 with
// interlaced fields), a speed taking effect (the first board, the FPGA boards, the triggered PAL
// boards), the form of the board's revision and its Bayer order (Zorvell06), the pre-gain option
// and the long write form from the first open (Ambrel01), the no-frame limit of an hour's
// exposure (the PAL boards), the line conversion of interline fields and its buffer (Wyrdane08,
// Wyrdane14); and a restart that fails, for each setter that restarts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/clock.h"
#include "camera/interfaces.h"
#include "camera/streaming_camera.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "engine/bayer.h"
#include "engine/engine.h"
#include "refused_arrays.h"

namespace kestrio::test {
namespace ccd_camera_test {

constexpr uint32_t kMonoFourcc = 0x59595959;  // "YYYY"
constexpr uint32_t kGbrg = 0x47524247, kRggb = 0x42474752, kBggr = 0x52474742;

constexpr double kWyrdane06Matrix[9] = {1.568119, -0.439574, -0.128545, -0.016967, 1.17203,
                                        -0.155063, 0.051713,  -0.836313, 1.7846};
constexpr double kAmbrel01Matrix[9] = {1.61359,   -0.576641, -0.0369465, -0.246383, 1.64853,
                                       -0.402151, 0.0333748, -0.752198,  1.71882};
// The 1360 x 1024 cameras' two matrices, as stored (the engine gets the first one's rows over
// their sums).
constexpr double kCcdColorMatrix[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703,
                                       -0.1849,  0.078343,  -0.444512, 1.24067};
constexpr double kCcdColorMatrixB[9] = {1.61359,   -0.576641, -0.0369465, -0.246383, 1.64853,
                                        -0.402151, 0.0333748, -0.752198,  1.71882};
constexpr double kZorvell01Matrix[9] = {1.54096,   -0.529985, -0.0109804, -0.224953, 1.48832,
                                        -0.263372, 0.0341369, -0.733514,  1.69938};
constexpr double kZorvell14Matrix[9] = {1.52735,   -0.588822, 0.0614695, -0.255836, 1.67844,
                                        -0.422601, 0.031961,  -0.795947, 1.76398};
constexpr double kWyrdane08Matrix[9] = {1.003128,  -0.281329, 0.278201,  -0.165548, 1.248416,
                                        -0.082868, -0.074785, -0.279399, 1.354184};

struct CcdRow {
    const char *model;
    sim::CcdCamera (*make)();
    const char *displayName;
    uint32_t flags;
    unsigned width, height;
    unsigned expoRange[3];
    unsigned short gainRange[3];
    float pixelX, pixelY;
    uint32_t frameDeadlineMs;
    int maxFrameRate;
    uint32_t fourcc;
    int fields;
    const double *colorMatrix;  // null: nine zeros
    int colorOffset[3];
    bool representative;  // one stream per board path: no FPGA, FPGA, interlaced PAL
    bool Mono() const { return (flags & ModelFlagMono) != 0; }
    bool Triggered() const { return (flags & ModelFlagTriggerSoftware) != 0; }
};

constexpr uint32_t kProgressiveMono = ModelFlagCcdProgressive | ModelFlagMono;
constexpr uint32_t kTriggeredPalMono = ModelFlagCcdInterlaced | ModelFlagMono | ModelFlagTriggerSoftware;

const CcdRow kRows[] = {
    {"Wyrdane01", sim::MakeWyrdane01Camera, "Holvane07    ", kProgressiveMono, 640, 480, {56, 60000000, 13000},
     {100, 500, 100}, 5.6f, 5.6f, 64000, 90, kMonoFourcc, 1, nullptr, {0, 0, 0}, true},
    {"Wyrdane10", sim::MakeWyrdane10Camera, "Holvane07    ", kProgressiveMono, 640, 480, {126, 240000000, 12000},
     {100, 500, 100}, 5.6f, 5.6f, 244000, 15, kMonoFourcc, 1, nullptr, {0, 0, 0}, false},
    {"Wyrdane15", sim::MakeWyrdane15Camera, "Holvane07    ", kProgressiveMono | ModelFlagTriggerSoftware, 640, 480,
     {126, 240000000, 12000}, {100, 500, 100}, 5.6f, 5.6f, 244000, 15, kMonoFourcc, 1, nullptr, {0, 0, 0}, true},
    {"Wyrdane06", sim::MakeWyrdane06Camera, "Holvane05    ", ModelFlagCcdInterlaced, 748, 578,
     {203, 3600000000u, 50000}, {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kGbrg, 2, kWyrdane06Matrix,
     {310, 256, 454}, false},
    {"Wyrdane07", sim::MakeWyrdane07Camera, "Holvane03    ", ModelFlagCcdInterlaced | ModelFlagMono, 748, 578,
     {203, 3600000000u, 50000}, {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kMonoFourcc, 2, nullptr, {0, 0, 0}, true},
    {"Ambrel01", sim::MakeAmbrel01Camera, "Ambrel01", ModelFlagCcdProgressive, 1280, 960, {94, 60000000, 110000},
     {100, 500, 100}, 3.75f, 3.75f, 64000, 23, kRggb, 1, kAmbrel01Matrix, {337, 221, 311}, false},
    // The 1360 x 1024 cameras. The two boards that take either write form: Wyrdane02's says
    // short, Wyrdane03's long (its frames then RGGB from the first open on; GBRG until then, as
    // nothing has asked the board). Wyrdane04 and Wyrdane05 show the names of the first boards.
    {"Wyrdane02", [] { return sim::MakeWyrdane02Camera(0); }, "Wyrdane02", kProgressiveMono, 1360, 1024,
     {126, 240000000, 12000}, {100, 500, 100}, 6.45f, 6.45f, 244000, 15, kMonoFourcc, 1, nullptr, {0, 0, 0}, false},
    {"Wyrdane03", [] { return sim::MakeWyrdane03Camera(1); }, "Wyrdane03", ModelFlagCcdProgressive, 1360, 1024,
     {126, 240000000, 12000}, {100, 500, 100}, 6.45f, 6.45f, 244000, 15, kGbrg, 1, kCcdColorMatrix, {317, 256, 384},
     false},
    {"Yvarin01", sim::MakeYvarin01Camera, "Yvarin01", ModelFlagCcdProgressive | ModelFlagCooledSensor, 1360, 1024,
     {126, 240000000, 12000}, {100, 500, 100}, 6.45f, 6.45f, 244000, 15, kGbrg, 1, kCcdColorMatrix, {317, 256, 384},
     false},
    {"Yvarin02", sim::MakeYvarin02Camera, "Yvarin02", ModelFlagCcdProgressive | ModelFlagCooledSensor, 1360, 1024,
     {127, 240000000, 110000}, {100, 500, 100}, 4.65f, 4.65f, 244000, 12, kRggb, 1, kCcdColorMatrixB,
     {337, 221, 311}, false},
    {"Wyrdane04", sim::MakeWyrdane04Camera, "Wyrdane02", kProgressiveMono, 1360, 1024, {126, 240000000, 12000},
     {100, 500, 100}, 6.45f, 6.45f, 244000, 15, kMonoFourcc, 1, nullptr, {0, 0, 0}, false},
    {"Wyrdane05", sim::MakeWyrdane05Camera, "Wyrdane03", ModelFlagCcdProgressive, 1360, 1024, {126, 240000000, 12000},
     {100, 500, 100}, 6.45f, 6.45f, 244000, 15, kRggb, 1, kCcdColorMatrix, {317, 256, 384}, false},
    {"Zorvell01", sim::MakeZorvell01Camera, "Zorvell01", ModelFlagCcdProgressive, 1024, 768, {160, 60000000, 62000},
     {100, 500, 100}, 4.65f, 4.65f, 64000, 16, kBggr, 1, kZorvell01Matrix, {352, 218, 305}, false},
    // On either board variant; frames RGGB until a board has said its form.
    {"Zorvell06", [] { return sim::MakeZorvell06Camera(1); }, "Zorvell06", ModelFlagCcdProgressive, 1600, 1200,
     {135, 60000000, 100000}, {100, 500, 100}, 4.4f, 4.4f, 64000, 10, kRggb, 1, kZorvell14Matrix, {360, 220, 278},
     false},
    {"Zorvell06ShortForm", [] { return sim::MakeZorvell06Camera(0); }, "Zorvell06", ModelFlagCcdProgressive, 1600,
     1200, {135, 60000000, 100000}, {100, 500, 100}, 4.4f, 4.4f, 64000, 10, kRggb, 1, kZorvell14Matrix,
     {360, 220, 278}, false},
    {"Zorvell12", sim::MakeZorvell12Camera, "Zorvell03", kProgressiveMono, 1360, 1024, {127, 60000000, 110000},
     {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kMonoFourcc, 1, nullptr, {0, 0, 0}, false},
    {"Zorvell13", sim::MakeZorvell13Camera, "Zorvell05", ModelFlagCcdProgressive, 1360, 1024, {127, 60000000, 110000},
     {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kRggb, 1, kAmbrel01Matrix, {337, 221, 311}, false},
    {"Zorvell14", sim::MakeZorvell14Camera, "Zorvell06", ModelFlagCcdProgressive, 1600, 1200, {135, 60000000, 100000},
     {100, 500, 100}, 4.4f, 4.4f, 64000, 10, kGbrg, 1, kZorvell14Matrix, {360, 220, 278}, false},
    // The interline conversion before processing: one stream in every build.
    {"Wyrdane08", sim::MakeWyrdane08Camera, "Holvane02    ", ModelFlagCcdInterlaced, 748, 576,
     {203, 3600000000u, 50000}, {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kRggb, 2, kWyrdane08Matrix,
     {298, 256, 480}, true},
    {"Wyrdane09", sim::MakeWyrdane09Camera, "Holvane04    ", ModelFlagCcdInterlaced | ModelFlagMono, 748, 578,
     {203, 3600000000u, 50000}, {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kMonoFourcc, 2, nullptr, {0, 0, 0}, false},
    {"Wyrdane11", sim::MakeWyrdane11Camera, "Holvane02    ", ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 748,
     576, {203, 3600000000u, 50000}, {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kRggb, 2, kWyrdane08Matrix,
     {298, 256, 480}, false},
    // The triggered board's second series: two mono cameras of one design, and a colour one.
    {"Wyrdane12", sim::MakeWyrdane12Camera, "Holvane03    ", kTriggeredPalMono, 748, 578, {203, 3600000000u, 50000},
     {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kMonoFourcc, 2, nullptr, {0, 0, 0}, false},
    {"Wyrdane13", sim::MakeWyrdane13Camera, "Holvane04    ", kTriggeredPalMono, 748, 578, {203, 3600000000u, 50000},
     {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kMonoFourcc, 2, nullptr, {0, 0, 0}, false},
    {"Wyrdane14", sim::MakeWyrdane14Camera, "Holvane05    ", ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 748,
     576, {203, 3600000000u, 50000}, {100, 500, 100}, 8.6f, 8.3f, 7208000, 25, kRggb, 2, kWyrdane08Matrix,
     {298, 256, 480}, false},
    // The second group. Yvarin03 is mono but carries the first matrix and pre-gains; of the
    // boards that take either form Zorvell03's and Yvarin05's say long, Zorvell05's short.
    {"Yvarin03", sim::MakeYvarin03Camera, "Yvarin03", kProgressiveMono | ModelFlagCooledSensor, 1360, 1024,
     {126, 240000000, 12000}, {100, 500, 100}, 6.45f, 6.45f, 244000, 15, kMonoFourcc, 1, kCcdColorMatrix,
     {317, 256, 384}, false},
    {"Zorvell02", sim::MakeZorvell02Camera, "Zorvell02", kProgressiveMono, 1360, 1024, {227, 60000000, 110000},
     {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kMonoFourcc, 1, nullptr, {0, 0, 0}, false},
    {"Zorvell03", [] { return sim::MakeZorvell03Camera(1); }, "Zorvell03", kProgressiveMono, 1360, 1024,
     {127, 60000000, 110000}, {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kMonoFourcc, 1, nullptr, {0, 0, 0}, false},
    {"Zorvell04", sim::MakeZorvell04Camera, "Zorvell04", ModelFlagCcdProgressive, 1360, 1024, {227, 60000000, 110000},
     {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kRggb, 1, kCcdColorMatrixB, {337, 221, 311}, false},
    {"Zorvell05", [] { return sim::MakeZorvell05Camera(0); }, "Zorvell05", ModelFlagCcdProgressive, 1360, 1024,
     {127, 60000000, 110000}, {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kRggb, 1, kCcdColorMatrixB,
     {337, 221, 311}, false},
    {"Yvarin05", [] { return sim::MakeYvarin05Camera(1); }, "Yvarin05", kProgressiveMono | ModelFlagCooledSensor,
     1360, 1024, {127, 60000000, 110000}, {100, 500, 100}, 4.65f, 4.65f, 64000, 12, kMonoFourcc, 1, nullptr,
     {0, 0, 0}, false},
};

const CcdRow &Row(const char *model)
{
    for (const CcdRow &row : kRows)
        if (std::strcmp(row.model, model) == 0)
            return row;
    throw std::logic_error(model);
}

// The representative builds run one model of each board path.
std::vector<CcdRow> RowsToRun()
{
    std::vector<CcdRow> rows;
    for (const CcdRow &row : kRows) {
#ifdef KESTRIO_REPRESENTATIVE_DRIVER_TESTS
        if (!row.representative)
            continue;
#endif
        rows.push_back(row);
    }
    return rows;
}

class CcdCameraTest : public SimCameraTest {
protected:
    CameraHandle Open(const CcdRow &row)
    {
        board_ = row.make();
        return OpenPresented(board_.controller, row.displayName, row.flags);
    }
    sim::CcdCamera board_;
};

class CcdModel : public CcdCameraTest, public ::testing::WithParamInterface<CcdRow> {};

TEST_P(CcdModel, StreamsInPullModeWithAStillFromThePreviewAndStops)
{
    const CcdRow &row = GetParam();
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 2; }));
    std::vector<uint8_t> image(Rgb24ImageBytes(row.width, row.height));
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    if (row.Mono()) {
        for (size_t i = 0; i < image.size(); i += 3 * 997)
            EXPECT_TRUE(image[i] == image[i + 1] && image[i + 1] == image[i + 2]) << i;
    }
    // The still comes from the next preview frame; another index has none.
    EXPECT_EQ(Kestrio_Snap(h, 1), E_NOTIMPL);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0x00);
    EXPECT_EQ(board_.timingGenerator->writes().back().value, 3u);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_P(CcdModel, StreamsInPushMode)
{
    const CcdRow &row = GetParam();
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectPushModeImages(h, static_cast<int>(row.width), static_cast<int>(row.height));
}

TEST_P(CcdModel, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(GetParam());
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_P(CcdModel, AnswersWithItsConstants)
{
    const CcdRow &row = GetParam();
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{row.expoRange[0], row.expoRange[1], row.expoRange[2]},
                             {row.gainRange[0], row.gainRange[1], row.gainRange[2]},
                             {},
                             row.frameDeadlineMs});
    float x = 0, y = 0;
    ASSERT_EQ(Kestrio_get_PixelSize(h, 0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, row.pixelX);
    EXPECT_FLOAT_EQ(y, row.pixelY);
    EXPECT_EQ(Kestrio_get_MonoMode(h), row.Mono() ? S_OK : S_FALSE);
    EXPECT_EQ(Kestrio_get_Field(h), row.fields);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, row.fourcc);
    EXPECT_EQ(bits, 8u);
    int resolution[2] = {};
    ASSERT_EQ(Kestrio_get_Resolution(h, 0, &resolution[0], &resolution[1]), S_OK);
    EXPECT_EQ(resolution[0], static_cast<int>(row.width));
    EXPECT_EQ(resolution[1], static_cast<int>(row.height));
    int ratio[2] = {};
    ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 0, &ratio[0], &ratio[1]), S_OK);
    EXPECT_EQ(ratio[0], 1);
    EXPECT_EQ(ratio[1], 1);
    KestrioImplBase *object = CameraFromHandle(h);
    double matrix[9];
    std::fill(std::begin(matrix), std::end(matrix), 5.0);
    ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(matrix[i], row.colorMatrix != nullptr ? row.colorMatrix[i] : 0.0) << i;
    int offset[3] = {-1, -1, -1};
    object->get_ColorOffset(offset);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(offset[i], row.colorOffset[i]) << i;
}

// --- The slot walk ---

// Which models a slot's expectation holds for.
enum class Models { All, Mono, Colour, Triggered, Untriggered };

bool Applies(Models models, const CcdRow &row)
{
    switch (models) {
    case Models::All:
        return true;
    case Models::Mono:
        return row.Mono();
    case Models::Colour:
        return !row.Mono();
    case Models::Triggered:
        return row.Triggered();
    case Models::Untriggered:
        return !row.Triggered();
    }
    return false;
}

template <class Interface>
Interface &Secondary(KestrioImplBase &camera, const IID &iid)
{
    void *out = nullptr;
    if (camera.QueryInterface(iid, &out) != S_OK || out == nullptr)
        throw std::logic_error("no secondary interface");
    return *static_cast<Interface *>(out);
}
IKestrioStillImage &Stills(KestrioImplBase &c) { return Secondary<IKestrioStillImage>(c, IID_IKestrioStillImage); }
IKestrioInternal &Internal(KestrioImplBase &c) { return Secondary<IKestrioInternal>(c, IID_IKestrioInternal); }
IKestrioInternalInternal &InternalInternal(KestrioImplBase &c)
{
    return Secondary<IKestrioInternalInternal>(c, IID_IKestrioInternalInternal);
}

// One slot called on a camera that is open but not started: its result (an HRESULT, or the
// int the slot returns).
struct Slot {
    const char *call;
    Models models;
    long long (*run)(KestrioImplBase &camera, const CcdRow &row);
    long long expected;
};

int Width(const CcdRow &row) { return static_cast<int>(row.width); }
int Height(const CcdRow &row) { return static_cast<int>(row.height); }

// The template's answers for these models, and what the mono and colour models answer apart.
const Slot kSlots[] = {
    {"AddRef", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.AddRef(); }, 2},
    {"Release", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.Release(); }, 2},
    {"AddRef and Release of the nine secondary interfaces", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         const IID *const iids[] = {&IID_IKestrioStillImage, &IID_IKestrioSerialNumber, &IID_IKestrioInternal,
                                    &IID_IKestrioProcessFlag, &IID_IKestrioPgt, &IID_IKestrioInternalInternal,
                                    &IID_IDfc, &IID_IKestrioVersion, &IID_IKestrioST4};
         long long wrong = 0;
         for (const IID *iid : iids) {
             void *out = nullptr;
             if (c.QueryInterface(*iid, &out) != S_OK || out == nullptr) {
                 wrong++;
                 continue;
             }
             auto *unknown = static_cast<IUnknown *>(out);
             wrong += unknown->AddRef() != 2;
             wrong += unknown->Release() != 2;
         }
         return wrong;
     },
     0},
    {"get_eSize", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         unsigned index = 9;
         const HRESULT hr = c.get_eSize(&index);
         return hr != S_OK ? hr : index;
     },
     0},
    {"get_Size", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long {
         int w = 0, ht = 0;
         const HRESULT hr = c.get_Size(&w, &ht);
         return hr != S_OK ? hr : (w - Width(r)) | (ht - Height(r));
     },
     0},
    {"get_StreamError", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return Internal(c).get_StreamError(); }, 0},
    {"get_MaxSpeed", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_MaxSpeed(); }, 1},
    {"get_ResolutionNumber", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_ResolutionNumber(); }, 1},
    {"get_Resolution(1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int w = 0, ht = 0;
         return c.get_Resolution(1, &w, &ht);
     },
     E_INVALIDARG},
    {"get_Resolution(0, null, height)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int ht = 0;
         return c.get_Resolution(0, nullptr, &ht);
     },
     S_OK},
    {"get_Resolution(0, null, null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Resolution(0, nullptr, nullptr); },
     E_POINTER},
    {"get_ResolutionRatio(1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int n = 0, d = 0;
         return c.get_ResolutionRatio(1, &n, &d);
     },
     E_INVALIDARG},
    {"put_Size(0, 0)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Size(0, 0); },
     E_INVALIDARG},
    {"put_Size(width, 0)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_Size(Width(r), 0); }, S_OK},
    {"put_Size(0, height)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_Size(0, Height(r)); }, S_OK},
    {"put_Size(width, height)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_Size(Width(r), Height(r)); }, S_OK},
    {"put_Size(width, height - 1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_Size(Width(r), Height(r) - 1); },
     E_INVALIDARG},
    {"put_Size(width - 1, height)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_Size(Width(r) - 1, Height(r)); },
     E_INVALIDARG},
    {"put_HZ(50)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_HZ(50); },
     E_NOTIMPL},
    {"get_HZ(null)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_HZ(nullptr); },
     E_NOTIMPL},
    {"get_Mode(null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Mode(nullptr); }, E_NOTIMPL},
    {"put_Mode(0)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Mode(0); },
     E_NOTIMPL},
    {"put_Mode(1)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Mode(1); },
     E_NOTIMPL},
    {"get_MaxBitDepth", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_MaxBitDepth(); }, 8},
    {"get_Temperature", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         short t = 0;
         return c.get_Temperature(&t);
     },
     E_NOTIMPL},
    {"put_Temperature", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Temperature(-100); }, E_NOTIMPL},
    {"get_FanSpeed", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         unsigned short s = 0;
         return c.get_FanSpeed(&s);
     },
     E_NOTIMPL},
    {"put_FanSpeed", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_FanSpeed(1); },
     E_NOTIMPL},
    {"get_CoolerEnable", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int on = 0;
         return c.get_CoolerEnable(&on);
     },
     E_NOTIMPL},
    {"put_CoolerEnable", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_CoolerEnable(1); }, E_NOTIMPL},
    {"get_CoolerTarget", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int t = 0;
         return c.get_CoolerTarget(&t);
     },
     E_NOTIMPL},
    {"put_CoolerTarget", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_CoolerTarget(-10); }, E_NOTIMPL},
    {"get_FanMaxSpeed", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_FanMaxSpeed(); }, E_NOTIMPL},
    {"get_PixelSize(1, null, null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_PixelSize(1, nullptr, nullptr); },
     E_INVALIDARG},
    {"get_PixelSize(0, null, null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_PixelSize(0, nullptr, nullptr); },
     E_POINTER},
    {"put_RoiMode", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_RoiMode(1, 0, 0); }, E_NOTIMPL},
    {"get_RoiMode", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int m = 0, x = 0, y = 0;
         return c.get_RoiMode(&m, &x, &y);
     },
     E_NOTIMPL},
    {"put_eSize(1)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_eSize(1); },
     E_INVALIDARG},
    {"put_eSize(0)", Models::All, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_eSize(0); },
     S_OK},
    {"Trigger(1) before a Start", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.Trigger(1); }, E_UNEXPECTED},
    // Stills: none at all.
    {"get_StillResolutionNumber", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return Stills(c).get_StillResolutionNumber(); }, 0},
    {"get_StillResolution(0)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int w = 0, ht = 0;
         return Stills(c).get_StillResolution(0, &w, &ht);
     },
     E_INVALIDARG},
    {"put_eStillSize(0)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return Stills(c).put_eStillSize(0); }, E_INVALIDARG},
    {"get_eStillSize", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         unsigned index = 0;
         return Stills(c).get_eStillSize(&index);
     },
     E_INVALIDARG},
    {"get_eStillSize(null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return Stills(c).get_eStillSize(nullptr); }, E_INVALIDARG},
    {"put_StillSize(width, height)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return Stills(c).put_StillSize(Width(r), Height(r)); },
     E_INVALIDARG},
    {"get_StillSize", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int w = 0, ht = 0;
         return Stills(c).get_StillSize(&w, &ht);
     },
     E_INVALIDARG},
    // Frame rates, the exposure kept per trigger mode, recovery.
    {"get_MaxFrameRate", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return Internal(c).get_MaxFrameRate() - r.maxFrameRate; },
     0},
    {"get_ResolutionMaxFrameRate(7)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long {
         return Internal(c).get_ResolutionMaxFrameRate(7) - r.maxFrameRate;
     },
     0},
    {"get_ModeExpoTime(1, null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return Internal(c).get_ModeExpoTime(1, nullptr); },
     E_POINTER},
    {"get_ModeExpoTime(1)", Models::Untriggered,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         unsigned us = 0;
         return Internal(c).get_ModeExpoTime(1, &us);
     },
     E_NOTIMPL},
    {"get_ModeExpoTime(1): the trigger mode's 5 s", Models::Triggered,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         unsigned us = 0;
         const HRESULT hr = Internal(c).get_ModeExpoTime(1, &us);
         return hr != S_OK ? hr : us;
     },
     5000000},
    {"get_ModeExpoTime(0): the video mode's", Models::Triggered,
     [](KestrioImplBase &c, const CcdRow &r) -> long long {
         unsigned us = 0;
         const HRESULT hr = Internal(c).get_ModeExpoTime(0, &us);
         return hr != S_OK ? hr : us - r.expoRange[2];
     },
     0},
    {"put_ModeExpoTime(1, 1 s)", Models::Untriggered,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return Internal(c).put_ModeExpoTime(1, 1000000); },
     E_NOTIMPL},
    {"put_Option(TriggerMode, 2)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Option(OptionTriggerMode, 2); }, E_NOTIMPL},
    {"put_Option(TriggerMode, 3)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Option(OptionTriggerMode, 3); },
     E_INVALIDARG},
    {"put_Option(TriggerMode, 0): the mode in force", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Option(OptionTriggerMode, 0); }, S_FALSE},
    {"put_Option(Rgb48Output, 1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Option(OptionRgb48Output, 1); }, E_NOTIMPL},
    {"SerialNumberReserved1", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         return Secondary<IKestrioSerialNumber>(c, IID_IKestrioSerialNumber).SerialNumberReserved1();
     },
     E_NOTIMPL},
    {"get_ModelRecord: the row's flags", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long {
         const ModelRecord *record = nullptr;
         const HRESULT hr = InternalInternal(c).get_ModelRecord(&record);
         return hr != S_OK || record == nullptr ? -1 : record->flags ^ r.flags;
     },
     0},
    {"RecoverDevice(-4)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return InternalInternal(c).RecoverDevice(-4); }, S_OK},
    // Exposure and gain at the ends of the model's ranges, and one step beyond.
    {"put_ExpoTime(minimum)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoTime(r.expoRange[0]); }, S_OK},
    {"put_ExpoTime(minimum - 1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoTime(r.expoRange[0] - 1); },
     E_INVALIDARG},
    {"put_ExpoTime(maximum)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoTime(r.expoRange[1]); }, S_OK},
    {"put_ExpoTime(maximum + 1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoTime(r.expoRange[1] + 1); },
     E_INVALIDARG},
    {"put_ExpoAGain(minimum - 1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoAGain(r.gainRange[0] - 1); },
     E_INVALIDARG},
    {"put_ExpoAGain(maximum)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoAGain(r.gainRange[1]); }, S_OK},
    {"put_ExpoAGain(maximum + 1)", Models::All,
     [](KestrioImplBase &c, const CcdRow &r) -> long long { return c.put_ExpoAGain(r.gainRange[1] + 1); },
     E_INVALIDARG},
    // The matrix and pre-gain getters write through the caller's pointer: a null one is refused
    // (the pre-gain getter has no result, it writes nothing).
    {"get_ColorMatrix(null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_ColorMatrix(nullptr); }, E_POINTER},
    {"get_ColorOffset(null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         c.get_ColorOffset(nullptr);
         return S_OK;
     },
     S_OK},
    // Colour slots: refused at once on the mono models, whatever the argument.
    {"put_Hue(500)", Models::Mono, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Hue(500); },
     E_NOTIMPL},
    {"put_Hue(0)", Models::Mono, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Hue(0); },
     E_NOTIMPL},
    {"put_Hue(0)", Models::Colour, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Hue(0); },
     S_OK},
    {"put_Hue(181)", Models::Colour, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Hue(181); },
     E_INVALIDARG},
    {"get_Hue(null)", Models::Mono, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Hue(nullptr); },
     E_NOTIMPL},
    {"get_Hue(null)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Hue(nullptr); }, E_POINTER},
    {"get_Hue", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int v = 0;
         return c.get_Hue(&v);
     },
     S_OK},
    {"put_Saturation(128)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Saturation(128); }, E_NOTIMPL},
    {"put_Saturation(128)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Saturation(128); }, S_OK},
    {"get_Saturation(null)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Saturation(nullptr); }, E_NOTIMPL},
    {"put_Brightness(0)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Brightness(0); }, E_NOTIMPL},
    {"put_Brightness(0)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Brightness(0); }, S_OK},
    {"get_Brightness(null)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Brightness(nullptr); }, E_NOTIMPL},
    {"put_WhiteBalanceGain", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         const int gain[3] = {0, 0, 0};
         return c.put_WhiteBalanceGain(gain);
     },
     E_NOTIMPL},
    {"get_WhiteBalanceGain(null)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_WhiteBalanceGain(nullptr); }, E_NOTIMPL},
    {"put_TempTint(6503, 1000)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_TempTint(6503, 1000); }, E_NOTIMPL},
    {"put_TempTint(6503, 1000) in temperature/tint mode", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_TempTint(6503, 1000); }, S_OK},
    {"put_TempTint(1999, 1000)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_TempTint(1999, 1000); }, E_INVALIDARG},
    {"put_WhiteBalanceGain in temperature/tint mode", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         const int gain[3] = {0, 0, 0};
         return c.put_WhiteBalanceGain(gain);
     },
     E_NOTIMPL},
    {"get_TempTint(null, null)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_TempTint(nullptr, nullptr); }, E_POINTER},
    {"AwbOnePush before a Start", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.AwbOnePush(nullptr, nullptr); }, E_UNEXPECTED},
    {"put_Saturation(256)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Saturation(256); }, E_INVALIDARG},
    {"put_Brightness(65)", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Brightness(65); }, E_INVALIDARG},
    {"get_TempTint(null, null)", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_TempTint(nullptr, nullptr); }, E_NOTIMPL},
    {"AwbOnePush before a Start", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.AwbOnePush(nullptr, nullptr); }, E_NOTIMPL},
    // A mono engine would take the one-shot balance and never finish it: refused at once.
    {"AwbInit", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.AwbInit(nullptr, nullptr); }, E_NOTIMPL},
    {"AwbInit before a Start", Models::Colour,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.AwbInit(nullptr, nullptr); }, E_UNEXPECTED},
    {"put_Chrome(1)", Models::Mono, [](KestrioImplBase &c, const CcdRow &) -> long long { return c.put_Chrome(1); },
     E_NOTIMPL},
    {"get_Chrome(null)", Models::All,
     [](KestrioImplBase &c, const CcdRow &) -> long long { return c.get_Chrome(nullptr); }, E_POINTER},
    {"get_Chrome: 1, without the engine", Models::Mono,
     [](KestrioImplBase &c, const CcdRow &) -> long long {
         int grey = 0;
         const HRESULT hr = c.get_Chrome(&grey);
         return hr != S_FALSE ? hr : grey;
     },
     1},
};

TEST_P(CcdModel, EverySlotAnswersAsTheModelDoes)
{
    const CcdRow &row = GetParam();
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    KestrioImplBase &object = *CameraFromHandle(h);
    size_t walked = 0;
    for (const Slot &slot : kSlots) {
        if (!Applies(slot.models, row))
            continue;
        walked++;
        EXPECT_EQ(slot.run(object, row), slot.expected) << slot.call;
    }
    EXPECT_GE(walked, 50u);
    // Nothing of it reached the camera.
    EXPECT_TRUE(camera_->requests().empty());
}

// Three RGB samples through the camera's engine context, whose RGB path ends in the colour
// matrix.
std::vector<uint8_t> ProcessedPixel(HKestrio h, const CcdRow &row)
{
    auto *camera = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    if (camera == nullptr)
        return {};
    std::vector<uint8_t> rgb(size_t{row.width} * 3 * row.height);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 60;
        rgb[i + 1] = 160;
        rgb[i + 2] = 90;
    }
    PLHlper::EngineRef engine = camera->settings().Engine();
    if (!engine)
        return {};
    ImgEngine_ProcessRgb(engine.get(), rgb.data(), nullptr);
    return {rgb.begin(), rgb.begin() + 3};
}

// Option 13 hands the identity to the engine at once and the model's matrix back; a mono
// model's engine takes no matrix.
TEST_P(CcdModel, TheColourMatrixOptionReachesTheEngineOfAColourModelOnly)
{
    const CcdRow &row = GetParam();
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> withMatrix = ProcessedPixel(h, row);
    ASSERT_EQ(withMatrix.size(), 3u);
    ASSERT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 0), S_OK);
    int value = -1;
    ASSERT_EQ(Kestrio_get_Option(h, OptionColorMatrixEnable, &value), S_OK);
    EXPECT_EQ(value, 0);
    const std::vector<uint8_t> identity = ProcessedPixel(h, row);
    if (row.Mono())
        EXPECT_EQ(identity, withMatrix);
    else
        EXPECT_NE(identity, withMatrix);
    ASSERT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 1), S_OK);
    EXPECT_EQ(ProcessedPixel(h, row), withMatrix);
}

void PrintTo(const CcdRow &row, std::ostream *out) { *out << row.model; }

std::string RowName(const ::testing::TestParamInfo<CcdRow> &info) { return info.param.model; }

INSTANTIATE_TEST_SUITE_P(Models, CcdModel, ::testing::ValuesIn(RowsToRun()), RowName);

// --- The software trigger: Wyrdane15, and Wyrdane11 with interlaced fields ---

class TriggeredCcd : public CcdCameraTest, public ::testing::WithParamInterface<const char *> {
protected:
    uint16_t TriggerCount() { return camera_->fpgaRegisters().at(10); }
};

// The count reaches the board: free run in video mode, 0 at the switch to trigger mode, n for
// Trigger(n), free run again back in video mode, 0 at the stop. A count the board refuses is a
// failed trigger.
TEST_P(TriggeredCcd, TriggerCountsReachTheBoard)
{
    CameraHandle camera = Open(Row(GetParam()));
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // not started
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    EXPECT_EQ(TriggerCount(), 0xFFFF);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // video mode

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    EXPECT_EQ(TriggerCount(), 0);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    EXPECT_EQ(TriggerCount(), 3);
    camera_->replyByte(wire::kFpgaWrite, 0, 1);  // the next count write is refused
    EXPECT_EQ(Kestrio_Trigger(h, 2), E_FAIL);
    camera_->replyByte(wire::kFpgaWrite, 0, 0);

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    EXPECT_EQ(TriggerCount(), 0xFFFF);
    // Flushed after the count: a host that pulls nothing gets no event once the pull
    // buffers all wait.
    const size_t before = events.Count(EventImage);
    ASSERT_EQ(Kestrio_Flush(h), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(TriggerCount(), 0);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
}

// The board sends only what the trigger count allows: nothing in trigger mode before a trigger,
// exactly n frames for Trigger(n) (also n equal to the last count), none after Trigger(0), and
// free run again in video mode. "Held" is the board refusing a waiting request with no frame
// left to send, so no later frame can come.
TEST_P(TriggeredCcd, SoftwareTriggerReleasesExactlyTheFramesAsked)
{
    const CcdRow &row = Row(GetParam());
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    std::vector<uint8_t> image(Rgb24ImageBytes(row.width, row.height));
    unsigned width = 0, height = 0;
    // Every frame released is pulled (the host keeps up with the triggers).
    const auto expectHeldAfter = [&](size_t images, int released) {
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= images; }));
        ASSERT_TRUE(camera_->waitUntilHeld(5000));
        EXPECT_EQ(camera_->framesAllowed(), 0);
        EXPECT_EQ(events.Count(EventImage), images);
        for (int i = 0; i < released; i++)
            ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK) << i;
        EXPECT_NE(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    };
    expectHeldAfter(0, 0);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    expectHeldAfter(3, 3);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    expectHeldAfter(6, 3);
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    expectHeldAfter(7, 1);
    ASSERT_EQ(Kestrio_Trigger(h, 0), S_OK);
    expectHeldAfter(7, 0);

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 10; }));
    EXPECT_EQ(camera_->framesAllowed(), 0xFFFF);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->framesAllowed(), 0);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A Stop while the read waits for a trigger that never comes ends the read: the stream stops
// at once and the board is left with a count of 0.
TEST_P(TriggeredCcd, StopWhileWaitingForATriggerEndsTheRead)
{
    CameraHandle camera = Open(Row(GetParam()));
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(camera_->waitUntilHeld(5000));
    // A read that were not ended would wait for its trigger for ever.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, kWaitBound);
    EXPECT_EQ(TriggerCount(), 0);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventImage), 0u);
    EXPECT_EQ(events.Count(EventError), 0u);
}

std::string ModelName(const ::testing::TestParamInfo<const char *> &info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Models, TriggeredCcd,
                         ::testing::Values("Wyrdane15", "Wyrdane11", "Wyrdane12", "Wyrdane13", "Wyrdane14"),
                         ModelName);

// --- Zorvell06: the form of the board's revision ---

// The board's revision, asked when the device opens, sets the write form (the simulated board
// refuses the other one), and with it the Bayer order of the frames: GBRG on the long-form board,
// RGGB on the other; a restart asks again and keeps it.
TEST_F(CcdCameraTest, Zorvell06FramesInTheOrderOfTheBoardsForm)
{
    const struct {
        const char *model;
        uint32_t fourcc;
        uint16_t exposureRegister;  // the whole periods' register of the form
    } kCases[] = {{"Zorvell06", kGbrg, 99}, {"Zorvell06ShortForm", kRggb, 98}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.model);
        CameraHandle camera = Open(Row(c.model));
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        for (int start = 0; start < 2; start++) {
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
            unsigned fourcc = 0, bits = 0;
            ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
            EXPECT_EQ(fourcc, c.fourcc);
            ASSERT_EQ(Kestrio_put_ExpoTime(h, 100000), S_OK);
            EXPECT_EQ(board_.timingGenerator->registers().at(c.exposureRegister) & 0xFFF, 1u);
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        }
    }
}

// --- A speed accepted is in force ---

// Stored while stopped (even with the device left open by a version query) for the next Start,
// and taken over by a restart while streaming: on the first board, and on the FPGA boards and
// the triggered PAL board, whose open device would otherwise refuse it. Register 48 selects the
// clock; the 1360 x 1024 FPGA board's register 55 follows it (34 slow, 42 fast).
TEST_F(CcdCameraTest, AnAcceptedSpeedTakesEffect)
{
    const struct {
        const char *model;
        int register55Slow, register55Fast;  // -1: not the speed's
    } kCases[] = {{"Wyrdane01", -1, -1}, {"Zorvell12", 34, 42}, {"Zorvell14", -1, -1}, {"Wyrdane11", -1, -1},
                   {"Wyrdane12", -1, -1}, {"Wyrdane14", -1, -1}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.model);
        CameraHandle camera = Open(Row(c.model));
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        char version[16] = {};
        Kestrio_get_FwVersion(h, version);  // leaves the device open
        ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
        unsigned short speed = 9;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 0);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        EXPECT_EQ(board_.timingGenerator->registers().at(0x30), 1u);  // the slow clock
        if (c.register55Slow >= 0) {
            EXPECT_EQ(board_.timingGenerator->registers().at(0x37), static_cast<uint32_t>(c.register55Slow));
        }

        ASSERT_EQ(Kestrio_put_Speed(h, 1), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 1);
        EXPECT_EQ(board_.timingGenerator->registers().at(0x30), 0u);  // the restart's table
        if (c.register55Fast >= 0) {
            EXPECT_EQ(board_.timingGenerator->registers().at(0x37), static_cast<uint32_t>(c.register55Fast));
        }
        // Flushed after the count: a host that pulls nothing gets no event once the pull
        // buffers all wait.
        const size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Flush(h), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// --- The triggered PAL board's second series: exposure and gain on the board ---

// Through the camera at speed 1, at the ends of the range and around the frame's stretch: the
// shutter (register 100), the frame length in FPGA registers 0 and 1; and the gain codes.
TEST_F(CcdCameraTest, TriggeredPalSecondSeriesExposureAndGainReachTheBoard)
{
    const struct {
        uint32_t us;
        HRESULT result;
        uint32_t shutter, frameLow, frameHigh;
    } kExposures[] = {
        {203, S_OK, 309u << 12, 314, 0},       {10764, S_OK, 4096, 314, 0},          {10800, S_OK, 4096, 316, 0},
        {50000, S_OK, 4096, 1459, 0},          {3600000000u, S_OK, 4096, 11329, 1602}, {202, E_INVALIDARG, 4096, 11329, 1602},
        {3600000001u, E_INVALIDARG, 4096, 11329, 1602},
    };
    const struct {
        unsigned short percent;
        HRESULT result;
        uint32_t code;
    } kGains[] = {{100, S_OK, 224}, {101, S_OK, 227}, {200, S_OK, 396}, {500, S_OK, 623}, {501, E_INVALIDARG, 623}};
    for (const char *model : {"Wyrdane12", "Wyrdane13", "Wyrdane14"}) {
        SCOPED_TRACE(model);
        CameraHandle camera = Open(Row(model));
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);  // no exposure but the test's
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        for (const auto &e : kExposures) {
            SCOPED_TRACE(e.us);
            EXPECT_EQ(Kestrio_put_ExpoTime(h, e.us), e.result);
            EXPECT_EQ(board_.timingGenerator->registers().at(0x64), e.shutter);
            EXPECT_EQ(camera_->fpgaRegisters().at(0), e.frameLow);
            EXPECT_EQ(camera_->fpgaRegisters().at(1), e.frameHigh);
        }
        for (const auto &g : kGains) {
            SCOPED_TRACE(g.percent);
            EXPECT_EQ(Kestrio_put_ExpoAGain(h, g.percent), g.result);
            EXPECT_EQ(board_.timingGenerator->registers().at(0x05), g.code);
        }
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
}

// --- The PAL cameras: silence during an hour's exposure ---

// Reported by the no-frame limit (twice the longest exposure and 2 s: 7202 s, about 1.5 s of
// real time at this clock), on the board of either frame height.
TEST_F(CcdCameraTest, PalSilenceDuringAnHoursExposureIsReportedByTheNoFrameLimit)
{
    ClockSpeedScope fast(5000);
    for (const char *model : {"Wyrdane07", "Wyrdane08", "Wyrdane12", "Wyrdane14"}) {
        SCOPED_TRACE(model);
        CameraHandle camera = Open(Row(model));
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        camera_->holdAfter(0);
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 3600000000u), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 1), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        const uint64_t startedAt = ClockNowMs();
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
        EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
        EXPECT_GE(ClockNowMs() - startedAt, 7202000u);  // the limit ended it, not something sooner
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(host.Count(EventImage), 0u);
    }
}

// --- Wyrdane08 and Wyrdane14: the interline conversion before the host and the engine ---

class InterlineCcd : public CcdCameraTest, public ::testing::WithParamInterface<const char *> {};

// The board's frames woven from their fields (each line's row number in its first two bytes),
// as the frame read puts them together.
std::vector<uint8_t> WovenPalFrame(uint32_t height)
{
    std::vector<uint8_t> frame(size_t{sim::PalFields::kWidth} * height);
    for (uint32_t row = 0; row < height; row++)
        for (uint32_t column = 0; column < sim::PalFields::kWidth; column++)
            frame[size_t{row} * sim::PalFields::kWidth + column] = sim::PalFields::RowByte(row, column);
    return frame;
}

// The raw frames the host gets are the woven frames converted line by line, whole (a region
// is cut from the converted frame): everywhere but around the one defect the read thread
// repaired in the woven frame first.
TEST_P(InterlineCcd, RawFramesAreTheConvertedWeave)
{
    const CcdRow &row = Row(GetParam());
    std::vector<uint8_t> expected(size_t{row.width} * row.height);
    const std::vector<uint8_t> woven = WovenPalFrame(row.height);
    engine::InterpolateInterlineRaw8(woven.data(), expected.data(), static_cast<int>(row.width),
                                     static_cast<int>(row.height));
    // The defect at (374, 289) reaches the converted rows computed from its row.
    const auto nearTheDefect = [](uint32_t x, uint32_t y) {
        return x + 2 >= 374 && x <= 376 && y + 3 >= 289 && y <= 290;
    };
    struct Case {
        const char *name;
        RECT region;  // all zero: the whole frame
    } const kCases[] = {{"whole frame", {}}, {"region", {100, 200, 164, 232}}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(row);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        RECT area = {0, 0, static_cast<int32_t>(row.width), static_cast<int32_t>(row.height)};
        if (c.region.right != 0) {
            area = c.region;
            ASSERT_EQ(Kestrio_put_Roi(h, static_cast<unsigned>(area.left), static_cast<unsigned>(area.top),
                                      static_cast<unsigned>(area.right - area.left),
                                      static_cast<unsigned>(area.bottom - area.top)),
                      S_OK);
        }
        Recorder host;
        StopStreamOnExit stop{h};
        // The extended push callback, with the raw FourCC, is the camera object's.
        ASSERT_EQ(CameraFromHandle(h)->Start(nullptr, Recorder::OnDataEx, nullptr, &host, nullptr, nullptr, 0), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const uint32_t width = static_cast<uint32_t>(area.right - area.left);
        const uint32_t left = static_cast<uint32_t>(area.left), top = static_cast<uint32_t>(area.top);
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.fourcc, kRggb);
            ASSERT_EQ(d.bytes.size(), size_t{width} * static_cast<uint32_t>(area.bottom - area.top));
            size_t wrong = 0;
            for (uint32_t y = top; y < static_cast<uint32_t>(area.bottom); y++)
                for (uint32_t x = left; x < static_cast<uint32_t>(area.right); x++)
                    if (!nearTheDefect(x, y) &&
                        d.bytes[size_t{y - top} * width + x - left] != expected[size_t{y} * row.width + x])
                        wrong++;
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// The conversion's buffer is the open's: without it the Start fails cleanly, and once memory
// is there again the camera streams.
TEST_P(InterlineCcd, StartFailsCleanlyWithoutTheConversionBuffer)
{
    const CcdRow &row = Row(GetParam());
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    {
        FailArrayAllocations refuse(size_t{row.width} * row.height);
        EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_FAIL);
        EXPECT_GE(refuse.Refused(), 1u);
    }
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Models, InterlineCcd, ::testing::Values("Wyrdane08", "Wyrdane14"), ModelName);

#ifndef KESTRIO_REPRESENTATIVE_DRIVER_TESTS
// --- Ambrel01: the white-balance pre-gains ---

// The middle pixel of a uniform raw frame through the camera's engine context.
std::vector<int> ProcessedUniformFrame(HKestrio h, const CcdRow &row)
{
    auto *camera = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    if (camera == nullptr)
        return {};
    std::vector<uint8_t> raw(size_t{row.width} * row.height, 100);
    std::vector<uint8_t> rgb(size_t{row.width} * 3 * row.height + 64);
    PLHlper::EngineRef engine = camera->settings().Engine();
    if (!engine)
        return {};
    ImgEngine_ProcessRaw(engine.get(), raw.data(), rgb.data(), nullptr);
    const size_t middle = (size_t{row.height} / 2 * row.width + row.width / 2) * 3;
    return {rgb[middle], rgb[middle + 1], rgb[middle + 2]};
}

// Option 14 switches the pre-gains (337, 221, 311 on, unity off) at once, a non-zero value
// counts as on, the value in force changes nothing, and the next Start's context takes the
// stored flag. A uniform grey raw frame comes out grey without the pre-gains and with red and
// blue above green with them.
TEST_F(CcdCameraTest, Ambrel01PreGainOptionSwitchesThePreGainsAtOnce)
{
    const CcdRow &row = Row("Ambrel01");
    CameraHandle camera = Open(row);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    int flag = -1;
    ASSERT_EQ(Kestrio_get_Option(h, OptionWhiteBalancePreGain, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    const std::vector<int> on = ProcessedUniformFrame(h, row);
    ASSERT_EQ(on.size(), 3u);
    EXPECT_GT(on[0], on[1] + 10);
    EXPECT_GT(on[2], on[1] + 10);

    ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 0), S_OK);
    ASSERT_EQ(Kestrio_get_Option(h, OptionWhiteBalancePreGain, &flag), S_OK);
    EXPECT_EQ(flag, 0);
    const std::vector<int> off = ProcessedUniformFrame(h, row);
    ASSERT_EQ(off.size(), 3u);
    EXPECT_NEAR(off[0], off[1], 1);  // the matrix's rounding
    EXPECT_NEAR(off[2], off[1], 1);
    EXPECT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 0), S_OK);
    EXPECT_EQ(ProcessedUniformFrame(h, row), off);
    ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 7), S_OK);
    ASSERT_EQ(Kestrio_get_Option(h, OptionWhiteBalancePreGain, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ProcessedUniformFrame(h, row), on);

    // The flag is off when the stream starts: the new context has no pre-gains.
    ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const std::vector<int> restarted = ProcessedUniformFrame(h, row);
    EXPECT_EQ(restarted, off);
}

// --- Ambrel01: the long form from its first open on ---

// The form is set by the open, whichever call opens the device: after a version query (and the
// LED and ST4 calls that find the device open) an exposure and a gain go out long, on a board
// that refuses the short form. 47,077 µs is one period and no line (4097, 0x3F4000); 200 % is
// code 506.
TEST_F(CcdCameraTest, Ambrel01WritesTheLongFormFromAVersionQuerysOpen)
{
    CameraHandle camera = Open(Row("Ambrel01"));
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    char version[16] = {};
    ASSERT_EQ(Kestrio_get_FwVersion(h, version), S_OK);
    Kestrio_put_LEDState(h, 0, 1, 0);
    Kestrio_ST4PlusGuideState(h);
    ASSERT_EQ(Kestrio_get_HwVersion(h, version), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 47077), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, 200), S_OK);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    size_t writes = 0;
    for (const auto &r : camera_->requests())
        if (r.request == wire::kCcdTgWrite) {
            EXPECT_EQ(r.length, 5);
            writes++;
        }
    EXPECT_EQ(writes, 3u);
    const auto registers = board_.timingGenerator->registers();
    ASSERT_EQ(registers.size(), 3u);
    EXPECT_EQ(registers.at(0x63), 4097u);
    EXPECT_EQ(registers.at(0x64), 0x3F4000u);
    EXPECT_EQ(registers.at(0x05), 506u);
}

// The board takes the short form until its first open; every write of a bring-up is long.
TEST_F(CcdCameraTest, Ambrel01WritesTheLongFormFromItsFirstOpenOn)
{
    CameraHandle camera = Open(Row("Ambrel01"));
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    size_t writes = 0;
    for (const auto &r : camera_->requests())
        if (r.request == wire::kCcdTgWrite) {
            EXPECT_EQ(r.length, 5);
            writes++;
        }
    EXPECT_GE(writes, 208u);  // the table's writes (211 entries, three pauses), exposure and gain
    const auto registers = board_.timingGenerator->registers();
    // Exposure as periods from 4096 and the rest's lines in bits 12 and up (the automatic
    // exposure may have moved it from the default).
    EXPECT_GE(registers.at(0x63), 4096u);
    EXPECT_EQ(registers.at(0x64) & 0xFFFu, 0u);
    EXPECT_LE(registers.at(0x64) >> 12, 1012u);
    EXPECT_EQ(registers.at(0x30), 0u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}
#endif

// --- A restart that fails ---

// A setter that restarts the stream, with the board failing its reprogramming or reopen: the
// setter answers the failure, the camera is left stopped (Start works again, Stop answers as on
// a stopped camera) and the host hears of it once, through the error event of a lost stream.
struct FailedRestartCase {
    const char *name;
    std::shared_ptr<sim::SimController> (*make)();
    const char *displayName;
    uint32_t flags;
    // While stopped: what the change needs.
    void (*prepare)(HKestrio h, StreamingCamera &slots);
    // Armed while streaming, disarmed after the change.
    void (*fault)(sim::SimController &board, bool armed);
    HRESULT (*change)(HKestrio h, StreamingCamera &slots);
};

const FailedRestartCase kFailedRestarts[] = {
    // The reopen's self-check goes unanswered.
    {"Wyrdane01 speed", [] { return sim::MakeWyrdane01(); }, "Holvane07    ", ModelFlagCcdProgressive | ModelFlagMono,
     [](HKestrio h, StreamingCamera &) { ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK); },
     [](sim::SimController &board, bool armed) { board.setSelfCheckSilent(armed); },
     [](HKestrio h, StreamingCamera &) { return Kestrio_put_Speed(h, 1); }},
    // The board refuses the trigger count's write (and every other of its register writes: the
    // stream's own would take a single refusal first).
    {"Wyrdane15 trigger mode", [] { return sim::MakeWyrdane15(); }, "Holvane07    ",
     ModelFlagCcdProgressive | ModelFlagMono | ModelFlagTriggerSoftware, [](HKestrio, StreamingCamera &) {},
     [](sim::SimController &board, bool armed) { board.replyByte(wire::kFpgaWrite, 0, armed ? 100000 : 0); },
     [](HKestrio h, StreamingCamera &) { return Kestrio_put_Option(h, OptionTriggerMode, 1); }},
    // A group of the other depth whose fan the front end refuses (every write of it, as a
    // board that went deaf to them).
    {"Deskorn04 bit-depth group", [] { return sim::MakeDeskornCamera(4).controller; }, "Deskorn04", 0x1B4CD2,
     [](HKestrio, StreamingCamera &slots) {
         ASSERT_EQ(slots.SaveParameterGroup("other depth"), ParameterGroup::kChanged);
         ParameterGroupV4T group{};
         ASSERT_EQ(slots.get_ParameterGroup(0, &group), S_OK);
         ImgEngineSettings settings;
         std::memcpy(&settings, group.settings, sizeof settings);
         settings.options ^= kestrio::OptionHighBitDepth;
         std::memcpy(group.settings, &settings, sizeof settings);
         slots.ImportParameterGroups(&group, 1);
     },
     [](sim::SimController &board, bool armed) { board.replyByte(wire::kAd9928High, 0, armed ? 100000 : 0); },
     [](HKestrio, StreamingCamera &slots) { return slots.ApplyParameterGroup(0); }},
};

TEST_F(CcdCameraTest, AFailedRestartLeavesTheCameraStoppedAndTellsTheHost)
{
    for (const FailedRestartCase &c : kFailedRestarts) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = OpenPresented(c.make(), c.displayName, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(slots, nullptr);
        c.prepare(h, *slots);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));

        c.fault(*camera_, true);
        const HRESULT hr = c.change(h, *slots);
        c.fault(*camera_, false);
        EXPECT_LT(hr, 0);
        EXPECT_EQ(events.Count(EventError), 1u);
        EXPECT_EQ(Kestrio_Snap(h, 0), E_UNEXPECTED);  // not started
        const size_t images = events.Count(EventImage);
        SleepMs(100);
        EXPECT_EQ(events.Count(EventImage), images);
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 1u);

        // The setting stays the host's: the trigger mode asked for is the next stream's.
        Recorder again;
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &again), S_OK);
        int triggerMode = 0;
        if (Kestrio_get_Option(h, OptionTriggerMode, &triggerMode) == S_OK && triggerMode != 0) {
            EXPECT_EQ(Kestrio_Trigger(h, 1), S_OK);
        }
        EXPECT_TRUE(again.WaitUntil([&] { return again.CountLocked(EventImage) >= 1; }));
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(again.Count(EventError), 0u);
    }
}

}  // namespace ccd_camera_test
}  // namespace kestrio::test
