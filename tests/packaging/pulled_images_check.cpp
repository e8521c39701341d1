// Checks the two files the pull example saved: an 8-bit grey PGM and a PPM at the camera's full
// depth, both 18 columns wide and `height` rows high, as a viewer reads them (top row first,
// 16-bit samples most significant byte first).
//
//   pulled_images_check scene GREY.pgm COLOUR.ppm HEIGHT
//       A simulated Brannoc05, whose scene is four patches meeting at the frame's centre (red top
//       left, green top right, blue bottom left, grey bottom right): the example's centred region
//       shows all four. Each grey pixel is the luma of the colour pixel at its place, with red
//       and blue weighted either way round.
//   pulled_images_check deep GREY.pgm COLOUR.ppm HEIGHT MAXVAL
//       A camera of more than 8 bits streaming noise: every sample within MAXVAL, and the top of
//       the range reached, which 8-bit values or bytes in the wrong order do not give.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWidth = 18;

struct Netpbm {
    std::string magic;
    unsigned width = 0, height = 0, maxval = 0, channels = 0;
    std::vector<unsigned> samples;  // top row first, a pixel's channels together

    unsigned at(unsigned x, unsigned y, unsigned c) const { return samples[(size_t{y} * width + x) * channels + c]; }
};

int failures = 0;

void Fail(const std::string &what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    failures++;
}

// The header's numbers and the samples after it; false (reported) when the file is not one
// whole PGM or PPM of that size.
bool Read(const char *path, const char *magic, unsigned height, unsigned maxval, Netpbm &image)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Fail(std::string(path) + ": cannot be read");
        return false;
    }
    file >> image.magic >> image.width >> image.height >> image.maxval;
    // A single whitespace byte separates the header from the samples.
    if (!file || file.get() != '\n' || image.magic != magic || image.width != kWidth || image.height != height ||
        image.maxval != maxval) {
        Fail(std::string(path) + ": header " + image.magic + " " + std::to_string(image.width) + " " +
             std::to_string(image.height) + " " + std::to_string(image.maxval) + ", not " + magic + " " +
             std::to_string(kWidth) + " " + std::to_string(height) + " " + std::to_string(maxval));
        return false;
    }
    image.channels = image.magic == "P6" ? 3 : 1;
    const unsigned bytesPerSample = maxval > 255 ? 2 : 1;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const size_t count = size_t{image.width} * image.height * image.channels;
    if (bytes.size() != count * bytesPerSample) {
        Fail(std::string(path) + ": " + std::to_string(bytes.size()) + " bytes of samples, not " +
             std::to_string(count * bytesPerSample));
        return false;
    }
    image.samples.resize(count);
    for (size_t i = 0; i < count; i++)
        image.samples[i] = bytesPerSample == 2 ? bytes[2 * i] << 8 | bytes[2 * i + 1] : bytes[i];
    return true;
}

// The patches' colours; -1 for grey.
enum : int { kRed = 0, kGreen = 1, kBlue = 2, kGrey = -1 };

bool LooksLike(int colour, unsigned r, unsigned g, unsigned b)
{
    const unsigned rgb[3] = {r, g, b};
    if (colour == kGrey)
        return std::max({r, g, b}) - std::min({r, g, b}) <= 12;
    return rgb[colour] > std::max(rgb[(colour + 1) % 3], rgb[(colour + 2) % 3]) + 80;
}

// The library's luma, weights truncated per channel, with red and blue taken either way round.
unsigned Luma(unsigned r, unsigned g, unsigned b, bool swapped)
{
    if (swapped)
        std::swap(r, b);
    return unsigned(r * 0.299) + unsigned(g * 0.587) + unsigned(b * 0.114);
}

void CheckScene(const Netpbm &grey, const Netpbm &colour)
{
    // The region's columns either side of the patches' edge, and its rows above and below it,
    // a few pixels clear of the edge (the 4:2:2 colour of the pixels on it is shared).
    struct Area {
        const char *name;
        unsigned x0, x1, y0, y1;
        int colour;
    };
    const unsigned h = colour.height;
    const Area areas[] = {
        {"top left", 0, 8, 0, h / 2 - 2, kRed},
        {"top right", 12, kWidth, 0, h / 2 - 2, kGreen},
        {"bottom left", 0, 8, h / 2 + 2, h, kBlue},
        {"bottom right", 12, kWidth, h / 2 + 2, h, kGrey},
    };
    // The grey image matches the colour one under one of the two weightings, everywhere.
    unsigned worst[2] = {0, 0};
    for (const Area &a : areas) {
        unsigned wrong = 0;
        for (unsigned y = a.y0; y < a.y1; y++)
            for (unsigned x = a.x0; x < a.x1; x++) {
                const unsigned r = colour.at(x, y, 0), g = colour.at(x, y, 1), b = colour.at(x, y, 2);
                if (!LooksLike(a.colour, r, g, b) && wrong++ == 0)
                    Fail(std::string("colour ") + a.name + " at " + std::to_string(x) + "," + std::to_string(y) +
                         ": " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
                for (int swapped = 0; swapped < 2; swapped++) {
                    const int difference = int(grey.at(x, y, 0)) - int(Luma(r, g, b, swapped != 0));
                    worst[swapped] = std::max(worst[swapped], unsigned(std::abs(difference)));
                }
            }
    }
    // Red and blue swap places when the rows are upside down, but green and grey do not have the
    // same luma under either weighting.
    if (std::min(worst[0], worst[1]) > 3)
        Fail("grey image is not the colour image's luma: off by " + std::to_string(std::min(worst[0], worst[1])));
}

void CheckDeep(const Netpbm &grey, const Netpbm &colour)
{
    const auto [low, high] = std::minmax_element(grey.samples.begin(), grey.samples.end());
    if (*high - *low < 64)
        Fail("grey image is flat: " + std::to_string(*low) + " to " + std::to_string(*high));
    const unsigned top = *std::max_element(colour.samples.begin(), colour.samples.end());
    if (top > colour.maxval)
        Fail("a sample of " + std::to_string(top) + " beyond maxval " + std::to_string(colour.maxval));
    if (top <= colour.maxval / 2)
        Fail("samples reach " + std::to_string(top) + " only, of maxval " + std::to_string(colour.maxval));
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "scene" && argc == 5) || (mode == "deep" && argc == 6))) {
        std::fputs("usage: pulled_images_check scene GREY.pgm COLOUR.ppm HEIGHT\n"
                   "       pulled_images_check deep GREY.pgm COLOUR.ppm HEIGHT MAXVAL\n",
                   stderr);
        return 2;
    }
    const unsigned height = unsigned(std::strtoul(argv[4], nullptr, 10));
    const unsigned maxval = mode == "deep" ? unsigned(std::strtoul(argv[5], nullptr, 10)) : 255;
    Netpbm grey, colour;
    if (!Read(argv[2], "P5", height, 255, grey) || !Read(argv[3], "P6", height, maxval, colour))
        return 1;
    if (mode == "scene")
        CheckScene(grey, colour);
    else
        CheckDeep(grey, colour);
    return failures == 0 ? 0 : 1;
}
