#include "engine/engine.h"

namespace kestrio
{
namespace
{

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
    a.hbdCapable = true;
    a.hbdDefault = hbdDefault != 0;
    a.usb3 = usb3 != 0;
    a.matrixNotify = matrixCallback != 0;
    a.rgb48 = rgb48 != 0;
    return ImgEngineCtx16::Create(a);
}

void ImgEngine_Destroy(ImgEngineCtx *ctx)
{
    delete ctx;
}
void ImgEngine16_Destroy(ImgEngineCtx16 *ctx)
{
    delete ctx;
}

ImgEngineCtx *ImgEngine_put_ProcessFlag(ImgEngineCtx *ctx, uint8_t flags)
{
    if (!ctx)
        return nullptr;
    ctx->putProcessFlag(flags);
    return ctx;
}

uint8_t ImgEngine_get_ProcessFlag(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 0;
    return ctx->getProcessFlag();
}

int ImgEngine_put_HZ(ImgEngineCtx *ctx, uint32_t mode)
{
    if (!ctx)
        return 0;
    return ctx->putHZ(mode);
}

uint32_t ImgEngine_get_HZ(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 2;
    return ctx->getHZ();
}

int ImgEngine_get_AutoExpoCapable(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 0;
    return ctx->autoExpoCapable();
}

ImgEngineCtx *ImgEngine_put_MaxAutoExpoTimeAGain(ImgEngineCtx *ctx, uint32_t maxTime,
                                                 uint16_t maxGain)
{
    if (!ctx)
        return nullptr;
    ctx->putMaxAutoExpoTimeAGain(maxTime, maxGain);
    return ctx;
}

int ImgEngine_get_RawWidth(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 0;
    return ctx->imageWidth();
}

int ImgEngine_get_RawHeight(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 0;
    return ctx->imageHeight();
}

int ImgEngine_get_ResolutionIndex(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 0;
    return ctx->resolutionIndex();
}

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

int ImgEngine_put_BayerPattern(ImgEngineCtx *ctx, int order)
{
    if (!ctx)
        return 0;
    ctx->putBayerPattern(order);
    return 1;
}

int ImgEngine_get_BayerPattern(ImgEngineCtx *ctx, uint32_t *order)
{
    if (!ctx)
        return 0;
    if (!order)
        return 0;
    *order = ctx->getBayerPattern();
    return 1;
}

int ImgEngine_get_AutoExpoEnable(ImgEngineCtx *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    ctx->getAutoExpo(on, nullptr, nullptr, nullptr);
    return 1;
}

int ImgEngine_get_AutoExpoTarget(ImgEngineCtx *ctx, uint8_t *target)
{
    if (!ctx)
        return 0;
    if (!target)
        return 0;
    ctx->getAutoExpo(nullptr, target, nullptr, nullptr);
    return 1;
}

int ImgEngine_get_ExpoTime(ImgEngineCtx *ctx, uint32_t *us)
{
    if (!ctx)
        return 0;
    if (!us)
        return 0;
    ctx->getAutoExpo(nullptr, nullptr, us, nullptr);
    return 1;
}

int ImgEngine_get_ExpoAGain(ImgEngineCtx *ctx, uint16_t *gain)
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    ctx->getAutoExpo(nullptr, nullptr, nullptr, gain);
    return 1;
}

int ImgEngine_put_AutoExpoEnable(ImgEngineCtx *ctx, int on, ImgEngineExpoCallback fn, void *user)
{
    if (!ctx)
        return 0;
    ctx->putAutoExpoEnable(on, fn, user);
    return 1;
}

int ImgEngine_put_AutoExpoTarget(ImgEngineCtx *ctx, uint8_t target)
{
    if (!ctx)
        return 0;
    ctx->putAutoExpoTarget(target);
    return 1;
}

int ImgEngine_put_ExpoTime(ImgEngineCtx *ctx, uint32_t us)
{
    if (!ctx)
        return 0;
    ctx->putExpoTime(us);
    return 1;
}

int ImgEngine_put_ExpoAGain(ImgEngineCtx *ctx, uint16_t gain)
{
    if (!ctx)
        return 0;
    ctx->putExpoAGain(gain);
    return 1;
}

int ImgEngine_AwbOnePush(ImgEngineCtx *ctx, ImgEngineTempTintCallback fn, void *user)
{
    if (!ctx)
        return 0;
    return ctx->armOnePush(false, fn, nullptr, user);
}

int ImgEngine_AwbInit(ImgEngineCtx *ctx, ImgEngineWbGainCallback fn, void *user)
{
    if (!ctx)
        return 0;
    return ctx->armOnePush(true, nullptr, fn, user);
}

int ImgEngine_put_ShowAERect(ImgEngineCtx *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putShowAERect(on);
    return 1;
}

int ImgEngine_get_ShowAERect(ImgEngineCtx *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getShowAERect();
    return 1;
}

int ImgEngine_put_VignetEnable(ImgEngineCtx *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putVignetEnable(on);
    return 1;
}

int ImgEngine_put_VignetAmountMidPoint(ImgEngineCtx *ctx, double amount, double midPoint)
{
    if (!ctx)
        return 0;
    ctx->putVignetAmountMidPoint(amount, midPoint);
    return 1;
}

int ImgEngine_get_VignetEnable(ImgEngineCtx *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    ctx->getVignet(on, nullptr, nullptr);
    return 1;
}

int ImgEngine_get_VignetAmountMidPoint(ImgEngineCtx *ctx, double *amount, double *midPoint)
{
    if (!ctx)
        return 0;
    if (!amount || !midPoint)
        return 0;
    ctx->getVignet(nullptr, amount, midPoint);
    return 1;
}

int ImgEngine_put_TempTint(ImgEngineCtx *ctx, int temp, int tint)
{
    if (!ctx)
        return 0;
    return ctx->putTempTint(temp, tint);
}

int ImgEngine_get_TempTint(ImgEngineCtx *ctx, int *temp, int *tint)
{
    if (!ctx)
        return 0;
    ctx->getTempTint(temp, tint);
    return 1;
}

int ImgEngine_put_WhiteBalanceGain(ImgEngineCtx *ctx, const int gain[3])
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    return ctx->putWhiteBalanceGain(gain);
}

int ImgEngine_get_WhiteBalanceGain(ImgEngineCtx *ctx, int gain[3])
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    return ctx->getWhiteBalanceGain(gain);
}

int ImgEngine_put_WhiteBalancePreGain(ImgEngineCtx *ctx, const int gain[3])
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    ctx->putWhiteBalancePreGain(gain);
    return 1;
}

int ImgEngine_put_HueSaturationBrightness(ImgEngineCtx *ctx, const int v[3])
{
    if (!ctx)
        return 0;
    if (!v)
        return 0;
    return ctx->putHueSaturationBrightness(v);
}

int ImgEngine_get_HueSaturationBrightness(ImgEngineCtx *ctx, int v[3])
{
    if (!ctx)
        return 0;
    if (!v)
        return 0;
    ctx->getHueSaturationBrightness(v);
    return 1;
}

int ImgEngine_put_ContrastGamma(ImgEngineCtx *ctx, int contrast, int gamma)
{
    if (!ctx)
        return 0;
    ctx->putContrastGamma(contrast, gamma);
    return 1;
}

int ImgEngine_get_ContrastGamma(ImgEngineCtx *ctx, int *contrast, int *gamma)
{
    if (!ctx)
        return 0;
    if (!contrast || !gamma)
        return 0;
    ctx->getContrastGamma(contrast, gamma);
    return 1;
}

int ImgEngine_put_LevelRange(ImgEngineCtx *ctx, const uint8_t low[4], const uint8_t high[4])
{
    if (!ctx)
        return 0;
    if (!low || !high)
        return 0;
    ctx->putLevelRange(low, high);
    return 1;
}

int ImgEngine_get_LevelRange(ImgEngineCtx *ctx, uint8_t low[4], uint8_t high[4])
{
    if (!ctx)
        return 0;
    if (!low || !high)
        return 0;
    ctx->getLevelRange(low, high);
    return 1;
}

int ImgEngine_put_Chrome(ImgEngineCtx *ctx, int grey)
{
    if (!ctx)
        return 0;
    return ctx->putChrome(grey);
}

int ImgEngine_get_Chrome(ImgEngineCtx *ctx, int *grey)
{
    if (!ctx)
        return 0;
    if (!grey)
        return 0;
    *grey = ctx->getChrome();
    return 1;
}

int ImgEngine_put_ColorMatrix(ImgEngineCtx *ctx, const double m[9])
{
    if (!ctx)
        return 0;
    if (!m)
        return 0;
    ctx->putColorMatrix(m);
    return 1;
}

void ImgEngine_put_ColorMatrixCallback(ImgEngineCtx *ctx, ImgEngineColorMatrixCallback fn,
                                       void *user, int callNow)
{
    if (!ctx)
        return;
    ctx->putColorMatrixCallback(fn, user, callNow);
}

int ImgEngine_put_Negative(ImgEngineCtx *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putOption(OptionNegative, on);
    return 1;
}

int ImgEngine_get_Negative(ImgEngineCtx *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getOption(OptionNegative);
    return 1;
}

int ImgEngine_put_AutoExpoTimeOnly(ImgEngineCtx *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putOption(OptionAutoExpoTimeOnly, on);
    return 1;
}

int ImgEngine_get_AutoExpoTimeOnly(ImgEngineCtx *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getOption(OptionAutoExpoTimeOnly);
    return 1;
}

int ImgEngine_put_HighBitDepth(ImgEngineCtx *ctx, int on)
{
    if (!ctx)
        return 0;
    return ctx->putHighBitDepth(on);
}

int ImgEngine_get_HighBitDepth(ImgEngineCtx *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getHighBitDepth();
    return 1;
}

int ImgEngine_put_Flip(ImgEngineCtx *ctx, int bits)
{
    if (!ctx)
        return 0;
    ctx->putFlip(bits);
    return 1;
}

int ImgEngine_get_Flip(ImgEngineCtx *ctx, int *bits)
{
    if (!ctx)
        return 0;
    if (!bits)
        return 0;
    *bits = ctx->getFlip();
    return 1;
}

int ImgEngine_put_HistogramCallback(ImgEngineCtx *ctx, ImgEngineHistogramCallback fn, void *user,
                                    int mode)
{
    if (!ctx)
        return 0;
    ctx->putHistogramCallback(fn, user, mode);
    return 1;
}

int ImgEngine_put_FullHistogramCallback(ImgEngineCtx *ctx, ImgEngineFullHistogramCallback fn,
                                        void *user)
{
    if (!ctx)
        return 0;
    ctx->putFullHistogramCallback(fn, user);
    return 1;
}

int ImgEngine_get_Histogram(ImgEngineCtx *ctx, float h0[256], float h1[256], float h2[256],
                            float h3[256])
{
    if (!ctx)
        return 0;
    if (!h0 || !h1 || !h2 || !h3)
        return 0;
    ctx->getHistogram(h0, h1, h2, h3);
    return 1;
}

int ImgEngine_put_AEAuxRect(ImgEngineCtx *ctx, const RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 1);
}

int ImgEngine_put_AWBAuxRect(ImgEngineCtx *ctx, const RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 2);
}

int ImgEngine_put_AuxRect(ImgEngineCtx *ctx, const RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 3);
}

int ImgEngine_get_AEAuxRect(ImgEngineCtx *ctx, RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    ctx->getAuxRect(rect, 1);
    return 1;
}

int ImgEngine_get_AWBAuxRect(ImgEngineCtx *ctx, RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    ctx->getAuxRect(rect, 2);
    return 1;
}

uint32_t ImgEngine_get_EffectiveExpoTime(ImgEngineCtx *ctx)
{
    if (!ctx)
        return 0;
    return ctx->effectiveExpoTime();
}

void ImgEngine_put_DefectList(ImgEngineCtx *ctx, int count, const TDeadpos *list)
{
    if (!ctx)
        return;
    ctx->putDefectList(count, list);
}

void ImgEngine_FixDefectPixels(ImgEngineCtx *ctx, int count, const TDeadpos *list, int width,
                               int height, void *raw, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->fixDefectPixels(count, list, width, height, raw, roi);
}

void ImgEngine_UpdateAutoExpo(ImgEngineCtx *ctx, const void *raw, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->updateAutoExpo(raw, roi);
}

void ImgEngine_SaveParameters(ImgEngineCtx *ctx)
{
    if (!ctx)
        return;
    ctx->saveParameters();
}

int ImgEngine_get_ParameterSnapshot(ImgEngineCtx *ctx, ImgEngineSettings *out)
{
    if (!ctx)
        return 0;
    if (!out)
        return 0;
    ctx->getParameterSnapshot(out);
    return 1;
}

int ImgEngine_LoadParameters(ImgEngineCtx *ctx, const ImgEngineSettings *in)
{
    if (!ctx)
        return 0;
    if (!in)
        return 0;
    ctx->loadParameters(*in);
    return 1;
}

void ImgEngine_ProcessRaw(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->processRaw(raw, out, roi);
}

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

ImgEngineCtx16 *ImgEngine16_put_ProcessFlag(ImgEngineCtx16 *ctx, uint8_t flags)
{
    if (!ctx)
        return nullptr;
    ctx->putProcessFlag(flags);
    return ctx;
}

uint8_t ImgEngine16_get_ProcessFlag(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 0;
    return ctx->getProcessFlag();
}

int ImgEngine16_put_HZ(ImgEngineCtx16 *ctx, uint32_t mode)
{
    if (!ctx)
        return 0;
    return ctx->putHZ(mode);
}

uint32_t ImgEngine16_get_HZ(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 2;
    return ctx->getHZ();
}

int ImgEngine16_get_AutoExpoCapable(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 0;
    return ctx->autoExpoCapable();
}

ImgEngineCtx16 *ImgEngine16_put_MaxAutoExpoTimeAGain(ImgEngineCtx16 *ctx, uint32_t maxTime,
                                                     uint16_t maxGain)
{
    if (!ctx)
        return nullptr;
    ctx->putMaxAutoExpoTimeAGain(maxTime, maxGain);
    return ctx;
}

int ImgEngine16_get_RawWidth(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 0;
    return ctx->imageWidth();
}

int ImgEngine16_get_RawHeight(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 0;
    return ctx->imageHeight();
}

int ImgEngine16_get_ResolutionIndex(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 0;
    return ctx->resolutionIndex();
}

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

int ImgEngine16_put_BayerPattern(ImgEngineCtx16 *ctx, int order)
{
    if (!ctx)
        return 0;
    ctx->putBayerPattern(order);
    return 1;
}

int ImgEngine16_get_BayerPattern(ImgEngineCtx16 *ctx, uint32_t *order)
{
    if (!ctx)
        return 0;
    if (!order)
        return 0;
    *order = ctx->getBayerPattern();
    return 1;
}

int ImgEngine16_get_AutoExpoEnable(ImgEngineCtx16 *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    ctx->getAutoExpo(on, nullptr, nullptr, nullptr);
    return 1;
}

int ImgEngine16_get_AutoExpoTarget(ImgEngineCtx16 *ctx, uint8_t *target)
{
    if (!ctx)
        return 0;
    if (!target)
        return 0;
    ctx->getAutoExpo(nullptr, target, nullptr, nullptr);
    return 1;
}

int ImgEngine16_get_ExpoTime(ImgEngineCtx16 *ctx, uint32_t *us)
{
    if (!ctx)
        return 0;
    if (!us)
        return 0;
    ctx->getAutoExpo(nullptr, nullptr, us, nullptr);
    return 1;
}

int ImgEngine16_get_ExpoAGain(ImgEngineCtx16 *ctx, uint16_t *gain)
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    ctx->getAutoExpo(nullptr, nullptr, nullptr, gain);
    return 1;
}

int ImgEngine16_put_AutoExpoEnable(ImgEngineCtx16 *ctx, int on, ImgEngineExpoCallback fn,
                                   void *user)
{
    if (!ctx)
        return 0;
    ctx->putAutoExpoEnable(on, fn, user);
    return 1;
}

int ImgEngine16_put_AutoExpoTarget(ImgEngineCtx16 *ctx, uint8_t target)
{
    if (!ctx)
        return 0;
    ctx->putAutoExpoTarget(target);
    return 1;
}

int ImgEngine16_put_ExpoTime(ImgEngineCtx16 *ctx, uint32_t us)
{
    if (!ctx)
        return 0;
    ctx->putExpoTime(us);
    return 1;
}

int ImgEngine16_put_ExpoAGain(ImgEngineCtx16 *ctx, uint16_t gain)
{
    if (!ctx)
        return 0;
    ctx->putExpoAGain(gain);
    return 1;
}

int ImgEngine16_AwbOnePush(ImgEngineCtx16 *ctx, ImgEngineTempTintCallback fn, void *user)
{
    if (!ctx)
        return 0;
    return ctx->armOnePush(false, fn, nullptr, user);
}

int ImgEngine16_AwbInit(ImgEngineCtx16 *ctx, ImgEngineWbGainCallback fn, void *user)
{
    if (!ctx)
        return 0;
    return ctx->armOnePush(true, nullptr, fn, user);
}

int ImgEngine16_put_ShowAERect(ImgEngineCtx16 *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putShowAERect(on);
    return 1;
}

int ImgEngine16_get_ShowAERect(ImgEngineCtx16 *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getShowAERect();
    return 1;
}

int ImgEngine16_put_VignetEnable(ImgEngineCtx16 *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putVignetEnable(on);
    return 1;
}

int ImgEngine16_put_VignetAmountMidPoint(ImgEngineCtx16 *ctx, double amount, double midPoint)
{
    if (!ctx)
        return 0;
    ctx->putVignetAmountMidPoint(amount, midPoint);
    return 1;
}

int ImgEngine16_get_VignetEnable(ImgEngineCtx16 *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    ctx->getVignet(on, nullptr, nullptr);
    return 1;
}

int ImgEngine16_get_VignetAmountMidPoint(ImgEngineCtx16 *ctx, double *amount, double *midPoint)
{
    if (!ctx)
        return 0;
    if (!amount || !midPoint)
        return 0;
    ctx->getVignet(nullptr, amount, midPoint);
    return 1;
}

int ImgEngine16_put_TempTint(ImgEngineCtx16 *ctx, int temp, int tint)
{
    if (!ctx)
        return 0;
    return ctx->putTempTint(temp, tint);
}

int ImgEngine16_get_TempTint(ImgEngineCtx16 *ctx, int *temp, int *tint)
{
    if (!ctx)
        return 0;
    ctx->getTempTint(temp, tint);
    return 1;
}

int ImgEngine16_put_WhiteBalanceGain(ImgEngineCtx16 *ctx, const int gain[3])
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    return ctx->putWhiteBalanceGain(gain);
}

int ImgEngine16_get_WhiteBalanceGain(ImgEngineCtx16 *ctx, int gain[3])
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    return ctx->getWhiteBalanceGain(gain);
}

int ImgEngine16_put_WhiteBalancePreGain(ImgEngineCtx16 *ctx, const int gain[3])
{
    if (!ctx)
        return 0;
    if (!gain)
        return 0;
    ctx->putWhiteBalancePreGain(gain);
    return 1;
}

int ImgEngine16_put_HueSaturationBrightness(ImgEngineCtx16 *ctx, const int v[3])
{
    if (!ctx)
        return 0;
    if (!v)
        return 0;
    return ctx->putHueSaturationBrightness(v);
}

int ImgEngine16_get_HueSaturationBrightness(ImgEngineCtx16 *ctx, int v[3])
{
    if (!ctx)
        return 0;
    if (!v)
        return 0;
    ctx->getHueSaturationBrightness(v);
    return 1;
}

int ImgEngine16_put_ContrastGamma(ImgEngineCtx16 *ctx, int contrast, int gamma)
{
    if (!ctx)
        return 0;
    ctx->putContrastGamma(contrast, gamma);
    return 1;
}

int ImgEngine16_get_ContrastGamma(ImgEngineCtx16 *ctx, int *contrast, int *gamma)
{
    if (!ctx)
        return 0;
    if (!contrast || !gamma)
        return 0;
    ctx->getContrastGamma(contrast, gamma);
    return 1;
}

int ImgEngine16_put_LevelRange(ImgEngineCtx16 *ctx, const uint8_t low[4], const uint8_t high[4])
{
    if (!ctx)
        return 0;
    if (!low || !high)
        return 0;
    ctx->putLevelRange(low, high);
    return 1;
}

int ImgEngine16_get_LevelRange(ImgEngineCtx16 *ctx, uint8_t low[4], uint8_t high[4])
{
    if (!ctx)
        return 0;
    if (!low || !high)
        return 0;
    ctx->getLevelRange(low, high);
    return 1;
}

int ImgEngine16_put_Chrome(ImgEngineCtx16 *ctx, int grey)
{
    if (!ctx)
        return 0;
    return ctx->putChrome(grey);
}

int ImgEngine16_get_Chrome(ImgEngineCtx16 *ctx, int *grey)
{
    if (!ctx)
        return 0;
    if (!grey)
        return 0;
    *grey = ctx->getChrome();
    return 1;
}

int ImgEngine16_put_ColorMatrix(ImgEngineCtx16 *ctx, const double m[9])
{
    if (!ctx)
        return 0;
    if (!m)
        return 0;
    ctx->putColorMatrix(m);
    return 1;
}

void ImgEngine16_put_ColorMatrixCallback(ImgEngineCtx16 *ctx, ImgEngineColorMatrixCallback fn,
                                         void *user, int callNow)
{
    if (!ctx)
        return;
    ctx->putColorMatrixCallback(fn, user, callNow);
}

int ImgEngine16_put_Negative(ImgEngineCtx16 *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putOption(OptionNegative, on);
    return 1;
}

int ImgEngine16_get_Negative(ImgEngineCtx16 *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getOption(OptionNegative);
    return 1;
}

int ImgEngine16_put_AutoExpoTimeOnly(ImgEngineCtx16 *ctx, int on)
{
    if (!ctx)
        return 0;
    ctx->putOption(OptionAutoExpoTimeOnly, on);
    return 1;
}

int ImgEngine16_get_AutoExpoTimeOnly(ImgEngineCtx16 *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getOption(OptionAutoExpoTimeOnly);
    return 1;
}

int ImgEngine16_put_HighBitDepth(ImgEngineCtx16 *ctx, int on)
{
    if (!ctx)
        return 0;
    return ctx->putHighBitDepth(on);
}

int ImgEngine16_get_HighBitDepth(ImgEngineCtx16 *ctx, int *on)
{
    if (!ctx)
        return 0;
    if (!on)
        return 0;
    *on = ctx->getHighBitDepth();
    return 1;
}

int ImgEngine16_put_Flip(ImgEngineCtx16 *ctx, int bits)
{
    if (!ctx)
        return 0;
    ctx->putFlip(bits);
    return 1;
}

int ImgEngine16_get_Flip(ImgEngineCtx16 *ctx, int *bits)
{
    if (!ctx)
        return 0;
    if (!bits)
        return 0;
    *bits = ctx->getFlip();
    return 1;
}

int ImgEngine16_put_HistogramCallback(ImgEngineCtx16 *ctx, ImgEngineHistogramCallback fn,
                                      void *user, int mode)
{
    if (!ctx)
        return 0;
    ctx->putHistogramCallback(fn, user, mode);
    return 1;
}

int ImgEngine16_put_FullHistogramCallback(ImgEngineCtx16 *ctx, ImgEngineFullHistogramCallback fn,
                                          void *user)
{
    if (!ctx)
        return 0;
    ctx->putFullHistogramCallback(fn, user);
    return 1;
}

int ImgEngine16_get_Histogram(ImgEngineCtx16 *ctx, float h0[256], float h1[256], float h2[256],
                              float h3[256])
{
    if (!ctx)
        return 0;
    if (!h0 || !h1 || !h2 || !h3)
        return 0;
    ctx->getHistogram(h0, h1, h2, h3);
    return 1;
}

int ImgEngine16_put_AEAuxRect(ImgEngineCtx16 *ctx, const RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 1);
}

int ImgEngine16_put_AWBAuxRect(ImgEngineCtx16 *ctx, const RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 2);
}

int ImgEngine16_put_AuxRect(ImgEngineCtx16 *ctx, const RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    return ctx->putAuxRect(*rect, 3);
}

int ImgEngine16_get_AEAuxRect(ImgEngineCtx16 *ctx, RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    ctx->getAuxRect(rect, 1);
    return 1;
}

int ImgEngine16_get_AWBAuxRect(ImgEngineCtx16 *ctx, RECT *rect)
{
    if (!ctx)
        return 0;
    if (!rect)
        return 0;
    ctx->getAuxRect(rect, 2);
    return 1;
}

uint32_t ImgEngine16_get_EffectiveExpoTime(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return 0;
    return ctx->effectiveExpoTime();
}

void ImgEngine16_put_DefectList(ImgEngineCtx16 *ctx, int count, const TDeadpos *list)
{
    if (!ctx)
        return;
    ctx->putDefectList(count, list);
}

void ImgEngine16_FixDefectPixels(ImgEngineCtx16 *ctx, int count, const TDeadpos *list, int width,
                                 int height, void *raw, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->fixDefectPixels(count, list, width, height, raw, roi);
}

void ImgEngine16_UpdateAutoExpo(ImgEngineCtx16 *ctx, const void *raw, const RECT *roi)
{
    if (!ctx)
        return;
    ctx->updateAutoExpo(raw, roi);
}

void ImgEngine16_SaveParameters(ImgEngineCtx16 *ctx)
{
    if (!ctx)
        return;
    ctx->saveParameters();
}

int ImgEngine16_get_ParameterSnapshot(ImgEngineCtx16 *ctx, ImgEngineSettings *out)
{
    if (!ctx)
        return 0;
    if (!out)
        return 0;
    ctx->getParameterSnapshot(out);
    return 1;
}

int ImgEngine16_LoadParameters(ImgEngineCtx16 *ctx, const ImgEngineSettings *in)
{
    if (!ctx)
        return 0;
    if (!in)
        return 0;
    ctx->loadParameters(*in);
    return 1;
}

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

int ImgEngine16_ProcessStill(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, int outWidth,
                             int outHeight, int rawWidth, int rawHeight, int order)
{
    if (!ctx)
        return 0;
    return ctx->processStill(raw, out, outWidth, outHeight, rawWidth, rawHeight, order);
}

int ImgEngine_get_DfcDarkFrameReady(ImgEngineCtx *ctx)
{
    return ctx ? ctx->dfc().darkFrameReady() : 0;
}

int ImgEngine_get_DfcEnable(ImgEngineCtx *ctx)
{
    return ctx ? ctx->dfc().enabled() : 0;
}

int ImgEngine_put_DfcEnable(ImgEngineCtx *ctx, int on)
{
    if (ctx)
        ctx->dfc().putEnable(on);
    return 0;
}

HRESULT ImgEngine_DfcSetSize(ImgEngineCtx *ctx, int width, int height)
{
    if (!ctx)
        return E_FAIL;
    ctx->dfc().setSize(width, height);
    return 0;
}

HRESULT ImgEngine_CaptureDfcDarkFrame(ImgEngineCtx *ctx, unsigned frames, ImgEngineDfcCallback fn,
                                      void *user)
{
    if (!ctx)
        return E_FAIL;
    return ctx->dfc().capture(frames, fn, user);
}

HRESULT ImgEngine_ImportDfcDarkFrame(ImgEngineCtx *ctx, unsigned char *rgb, int width, int height)
{
    if (!ctx)
        return E_FAIL;
    ctx->dfc().importFrame(rgb, width, height);
    return 0;
}

HRESULT ImgEngine_ExportDfcDarkFrame(ImgEngineCtx *ctx, unsigned char **rgb, int *width,
                                     int *height)
{
    if (!rgb || !width || !height)
        return E_POINTER;
    if (!ctx)
        return E_FAIL;
    return ctx->dfc().exportFrame(rgb, width, height);
}

HRESULT ImgEngine_DfcReserved1(ImgEngineCtx *ctx)
{
    return ctx ? 0 : E_FAIL;
}

HRESULT ImgEngine_DfcReserved2(ImgEngineCtx *ctx)
{
    return ctx ? 0 : E_FAIL;
}

int ImgEngine16_get_DfcDarkFrameReady(ImgEngineCtx16 *ctx)
{
    return ctx ? ctx->dfc().darkFrameReady() : 0;
}

int ImgEngine16_get_DfcEnable(ImgEngineCtx16 *ctx)
{
    return ctx ? ctx->dfc().enabled() : 0;
}

int ImgEngine16_put_DfcEnable(ImgEngineCtx16 *ctx, int on)
{
    if (ctx)
        ctx->dfc().putEnable(on);
    return 0;
}

HRESULT ImgEngine16_DfcSetSize(ImgEngineCtx16 *ctx, int width, int height)
{
    if (!ctx)
        return E_FAIL;
    ctx->dfc().setSize(width, height);
    return 0;
}

HRESULT ImgEngine16_CaptureDfcDarkFrame(ImgEngineCtx16 *ctx, unsigned frames,
                                        ImgEngineDfcCallback fn, void *user)
{
    if (!ctx)
        return E_FAIL;
    return ctx->dfc().capture(frames, fn, user);
}

HRESULT ImgEngine16_ImportDfcDarkFrame(ImgEngineCtx16 *ctx, unsigned char *rgb, int width,
                                       int height)
{
    if (!ctx)
        return E_FAIL;
    ctx->dfc().importFrame(rgb, width, height);
    return 0;
}

HRESULT ImgEngine16_ExportDfcDarkFrame(ImgEngineCtx16 *ctx, unsigned char **rgb, int *width,
                                       int *height)
{
    if (!rgb || !width || !height)
        return E_POINTER;
    if (!ctx)
        return E_FAIL;
    return ctx->dfc().exportFrame(rgb, width, height);
}

HRESULT ImgEngine16_DfcReserved1(ImgEngineCtx16 *ctx)
{
    return ctx ? 0 : E_FAIL;
}

HRESULT ImgEngine16_DfcReserved2(ImgEngineCtx16 *ctx)
{
    return ctx ? 0 : E_FAIL;
}

} // namespace kestrio
