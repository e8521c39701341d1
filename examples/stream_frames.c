/* Opens the first camera, streams a few frames in push mode and prints their sizes. */
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#include "kestrio.h"

enum { kFrames = 3, kTimeoutMs = 20000 };

struct Stream {
    atomic_int frames;
};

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
    atomic_store(&stream->frames, n + 1);
}

static void SleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(void)
{
    HKestrio camera = Kestrio_Open(NULL);
    if (camera == NULL) {
        fprintf(stderr, "no camera could be opened\n");
        return 1;
    }
    int width = 0, height = 0;
    Kestrio_get_Size(camera, &width, &height);
    printf("streaming at %d x %d\n", width, height);

    struct Stream stream;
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
    Kestrio_Stop(camera);
    Kestrio_Close(camera);
    if (atomic_load(&stream.frames) < kFrames) {
        fprintf(stderr, "only %d of %d frames arrived\n", atomic_load(&stream.frames), kFrames);
        return 1;
    }
    return 0;
}
