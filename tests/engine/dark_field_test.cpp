// Dark-field correction: capture and averaging through the frame path, subtraction with
// repair of the bright pixels, the bright-pixel listing, import and export, size changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/image.h"

namespace kestrio {
namespace dark_field_test {

const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;

Ctx Make8(int w, int h)
{
    engine::SetOnlineProcessorsForTesting(1);
    Ctx c(ImgEngine_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr, 1, 1,
                           1, 0, 0, 0, 0, 0));
    ImgEngine_put_ProcessFlag(c.get(), 0);  // the delivered image is the image given
    return c;
}

struct Reports {
    struct Call {
        int a, b;
        std::vector<unsigned char> frame;
        int width, height;
    };
    std::vector<Call> calls;
    static void Record(void *user, int a, int b, const unsigned char *rgb, int width, int height)
    {
        auto *self = static_cast<Reports *>(user);
        Call c{a, b, {}, width, height};
        if (rgb)
            c.frame.assign(rgb, rgb + 3 * width * height);
        self->calls.push_back(std::move(c));
    }
};

// A delivered image of w × h whose byte i of row y (memory order) is value(y, i).
template <class F>
std::vector<uint8_t> Image(int w, int h, F value)
{
    std::vector<uint8_t> image(engine::DibStride(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            image[y * engine::DibStride(w) + i] = static_cast<uint8_t>(value(y, i));
    return image;
}

// A dark frame from the C allocator, as a host would import it.
unsigned char *DarkFrame(int w, int h, const std::vector<unsigned char> &bytes)
{
    auto *p = static_cast<unsigned char *>(std::malloc(3 * w * h));
    std::memcpy(p, bytes.data(), 3 * w * h);
    return p;
}

TEST(EngineDarkField, CaptureAveragesAndReports)
{
    const int w = 5, h = 3;
    Ctx ctx = Make8(w, h);
    Reports reports;
    ASSERT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 10, &Reports::Record, &reports), 1);
    ImgEngine_put_DfcEnable(ctx.get(), 1);  // no effect while capturing
    for (int f = 0; f < 10; ++f) {
        // Byte value (y + i + f) % 7 + 3·f: the mean over f = 0 … 9 is worked out below.
        std::vector<uint8_t> image =
            Image(w, h, [f](int y, int i) { return (y + i + f) % 7 + 3 * f; });
        const std::vector<uint8_t> given = image;
        ImgEngine_ProcessRgb(ctx.get(), image.data(), nullptr);
        EXPECT_EQ(image, given) << "frame " << f << " is accumulated, not corrected";
    }
    ASSERT_EQ(reports.calls.size(), 10u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(reports.calls[k].a, k + 1);
        EXPECT_EQ(reports.calls[k].b, 10);
        EXPECT_TRUE(reports.calls[k].frame.empty());
    }
    const Reports::Call &done = reports.calls[9];
    EXPECT_EQ(done.a, w);
    EXPECT_EQ(done.b, h);
    EXPECT_EQ(done.width, w);
    EXPECT_EQ(done.height, h);
    ASSERT_EQ(done.frame.size(), 3u * w * h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) {
            int sum = 0;
            for (int f = 0; f < 10; ++f)
                sum += (y + i + f) % 7 + 3 * f;
            // (y + i + f) % 7 over ten consecutive f, plus 3·(0 + … + 9) = 135.
            EXPECT_EQ(done.frame[y * 3 * w + i], sum / 10) << y << "," << i;
        }
    EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(ctx.get()), 1);
}

TEST(EngineDarkField, LongCapturesOfWhiteStayWhite)
{
    for (unsigned frames : {257u, 300u}) {
        Ctx ctx = Make8(3, 2);
        ASSERT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), frames, nullptr, nullptr), 1);
        for (unsigned f = 0; f < frames; ++f) {
            std::vector<uint8_t> image = Image(3, 2, [](int, int) { return 255; });
            ImgEngine_ProcessRgb(ctx.get(), image.data(), nullptr);
        }
        unsigned char *rgb = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(ImgEngine_ExportDfcDarkFrame(ctx.get(), &rgb, &w, &h), 0);
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(rgb[i], 255) << frames;
        std::free(rgb);
    }
}

TEST(EngineDarkField, SubtractionClampsAtZero)
{
    const int w = 4, h = 3;
    Ctx ctx = Make8(w, h);
    // Dark byte 9 everywhere: no bright pixels (interior luma 1 + 5 + 2 = 8 ≤ mean + 16).
    ImgEngine_ImportDfcDarkFrame(ctx.get(), DarkFrame(w, h, std::vector<unsigned char>(36, 9)), w,
                                 h);
    EXPECT_TRUE(ctx->dfc().brightPixels().empty());
    struct Case {
        int enabled;
        uint8_t in, out;
    };
    const Case kCases[] = {{1, 5, 0}, {1, 9, 0}, {1, 200, 191}, {0, 200, 200}};
    for (const auto &c : kCases) {
        ImgEngine_put_DfcEnable(ctx.get(), c.enabled);
        std::vector<uint8_t> image = Image(w, h, [&c](int, int) { return c.in; });
        ImgEngine_ProcessRgb(ctx.get(), image.data(), nullptr);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < 3 * w; ++i)
                EXPECT_EQ(image[y * engine::DibStride(w) + i], c.out) << int(c.in);
    }
}

TEST(EngineDarkField, BrightPixelListing)
{
    struct Case {
        const char *name;
        int w, h;
        std::vector<unsigned char> bytes;
        std::vector<int32_t> expected;
    };
    // 6 × 5 black frame; interior (3, 1) = (100, 100, 100): luma 11 + 58 + 29 = 98; interior
    // (2, 2) = (0, 0, 200): luma 59 (byte 2 weighs 0.299); border (0, 0) white. Mean = 157 / 30
    // = 5, threshold 21: both interior pixels, in row order.
    std::vector<unsigned char> sparse(90, 0);
    for (int c = 0; c < 3; ++c) {
        sparse[3 * (1 * 6 + 3) + c] = 100;
        sparse[c] = 255;
    }
    sparse[3 * (2 * 6 + 2) + 2] = 200;
    // 10 × 10 of bytes 100: interior luma 98, mean 64·98 / 100 = 62, threshold 78: every
    // interior pixel. Bytes 120: luma 13 + 70 + 35 = 118, mean 75 > 64: none.
    std::vector<int32_t> allInterior;
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 9; ++x) {
            allInterior.push_back(x);
            allInterior.push_back(y);
        }
    const Case kCases[] = {
        {"sparse", 6, 5, sparse, {3, 1, 2, 2}},
        {"mean 62", 10, 10, std::vector<unsigned char>(300, 100), allInterior},
        {"mean 75", 10, 10, std::vector<unsigned char>(300, 120), {}},
        {"uniform dark", 6, 5, std::vector<unsigned char>(90, 3), {}},
    };
    Ctx ctx = Make8(8, 8);
    for (const auto &c : kCases) {
        ImgEngine_ImportDfcDarkFrame(ctx.get(), DarkFrame(c.w, c.h, c.bytes), c.w, c.h);
        EXPECT_EQ(ctx->dfc().brightPixels(), c.expected) << c.name;  // only the latest import's
    }
}

TEST(EngineDarkField, BrightPixelsRepairedFromNeighbours)
{
    const int w = 6, h = 5;
    Ctx ctx = Make8(w, h);
    std::vector<unsigned char> dark(90, 0);
    dark[3 * (2 * 6 + 2) + 2] = 200;  // (2, 2) listed, see the listing test
    ImgEngine_ImportDfcDarkFrame(ctx.get(), DarkFrame(w, h, dark), w, h);
    ImgEngine_put_DfcEnable(ctx.get(), 1);
    const auto value = [](int y, int i) { return 10 * y + i; };
    std::vector<uint8_t> image = Image(w, h, value);
    ImgEngine_ProcessRgb(ctx.get(), image.data(), nullptr);
    const std::size_t stride = engine::DibStride(w);
    for (int c = 0; c < 3; ++c) {
        // Neighbours (1, 2), (3, 2), (2, 1), (2, 3), unchanged by a zero dark frame.
        const int expected =
            (value(2, 3 + c) + value(2, 9 + c) + value(1, 6 + c) + value(3, 6 + c)) >> 2;
        EXPECT_EQ(image[2 * stride + 6 + c], expected) << c;
    }
    EXPECT_EQ(image[2 * stride + 9], value(2, 9));
}

TEST(EngineDarkField, SizeExportAndPointers)
{
    Ctx ctx = Make8(4, 3);
    ImgEngine_ImportDfcDarkFrame(ctx.get(), DarkFrame(4, 3, std::vector<unsigned char>(36, 1)), 4,
                                 3);
    ImgEngine_put_DfcEnable(ctx.get(), 1);
    EXPECT_EQ(ImgEngine_DfcSetSize(ctx.get(), 4, 3), 0);  // same size: nothing changes
    EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(ctx.get()), 1);
    EXPECT_EQ(ImgEngine_get_DfcEnable(ctx.get()), 1);
    // Width and height compare separately: 3 × 4 is another size.
    EXPECT_EQ(ImgEngine_DfcSetSize(ctx.get(), 3, 4), 0);
    EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(ctx.get()), 0);
    EXPECT_EQ(ImgEngine_get_DfcEnable(ctx.get()), 0);

    ImgEngine_ImportDfcDarkFrame(ctx.get(), DarkFrame(3, 4, std::vector<unsigned char>(36, 7)), 3,
                                 4);
    unsigned char *rgb = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(ImgEngine_ExportDfcDarkFrame(ctx.get(), nullptr, &w, &h), E_POINTER);
    EXPECT_EQ(ImgEngine_ExportDfcDarkFrame(ctx.get(), &rgb, nullptr, &h), E_POINTER);
    EXPECT_EQ(ImgEngine_ExportDfcDarkFrame(ctx.get(), &rgb, &w, nullptr), E_POINTER);
    EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(ctx.get()), 1);  // still there
    ASSERT_EQ(ImgEngine_ExportDfcDarkFrame(ctx.get(), &rgb, &w, &h), 0);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb[35], 7);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 4);
    std::free(rgb);
    rgb = reinterpret_cast<unsigned char *>(1);
    ASSERT_EQ(ImgEngine_ExportDfcDarkFrame(ctx.get(), &rgb, &w, &h), 0);
    EXPECT_EQ(rgb, nullptr);  // given once
    EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(ctx.get()), 0);

    // Null contexts.
    EXPECT_EQ(ImgEngine_DfcSetSize(nullptr, 1, 1), E_FAIL);
    EXPECT_EQ(ImgEngine_CaptureDfcDarkFrame(nullptr, 1, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(ImgEngine_ImportDfcDarkFrame(nullptr, nullptr, 1, 1), E_FAIL);
    EXPECT_EQ(ImgEngine_ExportDfcDarkFrame(nullptr, &rgb, &w, &h), E_FAIL);
    EXPECT_EQ(ImgEngine16_DfcReserved1(nullptr), E_FAIL);
    EXPECT_EQ(ImgEngine_DfcReserved2(ctx.get()), 0);
    EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(nullptr), 0);
    EXPECT_EQ(ImgEngine16_get_DfcEnable(nullptr), 0);
}

TEST(EngineDarkField, CaptureEndings)
{
    const int w = 2, h = 2;
    const auto frame = [&](ImgEngineCtx *ctx, int v) {
        std::vector<uint8_t> image = Image(w, h, [v](int, int) { return v; });
        ImgEngine_ProcessRgb(ctx, image.data(), nullptr);
        return image;
    };
    {
        // A second call after two frames finishes with their mean and reports it once.
        Ctx ctx = Make8(w, h);
        Reports reports;
        ASSERT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 50, &Reports::Record, &reports), 1);
        frame(ctx.get(), 10);
        frame(ctx.get(), 21);
        EXPECT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 50, &Reports::Record, &reports), 0);
        ASSERT_EQ(reports.calls.size(), 3u);
        EXPECT_EQ(reports.calls[2].frame, std::vector<unsigned char>(12, 15));
        ImgEngine_put_DfcEnable(ctx.get(), 1);
        EXPECT_EQ(frame(ctx.get(), 20)[0], 5);  // corrected now
    }
    {
        // A second call before any frame: the next frame ends the capture.
        Ctx ctx = Make8(w, h);
        Reports reports;
        ASSERT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 50, &Reports::Record, &reports), 1);
        EXPECT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 50, &Reports::Record, &reports), 0);
        EXPECT_TRUE(reports.calls.empty());
        frame(ctx.get(), 30);
        ASSERT_EQ(reports.calls.size(), 1u);
        EXPECT_EQ(reports.calls[0].frame, std::vector<unsigned char>(12, 30));
    }
    {
        // An import ends a running capture: the next frame is corrected, not accumulated.
        Ctx ctx = Make8(w, h);
        ASSERT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 5, nullptr, nullptr), 1);
        frame(ctx.get(), 100);
        ImgEngine_ImportDfcDarkFrame(ctx.get(), DarkFrame(w, h, std::vector<unsigned char>(12, 4)),
                                     w, h);
        ImgEngine_put_DfcEnable(ctx.get(), 1);
        EXPECT_EQ(frame(ctx.get(), 50)[0], 46);
        EXPECT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 5, nullptr, nullptr), 1);  // new one
    }
    {
        // A size change ends it as well; an image of another size is not accumulated.
        Ctx ctx = Make8(w, h);
        Reports reports;
        ASSERT_EQ(ImgEngine_CaptureDfcDarkFrame(ctx.get(), 1, &Reports::Record, &reports), 1);
        ImgEngine_DfcSetSize(ctx.get(), 3, 3);
        frame(ctx.get(), 10);
        EXPECT_TRUE(reports.calls.empty());
        EXPECT_EQ(ImgEngine_get_DfcDarkFrameReady(ctx.get()), 0);
    }
}

}  // namespace dark_field_test
}  // namespace kestrio
