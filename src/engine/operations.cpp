/*
 * Exports the engine's C-style entry points for both context kinds: ImgEngine_ for the 8-bit
 * ImgEngineCtx and ImgEngine16_ for ImgEngineCtx16. Most entry points check the context pointer
 * and their output pointers, return a failure value when one is null, and otherwise forward to the
 * matching context member. Operations whose parameters read the same on both contexts are written
 * once through the KESTRIO_ENGINE_OP macros. Creation, the lookup tables and the processing calls
 * take differently typed buffers or flags, so they are written out for each context.
 */
#include "engine/engine.h"

namespace kestrio
{
namespace
{

// Fills the members that both create functions share. A null gainRange or expoRange leaves those
// members as EngineCreateArgs initialises them, and the byte flag becomes a bool, where any
// non-zero value means true.
engine::EngineCreateArgs CreateArgs(int rawKind, int resolutionIndex, int imageWidth,
                                    int imageHeight, int frameWidth, int frameHeight, void *store,
                                    const uint16_t gainRange[3], const uint32_t expoRange[3],
                                    uint8_t perResolutionKey, const ImgEngineSettings *snapshot)
{
    engine::EngineCreateArgs a;
    a.rawKind = rawKind;
    a.resolutionIndex = resolutionIndex;
    a.imageWidth = imageWidth;
    a.imageHeight = imageHeight;
    a.frameWidth = frameWidth;
    a.frameHeight = frameHeight;
    a.store = store;
    if (gainRange)
        for (int k = 0; k < 3; ++k)
            a.gainRange[k] = gainRange[k];
    if (expoRange)
        for (int k = 0; k < 3; ++k)
            a.expoRange[k] = expoRange[k];
    a.perResolutionKey = perResolutionKey != 0;
    a.snapshot = snapshot;
    return a;
}

} // namespace

// Most operations read the same on both contexts: one body, templated on the context, serves
// ImgEngine_<Op> and ImgEngine16_<Op>. Params and Args are parenthesised lists that follow the
// context, each entry with a leading comma: (, int order) and (, order).
#define KESTRIO_ENGINE_UNPAREN(...) __VA_ARGS__
// Expands to a declaration of Op##Body, the two exported wrappers that forward to it, and the head
// of its definition, so the braced block written after the macro becomes the body. For example,
// KESTRIO_ENGINE_OP(int, put_Flip, (, int bits), (, bits)) defines ImgEngine_put_Flip(ImgEngineCtx
// *ctx, int bits) and ImgEngine16_put_Flip(ImgEngineCtx16 *ctx, int bits), and both return
// put_FlipBody(ctx, bits).
#define KESTRIO_ENGINE_OP_IMPL(WrapperResult8, WrapperResult16, BodyResult, Op, Params, Args)      \
    template <class Ctx>                                                                           \
    static BodyResult Op##Body(Ctx *ctx KESTRIO_ENGINE_UNPAREN Params);                           \
    WrapperResult8 ImgEngine_##Op(ImgEngineCtx *ctx KESTRIO_ENGINE_UNPAREN Params)                 \
    {                                                                                              \
        return Op##Body(ctx KESTRIO_ENGINE_UNPAREN Args);                                         \
    }                                                                                              \
    WrapperResult16 ImgEngine16_##Op(ImgEngineCtx16 *ctx KESTRIO_ENGINE_UNPAREN Params)            \
    {                                                                                              \
        return Op##Body(ctx KESTRIO_ENGINE_UNPAREN Args);                                         \
    }                                                                                              \
    template <class Ctx>                                                                           \
    static BodyResult Op##Body(Ctx *ctx KESTRIO_ENGINE_UNPAREN Params)
// One result type serves both wrappers and the body. KESTRIO_ENGINE_OP_RETURNING_CTX instead gives
// each wrapper its own context pointer type, while the body returns Ctx *.
#define KESTRIO_ENGINE_OP(Result, Op, Params, Args) KESTRIO_ENGINE_OP_IMPL(Result, Result, Result, Op, Params, Args)
// For the setters that hand the context back.
#define KESTRIO_ENGINE_OP_RETURNING_CTX(Op, Params, Args)                                          \
    KESTRIO_ENGINE_OP_IMPL(ImgEngineCtx *, ImgEngineCtx16 *, Ctx *, Op, Params, Args)

// Creates an 8-bit context. The depth is fixed at 8, hbdCapable comes from the caller, and every
// byte flag becomes a bool by comparison with zero before ImgEngineCtx::Create receives the
// arguments.
ImgEngineCtx *ImgEngine_Create(int rawKind, int resolutionIndex, int imageWidth, int imageHeight,
                               int frameWidth, int frameHeight, void *store,
                               const uint16_t gainRange[3], const uint32_t expoRange[3],
                               uint8_t perResolutionKey, const ImgEngineSettings *snapshot,
                               uint8_t tempTintMode, uint8_t colour, uint8_t aeCapable,
                               uint8_t hbdCapable, uint8_t hbdDefault, uint8_t usb3,
                               uint8_t matrixCallback, uint8_t rgb48)
{
    auto a = CreateArgs(rawKind, resolutionIndex, imageWidth, imageHeight, frameWidth, frameHeight,
                        store, gainRange, expoRange, perResolutionKey, snapshot);
    a.bitDepth = 8;
    a.tempTintMode = tempTintMode != 0;
    a.colour = colour != 0;
    a.aeCapable = aeCapable != 0;
    a.hbdCapable = hbdCapable != 0;
    a.hbdDefault = hbdDefault != 0;
    a.usb3 = usb3 != 0;
    a.matrixNotify = matrixCallback != 0;
    a.rgb48 = rgb48 != 0;
    return ImgEngineCtx::Create(a);
}

ImgEngineCtx16 *ImgEngine16_Create(int rawKind, int resolutionIndex, int imageWidth,
                                   int imageHeight, int frameWidth, int frameHeight, void *store,
                                   const uint16_t gainRange[3], const uint32_t expoRange[3],
                                   uint8_t perResolutionKey, const ImgEngineSettings *snapshot,
                                   uint8_t bitDepth, uint8_t tempTintMode, uint8_t colour,
                                   uint8_t aeCapable, uint8_t hbdDefault, uint8_t usb3,
                                   uint8_t matrixCallback, uint8_t rgb48)
{
    auto a = CreateArgs(rawKind, resolutionIndex, imageWidth, imageHeight, frameWidth, frameHeight,
                        store, gainRange, expoRange, perResolutionKey, snapshot);
    a.bitDepth = bitDepth;
    a.tempTintMode = tempTintMode != 0;
    a.colour = colour != 0;
    a.aeCapable = aeCapable != 0;
    // A 16-bit context always counts as high-bit-depth capable, so, unlike ImgEngine_Create, this
    // function takes no hbdCapable argument; bitDepth comes from the caller.
    a.hbdCapable = true;
    a.hbdDefault = hbdDefault != 0;
    a.usb3 = usb3 != 0;
    a.matrixNotify = matrixCallback != 0;
    a.rgb48 = rgb48 != 0;
    return ImgEngineCtx16::Create(a);
}

// Deleting a null pointer does nothing, so Destroy needs no null check.
KESTRIO_ENGINE_OP(void, Destroy, (), ())
{
    delete ctx;
}

// The result is the context itself, or null when there was none, so the caller can test it as a
// pointer.
KESTRIO_ENGINE_OP_RETURNING_CTX(put_ProcessFlag, (, uint8_t flags), (, flags))
{
    if (!ctx)
        return nullptr;
    ctx->putProcessFlag(flags);
    return ctx;
}

// Without a context this returns 0, which a caller cannot tell apart from a context whose flag
// byte is 0.
KESTRIO_ENGINE_OP(uint8_t, get_ProcessFlag, (), ())
{
    if (!ctx)
        return 0;
    return ctx->getProcessFlag();
}

KESTRIO_ENGINE_OP(int, put_HZ, (, uint32_t mode), (, mode))
{
    if (!ctx)
        return 0;
    return ctx->putHZ(mode);
}

KESTRIO_ENGINE_OP(uint32_t, get_HZ, (), ())
{
    // Without a context the answer is 2, not 0 as in the other getters.
    if (!ctx)
        return 2;
    return ctx->getHZ();
}

KESTRIO_ENGINE_OP(int, get_AutoExpoCapable, (), ())
{
    if (!ctx)
        return 0;
    return ctx->autoExpoCapable();
}

KESTRIO_ENGINE_OP_RETURNING_CTX(put_MaxAutoExpoTimeAGain,
                                (, uint32_t maxTime, uint16_t maxGain),
                                (, maxTime, maxGain))
{
    if (!ctx)
        return nullptr;
    ctx->putMaxAutoExpoTimeAGain(maxTime, maxGain);
    return ctx;
}

// Both the context and the three-value range must be present; the result is 1 only after
// putExpoRange has been called.
KESTRIO_ENGINE_OP(int, put_ExpoRange, (, const uint32_t range[3]), (, range))
{
    if (!ctx || !range)
        return 0;
    ctx->putExpoRange(range);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_RawWidth, (), ())
{
    if (!ctx)
        return 0;
    return ctx->imageWidth();
}

KESTRIO_ENGINE_OP(int, get_RawHeight, (), ())
{
    if (!ctx)
        return 0;
    return ctx->imageHeight();
}

KESTRIO_ENGINE_OP(int, get_ResolutionIndex, (), ())
{
    if (!ctx)
        return 0;
    return ctx->resolutionIndex();
}

// Lookup tables are typed by sample size, so this 8-bit setter and ImgEngine16_put_RawLut are
// written out separately rather than through the macro.
int ImgEngine_put_RawLut(ImgEngineCtx *ctx, const uint8_t *table)
{
    if (!ctx)
        return 0;
    ctx->putRawLut(table);
    return 1;
}

int ImgEngine_put_OutputLut(ImgEngineCtx *ctx, const uint8_t *table)
{
    if (!ctx)
        return 0;
    ctx->putOutputLut(table);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_BayerPattern, (, int order), (, order))
{
    if (!ctx)
        return 0;
    ctx->putBayerPattern(order);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_BayerPattern, (, uint32_t *order), (, order))
{
    if (!ctx)
        return 0;
    // A null output pointer fails with 0 before the context is read.
    if (!order)
        return 0;
    *order = ctx->getBayerPattern();
    return 1;
}

KESTRIO_ENGINE_OP(int, get_AutoExpoEnable, (, int *on), (, on))
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    // getAutoExpo fills the enable flag, the target, the time and the gain through four pointers.
    // Each getter passes null in the three places it does not want.
    ctx->getAutoExpo(on, nullptr, nullptr, nullptr);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_AutoExpoTarget, (, uint8_t *target), (, target))
{
    if (!ctx)
        return 0;
    if (!target)
        return 0;
    ctx->getAutoExpo(nullptr, target, nullptr, nullptr);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_ExpoTime, (, uint32_t *us), (, us))
{
    if (!ctx)
        return 0;
    if (!us)
        return 0;
    ctx->getAutoExpo(nullptr, nullptr, us, nullptr);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_ExpoAGain, (, uint16_t *gain), (, gain))
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    ctx->getAutoExpo(nullptr, nullptr, nullptr, gain);
    return 1;
}

// fn and user go to the context together with the enable value, and the result is 1 whatever
// putAutoExpoEnable does.
KESTRIO_ENGINE_OP(int, put_AutoExpoEnable,
                  (, int on, ImgEngineExpoCallback fn, void *user),
                  (, on, fn, user))
{
    if (!ctx)
        return 0;
    ctx->putAutoExpoEnable(on, fn, user);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_AutoExpoTarget, (, uint8_t target), (, target))
{
    if (!ctx)
        return 0;
    ctx->putAutoExpoTarget(target);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_ExpoTime, (, uint32_t us), (, us))
{
    if (!ctx)
        return 0;
    ctx->putExpoTime(us);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_ExpoAGain, (, uint16_t gain), (, gain))
{
    if (!ctx)
        return 0;
    ctx->putExpoAGain(gain);
    return 1;
}

// AwbOnePush and AwbInit share armOnePush. Here it gets false and a temperature-and-tint callback;
// AwbInit gives it true and a white-balance-gain callback, with the other callback slot null in
// each case. The result is armOnePush's own.
KESTRIO_ENGINE_OP(int, AwbOnePush, (, ImgEngineTempTintCallback fn, void *user), (, fn, user))
{
    if (!ctx)
        return 0;
    return ctx->armOnePush(false, fn, nullptr, user);
}

KESTRIO_ENGINE_OP(int, AwbInit, (, ImgEngineWbGainCallback fn, void *user), (, fn, user))
{
    if (!ctx)
        return 0;
    return ctx->armOnePush(true, nullptr, fn, user);
}

KESTRIO_ENGINE_OP(int, put_ShowAERect, (, int on), (, on))
{
    if (!ctx)
        return 0;
    ctx->putShowAERect(on);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_ShowAERect, (, int *on), (, on))
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getShowAERect();
    return 1;
}

KESTRIO_ENGINE_OP(int, put_VignetEnable, (, int on), (, on))
{
    if (!ctx)
        return 0;
    ctx->putVignetEnable(on);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_VignetAmountMidPoint,
                  (, double amount, double midPoint),
                  (, amount, midPoint))
{
    if (!ctx)
        return 0;
    ctx->putVignetAmountMidPoint(amount, midPoint);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_VignetEnable, (, int *on), (, on))
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    ctx->getVignet(on, nullptr, nullptr);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_VignetAmountMidPoint,
                  (, double *amount, double *midPoint),
                  (, amount, midPoint))
{
    if (!ctx)
        return 0;
    if (!amount || !midPoint)
        return 0;
    ctx->getVignet(nullptr, amount, midPoint);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_TempTint, (, int temp, int tint), (, temp, tint))
{
    if (!ctx)
        return 0;
    // Unlike most setters, the result comes from the context rather than being a fixed 1.
    // put_WhiteBalanceGain, put_HueSaturationBrightness, put_Chrome and put_HighBitDepth work the
    // same way.
    return ctx->putTempTint(temp, tint);
}

KESTRIO_ENGINE_OP(int, get_TempTint, (, int *temp, int *tint), (, temp, tint))
{
    if (!ctx)
        return 0;
    ctx->getTempTint(temp, tint);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_WhiteBalanceGain, (, const int gain[3]), (, gain))
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    return ctx->putWhiteBalanceGain(gain);
}

KESTRIO_ENGINE_OP(int, get_WhiteBalanceGain, (, int gain[3]), (, gain))
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    return ctx->getWhiteBalanceGain(gain);
}

KESTRIO_ENGINE_OP(int, put_WhiteBalancePreGain, (, const int gain[3]), (, gain))
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    // Unlike put_WhiteBalanceGain, this returns 1 whenever the context and the gain array are
    // present.
    ctx->putWhiteBalancePreGain(gain);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_HueSaturationBrightness, (, const int v[3]), (, v))
{
    if (!ctx)
        return 0;
    if (!v)
        return 0;
    return ctx->putHueSaturationBrightness(v);
}

KESTRIO_ENGINE_OP(int, get_HueSaturationBrightness, (, int v[3]), (, v))
{
    if (!ctx)
        return 0;
    if (!v)
        return 0;
    ctx->getHueSaturationBrightness(v);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_ContrastGamma, (, int contrast, int gamma), (, contrast, gamma))
{
    if (!ctx)
        return 0;
    ctx->putContrastGamma(contrast, gamma);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_ContrastGamma, (, int *contrast, int *gamma), (, contrast, gamma))
{
    if (!ctx)
        return 0;
    // Both outputs must be given; if either is null the whole call fails.
    if (!contrast || !gamma)
        return 0;
    ctx->getContrastGamma(contrast, gamma);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_LevelRange,
                  (, const uint8_t low[4], const uint8_t high[4]),
                  (, low, high))
{
    if (!ctx)
        return 0;
    if (!low || !high)
        return 0;
    ctx->putLevelRange(low, high);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_LevelRange, (, uint8_t low[4], uint8_t high[4]), (, low, high))
{
    if (!ctx)
        return 0;
    if (!low || !high)
        return 0;
    ctx->getLevelRange(low, high);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_Chrome, (, int grey), (, grey))
{
    if (!ctx)
        return 0;
    return ctx->putChrome(grey);
}

KESTRIO_ENGINE_OP(int, get_Chrome, (, int *grey), (, grey))
{
    if (!ctx)
        return 0;
    if (!grey)
        return 0;
    *grey = ctx->getChrome();
    return 1;
}

KESTRIO_ENGINE_OP(int, put_ColorMatrix, (, const double m[9]), (, m))
{
    if (!ctx)
        return 0;
    if (!m)
        return 0;
    ctx->putColorMatrix(m);
    return 1;
}

// Returns nothing, so a missing context cannot be reported; fn, user and callNow go to the context
// as given.
KESTRIO_ENGINE_OP(void, put_ColorMatrixCallback,
                  (, ImgEngineColorMatrixCallback fn, void *user, int callNow),
                  (, fn, user, callNow))
{
    if (!ctx)
        return;
    ctx->putColorMatrixCallback(fn, user, callNow);
}

KESTRIO_ENGINE_OP(int, put_Negative, (, int on), (, on))
{
    if (!ctx)
        return 0;
    // Negative and AutoExpoTimeOnly are stored as options keyed by an option constant, through
    // putOption and getOption.
    ctx->putOption(OptionNegative, on);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_Negative, (, int *on), (, on))
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getOption(OptionNegative);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_AutoExpoTimeOnly, (, int on), (, on))
{
    if (!ctx)
        return 0;
    ctx->putOption(OptionAutoExpoTimeOnly, on);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_AutoExpoTimeOnly, (, int *on), (, on))
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getOption(OptionAutoExpoTimeOnly);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_HighBitDepth, (, int on), (, on))
{
    if (!ctx)
        return 0;
    return ctx->putHighBitDepth(on);
}

KESTRIO_ENGINE_OP(int, get_HighBitDepth, (, int *on), (, on))
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getHighBitDepth();
    return 1;
}

KESTRIO_ENGINE_OP(int, put_Flip, (, int bits), (, bits))
{
    if (!ctx)
        return 0;
    ctx->putFlip(bits);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_Flip, (, int *bits), (, bits))
{
    if (!ctx)
        return 0;
    if (!bits)
        return 0;
    *bits = ctx->getFlip();
    return 1;
}

KESTRIO_ENGINE_OP(int, put_HistogramCallback,
                  (, ImgEngineHistogramCallback fn, void *user, int mode),
                  (, fn, user, mode))
{
    if (!ctx)
        return 0;
    ctx->putHistogramCallback(fn, user, mode);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_FullHistogramCallback,
                  (, ImgEngineFullHistogramCallback fn, void *user),
                  (, fn, user))
{
    if (!ctx)
        return 0;
    ctx->putFullHistogramCallback(fn, user);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_Histogram,
                  (, float h0[256], float h1[256], float h2[256], float h3[256]),
                  (, h0, h1, h2, h3))
{
    if (!ctx)
        return 0;
    // All four arrays must be present; if any one is null, the call fails without filling any of
    // them.
    if (!h0 || !h1 || !h2 || !h3)
        return 0;
    ctx->getHistogram(h0, h1, h2, h3);
    return 1;
}

KESTRIO_ENGINE_OP(int, put_AEAuxRect, (, const RECT *rect), (, rect))
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    // The aux-rectangle setters pass selector 1 for AE, 2 for AWB and 3 for put_AuxRect to the
    // same putAuxRect and return its result. Getters exist only for selectors 1 and 2.
    return ctx->putAuxRect(*rect, 1);
}

KESTRIO_ENGINE_OP(int, put_AWBAuxRect, (, const RECT *rect), (, rect))
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 2);
}

KESTRIO_ENGINE_OP(int, put_AuxRect, (, const RECT *rect), (, rect))
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 3);
}

KESTRIO_ENGINE_OP(int, get_AEAuxRect, (, RECT *rect), (, rect))
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    ctx->getAuxRect(rect, 1);
    return 1;
}

KESTRIO_ENGINE_OP(int, get_AWBAuxRect, (, RECT *rect), (, rect))
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    ctx->getAuxRect(rect, 2);
    return 1;
}

KESTRIO_ENGINE_OP(uint32_t, get_EffectiveExpoTime, (), ())
{
    if (!ctx)
        return 0;
    return ctx->effectiveExpoTime();
}

KESTRIO_ENGINE_OP(void, put_DefectList, (, int count, const TDeadpos *list), (, count, list))
{
    if (!ctx)
        return;
    ctx->putDefectList(count, list);
}

// raw stays an untyped pointer because one parameter list serves both contexts, and their sample
// types differ.
KESTRIO_ENGINE_OP(void, FixDefectPixels,
                  (, int count, const TDeadpos *list, int width, int height, void *raw, const RECT *roi),
                  (, count, list, width, height, raw, roi))
{
    if (!ctx)
        return;
    ctx->fixDefectPixels(count, list, width, height, raw, roi);
}

KESTRIO_ENGINE_OP(void, UpdateAutoExpo, (, const void *raw, const RECT *roi), (, raw, roi))
{
    if (!ctx)
        return;
    ctx->updateAutoExpo(raw, roi);
}

KESTRIO_ENGINE_OP(void, SaveParameters, (), ())
{
    if (!ctx)
        return;
    ctx->saveParameters();
}

KESTRIO_ENGINE_OP(int, get_ParameterSnapshot, (, ImgEngineSettings *out), (, out))
{
    if (!ctx)
        return 0;
    if (!out)
        return 0;
    ctx->getParameterSnapshot(out);
    return 1;
}

KESTRIO_ENGINE_OP(int, LoadParameters, (, const ImgEngineSettings *in), (, in))
{
    if (!ctx)
        return 0;
    if (!in)
        return 0;
    // The settings are passed by reference, so in is checked before it is dereferenced.
    ctx->loadParameters(*in);
    return 1;
}

// The processing calls take raw or RGB buffers of the context's sample type: uint8_t here and
// uint16_t in the ImgEngine16_ forms. That difference keeps them out of the shared macro; the
// output is bytes in both forms.
void ImgEngine_ProcessRaw(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->processRaw(raw, out, roi);
}

// ProcessMono and ProcessRgb return 1 after processing, while ProcessRaw returns nothing and
// ProcessStill returns the context's result.
int ImgEngine_ProcessMono(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, const RECT *roi)
{
    if (!ctx)
        return 0;
    ctx->processMono(raw, out, roi);
    return 1;
}

int ImgEngine_ProcessRgb(ImgEngineCtx *ctx, uint8_t *rgb, const RECT *roi)
{
    if (!ctx)
        return 0;
    ctx->processRgb(rgb, roi);
    return 1;
}

int ImgEngine_ProcessStill(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, int outWidth,
                           int outHeight, int rawWidth, int rawHeight, int order)
{
    if (!ctx)
        return 0;
    return ctx->processStill(raw, out, outWidth, outHeight, rawWidth, rawHeight, order);
}

// The 16-bit tables hold uint16_t entries; otherwise this matches ImgEngine_put_RawLut.
int ImgEngine16_put_RawLut(ImgEngineCtx16 *ctx, const uint16_t *table)
{
    if (!ctx)
        return 0;
    ctx->putRawLut(table);
    return 1;
}

int ImgEngine16_put_OutputLut(ImgEngineCtx16 *ctx, const uint16_t *table)
{
    if (!ctx)
        return 0;
    ctx->putOutputLut(table);
    return 1;
}

// The 16-bit raw input still produces a byte output buffer, as in the 8-bit form.
void ImgEngine16_ProcessRaw(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->processRaw(raw, out, roi);
}

int ImgEngine16_ProcessMono(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, const RECT *roi)
{
    if (!ctx)
        return 0;
    ctx->processMono(raw, out, roi);
    return 1;
}

int ImgEngine16_ProcessRgb(ImgEngineCtx16 *ctx, uint16_t *rgb, const RECT *roi)
{
    if (!ctx)
        return 0;
    ctx->processRgb(rgb, roi);
    return 1;
}

// The output size, the raw size and the Bayer order are passed through unchanged, and the
// context's result is returned.
int ImgEngine16_ProcessStill(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, int outWidth,
                             int outHeight, int rawWidth, int rawHeight, int order)
{
    if (!ctx)
        return 0;
    return ctx->processStill(raw, out, outWidth, outHeight, rawWidth, rawHeight, order);
}

// The dark-frame calls go through the context's dfc() object; without a context these getters
// report 0.
KESTRIO_ENGINE_OP(int, get_DfcDarkFrameReady, (), ())
{
    return ctx ? ctx->dfc().darkFrameReady() : 0;
}

KESTRIO_ENGINE_OP(int, get_DfcEnable, (), ())
{
    return ctx ? ctx->dfc().enabled() : 0;
}

KESTRIO_ENGINE_OP(int, put_DfcEnable, (, int on), (, on))
{
    if (ctx)
        ctx->dfc().putEnable(on);
    // 0 is returned whether or not a context exists, so this result carries no success or failure.
    return 0;
}

KESTRIO_ENGINE_OP(HRESULT, DfcSetSize, (, int width, int height), (, width, height))
{
    // 0 is S_OK; a missing context gives E_FAIL, and setSize's own outcome is not passed back.
    if (!ctx)
        return E_FAIL;
    ctx->dfc().setSize(width, height);
    return 0;
}

KESTRIO_ENGINE_OP(HRESULT, CaptureDfcDarkFrame,
                  (, unsigned frames, ImgEngineDfcCallback fn, void *user),
                  (, frames, fn, user))
{
    if (!ctx)
        return E_FAIL;
    // Unlike DfcSetSize and ImportDfcDarkFrame, this returns the capture call's own HRESULT.
    return ctx->dfc().capture(frames, fn, user);
}

KESTRIO_ENGINE_OP(HRESULT, ImportDfcDarkFrame,
                  (, unsigned char *rgb, int width, int height),
                  (, rgb, width, height))
{
    // The frame goes to the context with its size, and the call reports 0 once a context exists.
    if (!ctx)
        return E_FAIL;
    ctx->dfc().importFrame(rgb, width, height);
    return 0;
}

KESTRIO_ENGINE_OP(HRESULT, ExportDfcDarkFrame,
                  (, unsigned char **rgb, int *width, int *height),
                  (, rgb, width, height))
{
    // The output pointers are checked before the context, so null outputs give E_POINTER even when
    // there is no context.
    if (!rgb || !width || !height)
        return E_POINTER;
    if (!ctx)
        return E_FAIL;
    return ctx->dfc().exportFrame(rgb, width, height);
}

KESTRIO_ENGINE_OP(HRESULT, DfcReserved1, (), ())
{
    // These two only report whether a context was given: S_OK with one, E_FAIL without.
    return ctx ? 0 : E_FAIL;
}

KESTRIO_ENGINE_OP(HRESULT, DfcReserved2, (), ())
{
    return ctx ? 0 : E_FAIL;
}

} // namespace kestrio
