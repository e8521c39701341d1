// Simulated Brannoc05 through the exported functions: what it reports, its 4:2:2 frames as RGB
// images of the scene's colour patches and as raw "YUYV" frames, whole or cut to a region, push
// and pull streams at both resolutions, the light frequency, a processor that never starts, and
// an unplug.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace brannoc05_camera_test {

using sim::ProcessorSensor;
using sim::SceneColour;

constexpr unsigned kYuyv = KESTRIO_FOURCC('Y', 'U', 'Y', 'V');

// The dead pixels the simulated camera stores per resolution (its data block): their first byte
// is repaired in every frame, so raw comparisons leave it out.
const std::vector<std::pair<unsigned, unsigned>> &DefectsAt(unsigned width)
{
    static const std::vector<std::pair<unsigned, unsigned>> full = {{800, 600}, {101, 300}}, half = {{400, 300}};
    return width == 1600 ? full : half;
}

bool RepairedByte(unsigned x, unsigned y, unsigned width, size_t byteInPixel)
{
    for (const auto &d : DefectsAt(width))
        if (d.first == x && d.second == y && byteInPixel == 0)
            return true;
    return false;
}

// Compares a raw region (x, y, w, h) of a frame of width x height against the scene's bytes.
void ExpectSceneRegion(const std::vector<uint8_t> &bytes, unsigned width, unsigned height, unsigned x, unsigned y,
                       unsigned w, unsigned h)
{
    ASSERT_EQ(bytes.size(), size_t{w} * h * 2);
    size_t mismatches = 0;
    for (unsigned row = 0; row < h; row++) {
        for (unsigned column = 0; column < w; column++) {
            for (size_t b = 0; b < 2; b++) {
                const uint32_t offset = ((y + row) * width + x + column) * 2 + static_cast<uint32_t>(b);
                const uint8_t expected = ProcessorSensor::SceneByte(offset, width, height);
                const uint8_t got = bytes[(size_t{row} * w + column) * 2 + b];
                if (got != expected && !RepairedByte(x + column, y + row, width, b))
                    mismatches++;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << x << "," << y << " " << w << "x" << h;
}

// What a patch's colour must look like in the image: its own channel well above the others,
// or, for grey, all three close.
void ExpectColour(const uint8_t *pixel, const SceneColour &colour, const std::string &where)
{
    const int r = pixel[0], g = pixel[1], b = pixel[2];
    if (colour.red == colour.green && colour.green == colour.blue) {
        EXPECT_LE(std::max({r, g, b}) - std::min({r, g, b}), 12) << where << " " << r << "," << g << "," << b;
        return;
    }
    const int own = colour.red > 100 ? r : colour.green > 100 ? g : b;
    const int others = colour.red > 100 ? std::max(g, b) : colour.green > 100 ? std::max(r, b) : std::max(r, g);
    EXPECT_GT(own, others + 80) << where << " " << r << "," << g << "," << b;
}

// A 24-bit image of width x height as the library hands it: bottom-up rows padded to 4 bytes,
// red in byte 0. Checks the scene at the centre of each patch (x0, y0 the image's origin in the
// frame of fullWidth x fullHeight).
void ExpectScene(const uint8_t *image, unsigned width, unsigned height, unsigned x0, unsigned y0, unsigned fullWidth,
                 unsigned fullHeight)
{
    const size_t stride = (size_t{width} * 3 + 3) / 4 * 4;
    for (unsigned fy : {fullHeight / 4, 3 * fullHeight / 4}) {
        for (unsigned fx : {fullWidth / 4, 3 * fullWidth / 4}) {
            if (fx < x0 || fy < y0 || fx >= x0 + width || fy >= y0 + height)
                continue;
            const unsigned x = fx - x0, y = fy - y0;
            const uint8_t *pixel = image + (height - 1 - y) * stride + 3 * x;
            ExpectColour(pixel, ProcessorSensor::SceneAt(fx, fy, fullWidth, fullHeight),
                         std::to_string(fx) + "," + std::to_string(fy));
        }
    }
}

class Brannoc05Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        sensor_ = std::make_shared<ProcessorSensor>();
        return OpenPresented(sim::MakeBrannoc05(sensor_), "Brannoc05", 0x01);
    }

    // Pulls the next image (raw or 24-bit) after the ones already queued.
    std::vector<uint8_t> PullNext(HKestrio h, Recorder &events, size_t bytes, unsigned *width, unsigned *height)
    {
        std::vector<uint8_t> image(bytes + 64, 0xEE);
        EXPECT_EQ(PullNextImage(h, events, image.data(), width, height), S_OK);
        for (size_t i = bytes; i < image.size(); i++)
            EXPECT_EQ(image[i], 0xEE) << "written past the image at " << i;
        image.resize(bytes);
        return image;
    }

    std::shared_ptr<ProcessorSensor> sensor_;
};

TEST_F(Brannoc05Camera, ReportsItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{163, 2000000, 200816}, {100, 300, 100}, {2.8f, 5.6f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 6);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 6);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kYuyv);
    EXPECT_EQ(bits, 16u);
    KestrioImplBase *object = CameraFromHandle(h);
    double matrix[9];
    std::fill(std::begin(matrix), std::end(matrix), 5.0);
    ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
    for (double m : matrix)
        EXPECT_EQ(m, 0.0);
    // Option 13 only keeps its flag: there is no matrix.
    EXPECT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 0), S_OK);
    void *internal = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
    auto *frameRates = static_cast<IKestrioInternal *>(internal);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(0), 8);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(5), 18);
    EXPECT_EQ(frameRates->get_MaxFrameRate(), 8);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(frameRates->get_MaxFrameRate(), 18);
    frameRates->Release();
    void *still = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKestrioStillImage, &still), S_OK);
    auto *stills = static_cast<IKestrioStillImage *>(still);
    EXPECT_EQ(stills->get_StillResolutionNumber(), 0);
    unsigned stillIndex = 77;
    EXPECT_EQ(stills->get_eStillSize(&stillIndex), E_INVALIDARG);
    EXPECT_EQ(stillIndex, 77u);
    stills->Release();
    int mode = 0;
    EXPECT_EQ(Kestrio_get_Mode(h, &mode), E_NOTIMPL);
}

TEST_F(Brannoc05Camera, ColourPatchesComeOutAtTheirPlacesInTheirColours)
{
    // Red top left, green top right, blue bottom left, grey bottom right: a swapped chroma pair
    // or channel order turns red into blue, a flipped image swaps top and bottom, a mirrored one
    // left and right.
    for (unsigned index : {0u, 1u}) {
        CameraHandle camera = Open();
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        int width = 0, height = 0;
        ASSERT_EQ(Kestrio_get_Size(h, &width, &height), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        unsigned w = 0, hh = 0;
        const size_t bytes = (size_t{static_cast<unsigned>(width)} * 3 + 3) / 4 * 4 * static_cast<unsigned>(height);
        const std::vector<uint8_t> image = PullNext(h, events, bytes, &w, &hh);
        ASSERT_EQ(w, static_cast<unsigned>(width));
        ASSERT_EQ(hh, static_cast<unsigned>(height));
        ExpectScene(image.data(), w, hh, 0, 0, w, hh);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
}

// An 8-bit pull is the grey of the colour image: the luma of red in byte 0, green in byte 1,
// blue in byte 2. Before, the red and blue weights were swapped: the red patch came out as dark
// as the blue one should. The scene stands still, so two pulls see the same patches.
TEST_F(Brannoc05Camera, EightBitPullsAreTheGreyOfTheColourImage)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    const unsigned w = 800, hh = 600;
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    unsigned pw = 0, ph = 0;
    const std::vector<uint8_t> colour = PullNext(h, events, Rgb24ImageBytes(w, hh), &pw, &ph);
    ASSERT_EQ(pw, w);
    std::vector<uint8_t> grey((size_t{w} + 3) / 4 * 4 * hh + 64, 0xEE);
    ASSERT_TRUE(WaitFor([&] { return Kestrio_PullImage(h, grey.data(), 8, &pw, &ph) == S_OK; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, hh);
    for (size_t i = (size_t{w} + 3) / 4 * 4 * hh; i < grey.size(); i++)
        ASSERT_EQ(grey[i], 0xEE) << "written past the image at " << i;

    const size_t colourStride = (size_t{w} * 3 + 3) / 4 * 4, greyStride = (size_t{w} + 3) / 4 * 4;
    struct Patch {
        const char *name;
        unsigned x, y;  // top-down, in the 800 x 600 image
    } const kPatches[] = {
        {"red", w / 4, hh / 4}, {"green", 3 * w / 4, hh / 4}, {"blue", w / 4, 3 * hh / 4}, {"grey", 3 * w / 4, 3 * hh / 4}};
    int lumaOf[4] = {};
    for (size_t i = 0; i < 4; i++) {
        const Patch &p = kPatches[i];
        const size_t row = hh - 1 - p.y;  // bottom-up rows
        const uint8_t *pixel = &colour[row * colourStride + 3 * size_t{p.x}];
        lumaOf[i] = int(pixel[0] * 0.299) + int(pixel[1] * 0.587) + int(pixel[2] * 0.114);
        EXPECT_EQ(grey[row * greyStride + p.x], lumaOf[i]) << p.name;
    }
    // The scene's red (200, 40, 40) is the lighter of the two, as any grey rendering shows it.
    EXPECT_GT(lumaOf[0], lumaOf[2] + 20);
}

TEST_F(Brannoc05Camera, StreamsInPushAndPullModeAtBothResolutions)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    for (unsigned index : {1u, 0u}) {
        SCOPED_TRACE(index);
        StreamWithPreviewStill(h, index);
        int width = 0, height = 0;
        ASSERT_EQ(Kestrio_get_Resolution(h, index, &width, &height), S_OK);
        Recorder pushed;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &pushed), S_OK);
        ASSERT_TRUE(pushed.WaitUntil([&] { return pushed.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const Delivery last = pushed.Images()[1];
        EXPECT_EQ(last.header.biWidth, width);
        EXPECT_EQ(last.header.biHeight, height);
        EXPECT_EQ(last.header.biBitCount, 24);
        ExpectScene(last.bytes.data(), static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
}

TEST_F(Brannoc05Camera, RawOutputIsTheWholeYuyvFrame)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    for (unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        int width = 0, height = 0;
        ASSERT_EQ(Kestrio_get_Size(h, &width, &height), S_OK);
        const unsigned w = static_cast<unsigned>(width), hh = static_cast<unsigned>(height);

        // Push, with its FourCC and header.
        Recorder pushed;
        {
            StopStreamOnExit stop{h};
            // The extended push callback, with the raw FourCC, is the camera object's.
            ASSERT_EQ(CameraFromHandle(h)->Start(nullptr, Recorder::OnDataEx, nullptr, &pushed, nullptr, nullptr, 0), S_OK);
            ASSERT_TRUE(pushed.WaitUntil([&] { return pushed.images.size() >= 1; }));
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
        }
        const Delivery first = pushed.Images()[0];
        EXPECT_EQ(first.fourcc, kYuyv);
        EXPECT_EQ(first.header.biCompression, kYuyv);
        EXPECT_EQ(first.header.biBitCount, 16);
        EXPECT_EQ(first.header.biSizeImage, w * hh * 2);
        ExpectSceneRegion(first.bytes, w, hh, 0, 0, w, hh);
        // The dead pixel where the four patches meet has its first byte repaired as a 4:2:2
        // frame's: the mean of the same byte of the pixels above, below, left and right.
        const unsigned dx = w / 2, dy = hh / 2;
        const auto sceneFirstByte = [&](unsigned x, unsigned y) {
            return unsigned{ProcessorSensor::SceneByte((y * w + x) * 2, w, hh)};
        };
        const unsigned mean = (sceneFirstByte(dx, dy - 1) + sceneFirstByte(dx, dy + 1) + sceneFirstByte(dx - 1, dy) +
                               sceneFirstByte(dx + 1, dy)) / 4;
        ASSERT_NE(mean, sceneFirstByte(dx, dy));
        EXPECT_EQ(first.bytes[(size_t{dy} * w + dx) * 2], mean);

        // Pull: a 1600 x 1200 frame is 3,840,000 bytes.
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        unsigned pw = 0, ph = 0;
        const std::vector<uint8_t> pulled = PullNext(h, events, size_t{w} * hh * 2, &pw, &ph);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, hh);
        ExpectSceneRegion(pulled, w, hh, 0, 0, w, hh);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
}

// The buffer provider's raw copy carries the whole 4:2:2 frame.
struct ProvidingHost {
    std::vector<uint8_t> image, rawCopy;
    std::atomic<int> frames{0};
    static void Provide(int, void **image, void **rawCopy, void **, void *ctx)
    {
        auto *host = static_cast<ProvidingHost *>(ctx);
        if (host->frames.load() > 0)
            return;  // one frame is enough; the others are dropped
        *image = host->image.data();
        *rawCopy = host->rawCopy.data();
    }
    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            static_cast<ProvidingHost *>(ctx)->frames++;
    }
};

TEST_F(Brannoc05Camera, TheRawCopyOfABufferProviderCarriesTheWholeFrame)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    const unsigned w = 800, hh = 600;
    ProvidingHost host;
    host.image.assign(size_t{w} * 3 * hh, 0);
    host.rawCopy.assign(size_t{w} * hh * 2 + 16, 0xEE);
    {
        StopStreamOnExit stop{h};
        ASSERT_EQ(CameraFromHandle(h)->Start(ProvidingHost::OnData, nullptr, ProvidingHost::Provide, &host, nullptr, nullptr, 0),
                  S_OK);
        ASSERT_TRUE(WaitFor([&] { return host.frames.load() >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    ExpectSceneRegion(std::vector<uint8_t>(host.rawCopy.begin(), host.rawCopy.end() - 16), w, hh, 0, 0, w, hh);
    for (size_t i = size_t{w} * hh * 2; i < host.rawCopy.size(); i++)
        EXPECT_EQ(host.rawCopy[i], 0xEE) << i;
    ExpectScene(host.image.data(), w, hh, 0, 0, w, hh);
}

TEST_F(Brannoc05Camera, RegionsOfEvenValuesCutWholePixelPairs)
{
    struct Case {
        unsigned index;
        unsigned x, y, width, height;
    } const cases[] = {
        {0, 700, 500, 200, 200},  // across all four patches
        {1, 100, 34, 300, 400},   // an origin not a multiple of 4
        {1, 390, 290, 16, 16},    // the smallest region, on the patches' corner
    };
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        int fullWidth = 0, fullHeight = 0;
        ASSERT_EQ(Kestrio_get_Size(h, &fullWidth, &fullHeight), S_OK);
        const unsigned fw = static_cast<unsigned>(fullWidth), fh = static_cast<unsigned>(fullHeight);
        ASSERT_EQ(Kestrio_put_Roi(h, c.x, c.y, c.width, c.height), S_OK);
        unsigned x = 0, y = 0, w = 0, hh = 0;
        ASSERT_EQ(Kestrio_get_Roi(h, &x, &y, &w, &hh), S_OK);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(hh, c.height);

        for (int raw : {1, 0}) {
            ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, raw), S_OK);
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            const size_t bytes = raw ? size_t{c.width} * c.height * 2 : Rgb24ImageBytes(c.width, c.height);
            unsigned pw = 0, ph = 0;
            const std::vector<uint8_t> image = PullNext(h, events, bytes, &pw, &ph);
            EXPECT_EQ(pw, c.width);
            EXPECT_EQ(ph, c.height);
            if (raw)
                ExpectSceneRegion(image, fw, fh, c.x, c.y, c.width, c.height);
            else
                ExpectScene(image.data(), c.width, c.height, c.x, c.y, fw, fh);
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
        }
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    }
}

// An odd value is refused as on every model, not rounded to a pixel pair: a host sizes its
// buffer from its own arguments. The region in force stays, and the images keep its size.
TEST_F(Brannoc05Camera, OddRegionValuesAreRefusedAndChangeNothing)
{
    constexpr unsigned kX = 300, kY = 200, kWidth = 200, kHeight = 160;  // around the red patch's centre
    struct Case {
        unsigned x, y, width, height;
    } const cases[] = {
        {kX + 1, kY, kWidth, kHeight}, {kX, kY + 1, kWidth, kHeight}, {kX, kY, kWidth + 1, kHeight},
        {kX, kY, kWidth, kHeight + 1}, {100, 100, 17, 16},             {100, 100, 18, 17},
    };
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Roi(h, kX, kY, kWidth, kHeight), S_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(Kestrio_put_Roi(h, c.x, c.y, c.width, c.height), E_INVALIDARG);
        unsigned x = 0, y = 0, w = 0, hh = 0;
        ASSERT_EQ(Kestrio_get_Roi(h, &x, &y, &w, &hh), S_OK);
        EXPECT_EQ(x, kX);
        EXPECT_EQ(y, kY);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(hh, kHeight);
    }

    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    unsigned pw = 0, ph = 0;
    const std::vector<uint8_t> image = PullNext(h, events, Rgb24ImageBytes(kWidth, kHeight), &pw, &ph);
    EXPECT_EQ(pw, kWidth);
    EXPECT_EQ(ph, kHeight);
    ExpectScene(image.data(), kWidth, kHeight, kX, kY, 1600, 1200);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Brannoc05Camera, LightFrequencyReachesTheSensorsProcessor)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    struct Case {
        int hz;
        HRESULT result;
        uint16_t mode;  // the processor's light-frequency variable afterwards
        int reported;
    } const cases[] = {{1, S_OK, 0xC0, 1}, {3, E_INVALIDARG, 0xC0, 1}, {0, S_OK, 0x80, 0}, {2, S_OK, 0x80, 2}};
    for (const Case &c : cases) {
        EXPECT_EQ(Kestrio_put_HZ(h, c.hz), c.result) << c.hz;
        EXPECT_EQ(sensor_->variable(0xA404), c.mode) << c.hz;
        int hz = -1;
        ASSERT_EQ(Kestrio_get_HZ(h, &hz), S_OK);
        EXPECT_EQ(hz, c.reported) << c.hz;
    }
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Brannoc05Camera, AParameterGroupCarriesTheLightFrequencyToTheProcessorAndItsSpeedClamped)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    void *part = nullptr;
    ASSERT_EQ(CameraFromHandle(h)->QueryInterface(IID_IKestrioPgt, &part), S_OK);
    auto *groups = static_cast<IKestrioPgt *>(part);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);

    ASSERT_EQ(Kestrio_put_HZ(h, 1), S_OK);
    groups->SaveParameterGroup("fifty");
    ASSERT_EQ(groups->get_ParameterGroupNumber(), 1);
    ASSERT_EQ(Kestrio_put_HZ(h, 0), S_OK);
    ASSERT_EQ(sensor_->variable(0xA404), 0x80);
    EXPECT_GE(groups->ApplyParameterGroup(0), S_OK);
    EXPECT_EQ(sensor_->variable(0xA404), 0xC0);
    int hz = -1;
    ASSERT_EQ(Kestrio_get_HZ(h, &hz), S_OK);
    EXPECT_EQ(hz, 1);

    // A group from elsewhere may carry a speed the camera does not have: its fastest is taken.
    ParameterGroupV4T group;
    ASSERT_EQ(groups->get_ParameterGroup(0, &group), S_OK);
    group.speed = 9;
    groups->ImportParameterGroups(&group, 1);
    ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
    EXPECT_EQ(sensor_->registerValue(0, 0x66), 0x1201);
    EXPECT_EQ(sensor_->registerValue(0, 0x67), 0x0508);
    EXPECT_GE(groups->ApplyParameterGroup(0), S_OK);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 6);
    EXPECT_EQ(sensor_->registerValue(0, 0x66), 0x1802);
    EXPECT_EQ(sensor_->registerValue(0, 0x67), 0x0501);
    groups->Release();
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Brannoc05Camera, AProcessorThatNeverStartsFailsTheStartAndReleasesTheCamera)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    sensor_->setNeverReady(true);
    Recorder events;
    // The device opens at the clock's own speed (a version read opens it); only the wait runs
    // faster.
    char version[16];
    ASSERT_EQ(Kestrio_get_FwVersion(h, version), S_OK);
    {
        ClockSpeedScope fast(4);
        EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_FAIL);
    }
    // Released: the sensor went back into reset and the device closed; a second start finds
    // nothing held and runs once the processor answers.
    EXPECT_EQ(sensor_->registerValue(0, 0x0D), 0x0000);
    EXPECT_GE(sensor_->commands(), 1u);
    EXPECT_EQ(sensor_->variable(0xA103), 2);
    // The stop's board cycle ran; the open had never put the board into streaming.
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 3}));
    sensor_->setNeverReady(false);
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Brannoc05Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 1);
}

}  // namespace brannoc05_camera_test
}  // namespace kestrio::test
