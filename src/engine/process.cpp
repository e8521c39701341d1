// The per-frame pipeline of both context kinds and the worker that takes the upper part of
// every colour frame.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <pthread.h>

#include "engine/context.h"
#include "engine/image.h"
#include "engine/output.h"
#include "engine/resize.h"
#include "engine/simd.h"
#include "engine/one_push.h"
#include "engine/white_balance.h"

namespace kestrio {
namespace engine {

template <class S>
void EngineContext<S>::beginFrame(FrameJob &job, int width, S *work, bool forGrey)
{
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        job.settings = settings;
        job.tables = tables_;
        job.outputLut = outputLut_;
        job.tone.matrixSet = matrixSet_;
        job.vignet = settings.vignetOn ? vignet_ : nullptr;
    }
    const ImgEngineSettings &s = job.settings;
    const EngineTables<S> &t = *job.tables;
    job.tone.grey = forGrey || s.chrome != 0;
    job.tone.notify = matrixNotify_;
    job.tone.toneNeutral = t.toneNeutral;
    job.tone.hueSatActive = t.hueSatActive;
    job.tone.hRow0Sum = t.hue[0] + t.hue[1] + t.hue[2];
    job.tone.tone = t.tone.data();
    for (int k = 0; k < 9; ++k) {
        job.tone.products[k] = t.products[k].data();
        job.tone.combined[k] = t.combined[k];
    }
    job.tone.bitDepth = bitDepth_;
    for (int k = 0; k < 4; ++k)
        job.levels[k] = t.level[k].data();
    job.colorTone = (s.processFlags & ProcessFlagColorTone) != 0;
    job.levels_on = false;
    for (int k = 0; k < 4; ++k)
        job.levels_on = job.levels_on || s.levelLow[k] != 0 || s.levelHigh[k] != 255;
    job.outputLutOn = (s.processFlags & ProcessFlagOutputLut) && job.outputLut;
    job.width = width;
    job.work = work;
    job.stride = DibStride(width);
    job.phase = FrameJob::Phase::Stages;
    job.histogram = false;
    job.staged = false;
    job.delivered = false;
    job.shiftOut = nullptr;
    for (auto &b : job.bytes)
        b = nullptr;
    job.counts = histogramCounts_;

    // Colour rendering: compose tone, levels and output table per channel.
    const bool toneOn = job.colorTone && !t.toneNeutral;
    job.fused.matrix = job.colorTone && !matrixNotify_ && (job.tone.matrixSet || t.hueSatActive);
    job.fusedIdentity = !job.fused.matrix && !toneOn && !job.levels_on && !job.outputLutOn;
    if (job.tone.grey || job.fusedIdentity)
        return;
    const std::size_t n = std::size_t{1} << bitDepth_;
    const uint32_t top = SampleTop(bitDepth_);
    for (int k = 0; k < 3; ++k) {
        std::vector<S> &f = job.fusedTables[k];
        if (f.size() != n)
            f.resize(n);  // once per context: the first frame
        for (uint32_t v = 0; v <= top; ++v) {
            uint32_t x = v;
            if (toneOn)
                x = t.tone[x];
            if (job.levels_on)
                x = job.levels[k][x & top];
            if (job.outputLutOn)
                x = job.outputLut[x & top];
            f[v] = static_cast<S>(x);
        }
        job.fused.channel[k] = f.data();
    }
    for (int k = 0; k < 9; ++k) {
        job.fused.products[k] = t.products[k].data();
        job.fused.combined[k] = t.combined[k];
    }
    job.fused.bitDepth = bitDepth_;
    for (int k = 0; k < 3; ++k)
        job.fused.packed01[k] = nullptr;
    if constexpr (sizeof(S) == 1) {
        if (job.fused.matrix) {
            if (job.packed01.empty()) {  // a still's own job: allocated per still
                job.packed01.resize(3 * 256);
                job.extended.resize(3 * kExtendedSpan);
            }
            PrepareFusedMatrix8(job.fused, job.packed01.data(), job.extended.data());
        }
    }
}

// Colour and tone, levels and output table on memory rows [rowBegin, rowEnd) of the working
// frame.
template <class S>
void EngineContext<S>::runRowStages(const FrameJob &job, int rowBegin, int rowEnd, int slot) const
{
    if (job.vignet)
        ApplyVignetting(*job.vignet, bitDepth_, rowBegin, rowEnd, job.work, job.stride);
    if (!job.tone.grey && !job.staged) {
        if (!job.fusedIdentity)
            ApplyFused(job.fused, job.width, rowBegin, rowEnd, job.work, job.stride);
        shiftRows(job, rowBegin, rowEnd);
        return;
    }
    if (job.colorTone)
        ApplyColorTone(job.tone, job.width, rowBegin, rowEnd, job.work, job.stride);
    if (job.histogram)
        CountHistogramRows(bitDepth_, job.width, rowBegin, rowEnd, job.work, job.stride,
                           job.counts[slot]);
    if (job.levels_on)
        ApplyLevels(job.tone.grey, job.levels, bitDepth_, job.width, rowBegin, rowEnd, job.work,
                    job.stride);
    if (job.outputLutOn)
        ApplyOutputLut(job.outputLut, bitDepth_, job.width, rowBegin, rowEnd, job.work, job.stride);
    shiftRows(job, rowBegin, rowEnd);
}

template <class S>
void EngineContext<S>::shiftRows(const FrameJob &job, int rowBegin, int rowEnd) const
{
    if constexpr (sizeof(S) == 2) {
        if (job.shiftOut && rowEnd > rowBegin)
            ShiftTo8Unfenced(job.work + rowBegin * job.stride, job.width, rowEnd - rowBegin,
                     bitDepth_ - 8, job.shiftOut + rowBegin * job.stride);
    }
}

// The byte tables of a frame whose rows go to the output as they are done, where the demosaic
// with the matrix can write them: the frame's bytes are the composed tables' values shifted as
// the whole working frame would be, each in the high half of a word.
template <class S>
void EngineContext<S>::prepareByteTables(FrameJob &job)
{
    for (auto &b : job.bytes)
        b = nullptr;
    if constexpr (sizeof(S) == 2) {
        if (!job.shiftOut || job.fusedIdentity || job.tone.grey ||
            job.staged || job.vignet || !DemosaicToBytesAvailable())
            return;
        {
            // The full histogram counts the working frame, which this way is never made whole.
            std::lock_guard<std::recursive_mutex> lock(histogramLock_);
            if (fullHistogramFn_)
                return;
        }
        const uint32_t top = SampleTop(bitDepth_);
        const int shift = bitDepth_ - 8;
        for (int k = 0; k < 3; ++k) {
            std::vector<uint16_t> &b = job.byteTables[k];
            if (b.size() != top + 1)
                b.resize(top + 1);  // made with the context: never here for its own frames
            const S *channel = job.fused.channel[k];
            for (uint32_t v = 0; v <= top; ++v)
                b[v] = static_cast<uint16_t>((channel[v] >> shift) << 8);
            job.bytes[k] = b.data();
        }
    }
}

// One phase of a frame on rows [rowBegin, rowEnd): raw rows for the preparation, image rows
// (top-down) for the demosaic with the stages that follow it row by row.
template <class S>
void EngineContext<S>::runPhase(const FrameJob &job, int rowBegin, int rowEnd, int slot) const
{
    const int w = job.width, h = job.height;
    switch (job.phase) {
    case FrameJob::Phase::Stages:
        runRowStages(job, rowBegin, rowEnd, slot);
        break;
    case FrameJob::Phase::RawPrepare:
        prepareRawRows(job, job.raw + static_cast<std::size_t>(rowBegin) * w, rowBegin,
                       rowEnd - rowBegin);
        break;
    case FrameJob::Phase::DemosaicAndStages:
        // The matrix straight after the demosaic, nothing between them: the two in one pass
        // where a kernel does both (at 8 bits, with the matrix prepared for its fast path; at
        // more bits the tables alone go as a matrix that leaves each value as it is).
        if ((job.fused.matrix || sizeof(S) == 2) && !job.fusedIdentity && !job.tone.grey &&
            !job.staged && !job.vignet &&
            (sizeof(S) == 2 ||
             (job.fused.packed01[0] && ActiveSimdKernels().demosaicMatrixRow8))) {
            demosaicWithMatrix(job, rowBegin, rowEnd, slot);
            break;
        }
        // Row by row, so that each row meets the later stages while it is still in cache.
        for (int y = rowBegin; y < rowEnd; ++y) {
            if (job.preparedRows) {
                const S *around[3];
                prepareRowsAround(job, y, rowBegin, slot, around);
                if constexpr (sizeof(S) == 1)
                    DemosaicRowFrom8(job.order, w, h, y, around, job.work, 8);
                else
                    DemosaicRowFrom16(job.order, w, h, y, around, job.work, bitDepth_);
            } else if constexpr (sizeof(S) == 1) {
                DemosaicRows8(job.order, w, h, job.raw, job.work, 8, y, y + 1);
            } else {
                DemosaicRows16(job.order, w, h, job.raw, job.work, bitDepth_, y, y + 1);
            }
            runRowStages(job, h - 1 - y, h - y, slot);
        }
        break;
    }
    // Rows shifted into the output past the caches are seen by the other thread (and the host)
    // once this thread's part is done.
    if (job.shiftOut)
        StreamFence();
}

// The 16-bit demosaic and row stages of image rows [rowBegin, rowEnd) when the matrix follows the
// demosaic directly: a row whose interior leaves the demosaic with the matrix applied takes the
// matrix on its four border pixels only; the bytes are those of the stages one after another.
template <class S>
void EngineContext<S>::demosaicWithMatrix(const FrameJob &job, int rowBegin, int rowEnd,
                                          int slot) const
{
    // Raw rows y − 1 … y + 1 (null outside the frame), prepared or as the frame has them.
    const auto rowsAround = [&](int y, const S *around[3]) {
        if (job.preparedRows) {
            prepareRowsAround(job, y, rowBegin, slot, around);
            return;
        }
        for (int k = 0; k < 3; ++k) {
            const int r = y - 1 + k;
            around[k] = r >= 0 && r < job.height
                            ? job.raw + static_cast<std::size_t>(r) * job.width
                            : nullptr;
        }
    };
    if constexpr (sizeof(S) == 1) {
        const int w = job.width, h = job.height;
        const FusedTables8 tables{job.fused.combined, job.fused.channel, job.fused.extended,
                                  job.fused.extendedFirst};
        for (int y = rowBegin; y < rowEnd; ++y) {
            const S *around[3];
            rowsAround(y, around);
            const int row = h - 1 - y;
            if (!DemosaicRowFrom8(job.order, w, h, y, around, job.work, tables)) {
                runRowStages(job, row, row + 1, slot);
                continue;
            }
            S *image = job.work + static_cast<std::size_t>(row) * job.stride;
            ApplyFused(job.fused, 2, 0, 1, image, job.stride);
            ApplyFused(job.fused, 2, 0, 1, image + 3 * (w - 2), job.stride);
        }
        // The rows went past the caches: seen by the other thread once this one's part is done.
        StreamFence();
    } else {
        const int w = job.width, h = job.height;
        // Sums of q·2^14 >> 14 are the values themselves, within 0 … top as demosaiced.
        static constexpr int32_t kUnit[9] = {1 << 14, 0, 0, 0, 1 << 14, 0, 0, 0, 1 << 14};
        const RowMatrix16 matrix{job.fused.matrix ? job.fused.combined : kUnit, job.fused.channel,
                                 SampleTop(bitDepth_)};
        for (int y = rowBegin; y < rowEnd; ++y) {
            const S *around[3];
            rowsAround(y, around);
            const int row = h - 1 - y;
            // The border pixels of a row that goes to the output: here, not in the working
            // frame, whose lines would each come from memory for them.
            uint16_t edges[12];
            const bool done =
                job.bytes[0] ? DemosaicRowFrom16(job.order, w, h, y, around, job.work, bitDepth_,
                                                 matrix, job.bytes, job.shiftOut, edges)
                             : DemosaicRowFrom16(job.order, w, h, y, around, job.work, bitDepth_,
                                                 matrix);
            if (!done) {
                runRowStages(job, row, row + 1, slot);
                continue;
            }
            if (!job.bytes[0]) {
                S *image = job.work + static_cast<std::size_t>(row) * job.stride;
                ApplyFused(job.fused, 2, 0, 1, image, job.stride);
                ApplyFused(job.fused, 2, 0, 1, image + 3 * (w - 2), job.stride);
                shiftRows(job, row, row + 1);
                continue;
            }
            // The interior is in the output already: its border pixels and padding.
            ApplyFused(job.fused, 4, 0, 1, edges, 12);
            uint8_t *bytes = job.shiftOut + static_cast<std::size_t>(row) * job.stride;
            const int shift = bitDepth_ - 8;
            for (int k = 0; k < 6; ++k) {
                bytes[k] = static_cast<uint8_t>(edges[k] >> shift);
                bytes[3 * (w - 2) + k] = static_cast<uint8_t>(edges[6 + k] >> shift);
            }
            for (std::size_t k = 3 * static_cast<std::size_t>(w); k < job.stride; ++k)
                bytes[k] = 0;
        }
    }
}

// White balance and the raw table on count raw rows from frame row rowBegin, in place, or into
// rows from the frame's rows at from.
template <class S>
void EngineContext<S>::prepareRawRows(const FrameJob &job, S *rows, int rowBegin, int count,
                                      const S *from) const
{
    const int w = job.width;
    bool balanced = false;
    if (from) {
        if constexpr (sizeof(S) == 1) {
            // The white balance reads the frame's rows straight into place: no copy first; by
            // the tables' integer forms where they have them and a kernel computes them.
            const SimdKernels &kernels = ActiveSimdKernels();
            const WbRow8Fn integer = job.wbInteger ? kernels.wbRow8 : nullptr;
            if (job.wb[0] && (integer || kernels.lookupRow8)) {
                const int order = RemapBayerPattern(job.order, 0, rowBegin);
                for (int y = 0; y < count; ++y) {
                    const std::size_t at = static_cast<std::size_t>(y) * w;
                    const int even = BayerColour(order, 0, y), odd = BayerColour(order, 1, y);
                    if (integer)
                        integer(from + at, rows + at, w, job.wb[even], job.wb[odd],
                                job.wbInteger[even], job.wbInteger[odd]);
                    else
                        kernels.lookupRow8(from + at, rows + at, w, job.wb[even], job.wb[odd]);
                }
                balanced = true;
            }
        } else if (job.wb[0]) {
            // The same for the white balance by factors, where a kernel computes it.
            balanced = ApplyWbFactorsToBayer16(RemapBayerPattern(job.order, 0, rowBegin),
                                               job.wbFactors, job.wbInteger, w, count, rows,
                                               bitDepth_, from);
        }
        if (!balanced)
            std::memcpy(rows, from, static_cast<std::size_t>(count) * w * sizeof(S));
    }
    if (job.wb[0] && !balanced) {
        // The rows start at rowBegin: the order is the one seen from there.
        const int order = RemapBayerPattern(job.order, 0, rowBegin);
        if constexpr (sizeof(S) == 1)
            ApplyWbToBayer8(order, job.wb[0], job.wb[1], job.wb[2], w, count, rows);
        else if (!ApplyWbFactorsToBayer16(order, job.wbFactors, job.wbInteger, w, count, rows,
                                          bitDepth_))
            ApplyWbToBayer16(order, job.wb[0], job.wb[1], job.wb[2], w, count, rows, bitDepth_);
    }
    if (job.rawLut) {
        if constexpr (sizeof(S) == 1) {
            // Every byte is within the depth: the table applies as it stands.
            if (const LookupRow8Fn lookup = ActiveSimdKernels().lookupRow8) {
                for (int y = 0; y < count; ++y) {
                    uint8_t *row = rows + static_cast<std::size_t>(y) * w;
                    lookup(row, row, w, job.rawLut, job.rawLut);
                }
                return;
            }
        }
        // A host table may hold values above the depth: they are masked like raw samples.
        const uint32_t mask = SampleTop(bitDepth_);
        const std::size_t n = static_cast<std::size_t>(count) * w;
        for (std::size_t i = 0; i < n; ++i)
            rows[i] = static_cast<S>(job.rawLut[rows[i] & mask] & mask);
    }
}

// Raw rows y − 1 … y + 1 (those inside the frame) prepared in the thread's ring of three rows,
// each row copied and prepared once as the thread moves down from rowBegin: the frame's raw
// rows are read once and never written.
template <class S>
void EngineContext<S>::prepareRowsAround(const FrameJob &job, int y, int rowBegin, int slot,
                                         const S *around[3]) const
{
    const int w = job.width, h = job.height;
    S *ring = job.preparedRows + static_cast<std::size_t>(slot) * 3 * w;
    auto slotOf = [&](int r) { return ring + static_cast<std::size_t>(r % 3) * w; };
    const int first = std::max(y == rowBegin ? y - 1 : y + 1, 0);
    for (int r = first; r <= std::min(y + 1, h - 1); ++r) {
        S *row = slotOf(r);
        prepareRawRows(job, row, r, 1, job.raw + static_cast<std::size_t>(r) * w);
    }
    for (int k = 0; k < 3; ++k) {
        const int r = y - 1 + k;
        around[k] = r >= 0 && r < h ? slotOf(r) : nullptr;
    }
}

template <class S>
void EngineContext<S>::runSplit(FrameJob &job, int rows)
{
    const bool split = worker_.joinable() && (job.settings.processFlags & ProcessFlagSplit);
    if (!split || rows < 2) {
        runPhase(job, 0, rows, 0);
        return;
    }
    // The caller takes the first part, rounded up to an even row, the worker the rest.
    int c = rows / 2;
    c += c & 1;
    c = std::min(c, rows);
    job.workerRowBegin = c;
    job.workerRowEnd = rows;
    SetSyncEvent(startEvent_);
    // The worker's part is waited for whatever becomes of the caller's: the job is the worker's
    // until it is done, and a part left running would meet the next frame's.
    std::exception_ptr failure;
    try {
        runPhase(job, 0, c, 0);
    } catch (...) {
        failure = std::current_exception();
    }
    WaitSyncEvent(doneEvent_);
    // Either part's failure is the frame's: it ends on the caller's thread, whose stream reports it.
    const std::exception_ptr workerFailure = std::exchange(workerError_, nullptr);
    if (failure || workerFailure)
        std::rethrow_exception(failure ? failure : workerFailure);
}

template <class S>
void EngineContext<S>::workerMain()
{
    pthread_setname_np(pthread_self(), kWorkerThreadName);
    while (workerRun_.load()) {
        WaitSyncEvent(startEvent_);
        try {
            if (workerRun_.load())
                runPhase(job_, job_.workerRowBegin, job_.workerRowEnd, 1);
        } catch (...) {
            // Handed to the caller, which waits for this part below.
            workerError_ = std::current_exception();
        }
        SetSyncEvent(doneEvent_);
    }
}

template <class S>
bool EngineContext<S>::buildTempWbTables(const int64_t gains[3], std::vector<S> tables[3])
{
    if (gains[0] == gains[1] && gains[1] == gains[2])
        return false;
    const std::size_t n = std::size_t{1} << bitDepth_;
    for (int c = 0; c < 3; ++c)
        tables[c].resize(n);
    if constexpr (sizeof(S) == 1)
        BuildWbLut8(gains, tables[0].data(), tables[1].data(), tables[2].data(), bitDepth_);
    else
        BuildWbLut16(gains, tables[0].data(), tables[1].data(), tables[2].data(), bitDepth_);
    return true;
}

// One-push on a frame: under the pre-gains, measure the white-balance rectangle (when it lies
// in the frame), report, then apply the new gains. applyTables(tables) applies three tables to
// the frame; measure(rect, measured) meters it.
template <class S>
template <class Apply, class Measure>
bool EngineContext<S>::serveOnePush(const FrameJob &job, const RECT *roi, Apply applyTables,
                                    Measure measure)
{
    if (!(job.settings.processFlags & ProcessFlagWhiteBalance) || !onePushArmed_.exchange(0))
        return false;
    int64_t pre[3], gains[3];
    RECT wbRect;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        for (int c = 0; c < 3; ++c)
            pre[c] = preGains_[c];
        wbRect = wbRect_;
    }
    std::vector<S> tables[3];
    if (buildTempWbTables(pre, tables))
        applyTables(tables);
    RECT r;
    int fw, fh, measured[3];
    if (AuxRectInFrame(wbRect, roi, imageW_, imageH_, frameW_, frameH_, &r, &fw, &fh) &&
        measure(r, measured))
        applyWbMeasurement(measured);
    notifyWbDone();
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        for (int c = 0; c < 3; ++c)
            gains[c] = gains_[c];
    }
    if (buildTempWbTables(gains, tables))
        applyTables(tables);
    return true;
}

template <class S>
bool EngineContext<S>::serveOnePushRaw(const FrameJob &job, S *raw, int w, int h, int order,
                                       const RECT *roi)
{
    const auto apply = [&](std::vector<S> (&t)[3]) {
        if constexpr (sizeof(S) == 1)
            ApplyWbToBayer8(order, t[0].data(), t[1].data(), t[2].data(), w, h, raw);
        else
            ApplyWbToBayer16(order, t[0].data(), t[1].data(), t[2].data(), w, h, raw, bitDepth_);
    };
    const auto measure = [&](const RECT &r, int measured[3]) {
        return MeasureWbBayer<S>(order, w, h, r, raw, measured);
    };
    return serveOnePush(job, roi, apply, measure);
}

template <class S>
bool EngineContext<S>::serveOnePushRgb(const FrameJob &job, S *rgb, int w, int h, const RECT *roi)
{
    const auto apply = [&](std::vector<S> (&t)[3]) {
        if constexpr (sizeof(S) == 1)
            ApplyRgbLuts8(t[0].data(), t[1].data(), t[2].data(), w, h, rgb);
        else
            ApplyRgbLuts16(t[0].data(), t[1].data(), t[2].data(), w, h, rgb, bitDepth_);
    };
    const auto measure = [&](const RECT &r, int measured[3]) {
        return MeasureWbRgb<S>(w, h, r, rgb, DibStride(w), measured);
    };
    return serveOnePush(job, roi, apply, measure);
}

template <class S>
void EngineContext<S>::fitVignet(FrameJob &job, int w, int h, const RECT *roi)
{
    if (job.vignet && (roi || job.vignet->width != w || job.vignet->height != h))
        job.vignet.reset();
}

template <class S>
void EngineContext<S>::applyRawLut(S *raw, std::size_t count)
{
    const uint32_t mask = SampleTop(bitDepth_);
    const S *table;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        table = rawLut_;
    }
    if (!table || !(job_.settings.processFlags & ProcessFlagRawLut))
        return;
    // A host table may hold values above the depth: they are masked like raw samples.
    for (std::size_t i = 0; i < count; ++i)
        raw[i] = static_cast<S>(table[raw[i] & mask] & mask);
}

// A histogram is taken on this frame when the mode is non-zero; bit 0 asks for one frame only.
template <class S>
void EngineContext<S>::takeHistogramMode(FrameJob &job)
{
    {
        std::lock_guard<std::recursive_mutex> lock(histogramLock_);
        job.histogram = histogramMode_ != 0;
        histogramMode_ &= ~1;
    }
    if (!job.histogram)
        return;
    // Counted between colour-and-tone and levels: the fused pass cannot stop there.
    job.staged = true;
    std::memset(histogramCounts_, 0, sizeof histogramCounts_);
}

template <class S>
void EngineContext<S>::deliverHistograms(const FrameJob &job, const S *work, int w, int h)
{
    if (job.histogram) {
        // Fractions of the pixels counted, so that a region's histogram sums to 1 as well.
        const float n = static_cast<float>(static_cast<double>(w) * h);
        float delivered[4][256];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i)
                delivered[k][i] = static_cast<float>(
                    (static_cast<double>(histogramCounts_[0][k][i]) + histogramCounts_[1][k][i]) /
                    n);
        ImgEngineHistogramCallback fn;
        void *user;
        {
            std::lock_guard<std::recursive_mutex> lock(histogramLock_);
            std::memcpy(histograms_, delivered, sizeof histograms_);
            fn = histogramFn_;
            user = histogramUser_;
        }
        // The host gets this frame's copy: no lock is held while it runs.
        if (fn)
            fn(delivered[0], delivered[1], delivered[2], delivered[3], user);
    }
    ImgEngineFullHistogramCallback full;
    void *fullUser;
    {
        std::lock_guard<std::recursive_mutex> lock(histogramLock_);
        full = fullHistogramFn_;
        fullUser = fullHistogramUser_;
    }
    // A callback installed while a frame went to the output row by row is served from the next
    // frame: this one's working frame holds only border pixels.
    if (!full || job.bytes[0])
        return;
    const bool grey = job.tone.grey;
    const std::size_t n = (std::size_t{1} << bitDepth_) * (grey ? 1 : 3);
    if (fullHistogram_.size() < n) {
        try {
            fullHistogram_.resize(n);
        } catch (const std::bad_alloc &) {
            return;
        }
    }
    CountFullHistogram(bitDepth_, grey, w, h, work, DibStride(w), fullHistogram_.data());
    const uint16_t depthAndGrey = static_cast<uint16_t>(bitDepth_ + (grey ? 0x8000 : 0));
    full(reinterpret_cast<const uint32_t *>(fullHistogram_.data()), depthAndGrey, fullUser);
}

// Mono and RGB frames: both histograms, the 256-bin ones and the full one, describe the image
// after colour and tone but before the level range and the output table.
template <class S>
void EngineContext<S>::runStagesDeliveringBeforeLevels(FrameJob &job, int h)
{
    bool full;
    {
        std::lock_guard<std::recursive_mutex> lock(histogramLock_);
        full = fullHistogramFn_ != nullptr;
    }
    if (!full || (!job.levels_on && !job.outputLutOn)) {
        runRowStages(job, 0, h, 0);
        return;
    }
    const bool levels = job.levels_on, outputLut = job.outputLutOn;
    job.staged = true;  // the fused pass cannot stop before the levels
    job.levels_on = job.outputLutOn = false;
    runRowStages(job, 0, h, 0);
    deliverHistograms(job, job.work, job.width, h);
    job.delivered = true;
    job.levels_on = levels;
    job.outputLutOn = outputLut;
    job.vignet.reset();
    job.colorTone = false;
    job.histogram = false;
    runRowStages(job, 0, h, 0);
}

// The exposure rectangle inverted in the working frame, on three frames of every four so that
// it blinks. Drawn in the frame's own geometry and clipped to it.
template <class S>
void EngineContext<S>::drawOverlay(S *work, int w, int h, const RECT *roi)
{
    RECT aeRect;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        if (!showAeRect_)
            return;
        aeRect = aeRect_;
    }
    if (++overlayCounter_ % 4 == 1)
        return;
    RECT r;
    int fw, fh;
    if (!AuxRectInFrame(aeRect, roi, imageW_, imageH_, frameW_, frameH_, &r, &fw, &fh))
        return;
    DrawAeRect<S>(r, SampleTop(bitDepth_), w, h, work, DibStride(w));
}

// The working frame (w × h) to the delivered image (W × H): resampled when the
// sizes differ, 16-bit values shifted to bytes, or kept as 48 bits; then flip and negative.
template <class S>
void EngineContext<S>::finishOutput(const FrameJob &job, S *work, uint8_t *out, int w, int h,
                                    int W, int H, const RECT *roi)
{
    const ImgEngineSettings &s = job.settings;
    if (!job.delivered)
        deliverHistograms(job, work, w, h);
    drawOverlay(work, w, h, roi);
    const bool sameSize = w == W && h == H;
    if constexpr (sizeof(S) == 1) {
        if (!sameSize)
            ResizeDib24(W, H, w, h, out, work);
    } else {
        if (sameSize && rgb48_) {
            // 48-bit delivery: values at the sample depth, flipped and inverted in 16 bits. The
            // dark field works on 8-bit images and is skipped here.
            FlipImage<uint16_t>(s.flip, w, h, work, DibStride(w));
            if (s.options & OptionNegative)
                NegateImage<uint16_t>(SampleTop(bitDepth_), w, h, work, DibStride(w));
            FillRgb48(work, w, h, out);
            return;
        }
        if (sameSize) {
            if (!job.shiftOut)
                ShiftTo8(work, w, h, bitDepth_ - 8, out);
        } else {
            // Bytes over the front of the same buffer (byte k lands at or before value k),
            // then resampled into the output.
            auto *bytes = reinterpret_cast<uint8_t *>(work);
            ShiftTo8(work, w, h, bitDepth_ - 8, bytes);
            ResizeDib24(W, H, w, h, out, bytes);
        }
    }
    // Dark field on the delivered 8-bit image, before flip and negative.
    dfc_.processFrame(out, W, H);
    FlipImage<uint8_t>(s.flip, W, H, out, DibStride(W));
    if (s.options & OptionNegative)
        NegateImage<uint8_t>(255, W, H, out, DibStride(W));
}

template <class S>
void EngineContext<S>::processRaw(S *raw, uint8_t *out, const RECT *roi)
{
    if (!raw || !out)
        return;
    int w = frameW_, h = frameH_, W = imageW_, H = imageH_, order;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        lastRoi_ = roi;
        order = bayerOrder_;
    }
    int demosaicOrder = order;
    if (roi) {
        w = W = roi->right - roi->left;
        h = H = roi->bottom - roi->top;
        if (w <= 0 || h <= 0 || w > frameW_ || h > frameH_)
            return;
        demosaicOrder = RemapBayerPattern(order, roi->left, roi->top);
    }
    const bool sameSize = w == W && h == H;
    S *work = (sizeof(S) == 1 && sameSize) ? reinterpret_cast<S *>(out) : resizeBuffer_.get();
    beginFrame(job_, w, work, false);
    takeHistogramMode(job_);
    fitVignet(job_, w, h, roi);
    const EngineTables<S> &t = *job_.tables;
    job_.height = h;
    job_.raw = raw;
    job_.order = demosaicOrder;
    // The tables, and the one-push measurement, follow the order seen from the region's
    // origin, as the demosaic does, so an odd origin gets each gain on its own colour. A frame
    // that serves a one-push is balanced by it.
    const bool onePush = serveOnePushRaw(job_, raw, w, h, demosaicOrder, roi);
    const bool wbOn =
        !onePush && (job_.settings.processFlags & ProcessFlagWhiteBalance) && t.wbActive;
    for (int c = 0; c < 3; ++c)
        job_.wb[c] = wbOn ? t.wb[c].data() : nullptr;
    job_.wbFactors = t.wbFactor;
    job_.wbInteger = t.wbIntegerExact ? t.wbInteger : nullptr;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        job_.rawLut = (job_.settings.processFlags & ProcessFlagRawLut) ? rawLut_ : nullptr;
    }
    // White balance and the raw table go in as the demosaic reads each row (the caller's raw
    // frame is left as it came); a pass of their own over the frame only if the rows could not
    // be had.
    job_.preparedRows = nullptr;
    if (job_.wb[0] || job_.rawLut) {
        if (preparedRows_) {
            job_.preparedRows = preparedRows_.get();
        } else {
            job_.phase = FrameJob::Phase::RawPrepare;
            runSplit(job_, h);
        }
    }
    if constexpr (sizeof(S) == 2) {
        // Nothing but the overlay changes the working frame after its row stages; with the
        // overlay off, a row's bytes are final once its stages are done.
        std::lock_guard<std::mutex> lock(settingsLock_);
        if (sameSize && !rgb48_ && !showAeRect_)
            job_.shiftOut = out;
    }
    prepareByteTables(job_);
    job_.phase = FrameJob::Phase::DemosaicAndStages;
    runSplit(job_, h);
    finishOutput(job_, work, out, w, h, W, H, roi);
}

template <class S>
void EngineContext<S>::processMono(S *raw, uint8_t *out, const RECT *roi)
{
    if (!raw || !out)
        return;
    int w = frameW_, h = frameH_, W = imageW_, H = imageH_;
    if (roi) {
        w = W = roi->right - roi->left;
        h = H = roi->bottom - roi->top;
        if (w <= 0 || h <= 0 || w > frameW_ || h > frameH_)
            return;
    }
    const bool sameSize = w == W && h == H;
    S *work = (sizeof(S) == 1 && sameSize) ? reinterpret_cast<S *>(out) : resizeBuffer_.get();
    beginFrame(job_, w, work, true);
    takeHistogramMode(job_);
    applyRawLut(raw, static_cast<std::size_t>(w) * h);
    if constexpr (sizeof(S) == 1)
        GreyToRgb24(w, h, raw, work);
    else
        GreyToRgb48(w, h, raw, work, bitDepth_);
    // Lens shading comes before the grey tone, which this path applies itself.
    fitVignet(job_, w, h, roi);
    if (job_.vignet)
        ApplyVignetting(*job_.vignet, bitDepth_, 0, h, work, job_.stride);
    job_.vignet.reset();
    // Grey tone: the tone table on channel 0, copied to all three.
    if (job_.colorTone && !job_.tone.toneNeutral) {
        const S *tone = job_.tone.tone;
        const uint32_t top = SampleTop(bitDepth_);
        for (int y = 0; y < h; ++y) {
            S *px = work + y * job_.stride;
            for (int x = 0; x < w; ++x, px += 3)
                px[0] = px[1] = px[2] = tone[px[0] & top];
        }
    }
    job_.colorTone = false;  // done above
    runStagesDeliveringBeforeLevels(job_, h);
    finishOutput(job_, work, out, w, h, W, H, roi);
}

template <class S>
void EngineContext<S>::processRgb(S *rgb, const RECT *roi)
{
    if (!rgb)
        return;
    int w = frameW_, h = frameH_, W = imageW_, H = imageH_;
    if (roi) {
        w = W = roi->right - roi->left;
        h = H = roi->bottom - roi->top;
        if (w <= 0 || h <= 0 || w > frameW_ || h > frameH_)
            return;
    }
    // Resampled or 16-bit images are processed in a copy: the result is written back over the
    // caller's image, whose buffer holds the image size.
    const bool sameSize = w == W && h == H;
    S *work = (sizeof(S) == 1 && sameSize) ? rgb : resizeBuffer_.get();
    if (!work)
        return;
    if (work != rgb)
        std::memcpy(work, rgb, DibStride(w) * h * sizeof(S));
    beginFrame(job_, w, work, false);
    takeHistogramMode(job_);
    fitVignet(job_, w, h, roi);
    const EngineTables<S> &t = *job_.tables;
    if (serveOnePushRgb(job_, work, w, h, roi)) {
        // balanced by the one-push
    } else if ((job_.settings.processFlags & ProcessFlagWhiteBalance) && t.wbActive) {
        if constexpr (sizeof(S) == 1)
            ApplyRgbLuts8(t.wb[0].data(), t.wb[1].data(), t.wb[2].data(), w, h, work);
        else
            ApplyRgbLuts16(t.wb[0].data(), t.wb[1].data(), t.wb[2].data(), w, h, work, bitDepth_);
    }
    {
        const S *table;
        {
            std::lock_guard<std::mutex> lock(settingsLock_);
            table = rawLut_;
        }
        if (table && (job_.settings.processFlags & ProcessFlagRawLut)) {
            const uint32_t top = SampleTop(bitDepth_);
            for (int y = 0; y < h; ++y) {
                S *px = work + y * job_.stride;
                for (int x = 0; x < 3 * w; ++x)
                    px[x] = static_cast<S>(table[px[x] & top] & top);
            }
        }
    }
    runStagesDeliveringBeforeLevels(job_, h);
    finishOutput(job_, work, reinterpret_cast<uint8_t *>(rgb), w, h, W, H, roi);
}

template <class S>
int EngineContext<S>::processStill(S *raw, uint8_t *out, int outWidth, int outHeight,
                                   int rawWidth, int rawHeight, int order)
{
    if (!raw || !out || rawWidth <= 0 || rawHeight <= 0)
        return 0;
    if (outWidth <= 0 || outHeight <= 0)
        return 0;
    const bool sameSize = rawWidth == outWidth && rawHeight == outHeight;
    // The 16-bit path always works in a 48-bit image; the 8-bit one only when the still is
    // resampled. Zeroed: row padding can reach the host.
    std::unique_ptr<S[]> temp;
    S *work = reinterpret_cast<S *>(out);
    if (sizeof(S) == 2 || !sameSize) {
        const std::size_t n =
            std::max(DibStride(outWidth) * outHeight, DibStride(rawWidth) * rawHeight);
        temp.reset(new (std::nothrow) S[n]());
        if (!temp)
            return 0;
        work = temp.get();
    }
    FrameJob job;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        if (order == 4)
            order = bayerOrder_;
    }
    beginFrame(job, rawWidth, work, !colour_);
    const EngineTables<S> &t = *job.tables;
    if ((job.settings.processFlags & ProcessFlagWhiteBalance) && t.wbActive && colour_) {
        if constexpr (sizeof(S) == 1)
            ApplyWbToBayer8(order, t.wb[0].data(), t.wb[1].data(), t.wb[2].data(), rawWidth,
                            rawHeight, raw);
        else
            ApplyWbToBayer16(order, t.wb[0].data(), t.wb[1].data(), t.wb[2].data(), rawWidth,
                             rawHeight, raw, bitDepth_);
    }
    {
        const S *table;
        {
            std::lock_guard<std::mutex> lock(settingsLock_);
            table = rawLut_;
        }
        if (table && (job.settings.processFlags & ProcessFlagRawLut)) {
            const uint32_t top = SampleTop(bitDepth_);
            for (std::size_t i = 0; i < static_cast<std::size_t>(rawWidth) * rawHeight; ++i)
                raw[i] = static_cast<S>(table[raw[i] & top] & top);
        }
    }
    if (colour_) {
        if constexpr (sizeof(S) == 1)
            Demosaic8(order, rawWidth, rawHeight, raw, work, 8);
        else
            Demosaic16(order, rawWidth, rawHeight, raw, work, bitDepth_);
    } else {
        if constexpr (sizeof(S) == 1)
            GreyToRgb24(rawWidth, rawHeight, raw, work);
        else
            GreyToRgb48(rawWidth, rawHeight, raw, work, bitDepth_);
    }
    // Lens shading at the still's own size: the context's map serves only the frame size.
    if (job.vignet) {
        if (job.vignet->width != rawWidth || job.vignet->height != rawHeight) {
            auto map = std::make_shared<VignetMap>();
            if (BuildVignetMap(rawWidth, rawHeight, job.settings.vignetAmount,
                               job.settings.vignetMidPoint, map.get()))
                job.vignet = std::move(map);
            else
                job.vignet.reset();  // no memory: the still goes without
        }
        if (job.vignet)
            ApplyVignetting(*job.vignet, bitDepth_, 0, rawHeight, work, job.stride);
        job.vignet.reset();
    }
    if (!colour_) {
        if (job.colorTone && !job.tone.toneNeutral) {
            const uint32_t top = SampleTop(bitDepth_);
            for (int y = 0; y < rawHeight; ++y) {
                S *px = work + y * job.stride;
                for (int x = 0; x < rawWidth; ++x, px += 3)
                    px[0] = px[1] = px[2] = job.tone.tone[px[0] & top];
            }
        }
        job.colorTone = false;
    }
    runRowStages(job, 0, rawHeight, 0);
    const ImgEngineSettings &s = job.settings;
    const uint32_t top = SampleTop(bitDepth_);
    if constexpr (sizeof(S) == 1) {
        FlipImage<uint8_t>(s.flip, rawWidth, rawHeight, work, DibStride(rawWidth));
        if (!sameSize)
            ResizeDib24(outWidth, outHeight, rawWidth, rawHeight, out, work);
    } else {
        FlipImage<uint16_t>(s.flip, rawWidth, rawHeight, work, DibStride(rawWidth));
        if (sameSize && rgb48_) {
            if (s.options & OptionNegative)
                NegateImage<uint16_t>(top, rawWidth, rawHeight, work, DibStride(rawWidth));
            FillRgb48(work, rawWidth, rawHeight, out);
            return 1;
        }
        if (sameSize) {
            ShiftTo8(work, rawWidth, rawHeight, bitDepth_ - 8, out);
        } else {
            auto *bytes = reinterpret_cast<uint8_t *>(work);
            ShiftTo8(work, rawWidth, rawHeight, bitDepth_ - 8, bytes);
            ResizeDib24(outWidth, outHeight, rawWidth, rawHeight, out, bytes);
        }
    }
    if (s.options & OptionNegative)
        NegateImage<uint8_t>(255, outWidth, outHeight, out, DibStride(outWidth));
    return 1;
}

template void EngineContext<uint8_t>::processRaw(uint8_t *, uint8_t *, const RECT *);
template void EngineContext<uint16_t>::processRaw(uint16_t *, uint8_t *, const RECT *);
template void EngineContext<uint8_t>::processMono(uint8_t *, uint8_t *, const RECT *);
template void EngineContext<uint16_t>::processMono(uint16_t *, uint8_t *, const RECT *);
template void EngineContext<uint8_t>::processRgb(uint8_t *, const RECT *);
template void EngineContext<uint16_t>::processRgb(uint16_t *, const RECT *);
template int EngineContext<uint8_t>::processStill(uint8_t *, uint8_t *, int, int, int, int, int);
template int EngineContext<uint16_t>::processStill(uint16_t *, uint8_t *, int, int, int, int, int);
// The header declares both instances extern; the members defined in this file are
// instantiated here.
#define KESTRIO_ENGINE_PROCESS_MEMBERS(S)                                                          \
    template void EngineContext<S>::workerMain();                                                  \
    template void EngineContext<S>::beginFrame(FrameJob &, int, S *, bool);                        \
    template void EngineContext<S>::runRowStages(const FrameJob &, int, int, int) const;           \
    template void EngineContext<S>::shiftRows(const FrameJob &, int, int) const;                    \
    template void EngineContext<S>::prepareByteTables(FrameJob &);                                 \
    template void EngineContext<S>::runPhase(const FrameJob &, int, int, int) const;               \
    template void EngineContext<S>::demosaicWithMatrix(const FrameJob &, int, int, int) const;     \
    template void EngineContext<S>::prepareRawRows(const FrameJob &, S *, int, int, const S *)     \
        const;                                                                                     \
    template void EngineContext<S>::prepareRowsAround(const FrameJob &, int, int, int,             \
                                                      const S **) const;                           \
    template void EngineContext<S>::takeHistogramMode(FrameJob &);                                 \
    template void EngineContext<S>::fitVignet(FrameJob &, int, int, const RECT *);                 \
    template bool EngineContext<S>::buildTempWbTables(const int64_t *, std::vector<S> *);          \
    template bool EngineContext<S>::serveOnePushRaw(const FrameJob &, S *, int, int, int,          \
                                                    const RECT *);                                 \
    template bool EngineContext<S>::serveOnePushRgb(const FrameJob &, S *, int, int,               \
                                                    const RECT *);                                 \
    template void EngineContext<S>::deliverHistograms(const FrameJob &, const S *, int, int);      \
    template void EngineContext<S>::runStagesDeliveringBeforeLevels(FrameJob &, int);              \
    template void EngineContext<S>::runSplit(FrameJob &, int);                                     \
    template void EngineContext<S>::applyRawLut(S *, std::size_t);                                 \
    template void EngineContext<S>::finishOutput(const FrameJob &, S *, uint8_t *, int, int, int,  \
                                                 int, const RECT *);                               \
    template void EngineContext<S>::drawOverlay(S *, int, int, const RECT *);
KESTRIO_ENGINE_PROCESS_MEMBERS(uint8_t)
KESTRIO_ENGINE_PROCESS_MEMBERS(uint16_t)
#undef KESTRIO_ENGINE_PROCESS_MEMBERS

}  // namespace engine
}  // namespace kestrio
