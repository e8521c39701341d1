// Every grey model row at each of its bit depths, end to end in push mode: a test image of a flat
// field crossed by a one-pixel line at full scale goes through the camera, and each pixel of the
// processed image must carry its own raw sample through the output curve of the row's context
// and nothing of its neighbours'. A demosaic smears the line into its neighbours and makes equal
// samples differ; a missing or wrong output curve moves the flat field's grey.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/registry.h"
#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace mono_depth_test {

constexpr uint32_t kMonoFourcc = 0x59595959;  // "YYYY"

// A flat raw value and full scale at one depth, and the grey each must come out as.
struct Levels {
    uint16_t flat;
    uint8_t flatGrey;
    uint16_t full;
    uint8_t fullGrey;
};

// The library's output curves, by their published entries (the high-depth output keeps the top
// eight bits of the curve's value): 8 bits, 64 -> 115 and 255 -> 255; 14 bits, 4096 -> 7371 and
// 16383 -> 16383. A context without an output curve keeps the sample's top eight bits.
constexpr Levels kCurve8{64, 115, 255, 255};
constexpr Levels kCurve14{4096, 7371 >> 6, 16383, 16383 >> 6};
constexpr Levels kNoCurve8{64, 64, 255, 255};
constexpr Levels kNoCurve12{1024, 1024 >> 4, 4095, 4095 >> 4};
constexpr Levels kNoCurve14{4096, 4096 >> 6, 16383, 16383 >> 6};

struct Row {
    uint16_t productId;
    uint8_t highDepth;  // bits of a sample in high-bit-depth output
    Levels at8, atHigh;
    // The library clock's speed: the cooled cameras' start pauses run fast; the other cameras'
    // frame deadlines of a few seconds run in real time, as a large frame on a busy machine
    // under the sanitizers can take longer than their twentieth.
    unsigned clockSpeed = 1;
};
const Row kRows[] = {
    // The cooled CCD cameras and the 6.3 MP Sony camera hand every context the output curve of
    // its depth; the 2.3 MP Sony camera and the 1.2 MP cameras hand none.
    {ids::kDeskorn03, 14, kCurve8, kCurve14, 20},
    {ids::kDeskorn03Usb2, 14, kCurve8, kCurve14, 20},
    {ids::kDeskorn04, 14, kCurve8, kCurve14, 20},
    {ids::kDeskorn04Usb2, 14, kCurve8, kCurve14, 20},
    {ids::kPavrel07, 14, kCurve8, kCurve14},
    {ids::kPavrel07Usb2, 14, kCurve8, kCurve14},
    {ids::kRovask03, 12, kNoCurve8, kNoCurve12},
    {ids::kRovask03Usb2, 12, kNoCurve8, kNoCurve12},
    {ids::kHestrim03, 12, kNoCurve8, kNoCurve12},
    {ids::kHestrim05, 12, kNoCurve8, kNoCurve12},
    {ids::kHestrim07, 12, kNoCurve8, kNoCurve12},
    {ids::kHestrim08, 12, kNoCurve8, kNoCurve12},
};

// The later AD9928 cameras, cooled or not, do as the first (the output curve of each depth),
// but for Ebbrin01, whose contexts take no output table.
const Row kLaterAd9928Rows[] = {
    {ids::kDeskorn06, 14, kCurve8, kCurve14, 20},
    {ids::kDeskorn06Usb2, 14, kCurve8, kCurve14, 20},
    {ids::kEbbrin01, 14, kNoCurve8, kNoCurve14, 20},
    {ids::kEbbrin01Usb2, 14, kNoCurve8, kNoCurve14, 20},
    {ids::kCestrel03, 14, kCurve8, kCurve14, 20},
    {ids::kCestrel03Usb2, 14, kCurve8, kCurve14, 20},
    {ids::kCestrel04, 14, kCurve8, kCurve14, 20},
    {ids::kCestrel04Usb2, 14, kCurve8, kCurve14, 20},
};

// One processed frame with the raw frame it was made from.
struct Frame {
    int highBitDepth = 0;
    std::vector<uint8_t> raw;
    BITMAPINFOHEADER header{};
    unsigned fourcc = 0;
    std::vector<uint8_t> image;
};

// Keeps the last frame: the raw callback runs just before the data callback of the same frame,
// both on the process thread.
struct Host {
    size_t rawBytes8 = 0;
    std::mutex lock;
    std::condition_variable changed;
    Frame pending, last;
    size_t frames = 0;
    bool ended = false;

    static void OnRaw(const void *raw, const RECT *, int highBitDepth, void *ctx)
    {
        auto *host = static_cast<Host *>(ctx);
        const auto *p = static_cast<const uint8_t *>(raw);
        std::lock_guard<std::mutex> guard(host->lock);
        host->pending.highBitDepth = highBitDepth;
        host->pending.raw.assign(p, p + host->rawBytes8 * (highBitDepth != 0 ? 2 : 1));
    }
    static void OnDataEx(const void *image, const BITMAPINFOHEADER *header, int, void *, void *, int highBitDepth,
                         unsigned fourcc, void *ctx)
    {
        auto *host = static_cast<Host *>(ctx);
        if (image == nullptr || header == nullptr) {
            // The stream ended (no image): said at once instead of waited out.
            std::lock_guard<std::mutex> guard(host->lock);
            host->ended = true;
            host->changed.notify_all();
            return;
        }
        const auto *p = static_cast<const uint8_t *>(image);
        std::lock_guard<std::mutex> guard(host->lock);
        if (host->pending.raw.empty() || host->pending.highBitDepth != highBitDepth)
            return;
        host->last = std::move(host->pending);
        host->pending = Frame{};
        host->last.header = *header;
        host->last.fourcc = fourcc;
        host->last.image.assign(p, p + header->biSizeImage);
        host->frames++;
        host->changed.notify_all();
    }
    // Empty once a frame has come, else why none came.
    std::string WaitForFrame()
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, kWaitBound, [&] { return frames > 0 || ended; });
        return frames > 0 ? "" : ended ? "the stream ended" : "no frame in time";
    }
};

class MonoDepth : public SimCameraTest {
protected:
    template <size_t N>
    void Run(const Row (&rows)[N]);
};

TEST_F(MonoDepth, EachPixelKeepsItsOwnSampleThroughTheOutputCurveAtEachDepth)
{
    Run(kRows);
}

TEST_F(MonoDepth, TheLaterAd9928RowsToo)
{
    Run(kLaterAd9928Rows);
}

template <size_t N>
void MonoDepth::Run(const Row (&rows)[N])
{
    for (const Row &row : rows) {
        ClockSpeedScope clock(row.clockSpeed);
        const ModelTableRow *tableRow = LibraryModelTable().FindByProductId(row.productId);
        ASSERT_NE(tableRow, nullptr) << std::hex << row.productId;
        const ModelRecord &model = *tableRow->model;
        ASSERT_NE(model.flags & ModelFlagMono, 0u) << model.name;
        const unsigned index = model.previewCount - 1;  // the smallest frames
        const unsigned width = model.resolution[index].width, height = model.resolution[index].height;
        const unsigned lineX = width / 4, lineY = height / 4;  // clear of the factory's dead pixels

        for (const bool high : {false, true}) {
            const Levels &levels = high ? row.atHigh : row.at8;
            char trace[96];
            std::snprintf(trace, sizeof trace, "%s (product %04X) at %d bits", model.name, row.productId,
                          high ? row.highDepth : 8);
            SCOPED_TRACE(trace);
            auto controller = std::dynamic_pointer_cast<sim::SimController>(
                sim::MakeSimulatedCamera(ids::kVendorId, row.productId));
            ASSERT_NE(controller, nullptr);
            controller->setTestImage([=](uint32_t pixel, uint8_t depth) {
                const bool line = pixel % width == lineX || pixel / width == lineY;
                const Levels &at = depth > 8 ? row.atHigh : row.at8;
                return line ? at.full : at.flat;
            });
            CameraHandle camera = OpenPresented(controller, model.name, model.flags);
            ASSERT_NE(camera, nullptr);
            HKestrio h = camera.get();
            ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
            unsigned expo[3] = {};
            ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &expo[0], &expo[1], &expo[2]), S_OK);
            ASSERT_EQ(Kestrio_put_ExpoTime(h, expo[0]), S_OK);
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, high ? 1 : 0), S_OK);

            Host host;
            host.rawBytes8 = size_t{width} * height;
            KestrioImplBase *object = CameraFromHandle(h);
            ASSERT_EQ(object->put_RawCallback(Host::OnRaw, &host), S_OK);
            {
                StopStreamOnExit stop{h};
                ASSERT_EQ(object->Start(nullptr, Host::OnDataEx, nullptr, &host, nullptr, nullptr, 0), S_OK);
                ASSERT_EQ(host.WaitForFrame(), "");
                ASSERT_EQ(Kestrio_Stop(h), S_OK);
            }
            const Frame &frame = host.last;
            ASSERT_EQ(frame.highBitDepth, high ? 1 : 0);
            EXPECT_EQ(frame.fourcc, kMonoFourcc) << std::hex << frame.fourcc;
            ASSERT_EQ(frame.header.biWidth, static_cast<int>(width));
            ASSERT_EQ(frame.header.biHeight, static_cast<int>(height));
            ASSERT_EQ(frame.header.biBitCount, 24);

            const size_t stride = Rgb24ImageBytes(width, 1);
            ASSERT_EQ(frame.image.size(), stride * height);
            const auto rawAt = [&](unsigned x, unsigned y) -> unsigned {
                const size_t i = size_t{y} * width + x;
                return high ? frame.raw[2 * i] | frame.raw[2 * i + 1] << 8 : frame.raw[i];
            };
            // The test image reached the host as sent (the read thread repairs a few listed
            // pixels; none lies on the line).
            for (unsigned y = 0; y < height; y++)
                ASSERT_EQ(rawAt(lineX, y), levels.full) << "raw line at row " << y;

            // Rows of the image are bottom-up: raw row y is image row height - 1 - y. Every pixel
            // whose raw sample is the flat value or full scale must show that sample's grey in
            // all three channels; the repaired pixels' values are their own.
            size_t wrong[2] = {};  // flat field, line
            std::string firstWrong[2];
            for (unsigned y = 0; y < height; y++) {
                const uint8_t *imageRow = frame.image.data() + size_t{height - 1 - y} * stride;
                for (unsigned x = 0; x < width; x++) {
                    const unsigned sample = rawAt(x, y);
                    if (sample != levels.flat && sample != levels.full)
                        continue;
                    const uint8_t grey = sample == levels.full ? levels.fullGrey : levels.flatGrey;
                    const uint8_t *px = imageRow + 3 * size_t{x};
                    if (px[0] == grey && px[1] == grey && px[2] == grey)
                        continue;
                    const int kind = sample == levels.full ? 1 : 0;
                    if (wrong[kind]++ == 0)
                        firstWrong[kind] = "(" + std::to_string(x) + ", " + std::to_string(y) + ") raw " +
                                           std::to_string(sample) + " -> " + std::to_string(px[0]) + "/" +
                                           std::to_string(px[1]) + "/" + std::to_string(px[2]) + ", expected " +
                                           std::to_string(grey);
                }
            }
            EXPECT_EQ(wrong[0], 0u) << "flat-field pixels not at the curve's grey; first " << firstWrong[0];
            EXPECT_EQ(wrong[1], 0u) << "line pixels not at the curve's grey; first " << firstWrong[1];
            // The line keeps its width: beside it, the flat field's grey.
            const uint8_t *middle = frame.image.data() + size_t{height - 1 - height / 2} * stride;
            EXPECT_EQ(middle[3 * (lineX - 1)], levels.flatGrey);
            EXPECT_EQ(middle[3 * lineX], levels.fullGrey);
            EXPECT_EQ(middle[3 * (lineX + 1)], levels.flatGrey);
        }
    }
}

}  // namespace mono_depth_test
}  // namespace kestrio::test
