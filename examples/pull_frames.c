/* Opens the first camera, pulls one image of a region 18 columns wide as 8-bit grey and one at
 * the camera's highest bit depth, and saves them as PGM and PPM files:
 *
 *   pull_frames [PREFIX]     writes PREFIXgrey8.pgm and PREFIXfull.ppm (PREFIXfull.pgm on a
 *                            mono camera); PREFIX defaults to "pulled_" in the working directory
 *
 * The full-depth file has 16-bit samples on a camera of more than 8 bits (maxval 2^depth - 1),
 * else 8-bit ones. */
#define _POSIX_C_SOURCE 200809L /* nanosleep also under -std=c11 */

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kestrio.h"

enum { kRoiWidth = 18, kTimeoutMs = 20000, kExposureUs = 10000 };

static const char kDefaultPrefix[] = "pulled_";

/* What the library's event thread tells the main thread. */
struct Events {
    atomic_int images;
    atomic_int ended; /* the stream stopped by itself: an error or the camera is gone */
};

static void OnEvent(unsigned event, void *ctx)
{
    struct Events *events = ctx;
    if (event == EventImage)
        atomic_fetch_add(&events->images, 1);
    else if (event == EventError || event == EventDisconnected)
        atomic_store(&events->ended, 1);
}

static int Succeeded(HRESULT hr, const char *what)
{
    if (hr >= 0) /* S_OK, S_FALSE or a count */
        return 1;
    const char *name = hr == E_NOTIMPL      ? "not supported by this camera"
                       : hr == E_INVALIDARG  ? "invalid argument"
                       : hr == E_UNEXPECTED  ? "not possible in this state"
                       : hr == E_POINTER     ? "null pointer"
                       : hr == E_FAIL        ? "failed"
                                             : "error";
    fprintf(stderr, "%s: %s (0x%08x)\n", what, name, (unsigned)hr);
    return 0;
}

static void SleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Bytes of one row of a pulled image. The library's rows are padded to 4 bytes, except at 32
 * bits, whose rows are width * 4 bytes. */
static size_t RowBytes(unsigned width, int bits)
{
    if (bits == 32)
        return (size_t)width * 4;
    return ((size_t)width * (size_t)bits / 8 + 3) & ~(size_t)3;
}

struct Image {
    unsigned char *data; /* bottom-up rows of RowBytes(width, bits) bytes */
    unsigned width, height;
    int bits;
};

/* Waits for the first image and pulls it at `bits` into a buffer of its own. */
static int WaitAndPull(HKestrio camera, const struct Events *events, int bits, struct Image *image)
{
    int waited = 0;
    while (atomic_load(&events->images) == 0 && !atomic_load(&events->ended) && waited < kTimeoutMs) {
        SleepMs(10);
        waited += 10;
    }
    if (atomic_load(&events->images) == 0) {
        if (atomic_load(&events->ended))
            fprintf(stderr, "the stream ended before an image came\n");
        else
            fprintf(stderr, "no image within %d ms\n", kTimeoutMs);
        return 0;
    }
    /* The size query answers pixels, and holds that image for this thread's next pull, so the
     * buffer sized from it is the one the pull fills. */
    unsigned width = 0, height = 0;
    if (!Succeeded(Kestrio_PullImage(camera, NULL, bits, &width, &height), "image size query"))
        return 0;
    image->data = malloc(RowBytes(width, bits) * height);
    if (image->data == NULL) {
        fprintf(stderr, "out of memory for a %u x %u image\n", width, height);
        return 0;
    }
    image->bits = bits;
    return Succeeded(Kestrio_PullImage(camera, image->data, bits, &image->width, &image->height), "pull image");
}

/* Starts pull mode, pulls the first image at `bits` and stops again. */
static int PullOneImage(HKestrio camera, struct Events *events, int bits, struct Image *image)
{
    atomic_store(&events->images, 0);
    atomic_store(&events->ended, 0);
    if (!Succeeded(Kestrio_StartPullModeWithCallback(camera, OnEvent, events), "start pull mode"))
        return 0;
    const int pulled = WaitAndPull(camera, events, bits, image);
    /* Once Stop has returned no event comes any more. */
    const int stopped = Succeeded(Kestrio_Stop(camera), "stop");
    return pulled && stopped;
}

/* One 16-bit sample as PPM and PGM store it: most significant byte first. */
static void PutBigEndian(unsigned value, FILE *file)
{
    putc((int)(value >> 8 & 0xFF), file);
    putc((int)(value & 0xFF), file);
}

/* Writes the image top-down, as PGM and PPM want it: the library's last row is the picture's
 * top. 8 bits: grey. 24 bits: red, green, blue in bytes 0, 1, 2. 48 bits: the same channels as
 * 16-bit host-order values with `depth` significant bits. `channels` 1 keeps only the first
 * channel (a mono camera's three are equal). */
static int WriteNetpbm(const struct Image *image, int channels, int depth, const char *path)
{
    FILE *file = fopen(path, "wb");
    if (file == NULL) {
        perror(path);
        return 0;
    }
    const unsigned maxval = (1u << depth) - 1;
    fprintf(file, "P%c\n%u %u\n%u\n", channels == 1 ? '5' : '6', image->width, image->height, maxval);
    const size_t stride = RowBytes(image->width, image->bits);
    const int valueBytes = image->bits == 48 ? 2 : 1;
    const int pixelValues = image->bits == 8 ? 1 : 3;
    for (unsigned y = image->height; y-- > 0;) {
        const unsigned char *row = image->data + (size_t)y * stride;
        for (unsigned x = 0; x < image->width; x++) {
            const unsigned char *pixel = row + (size_t)x * pixelValues * valueBytes;
            for (int c = 0; c < channels; c++) {
                if (valueBytes == 2) {
                    unsigned short value;
                    memcpy(&value, pixel + 2 * c, 2);
                    PutBigEndian(value, file);
                } else {
                    putc(pixel[c], file);
                }
            }
        }
    }
    const int failed = ferror(file);
    if (fclose(file) != 0 || failed) {
        fprintf(stderr, "could not write %s\n", path);
        return 0;
    }
    printf("%u x %u, %u-bit %s saved as %s\n", image->width, image->height, (unsigned)depth,
           channels == 1 ? "grey" : "colour", path);
    return 1;
}

/* A region kRoiWidth columns wide (not a multiple of 4, so the rows carry padding) and half the
 * height, centred; the region takes even values. */
static int SetRegion(HKestrio camera)
{
    int width = 0, height = 0;
    if (!Succeeded(Kestrio_get_Size(camera, &width, &height), "read the resolution"))
        return 0;
    const unsigned roiHeight = (unsigned)height / 2 & ~1u;
    if (width < kRoiWidth || roiHeight < 16) {
        fprintf(stderr, "the resolution %d x %d is too small for the region\n", width, height);
        return 0;
    }
    const unsigned x = (unsigned)(width - kRoiWidth) / 2 & ~1u;
    const unsigned y = (unsigned)(height - (int)roiHeight) / 2 & ~1u;
    return Succeeded(Kestrio_put_Roi(camera, x, y, kRoiWidth, roiHeight), "set the region");
}

/* Fixed exposure: automatic exposure is on at open and would override time and gain. */
static int SetExposure(HKestrio camera)
{
    unsigned minUs = 0, maxUs = 0;
    unsigned short minGain = 0;
    if (!Succeeded(Kestrio_put_AutoExpoEnable(camera, 0), "switch automatic exposure off") ||
        !Succeeded(Kestrio_get_ExpTimeRange(camera, &minUs, &maxUs, NULL), "read the exposure range") ||
        !Succeeded(Kestrio_get_ExpoAGainRange(camera, &minGain, NULL, NULL), "read the gain range"))
        return 0;
    unsigned us = kExposureUs < minUs ? minUs : kExposureUs > maxUs ? maxUs : kExposureUs;
    return Succeeded(Kestrio_put_ExpoTime(camera, us), "set the exposure time") &&
           Succeeded(Kestrio_put_ExpoAGain(camera, minGain), "set the gain");
}

/* Full depth: on a camera of more than 8 bits, 48-bit images need both the 48-bit output (set
 * while stopped; pulls then take 48 bits only) and the high bit depth, without which the 48-bit
 * values carry the 8-bit image. Returns the bit count to pull with, 0 on failure. */
static int SelectFullDepth(HKestrio camera, int depth)
{
    if (depth <= 8)
        return 24;
    if (!Succeeded(Kestrio_put_Option(camera, OptionRgb48Output, 1), "switch 48-bit output on") ||
        !Succeeded(Kestrio_put_Option(camera, OptionHighBitDepth, 1), "switch the high bit depth on"))
        return 0;
    return 48;
}

static char *Concat(const char *prefix, const char *name)
{
    char *path = malloc(strlen(prefix) + strlen(name) + 1);
    if (path == NULL) {
        fprintf(stderr, "out of memory\n");
        return NULL;
    }
    strcpy(path, prefix);
    strcat(path, name);
    return path;
}

/* Pulls and saves both images; the caller closes the camera whatever happens here. */
static int PullAndSave(HKestrio camera, struct Events *events, const char *prefix)
{
    const HRESULT depth = Kestrio_get_MaxBitDepth(camera);
    const HRESULT mono = Kestrio_get_MonoMode(camera); /* S_OK: mono, S_FALSE: colour */
    if (!Succeeded(depth, "read the bit depth") || !Succeeded(mono, "read the colour mode") ||
        !SetExposure(camera) || !SetRegion(camera))
        return 0;
    printf("%d-bit %s camera\n", (int)depth, mono == S_OK ? "mono" : "colour");

    struct Image grey = {0}, full = {0};
    char *greyPath = Concat(prefix, "grey8.pgm");
    char *fullPath = Concat(prefix, mono == S_OK ? "full.pgm" : "full.ppm");
    int ok = greyPath != NULL && fullPath != NULL;
    ok = ok && PullOneImage(camera, events, 8, &grey) && WriteNetpbm(&grey, 1, 8, greyPath);
    const int bits = ok ? SelectFullDepth(camera, (int)depth) : 0;
    ok = ok && bits != 0 && PullOneImage(camera, events, bits, &full) &&
         WriteNetpbm(&full, mono == S_OK ? 1 : 3, bits == 48 ? (int)depth : 8, fullPath);
    free(grey.data);
    free(full.data);
    free(greyPath);
    free(fullPath);
    return ok;
}

int main(int argc, char **argv)
{
    const char *prefix = argc > 1 ? argv[1] : kDefaultPrefix;
    HKestrio camera = Kestrio_Open(NULL);
    if (camera == NULL) {
        fprintf(stderr, "no camera could be opened\n");
        return 1;
    }
    struct Events events;
    atomic_init(&events.images, 0);
    atomic_init(&events.ended, 0);
    const int ok = PullAndSave(camera, &events, prefix);
    /* Close also stops a stream a failure left running. */
    Kestrio_Close(camera);
    return ok ? 0 : 1;
}
