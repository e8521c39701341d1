/* Opens the first camera, streams a few frames in push mode, prints their sizes and, when built
 * with libpng, saves the last one as a PNG file and prints its path. */
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef KESTRIO_EXAMPLE_PNG
#include <png.h>
#endif

#include "kestrio.h"

enum { kFrames = 3, kTimeoutMs = 20000 };

static const char kDefaultPngPath[] = "last_frame.png";

struct Stream {
    atomic_int frames;
    /* The last frame printed: a bottom-up 24-bit bitmap, rows padded to 4 bytes, each pixel red,
     * green, blue. Written only by the library's delivery thread, read after Kestrio_Stop. */
    unsigned char *last;
    size_t lastCapacity;
    long width, height;
};

static void KeepLastFrame(struct Stream *stream, const void *image, const BITMAPINFOHEADER *header)
{
    if (header->biBitCount != 24 || header->biWidth <= 0 || header->biHeight <= 0)
        return;
    size_t stride = ((size_t)header->biWidth * 3 + 3) / 4 * 4;
    size_t bytes = stride * (size_t)header->biHeight;
    if (bytes > stream->lastCapacity) {
        unsigned char *larger = realloc(stream->last, bytes);
        if (larger == NULL)
            return;
        stream->last = larger;
        stream->lastCapacity = bytes;
    }
    memcpy(stream->last, image, bytes);
    stream->width = header->biWidth;
    stream->height = header->biHeight;
}

static void OnImage(const void *image, const BITMAPINFOHEADER *header, int isSnap, void *ctx)
{
    struct Stream *stream = ctx;
    /* A frame beyond the ones we wait for may still arrive while stopping: it is not printed. */
    int n = atomic_load(&stream->frames);
    if (image == NULL || header == NULL || n >= kFrames)
        return;
    printf("frame %d: %ld x %ld, %d bits, %u bytes%s\n", n + 1, (long)header->biWidth, (long)header->biHeight,
           (int)header->biBitCount, (unsigned)header->biSizeImage, isSnap ? " (still)" : "");
    fflush(stdout);
    KeepLastFrame(stream, image, header);
    atomic_store(&stream->frames, n + 1);
}

static void SleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

#ifdef KESTRIO_EXAMPLE_PNG
/* The bitmap's last row is the picture's top row: PNG rows go top-down. */
static int SavePng(const struct Stream *stream, const char *path)
{
    FILE *file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    if (info == NULL || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)stream->width, (png_uint_32)stream->height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t stride = ((size_t)stream->width * 3 + 3) / 4 * 4;
    for (long y = stream->height - 1; y >= 0; y--)
        png_write_row(png, stream->last + (size_t)y * stride);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}
#endif

int main(int argc, char **argv)
{
    const char *pngPath = argc > 1 ? argv[1] : kDefaultPngPath;
    HKestrio camera = Kestrio_Open(NULL);
    if (camera == NULL) {
        fprintf(stderr, "no camera could be opened\n");
        return 1;
    }
    int width = 0, height = 0;
    Kestrio_get_Size(camera, &width, &height);
    printf("streaming at %d x %d\n", width, height);

    struct Stream stream = {0};
    atomic_init(&stream.frames, 0);
    HRESULT hr = Kestrio_StartPushMode(camera, OnImage, &stream);
    if (hr != S_OK) {
        fprintf(stderr, "start failed: 0x%08x\n", (unsigned)hr);
        Kestrio_Close(camera);
        return 1;
    }
    int waited = 0;
    while (atomic_load(&stream.frames) < kFrames && waited < kTimeoutMs) {
        SleepMs(10);
        waited += 10;
    }
    /* Stop ends the delivery thread: the kept frame is ours from here. */
    Kestrio_Stop(camera);
    Kestrio_Close(camera);
    int result = 0;
    if (atomic_load(&stream.frames) < kFrames) {
        fprintf(stderr, "only %d of %d frames arrived\n", atomic_load(&stream.frames), kFrames);
        result = 1;
    }
#ifdef KESTRIO_EXAMPLE_PNG
    if (stream.last != NULL) {
        char resolved[PATH_MAX];
        if (SavePng(&stream, pngPath)) {
            printf("last frame saved as %s\n", realpath(pngPath, resolved) != NULL ? resolved : pngPath);
        } else {
            fprintf(stderr, "could not write %s\n", pngPath);
            result = 1;
        }
    }
#else
    (void)pngPath;
#endif
    free(stream.last);
    return result;
}
