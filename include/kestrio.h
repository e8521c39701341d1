/*
 * libkestrio: driver library for the Kestrio family of USB scientific cameras.
 *
 * The whole interface is this set of C functions named Kestrio_<Operation>. Cameras are found
 * with Kestrio_Enum, opened with Kestrio_Open or Kestrio_OpenByIndex, and then driven through
 * the opaque handle those return until Kestrio_Close.
 *
 * Result convention: camera functions return an HRESULT-style code (S_OK, S_FALSE or one of the
 * E_* codes below). Every function that takes a handle returns E_INVALIDARG for a null handle.
 * The few "count" functions return a non-negative number on success; their failures (a null
 * handle, E_NOTIMPL) are the same negative codes. Data transfers (EEPROM, UART) return the
 * number of bytes moved on success.
 *
 * Threads: every function may be called from any host thread at any time, also while another
 * thread starts, stops or pulls from the same camera; the library orders what must be ordered,
 * and a call either completes against a valid device and stream or answers with a result code
 * (a setter on a stopped camera stores its value for the next start). Once Kestrio_Stop has
 * returned S_OK, no callback given to the start it ended is called again; once
 * Kestrio_HotPlug(NULL) has returned, no notification starts and, but as said below, no
 * notification thread runs. Kestrio_Close is the last call on a handle: no other thread may
 * still be using it. The camera's own callbacks may each close it, at the same moment too (the
 * second Close returns at once); any other second Close is a use of a closed handle. A child
 * made by fork(), _Fork() or a clone() without CLONE_VM while no camera was open, every close had
 * finished and the host had learnt so of each it made from inside a callback (from a Kestrio_Open,
 * as below), notification was off (no Kestrio_HotPlug(fn) in force, one whose registration libusb
 * refused included, and no notification thread still ending, see Kestrio_HotPlug(NULL)) and no
 * other thread was inside a call of the library uses it as any process does: it may enumerate,
 * open, stream and have notification, and its exit() does the library's end-of-process work below.
 * So a host linked with the library may fork into a daemon before it opens anything and use the
 * cameras in the daemon. A child made at any other moment may exec, _exit or exit, and calls
 * nothing else of the library: its parent's threads, closes and notification are not in it, and
 * its exit() does none of the library's end-of-process work and returns; its own children are
 * bound the same way. The library knows a child of _Fork() or clone(), and of fork() where it
 * could not watch forks, by its new process id: one made at another moment that has its parent's
 * process id (pid 1 of a new pid namespace made by pid 1 of another) must exec or _exit. A child
 * of vfork(), or of a clone() with CLONE_VM, must exec or _exit as always.
 *
 * Calls from inside a callback: a callback (any of them: data, event, buffer provider, raw,
 * exposure, chrome, white balance, histogram, dark field, hardware event, hot-plug) may call any
 * function. Callbacks run on the library's threads, except the exposure and chrome notices
 * (EventExpoChanged and EventChromeChanged in pull mode, to the event callback of the start in
 * force, so none while stopped; the exposure and chrome callbacks in push mode) that these calls
 * give on the thread that called them, from inside the call, once the camera has been started
 * (none before its first start):
 *  - the starts: the exposure notices of the sensor's open;
 *  - Kestrio_put_ExpoTime and Kestrio_put_ExpoAGain: each call while the device is open
 *    (streaming, or stopped after a call that opened it on demand), the value unchanged too;
 *  - Kestrio_put_AutoExpoEnable, on the models that take a light frequency (Kestrio_get_HZ
 *    answers S_OK there, E_NOTIMPL on the others): each call;
 *  - Kestrio_put_HZ: a change of the light frequency while automatic exposure is off;
 *  - Kestrio_put_Speed: a change of speed, stopped or streaming; where it restarts the running
 *    stream (the CCD models), the notices of the speed's writes and of the sensor's reopen. On
 *    some models a running stream takes the speed at its next frame, and the notice comes on the
 *    stream's read thread instead; stopped, they give none (the next start's open gives its
 *    notices): 16d0:1141, 1143, 1144, 1145, 1181, 1182, 1183, 1184, 1186, 1187, 1188, 1189, 118a,
 *    118b, 1211, 1215, 1226, 1227 and 1228;
 *  - OptionTriggerMode while streaming, where the board's switch of mode reprograms the sensor,
 *    inside the setter's restart: each change of mode on Fyllane06 (16d0:1228), the change back
 *    to video on Hestrim06, Hestrim07 and Hestrim08 (16d0:1189, 118a, 118b). On the other models
 *    its restart gives none;
 *  - Kestrio_Trigger on Hestrim06, Hestrim07 and Hestrim08 (16d0:1189, 118a, 118b), whose board
 *    reprograms the sensor for each trigger: each count above 0;
 *  - Kestrio_put_Chrome: the chrome notice, each call.
 * The other exposure notices come on a stream thread: those of automatic exposure, and those of
 * the sensor's reprogramming that a running stream makes at a frame (for a region, a bin or skip
 * mode, the bit depth, a still at another resolution).
 * The calls that wait for a camera's stream threads and callbacks to finish (Kestrio_Stop, the
 * starts, and the setters that restart a running stream: Kestrio_put_Speed where a speed change
 * restarts it, OptionTriggerMode; Kestrio_Trigger waits for such a restart) never wait for the
 * caller:
 *  - On the callback's own camera, from the camera's stream threads, Kestrio_Stop, the starts and
 *    the restarting setters answer E_UNEXPECTED, and so does Kestrio_Trigger once a setter's
 *    restart on another thread has begun (that restart waits for the callback, and would drop
 *    the trigger with the stream's frames).
 *  - On the callback's own camera, from a notice given inside a start or a restart (above), the
 *    calls that would wait for that start or restart to finish answer at once: Kestrio_Stop, the
 *    starts, the restarting setters, OptionRawOutput, OptionRgb48Output, Kestrio_put_Size and
 *    Kestrio_put_eSize answer E_UNEXPECTED and change nothing; the calls that open the device on
 *    demand answer as on an open device; Kestrio_put_Roi stores the region without waiting for a
 *    read to take it (the stream's first frame does). Kestrio_Trigger answers E_UNEXPECTED from a
 *    restart's notice given before the sensor's reopen (the stream is stopped there, and would
 *    lose it), and goes through from the reopen's notice and a start's: on a model with either
 *    trigger flag it is kept until the sensor has opened, then sent (the last count made there
 *    stands), and a board that refuses it then fails the start or the restart with E_FAIL. The
 *    start or setter then returns as usual. These answers hold on the notice's own thread only: a notice that hands
 *    such a call to another thread and waits for it hangs, as a callback that hands Kestrio_Stop
 *    to another thread and waits for it does.
 *  - On another camera, and from the hot-plug callback, the call waits for that camera's
 *    callbacks to return, unless one of them is itself waiting, directly or through further such
 *    calls, for the calling callback: that call could never return and is refused. Kestrio_Stop,
 *    the starts, the restarting setters and Kestrio_Trigger answer E_UNEXPECTED and change
 *    nothing. So of two callbacks that call across at the same moment (camera A's stops B while
 *    B's stops A), the first call goes through and the second is refused.
 *  - Kestrio_Close always takes effect. Where it can finish at once it returns with the camera
 *    stopped and freed; from a thread inside no callback and no call of the library it always
 *    can. Where it cannot (inside a callback of that camera, on any thread, the host's thread
 *    inside a setter included, or where waiting would wait for the caller as above) it returns
 *    at once, and the library finishes it as soon as the callback or call in its way has
 *    returned: it stops the camera, frees it and ends its threads. Where no thread can be had
 *    for that (no memory, or no thread, to be had), the camera's stream ends at once all the
 *    same: it reads and processes nothing more, and its stream threads end by themselves once
 *    they are out of the callback in the way; the first thread that then waits for the close
 *    (a Kestrio_Open of the device, a start, a call that opens the device on demand, exit())
 *    frees the camera and releases the device, once the callbacks and calls in its way have
 *    returned. Either way the handle is invalid once Kestrio_Close has returned, and the camera
 *    can be opened again. A start, or a setter's restart of the stream, under way on another
 *    thread when the close comes answers E_UNEXPECTED, as a call on a closed handle does, and
 *    reports no lost stream.
 *    No callback of the camera starts after Kestrio_Close has returned, but one the library was
 *    already raising on another thread when it was called: that one may still begin just after.
 *    Every callback of the camera has returned once the close has finished, and only then may
 *    the host free what its callbacks use. A close from a thread inside no callback and no call
 *    of the library has finished when Kestrio_Close returns. A host that closed from inside a
 *    callback (or from another thread in the close's way) learns that the close has finished
 *    from a Kestrio_Open with the camera's identifier, as Kestrio_Enum gave it, made afterwards
 *    on a thread inside no callback and no call of the library: it returns once the close has
 *    finished, whether or not the camera is still attached, and the handle it gives, which has
 *    touched nothing of the device, is closed at once if not wanted. A host that makes no such
 *    call keeps what the callbacks use until the end of the process.
 *    A close is under way from the call until the camera is freed, whether it finishes at once
 *    or later. While it is, a thread in its way (one of the camera's stream threads, a callback
 *    of the camera on any thread, a thread inside a call on it) never waits for it:
 *     - Kestrio_Open of the device returns a new handle at once from a thread in the close's
 *       way, and waits for the close first from any other thread.
 *     - A start (push or pull) of a handle of the device waits for the close, then streams, and
 *       so do the calls that open the device on demand (Kestrio_get_SerialNumber, the versions,
 *       the production date, EEPROM, UART, LED and ST4 calls). From a thread in the close's way a
 *       start answers E_FAIL and those calls E_UNEXPECTED, the device being held for as long as
 *       the caller is in the way. So a callback may close its camera and open the device again,
 *       and the host's thread then starts the new handle. A start, or such a call, whose handle
 *       is closed while it waits answers E_UNEXPECTED and sends nothing to the device.
 *       These waits have no bound: they last until the closed camera's callbacks have returned.
 *       Around a start, such a call or a Kestrio_Open, the host must not hold a lock that a
 *       callback of the closed camera takes, nor may that callback wait for the thread that
 *       makes the call (a synchronous hand-off to a user-interface thread, say): either hangs,
 *       as holding such a lock around Kestrio_Stop or Kestrio_Close does. The loader's lock is
 *       one such lock where a callback of the camera loads a module: a plug-in's constructor
 *       and destructor, which run under it, may make these calls only where the camera's
 *       callbacks load nothing.
 *     - exit(), or the return from main, waits for the closes under way, but never for one the
 *       calling thread is in the way of: the process ends with its exit code, and that camera is
 *       left as a camera still open at the end of the process is. From the moment exit() has
 *       begun the library's unload, a Close that cannot finish at once gets no thread of its
 *       own: exit() finishes it where it has not yet passed the closes, and otherwise leaves its
 *       camera that way too. Threads of cameras still open may go on calling the library until
 *       the process has ended.
 *  - The library is never unloaded before the process ends: a dlclose of it unloads nothing,
 *    whatever is open or under way, from any thread, a callback's included. Cameras left open
 *    go on streaming, notification goes on, and a later dlopen gives the same library with its
 *    state; its unload's work (ending notification, waiting for the closes under way, as above)
 *    runs once, at exit(). A host that unloads the code its callbacks live in (a plug-in of its
 *    own) first closes its cameras, ends notification with Kestrio_HotPlug(NULL), and knows
 *    each close has finished, as above. The library may be used from a plug-in's constructor
 *    and destructor, while the host's dlopen or dlclose of the plug-in runs.
 *  - Kestrio_HotPlug(NULL) from the hot-plug callback, or from a callback that the hot-plug
 *    callback is waiting for (it stops or closes that callback's camera), ends notification
 *    without waiting for the hot-plug thread: it delivers nothing more and ends once its
 *    callback has returned.
 *
 * Usable from C99 and C++.
 */
#ifndef KESTRIO_H
#define KESTRIO_H

#include <stdint.h>

#define KESTRIO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Result codes
 * ------------------------------------------------------------------------------------------ */

/* A host that already has a 32-bit signed HRESULT can define KESTRIO_HRESULT_DEFINED first. */
#ifndef KESTRIO_HRESULT_DEFINED
#define KESTRIO_HRESULT_DEFINED
typedef int32_t HRESULT;
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0)                      /* success */
#endif
#ifndef S_FALSE
#define S_FALSE ((HRESULT)1)                   /* success with a negative answer */
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001)        /* not supported by this model */
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002)    /* unknown interface; no export answers it */
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003)        /* a required output pointer is null */
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005)           /* device, engine or allocation failed */
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)     /* wrong state: not started, already started, ... */
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057)     /* argument out of range; null handle */
#endif

/* ---------------------------------------------------------------------------------------------
 * Basic records
 * ------------------------------------------------------------------------------------------ */

/* A rectangle in pixels; right and bottom are exclusive. */
typedef struct RECT {
    int32_t left, top, right, bottom;
} RECT;

/* The 40-byte bitmap information header that comes with every pushed frame (DataCallback says
 * what its fields hold). biBitCount is the bit count of the delivered data; in raw output
 * biCompression holds the raw FourCC. */
typedef struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

/* Four ASCII letters in memory order as one 32-bit code, e.g. KESTRIO_FOURCC('R','G','G','B').
 * Raw formats: "GBRG", "RGGB", "BGGR", "GRBG"; mono data is "YYYY" (0x59595959). */
#define KESTRIO_FOURCC(a, b, c, d)                                                       \
    ((unsigned)(unsigned char)(a) | ((unsigned)(unsigned char)(b) << 8) |                \
     ((unsigned)(unsigned char)(c) << 16) | ((unsigned)(unsigned char)(d) << 24))

/* ---------------------------------------------------------------------------------------------
 * Images: the layout of pushed, pulled and converted images
 * ------------------------------------------------------------------------------------------ */

/* A processed image is bottom-up: its first row in memory is the picture's bottom row. Each
 * pixel holds red, green, blue in bytes 0, 1, 2 (three equal values on a mono model). For width
 * w and height h it takes stride * h bytes, by its bit count:
 *   8 bits    stride = (w + 3) & ~3        one grey byte a pixel
 *   24 bits   stride = (w * 3 + 3) & ~3
 *   32 bits   stride = w * 4               no padding; the fourth byte of each pixel is 0
 *   48 bits   stride = (w * 6 + 3) & ~3    three 16-bit values a pixel, host byte order
 * The 48-bit values are right-aligned, with Kestrio_get_MaxBitDepth significant bits while
 * OptionHighBitDepth is on and 8 while it is off.
 *
 * Raw data (OptionRawOutput) is the sensor's frame as read, cut to the region of interest as
 * processed images are: top-down, no row padding, w * h samples of one byte, or of two bytes
 * (host byte order, right-aligned, Kestrio_get_MaxBitDepth significant bits) while
 * OptionHighBitDepth is on; a model whose sensor sends YUYV gives two bytes a pixel. Its FourCC
 * (a Bayer order as seen from the image's first pixel, "YYYY" on a mono model, or "YUYV") is the
 * header's biCompression; Kestrio_get_RawFormat tells the whole frame's.
 *
 * More than 8 bits: on models whose Kestrio_get_MaxBitDepth is above 8 (12 or 14 bits, colour
 * and mono alike; the others answer E_NOTIMPL to the first two options below):
 *   OptionHighBitDepth 1   the sensor is read, and the images processed, at two bytes a sample.
 *                          It may change while streaming and applies from the next frame. Alone
 *                          it widens raw data only: processed images keep 8 bits a channel.
 *                          Raw data and 48-bit images made at the other depth go out converted
 *                          (see Kestrio_PullImage). In push mode an image takes the depth in
 *                          force as the library hands it over, just before its data callback:
 *                          of the data callbacks that begin once the set has returned, at most
 *                          the first carries the old depth, that of an image the library was
 *                          already handing over when the set came (it may begin just after the
 *                          set, later where the machine is loaded); every one after it carries
 *                          the new depth. A callback under way keeps the depth it was called
 *                          with. The set waits for no callback and for no other thread to run
 *                          on, only for the library's own work on the camera, which runs no host
 *                          code: an image's conversion to a depth, and the preparation of the
 *                          image processing for a depth set before (the stream makes it at the
 *                          frame after a set that changes the depth) or by a start or a setter's
 *                          restart under way on another thread, up to about a second at the
 *                          largest sizes. So a host may hold, across the set, a lock that
 *                          its data callback takes, and may set it from a thread of any
 *                          priority.
 *   OptionRgb48Output 1    processed images at 48 bits; set only while stopped (E_UNEXPECTED
 *                          while started). A pull then takes bits 48 only, other counts
 *                          E_INVALIDARG.
 *   OptionRawOutput 1      raw data (any model; set only while stopped), two-byte samples while
 *                          OptionHighBitDepth is on; a pull does not use its bits then.
 */

/* ---------------------------------------------------------------------------------------------
 * Camera models and enumeration
 * ------------------------------------------------------------------------------------------ */

/* Most cameras one Kestrio_Enum call reports. */
#define KESTRIO_MAX 16

/* Model flag bits (ModelRecord.flags); bits 22-31 are never set. ModelFlagCooledSensor is
 * information only: without ModelFlagCooler the library neither switches nor sets a cooler
 * (OptionCooler, OptionCoolerTarget: E_NOTIMPL), without ModelFlagTemperature it reads no
 * temperature. */
#define ModelFlagSensorCmos         0x1u       /* CMOS sensor */
#define ModelFlagCcdProgressive     0x2u       /* progressive-scan CCD sensor */
#define ModelFlagCcdInterlaced      0x4u       /* interlaced CCD sensor */
#define ModelFlagHwRoi              0x8u       /* region of interest read out by the sensor */
#define ModelFlagMono               0x10u      /* monochrome sensor */
#define ModelFlagBinSkip            0x20u      /* bin/skip readout mode (Kestrio_put_Mode) */
#define ModelFlagUsb3               0x40u      /* USB 3.0 camera */
#define ModelFlagCooledSensor       0x80u      /* cooled sensor (information only, above) */
#define ModelFlagUsb2Port           0x100u     /* USB 3.0 camera running on a USB 2.0 port */
#define ModelFlagGuider             0x200u     /* guide camera */
#define ModelFlagTemperature        0x400u     /* sensor temperature (Kestrio_get_Temperature) */
#define ModelFlagBit11              0x800u     /* set together with ModelFlagCooler */
#define ModelFlagBitDepth10         0x1000u    /* 10-bit output */
#define ModelFlagBitDepth12         0x2000u    /* 12-bit output */
#define ModelFlagBitDepth14         0x4000u    /* 14-bit output */
#define ModelFlagBitDepth16         0x8000u    /* 16-bit output */
#define ModelFlagFan                0x10000u   /* fan (OptionFan) */
#define ModelFlagCooler             0x20000u   /* thermoelectric cooler (OptionCooler) */
#define ModelFlagIsp                0x40000u   /* image processing on the camera */
#define ModelFlagTriggerSoftware    0x80000u   /* the device counts triggered frames */
#define ModelFlagTriggerExternal    0x100000u  /* external trigger input (OptionTriggerMode 2) */
#define ModelFlagTriggerSingle      0x200000u  /* Kestrio_Trigger takes only counts 0 and 1 */

typedef struct KestrioResolution {
    uint32_t width;
    uint32_t height;
} KestrioResolution;

/* Description of a camera model; owned by the library, valid while it is loaded. */
typedef struct ModelRecord {
    const char *name;                  /* display name */
    uint32_t flags;                    /* ModelFlag* bits */
    uint32_t maxSpeed;                 /* highest speed index */
    uint32_t previewCount;             /* number of preview resolutions */
    uint32_t stillCount;               /* number of still resolutions (may be 0) */
    KestrioResolution resolution[16];  /* the first previewCount are used, the rest are 0 */
} ModelRecord;

/* One attached camera as Kestrio_Enum reports it. */
typedef struct KestrioEnumRecord {
    char displayName[64];              /* the model's display name, NUL-terminated */
    char id[64];                       /* identifier for Kestrio_Open, NUL-terminated */
    const ModelRecord *model;
} KestrioEnumRecord;

/* Handle of an open camera; valid until Kestrio_Close. */
typedef struct KestrioCamera *HKestrio;

/* ---------------------------------------------------------------------------------------------
 * Callbacks
 * ------------------------------------------------------------------------------------------ */

/* A callback should return rather than end its thread (pthread_exit): the thread is the
 * library's, or inside a call of it. A stream callback that ends its thread leaves the stream
 * silent until Kestrio_Stop, which then returns as usual. A callback that throws a C++ exception
 * is answered so: a push data callback's throw ends the stream as a lost stream (the last call
 * with image and header NULL), an event callback's throw ends it with EventError, and the throw
 * of a notice given inside a setter (see "Calls from inside a callback" at the top) ends the
 * notice and lets the setter return; Kestrio_Trigger then answers as it would have without the
 * throw (the frames it let through come). */

/* Something was plugged in or pulled out (once per burst of changes); enumerate again. */
typedef void (*HotPlugCallback)(void *ctx);

/* Push mode: one delivered image (see Images), valid with its header only during the call.
 * header: biWidth and biHeight the image's size (positive, also for top-down raw rows);
 * biBitCount 24, or 48 with OptionRgb48Output; biSizeImage stride * height; biCompression 0. In
 * raw output biBitCount is 8, or 16 for two-byte samples and YUYV pixels, biCompression the
 * FourCC and biSizeImage width * height * bytes a sample. A stream that ends on its own (no frame
 * within OptionFrameTimeout's limit, a read error, the camera gone) makes one last call with
 * image and header NULL; then call Kestrio_Stop. */
typedef void (*DataCallback)(const void *image, const BITMAPINFOHEADER *header, int isSnap,
                             void *ctx);

/* Push mode, extended: also the raw copy and user value from the buffer provider, whether the
 * frame has two bytes per sample, and the raw FourCC. No exported function takes this type. */
typedef void (*DataCallbackEx)(const void *image, const BITMAPINFOHEADER *header, int isSnap,
                               void *rawCopy, void *userValue, int highBitDepth,
                               unsigned fourcc, void *ctx);

/* Lets the host supply the destination of an image (kind 0 preview, 1 still). The outputs are
 * zeroed before the call; a null *image drops the frame. No exported function takes this type. */
typedef void (*BufferProviderCallback)(int kind, void **image, void **rawCopy,
                                       void **userValue, void *ctx);

/* Pull mode: an event, one of the Event* codes. */
typedef void (*EventCallback)(unsigned event, void *ctx);

/* Exposure time or gain changed. */
typedef void (*ExpoCallback)(void *ctx);

/* One-push white balance finished in temperature/tint mode. */
typedef void (*TempTintCallback)(int temp, int tint, void *ctx);

/* One-push white balance finished in RGB-gain mode. */
typedef void (*WbGainCallback)(const int gain[3], void *ctx);

/* Colour/grey output changed. */
typedef void (*ChromeCallback)(void *ctx);

/* A raw frame before conversion; rect is the region of interest (bottom-up rows) or null.
 * No exported function takes this type. */
typedef void (*RawCallback)(const void *raw, const RECT *rect, int highBitDepth, void *ctx);

/* Histograms of a processed image: 256 bins each, every bin the fraction of the pixels in it. */
typedef void (*HistogramCallback)(const float luma[256], const float ch0[256],
                                  const float ch1[256], const float ch2[256], void *ctx);

/* Full-depth histogram of a processed image: 2^bitDepth counts per channel, channels 0, 1, 2
 * in turn, or only one channel when 0x8000 is added to bitDepth (grey output). No exported
 * function takes this type. */
typedef void (*FullHistogramCallback)(const int *counts, unsigned bitDepth, void *ctx);

/* Dark-field capture: progress as (ctx, frames so far, target, NULL, 0, 0), then the result as
 * (ctx, width, height, dark frame, width, height). The frame stays the library's. No exported
 * function takes this type. */
typedef void (*DfcCallback)(void *ctx, int a, int b, const unsigned char *rgb, int width,
                            int height);

/* A hardware event during streaming. No exported function takes this type. */
typedef void (*HwEventCallback)(void *ctx, int code);

/* Event codes passed to an EventCallback. After EventError or EventDisconnected nothing more
 * comes; call Kestrio_Stop before starting again. */
enum KestrioEventCode {
    EventExpoChanged = 0x01,              /* exposure time or gain changed */
    EventTempTintChanged = 0x02,          /* one-push white balance finished (temperature/tint) */
    EventChromeChanged = 0x03,            /* colour/grey output changed */
    EventImage = 0x04,                    /* an image is ready: Kestrio_PullImage */
    EventStillImage = 0x05,               /* a still is ready: Kestrio_PullStillImage */
    EventWhiteBalanceGainChanged = 0x06,  /* never raised: Kestrio_AwbInit's callback reports
                                             one-push white balance in RGB-gain mode */
    EventError = 0x80,                    /* the stream ended: read error, or no frame in time */
    EventDisconnected = 0x81              /* the stream ended: the camera is gone */
};

/* Option codes of Kestrio_put_Option and Kestrio_get_Option. Values at open that change results
 * (automatic exposure is told at Kestrio_put_AutoExpoEnable):
 * - OptionFrameTimeout 1. A stream that gets no frame for L milliseconds ends as after a read
 *   error (see DataCallback, EventError): L = 2 * max / 1000 + 2000, at least 10000, with max
 *   the longest exposure in microseconds (Kestrio_get_ExpTimeRange). Not in trigger mode, and
 *   a pause does not count. With 0 a stream waits for its frames forever.
 * - OptionHighBitDepth 1 on the USB 3.0 rows of Sarvex01 and of the AD9928 CCD models (Cestrel,
 *   Deskorn, Ebbrin); 0 on their USB 2.0-port rows and on every other model.
 * - On models with ModelFlagCooler: OptionCooler 1, OptionFan 4 and OptionCoolerTarget -100
 *   (-10.0 degrees). They reach the camera at each start; Kestrio_Stop switches its cooler and
 *   fan off and keeps the values for the next start.
 * OptionCooler set to the state it already has answers E_NOTIMPL and sends nothing; a fan set to
 * its current speed is sent again. OptionFan 0 switches a running cooler off first; OptionCooler
 * 1 with the fan at 0 sets the fan to 4 first. */
enum KestrioOptionCode {
    OptionFrameTimeout = 1,               /* 1: end the stream when no frame arrives in time */
    OptionReserved2 = 2,                  /* not used: E_INVALIDARG */
    OptionMinimalProcessing = 3,          /* 1: only the first processing stage runs */
    OptionRawOutput = 4,                  /* 1: deliver raw sensor data (see Images; set while
                                             stopped) */
    OptionHistogramEveryFrame = 5,        /* 1: Kestrio_GetHistogram reports every frame */
    OptionHighBitDepth = 6,               /* 1: two bytes per sample (see Images; models above 8
                                             bits, others E_NOTIMPL) */
    OptionFan = 7,                        /* fan speed 0..Kestrio_get_FanMaxSpeed (fan models) */
    OptionCooler = 8,                     /* cooler on/off (ModelFlagCooler) */
    OptionRawLut = 9,                     /* raw lookup-table stage on/off */
    OptionOutputLut = 10,                 /* output lookup-table stage on/off */
    OptionTriggerMode = 11,               /* 0 video; 1 software trigger (Kestrio_Trigger), on
                                             every model: without either trigger flag the
                                             library counts the triggered frames itself; 2
                                             external trigger, E_NOTIMPL without
                                             ModelFlagTriggerExternal; the mode already set
                                             answers S_FALSE and restarts nothing */
    OptionRgb48Output = 12,               /* 1: 48-bit images (see Images; set while stopped) */
    OptionColorMatrixEnable = 13,         /* colour matrix on/off */
    OptionWhiteBalancePreGain = 14,       /* white-balance pre-gain on/off */
    OptionCoolerTarget = 15,              /* cooler target, 0.1 degree Celsius, -300..300
                                             (ModelFlagCooler) */
    OptionAutoExpoAGain = 16              /* 1: automatic exposure may change the gain too */
};

/* ---------------------------------------------------------------------------------------------
 * Library-level functions (no camera handle)
 * ------------------------------------------------------------------------------------------ */

/* Version text "a.b.c.yyyymmdd"; constant, not to be freed. */
KESTRIO_API const char *Kestrio_Version(void);
/* Lists the attached cameras of registered models (vendor 0x16D0 or 0) into records, in libusb's
 * device-list order, the first KESTRIO_MAX only; returns their count. Opens no device. */
KESTRIO_API unsigned Kestrio_Enum(KestrioEnumRecord records[KESTRIO_MAX]);
/* Opens a camera by identifier (optionally prefixed '!', '$' or '@'); NULL or a lone prefix
 * opens the first camera. Returns the handle, or NULL. Of the identifier only the product ID is
 * looked up (a registered one), and nothing is sent yet: the device is opened by a start, which
 * answers E_FAIL when the camera is not attached, or by a device service, which answers
 * E_UNEXPECTED then (and E_FAIL when the camera is attached and will not open). Settings at open
 * that change results: the option codes and Kestrio_put_AutoExpoEnable tell them. */
KESTRIO_API HKestrio Kestrio_Open(const char *id);
/* Opens the index-th camera of a fresh enumeration (temperature/tint white balance); returns the
 * handle, or NULL. */
KESTRIO_API HKestrio Kestrio_OpenByIndex(unsigned index);
/* Registers (fn non-null) or removes (fn NULL) the hot-plug callback; no result. A registration
 * while one is in force changes nothing; one that gets no thread to notify on (no memory or no
 * thread to be had) leaves notification off, and a later one tries again. A removal waits for the
 * notification thread to end, but where that thread waits for the caller (see "Calls from inside
 * a callback" above). */
KESTRIO_API void Kestrio_HotPlug(HotPlugCallback fn, void *ctx);
/* Converts raw Bayer, YUY2/YUYV or grey data into a 24-bit image (see Images); no result. The
 * caller sizes output. A Bayer FourCC (a FourCC not named below that is not "RGGB", "BGGR" or
 * "GRBG" reads as "GBRG") gives a bottom-up image of stride (width * 3 + 3) & ~3 bytes, from
 * bytes at bitDepth 8 or 16-bit samples at 9..16 (other depths write nothing). "YYYY" gives
 * top-down rows of that stride, three equal bytes a pixel, padding unwritten, from bytes up to
 * bitDepth 8 or 16-bit samples at 9..15 (16 and above write nothing). "YUY2"/"YUYV" give 3 bytes
 * for each of the width * height pixels (an odd last one left out), no padding, top-down. */
KESTRIO_API void Kestrio_deBayer(unsigned fourcc, int width, int height, const void *input,
                                 void *output, unsigned char bitDepth);
/* Sharpness figure of an image (higher is sharper); 0 for a NULL image. */
KESTRIO_API double Kestrio_calc_ClarityFactor(const void *image, int bits, unsigned width,
                                              unsigned height);

/* ---------------------------------------------------------------------------------------------
 * Camera life and streaming
 * ------------------------------------------------------------------------------------------ */

/* Stops the stream and frees the camera; the handle is invalid once it returns. NULL is ignored.
 * It waits for the camera's callbacks to return, but never for the caller: inside a callback of
 * this camera (on any thread), or where a callback of it waits for the caller's, it returns at
 * once and the library stops and frees the camera once the callback in the way has returned;
 * without a thread for that, the stream ends at once and the next thread that waits for the close
 * frees the camera (see "Calls from inside a callback" above). No callback of the camera starts
 * after it has returned. */
KESTRIO_API void Kestrio_Close(HKestrio h);
/* Starts push mode; E_INVALIDARG for a null fn, E_UNEXPECTED when already started, E_FAIL when
 * the camera cannot be opened (not attached). */
KESTRIO_API HRESULT Kestrio_StartPushMode(HKestrio h, DataCallback fn, void *ctx);
/* Starts pull mode; fn may be NULL (images can still be pulled). Makes the three image buffers
 * of Kestrio_PullImage's queue, at the preview size: fewer where memory is short, and where there
 * is memory for none E_FAIL, the camera left stopped. Results as for Kestrio_StartPushMode. */
KESTRIO_API HRESULT Kestrio_StartPullModeWithCallback(HKestrio h, EventCallback fn, void *ctx);
/* Stops the stream; S_OK also when it was not running. E_UNEXPECTED, stopping nothing, from a
 * callback of this camera's stream and from any callback whose thread this camera's callbacks
 * are waiting for (see "Calls from inside a callback" above): stopping would wait for itself.
 * A setter that restarts a running stream (the trigger mode, a speed) does so as
 * one step that Stop and the starts wait for; Stop waits for the one under way only, as the
 * setter's next restart waits for Stop. Once Stop has returned, only a start runs the stream
 * again. Stop drops the snapshot requests not yet served (they give no still), the queued images
 * and stills, and what is left of a trigger's count. */
KESTRIO_API HRESULT Kestrio_Stop(HKestrio h);
/* Pulls the oldest image (the newest in real-time mode in video) into buf as 8, 24 or 32 bits,
 * or with OptionRgb48Output on as 48 bits only; another bit count answers E_INVALIDARG and takes
 * nothing. In raw output bits is not used. buf receives the image as Images lays it out for its
 * width and height; the bytes that pad its rows are not part of the image (at 8 bits they are
 * not written). buf NULL asks only the size: width and height in pixels, not bytes (bits is
 * not checked). E_FAIL when no image is queued.
 * The queue holds up to three images. While all three wait for the host, later frames are
 * dropped, unless every queued image is held by a size query: then the oldest held image is
 * released for the new frame, and the next pull of the thread whose query named it answers
 * E_FAIL and writes nothing, as after Kestrio_Flush. A size query that is never followed by a
 * pull therefore never stops the stream.
 * A pull never writes more than the size query before it answered: the image the query named is
 * held for the next pull of the thread that asked (a new query of that thread replaces the
 * hold), which copies that image and no other (real-time mode included); when it has left the
 * queue meanwhile (released as above, Kestrio_Flush, Kestrio_Stop, a setter's restart of the
 * stream) that pull answers E_FAIL and writes nothing. With several threads pulling, each holds
 * its own: a query names the oldest image no other thread's query holds, a pull of another
 * thread never takes a held image, and a pull without a query takes the oldest image none
 * holds.
 * In raw output and with OptionRgb48Output, on a model above 8 bits, a pull hands out the image at
 * the depth OptionHighBitDepth gives when the pull is made, the one the host sizes its buffer and
 * reads the values by (see Images). An image made at the other depth (queued before the option
 * changed) is converted, not dropped: its samples, or its 48-bit values, as the sensor gives them
 * at that depth (shifted by Kestrio_get_MaxBitDepth - 8 bits, left to widen, right to narrow).
 * So every EventImage is followed by a pull that succeeds, unless Kestrio_Flush, Kestrio_Stop, a
 * setter's restart or the end of the stream dropped the image first, or, in real-time mode in
 * video, a newer image did (a pull there takes the newest and drops the older). In push mode an
 * image or a still is handed over at the depth in force when its data callback is called,
 * converted in the same way (see OptionHighBitDepth under Images). */
KESTRIO_API HRESULT Kestrio_PullImage(HKestrio h, void *buf, int bits, unsigned *width,
                                      unsigned *height);
/* Pulls the oldest still (the newest in real-time mode in video) as Kestrio_PullImage pulls an
 * image, also at 48 bits with OptionRgb48Output; in raw output bits is not used but must still
 * be 8, 24, 32 or 48 (else E_INVALIDARG). buf NULL asks only its size, in pixels. E_FAIL when
 * none. Stills wait until pulled, without limit; Kestrio_Stop and a setter's restart of the
 * stream drop them. A still made at the other depth than OptionHighBitDepth gives at the pull is
 * handed out at the one in force, converted as Kestrio_PullImage converts images: every
 * EventStillImage is followed by a pull that succeeds, but in real-time mode in video, where a
 * newer still drops the older. The size query holds its still for the next pull as for
 * Kestrio_PullImage. */
KESTRIO_API HRESULT Kestrio_PullStillImage(HKestrio h, void *buf, int bits, unsigned *width,
                                           unsigned *height);
/* Pauses (non-zero) or resumes (0) the stream; S_OK. While paused nothing is read; the frames
 * already read and not yet processed are dropped, in trigger mode too, so that the trigger's count
 * they used is spent (Trigger(3), then a pause, may give fewer than three images: trigger again
 * after resuming). A snapshot at another resolution is taken while paused; one at the preview
 * resolution waits for the first frame after the pause. */
KESTRIO_API HRESULT Kestrio_Pause(HKestrio h, int pause);
/* Requests a snapshot at resolution index (0xFFFFFFFF: the current still size); E_UNEXPECTED when
 * not started, in trigger mode, or once the stream has ended on its own (from its report on: the
 * data callback's last call, EventError, EventDisconnected), when no still could come. One at the
 * preview resolution is the first frame the library processes after the request that was read
 * with the region of interest in force as it is processed: a region set after Kestrio_Snap,
 * before that frame, applies to the snapshot (frames read with the region before go out as
 * images). A host that wants a snapshot of a region sets the region, snaps, and changes the region
 * again once the still has come. With the region unchanged, that frame is the first read once
 * Kestrio_Snap has returned at the latest (the stream's first, where it has read none yet), or one
 * read just before that the library had not yet processed, unless that frame never goes out:
 * in real-time mode a newer frame replaces it, a pause or Kestrio_Flush drops it, or it is dropped
 * for want of a buffer (a buffer provider that gives none, no memory) or
 * because the window the sensor read does not hold the region; the snapshot then passes to a
 * later frame. Snapshots waiting behind a still at another resolution likewise take the region in
 * force when their frame is processed. In raw or 48-bit output it comes at the OptionHighBitDepth
 * in force when it is handed over or pulled (see Kestrio_PullImage); that frame goes out as the
 * still and not as an image, also where it is the first frame a trigger lets through after a
 * switch into trigger mode (Trigger(3) then gives two images and the still). Any
 * other index must be a still resolution: E_INVALIDARG from Kestrio_get_StillResolutionNumber on,
 * and E_NOTIMPL on a model with none (count 0), which takes snapshots at the preview resolution
 * only. Snapshots are served in the order asked, and each accepted one gives exactly one still,
 * across a setter's restart of the stream too (a still it cuts short is taken again after it); only
 * Kestrio_Stop, or the end of the stream with its report, drops those not yet served. */
KESTRIO_API HRESULT Kestrio_Snap(HKestrio h, unsigned index);
/* In trigger mode, lets count frames through (0xFFFF: no limit, 0: stop); E_UNEXPECTED when not
 * started, not in trigger mode, or once the stream has ended on its own (from its report on);
 * E_INVALIDARG for counts above 1 (0xFFFF too) on a ModelFlagTriggerSingle model; E_FAIL where
 * the camera did not take it (unplugged, or its board refused it). The count replaces what is
 * left of the last one rather than adding to it, but on Hestrim06, Hestrim07 and Hestrim08
 * (16d0:1189, 118a, 118b), whose board exposes one frame a trigger: there a count above 0 while
 * the last one's frame has not come answers E_UNEXPECTED and changes nothing, and Trigger(0)
 * cancels that frame (one the board has begun to send still comes). Each frame let through gives
 * one image, across a change of the region, of a flip or of OptionHighBitDepth (an image made at
 * the other depth is handed out at the one in force, see Kestrio_PullImage). An image whose frame had
 * not come when Kestrio_put_Roi returned has the new region: without ModelFlagHwRoi the frame
 * takes the region in force when it comes; with it, the sensor's read of the old window ends and
 * the frame is taken at the new one, its exposure started over (on Fyllane06, 16d0:1228, only
 * where the board had begun to send it). But frames a pause or
 * Kestrio_Flush drops and the frame a preview-resolution snapshot takes as its still
 * (Kestrio_Snap) count as let through. A setter's restart of the stream under way on another
 * thread (a speed, the trigger mode) is waited for, and the trigger reaches the
 * restarted board; frames a trigger let through that had not come when a restart began are dropped
 * with it: trigger again once the setter has returned. E_UNEXPECTED inside a callback where that
 * wait would be for the caller (see "Calls from inside a callback" at the top): from a restart's
 * notice before the sensor's reopen, and from a callback of the camera's stream once a restart on
 * another thread has begun. */
KESTRIO_API HRESULT Kestrio_Trigger(HKestrio h, unsigned short count);
/* Drops the queued preview images, held ones too (see Kestrio_PullImage), and the frames already
 * read and not yet processed, in trigger mode too, as Kestrio_Pause drops them: the trigger's
 * count they used is spent (Trigger(3), then a flush, may give fewer than three images). Stills
 * stay. S_OK. */
KESTRIO_API HRESULT Kestrio_Flush(HKestrio h);
/* Real-time mode: only the newest frame is processed and pulled; S_OK. */
KESTRIO_API HRESULT Kestrio_put_RealTime(HKestrio h, int on);
/* Reads the real-time flag; E_POINTER for a null pointer. */
KESTRIO_API HRESULT Kestrio_get_RealTime(HKestrio h, int *on);

/* ---------------------------------------------------------------------------------------------
 * Resolution and geometry
 * ------------------------------------------------------------------------------------------ */

/* Selects the preview resolution by size (0 matches any); E_INVALIDARG when none fits,
 * E_UNEXPECTED while started. */
KESTRIO_API HRESULT Kestrio_put_Size(HKestrio h, int width, int height);
/* Reads the preview resolution's size. */
KESTRIO_API HRESULT Kestrio_get_Size(HKestrio h, int *width, int *height);
/* Selects the preview resolution by index; E_INVALIDARG when out of range, E_UNEXPECTED while
 * started. */
KESTRIO_API HRESULT Kestrio_put_eSize(HKestrio h, unsigned index);
/* Reads the preview resolution index. */
KESTRIO_API HRESULT Kestrio_get_eSize(HKestrio h, unsigned *index);
/* Count: number of preview resolutions. */
KESTRIO_API HRESULT Kestrio_get_ResolutionNumber(HKestrio h);
/* Size of preview resolution index; E_INVALIDARG when out of range. */
KESTRIO_API HRESULT Kestrio_get_Resolution(HKestrio h, unsigned index, int *width, int *height);
/* Reduction of resolution index against the full sensor, as num/den. */
KESTRIO_API HRESULT Kestrio_get_ResolutionRatio(HKestrio h, unsigned index, int *num, int *den);
/* Pixel size in micrometres at resolution index. */
KESTRIO_API HRESULT Kestrio_get_PixelSize(HKestrio h, unsigned index, float *x, float *y);
/* Count: fields per frame (1 progressive, 2 interlaced). */
KESTRIO_API HRESULT Kestrio_get_Field(HKestrio h);
/* Sets the region of interest (even values, at least 16 x 16, inside the resolution; all 0
 * clears it); other values answer E_INVALIDARG and change nothing. Also while streaming: it
 * applies from the next frame read, to processed images and raw output alike (images read
 * before keep their size). E_NOTIMPL at a preview resolution whose sensor readout is not of its
 * size (the image is made from a readout of another size), as Kestrio_get_Roi and
 * Kestrio_get_RawFormat answer there; a start in raw output at such a resolution answers
 * E_INVALIDARG, as a snapshot in raw output at such a still resolution does. */
KESTRIO_API HRESULT Kestrio_put_Roi(HKestrio h, unsigned x, unsigned y, unsigned width,
                                    unsigned height);
/* Reads the region of interest (the whole resolution when none is set); E_NOTIMPL as for
 * Kestrio_put_Roi. */
KESTRIO_API HRESULT Kestrio_get_Roi(HKestrio h, unsigned *x, unsigned *y, unsigned *width,
                                    unsigned *height);
/* Sets the model-specific region mode; E_NOTIMPL on most models. */
KESTRIO_API HRESULT Kestrio_put_RoiMode(HKestrio h, int mode, int xOffset, int yOffset);
/* Reads the model-specific region mode; E_NOTIMPL on most models. */
KESTRIO_API HRESULT Kestrio_get_RoiMode(HKestrio h, int *mode, int *xOffset, int *yOffset);
/* Selects the bin/skip readout mode (0 or non-zero); E_NOTIMPL without ModelFlagBinSkip. */
KESTRIO_API HRESULT Kestrio_put_Mode(HKestrio h, int mode);
/* Reads the bin/skip mode; E_NOTIMPL without ModelFlagBinSkip. */
KESTRIO_API HRESULT Kestrio_get_Mode(HKestrio h, int *mode);
/* Sets the readout speed (clamped to Kestrio_get_MaxSpeed). Where a speed change restarts a
 * running stream, E_UNEXPECTED and no change inside a callback where the restart would wait for
 * the caller (see "Calls from inside a callback" at the top). */
KESTRIO_API HRESULT Kestrio_put_Speed(HKestrio h, unsigned short speed);
/* Reads the readout speed. */
KESTRIO_API HRESULT Kestrio_get_Speed(HKestrio h, unsigned short *speed);
/* Count: highest speed index. */
KESTRIO_API HRESULT Kestrio_get_MaxSpeed(HKestrio h);
/* Count: highest sample bit depth of the model (8, 10, 12, 14 or 16). */
KESTRIO_API HRESULT Kestrio_get_MaxBitDepth(HKestrio h);
/* S_OK for a monochrome model, S_FALSE for a colour one. */
KESTRIO_API HRESULT Kestrio_get_MonoMode(HKestrio h);
/* Raw format of the current resolution: FourCC and bits per sample (8, or
 * Kestrio_get_MaxBitDepth while OptionHighBitDepth is on; 16 for "YUYV"); E_NOTIMPL as for
 * Kestrio_put_Roi. */
KESTRIO_API HRESULT Kestrio_get_RawFormat(HKestrio h, unsigned *fourcc, unsigned *bitDepth);

/* ---------------------------------------------------------------------------------------------
 * Exposure
 * ------------------------------------------------------------------------------------------ */

/* Reads whether automatic exposure is on. */
KESTRIO_API HRESULT Kestrio_get_AutoExpoEnable(HKestrio h, int *on);
/* Switches automatic exposure on (non-zero) or off. It is on at open in temperature/tint white
 * balance (an identifier without prefix or with '!', Kestrio_OpenByIndex) and off in RGB-gain
 * white balance ('$' or '@'). It works on the frames of a started camera, not in trigger mode. */
KESTRIO_API HRESULT Kestrio_put_AutoExpoEnable(HKestrio h, int on);
/* Reads the automatic-exposure brightness target. */
KESTRIO_API HRESULT Kestrio_get_AutoExpoTarget(HKestrio h, unsigned short *target);
/* Sets the automatic-exposure brightness target (16..235). */
KESTRIO_API HRESULT Kestrio_put_AutoExpoTarget(HKestrio h, unsigned short target);
/* Reads the exposure time in microseconds. */
KESTRIO_API HRESULT Kestrio_get_ExpoTime(HKestrio h, unsigned *us);
/* Sets the exposure time in microseconds; E_INVALIDARG outside the model's range. While
 * automatic exposure is on the time is still taken (S_OK) and sent to the sensor, but only as
 * its starting point: automatic exposure changes it again from the next frames unless the image
 * is within 4 of its target. */
KESTRIO_API HRESULT Kestrio_put_ExpoTime(HKestrio h, unsigned us);
/* The model's exposure-time range and default in microseconds; each pointer may be NULL. */
KESTRIO_API HRESULT Kestrio_get_ExpTimeRange(HKestrio h, unsigned *minUs, unsigned *maxUs,
                                             unsigned *defUs);
/* Reads the analogue gain in percent. */
KESTRIO_API HRESULT Kestrio_get_ExpoAGain(HKestrio h, unsigned short *percent);
/* Sets the analogue gain in percent; E_INVALIDARG outside the model's range. While automatic
 * exposure is on it is a starting point as for Kestrio_put_ExpoTime: automatic exposure keeps the
 * gain at its lowest until the time reaches its limit, unless OptionAutoExpoAGain is 0. */
KESTRIO_API HRESULT Kestrio_put_ExpoAGain(HKestrio h, unsigned short percent);
/* The model's gain range and default in percent; each pointer may be NULL. */
KESTRIO_API HRESULT Kestrio_get_ExpoAGainRange(HKestrio h, unsigned short *minPercent,
                                               unsigned short *maxPercent,
                                               unsigned short *defPercent);
/* Upper limits of automatic exposure (0: the engine keeps its own limit); S_OK. */
KESTRIO_API HRESULT Kestrio_put_MaxAutoExpoTimeAGain(HKestrio h, unsigned maxTimeUs,
                                                     unsigned short maxAGain);
/* Sets the exposure-changed callback (NULL removes it); S_OK. */
KESTRIO_API HRESULT Kestrio_put_ExpoCallback(HKestrio h, ExpoCallback fn, void *ctx);
/* Sets the automatic-exposure metering rectangle. */
KESTRIO_API HRESULT Kestrio_put_AEAuxRect(HKestrio h, const RECT *rect);
/* Reads the automatic-exposure metering rectangle. */
KESTRIO_API HRESULT Kestrio_get_AEAuxRect(HKestrio h, RECT *rect);
/* Sets the mains frequency for flicker-free exposure: 0 60 Hz, 1 50 Hz, 2 none. */
KESTRIO_API HRESULT Kestrio_put_HZ(HKestrio h, int hz);
/* Reads the mains-frequency setting. */
KESTRIO_API HRESULT Kestrio_get_HZ(HKestrio h, int *hz);

/* ---------------------------------------------------------------------------------------------
 * White balance and colour
 * ------------------------------------------------------------------------------------------ */

/* Sets white balance as temperature (2000..15000) and tint (200..2500); E_NOTIMPL in RGB-gain
 * mode and on mono models. */
KESTRIO_API HRESULT Kestrio_put_TempTint(HKestrio h, int temp, int tint);
/* Reads temperature and tint; either pointer may be NULL. */
KESTRIO_API HRESULT Kestrio_get_TempTint(HKestrio h, int *temp, int *tint);
/* One-push white balance in temperature/tint mode; fn reports the result. Needs a started
 * camera. */
KESTRIO_API HRESULT Kestrio_AwbOnePush(HKestrio h, TempTintCallback fn, void *ctx);
/* One-push white balance in RGB-gain mode; fn reports the result. Needs a started camera. */
KESTRIO_API HRESULT Kestrio_AwbInit(HKestrio h, WbGainCallback fn, void *ctx);
/* Sets the RGB white-balance gains, each -128..128 (a value outside is clamped and the call
 * answers S_OK); E_NOTIMPL in temperature/tint mode and on mono models. */
KESTRIO_API HRESULT Kestrio_put_WhiteBalanceGain(HKestrio h, const int gain[3]);
/* Reads the RGB white-balance gains. */
KESTRIO_API HRESULT Kestrio_get_WhiteBalanceGain(HKestrio h, int gain[3]);
/* Sets the white-balance metering rectangle. */
KESTRIO_API HRESULT Kestrio_put_AWBAuxRect(HKestrio h, const RECT *rect);
/* Reads the white-balance metering rectangle. */
KESTRIO_API HRESULT Kestrio_get_AWBAuxRect(HKestrio h, RECT *rect);
/* Sets the hue (-180..180); E_NOTIMPL on mono models. */
KESTRIO_API HRESULT Kestrio_put_Hue(HKestrio h, int hue);
/* Reads the hue. */
KESTRIO_API HRESULT Kestrio_get_Hue(HKestrio h, int *hue);
/* Sets the saturation (0..255); E_NOTIMPL on mono models. */
KESTRIO_API HRESULT Kestrio_put_Saturation(HKestrio h, int saturation);
/* Reads the saturation. */
KESTRIO_API HRESULT Kestrio_get_Saturation(HKestrio h, int *saturation);
/* Sets the brightness (-64..64); E_NOTIMPL on mono models. */
KESTRIO_API HRESULT Kestrio_put_Brightness(HKestrio h, int brightness);
/* Reads the brightness. */
KESTRIO_API HRESULT Kestrio_get_Brightness(HKestrio h, int *brightness);
/* Reads the contrast. */
KESTRIO_API HRESULT Kestrio_get_Contrast(HKestrio h, int *contrast);
/* Sets the contrast (-100..100). */
KESTRIO_API HRESULT Kestrio_put_Contrast(HKestrio h, int contrast);
/* Reads the gamma. */
KESTRIO_API HRESULT Kestrio_get_Gamma(HKestrio h, int *gamma);
/* Sets the gamma (20..180). */
KESTRIO_API HRESULT Kestrio_put_Gamma(HKestrio h, int gamma);
/* Reads whether output is grey (1) or colour (0); S_FALSE and 1 on mono models. */
KESTRIO_API HRESULT Kestrio_get_Chrome(HKestrio h, int *grey);
/* Selects grey (non-zero) or colour output; E_NOTIMPL on mono models. */
KESTRIO_API HRESULT Kestrio_put_Chrome(HKestrio h, int grey);
/* Sets the colour/grey-changed callback (NULL removes it); S_OK. */
KESTRIO_API HRESULT Kestrio_put_ChromeCallback(HKestrio h, ChromeCallback fn, void *ctx);

/* ---------------------------------------------------------------------------------------------
 * Image
 * ------------------------------------------------------------------------------------------ */

/* Reads the vertical flip. */
KESTRIO_API HRESULT Kestrio_get_VFlip(HKestrio h, int *on);
/* Flips the image vertically (non-zero) or not. */
KESTRIO_API HRESULT Kestrio_put_VFlip(HKestrio h, int on);
/* Reads the horizontal flip. */
KESTRIO_API HRESULT Kestrio_get_HFlip(HKestrio h, int *on);
/* Flips the image horizontally (non-zero) or not. */
KESTRIO_API HRESULT Kestrio_put_HFlip(HKestrio h, int on);
/* Turns negative output on (non-zero) or off. */
KESTRIO_API HRESULT Kestrio_put_Negative(HKestrio h, int on);
/* Reads whether negative output is on. */
KESTRIO_API HRESULT Kestrio_get_Negative(HKestrio h, int *on);
/* Sets the input level range: channels 0..2, then grey (index 3); values 0..255. */
KESTRIO_API HRESULT Kestrio_put_LevelRange(HKestrio h, const unsigned short low[4],
                                           const unsigned short high[4]);
/* Reads the input level range per channel. */
KESTRIO_API HRESULT Kestrio_get_LevelRange(HKestrio h, unsigned short low[4],
                                           unsigned short high[4]);
/* Sets the level range from the current histograms; needs a started camera. */
KESTRIO_API HRESULT Kestrio_LevelRangeAuto(HKestrio h);
/* Asks for the histograms of the next image (of every image with OptionHistogramEveryFrame);
 * needs a started camera. */
KESTRIO_API HRESULT Kestrio_GetHistogram(HKestrio h, HistogramCallback fn, void *ctx);
/* Turns vignetting correction on (non-zero) or off. */
KESTRIO_API HRESULT Kestrio_put_VignetEnable(HKestrio h, int on);
/* Reads whether vignetting correction is on. */
KESTRIO_API HRESULT Kestrio_get_VignetEnable(HKestrio h, int *on);
/* Sets the vignetting amount. */
KESTRIO_API HRESULT Kestrio_put_VignetAmountInt(HKestrio h, int amount);
/* Reads the vignetting amount. */
KESTRIO_API HRESULT Kestrio_get_VignetAmountInt(HKestrio h, int *amount);
/* Sets the vignetting mid-point. */
KESTRIO_API HRESULT Kestrio_put_VignetMidPointInt(HKestrio h, int midPoint);
/* Reads the vignetting mid-point. */
KESTRIO_API HRESULT Kestrio_get_VignetMidPointInt(HKestrio h, int *midPoint);

/* ---------------------------------------------------------------------------------------------
 * Device services. Those below that talk to the camera open it on demand: E_UNEXPECTED when the
 * handle is closed, the caller stands in the way of a close of the device (see the top) or the
 * camera is no longer attached; E_FAIL when it is attached and will not open (no memory, a USB
 * error, its self-check), as a start answers. Kestrio_ST4PlusGuideState answers S_FALSE then.
 * ------------------------------------------------------------------------------------------ */

/* Reads len bytes of the camera's EEPROM at addr; returns the byte count or an error. */
KESTRIO_API HRESULT Kestrio_read_EEPROM(HKestrio h, unsigned addr, unsigned char *buf,
                                        unsigned len);
/* Writes len bytes to the camera's EEPROM at addr; returns the byte count or an error. */
KESTRIO_API HRESULT Kestrio_write_EEPROM(HKestrio h, unsigned addr, const unsigned char *buf,
                                         unsigned len);
/* Reads up to len bytes from the camera's UART; returns the byte count or an error. */
KESTRIO_API HRESULT Kestrio_read_UART(HKestrio h, unsigned char *buf, unsigned len);
/* Writes len bytes to the camera's UART; returns the byte count or an error. */
KESTRIO_API HRESULT Kestrio_write_UART(HKestrio h, const unsigned char *buf, unsigned len);
/* Sets LED index to state; state 2 flashes with period ms (at least 500). S_OK once sent. */
KESTRIO_API HRESULT Kestrio_put_LEDState(HKestrio h, unsigned short index, unsigned short state,
                                         unsigned short period);
/* Sends an ST4 guide pulse in direction 0..3 for ms milliseconds (direction 4 takes any ms);
 * E_FAIL when the transfer failed. */
KESTRIO_API HRESULT Kestrio_ST4PlusGuide(HKestrio h, unsigned direction, unsigned ms);
/* S_OK while a guide pulse is running, S_FALSE otherwise. */
KESTRIO_API HRESULT Kestrio_ST4PlusGuideState(HKestrio h);
/* Reads the sensor temperature in 0.1 degree Celsius; E_NOTIMPL without ModelFlagTemperature.
 * Unlike the services above it does not open the camera: E_UNEXPECTED while the camera is closed
 * (and on a model that reads it from the running sensor, while not started). */
KESTRIO_API HRESULT Kestrio_get_Temperature(HKestrio h, short *temp);
/* Sets the sensor temperature in 0.1 degree Celsius; E_NOTIMPL where unsupported. */
KESTRIO_API HRESULT Kestrio_put_Temperature(HKestrio h, short temp);
/* Count: highest fan speed; E_NOTIMPL without ModelFlagFan. */
KESTRIO_API HRESULT Kestrio_get_FanMaxSpeed(HKestrio h);
/* Sets an option (Option* codes, which say what each holds at open); E_INVALIDARG for an
 * unknown code. */
KESTRIO_API HRESULT Kestrio_put_Option(HKestrio h, unsigned option, unsigned value);
/* Reads an option (Option* codes); E_INVALIDARG for an unknown code. */
KESTRIO_API HRESULT Kestrio_get_Option(HKestrio h, unsigned option, int *value);

/* ---------------------------------------------------------------------------------------------
 * Stills, identity and versions (E_NOTIMPL when the camera lacks the interface behind them)
 * ------------------------------------------------------------------------------------------ */

/* Count: number of still resolutions (may be 0). */
KESTRIO_API HRESULT Kestrio_get_StillResolutionNumber(HKestrio h);
/* Size of still resolution index; E_INVALIDARG when out of range. */
KESTRIO_API HRESULT Kestrio_get_StillResolution(HKestrio h, unsigned index, int *width,
                                                int *height);
/* Serial number, NUL-terminated; E_FAIL when the camera holds none. */
KESTRIO_API HRESULT Kestrio_get_SerialNumber(HKestrio h, char sn[32]);
/* Firmware version text, NUL-terminated. */
KESTRIO_API HRESULT Kestrio_get_FwVersion(HKestrio h, char version[16]);
/* Hardware version text, NUL-terminated. */
KESTRIO_API HRESULT Kestrio_get_HwVersion(HKestrio h, char version[16]);
/* Production date as "YYMMDD", NUL-terminated; E_FAIL when the camera holds none. */
KESTRIO_API HRESULT Kestrio_get_ProductionDate(HKestrio h, char date[10]);

#ifdef __cplusplus
}
#endif

#endif /* KESTRIO_H */
