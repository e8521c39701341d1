// Checks the picture the stream example saved from a simulated Brannoc05: its size, and the
// scene's four patches in their colours at their places (red top left, green top right, blue
// bottom left, grey bottom right), as a viewer of the PNG file sees them.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: picture_check FILE.png\n", stderr);
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    if (image.width != 1600 || image.height != 1200) {
        std::fprintf(stderr, "size %u x %u, not 1600 x 1200\n", image.width, image.height);
        return 1;
    }
    struct Patch {
        unsigned x, y;
        int channel;  // the dominant one, or -1 for grey
    } const patches[] = {{400, 300, 0}, {1200, 300, 1}, {400, 900, 2}, {1200, 900, -1}};
    int failures = 0;
    for (const Patch &p : patches) {
        const unsigned char *pixel = &pixels[(size_t{p.y} * image.width + p.x) * 3];
        const int r = pixel[0], g = pixel[1], b = pixel[2];
        bool good;
        if (p.channel < 0) {
            good = std::max({r, g, b}) - std::min({r, g, b}) <= 12;
        } else {
            const int own = pixel[p.channel];
            const int others = std::max(pixel[(p.channel + 1) % 3], pixel[(p.channel + 2) % 3]);
            good = own > others + 80;
        }
        if (!good) {
            std::fprintf(stderr, "at %u,%u: %d,%d,%d\n", p.x, p.y, r, g, b);
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}
