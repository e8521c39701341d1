// The image engine's flat operations: ImgEngine_<Operation> on the 8-bit context and
// ImgEngine16_<Operation> on the high-bit-depth one. Every operation accepts a null context and
// then does nothing and answers 0 (null, or 2 for get_HZ).
#pragma once

#include <cstdint>

#include "engine/bayer.h"
#include "engine/context.h"
#include "engine/engine_types.h"

namespace kestrio
{

// snapshot is the packed 116-byte ImgEngineSettings, the same record that get_ParameterSnapshot
// fills and LoadParameters reads.
ImgEngineCtx *ImgEngine_Create(int rawKind, int resolutionIndex, int imageWidth, int imageHeight,
                               int frameWidth, int frameHeight, void *store,
                               const uint16_t gainRange[3], const uint32_t expoRange[3],
                               uint8_t perResolutionKey, const ImgEngineSettings *snapshot,
                               uint8_t tempTintMode, uint8_t colour, uint8_t aeCapable,
                               uint8_t hbdCapable, uint8_t hbdDefault, uint8_t usb3,
                               uint8_t matrixCallback, uint8_t rgb48);
// Takes the 8-bit arguments in the same order, with bitDepth inserted after snapshot and no
// hbdCapable.
ImgEngineCtx16 *ImgEngine16_Create(int rawKind, int resolutionIndex, int imageWidth,
                                   int imageHeight, int frameWidth, int frameHeight, void *store,
                                   const uint16_t gainRange[3], const uint32_t expoRange[3],
                                   uint8_t perResolutionKey, const ImgEngineSettings *snapshot,
                                   uint8_t bitDepth, uint8_t tempTintMode, uint8_t colour,
                                   uint8_t aeCapable, uint8_t hbdDefault, uint8_t usb3,
                                   uint8_t matrixCallback, uint8_t rgb48);
// Each context type has its own Destroy; the two context types are distinct.
void ImgEngine_Destroy(ImgEngineCtx *ctx);
void ImgEngine16_Destroy(ImgEngineCtx16 *ctx);

// Answers with a context pointer rather than a status code. flags is a byte like
// ImgEngineSettings::processFlags, whose bits are the ProcessFlag constants, with a default of
// 0x3F.
ImgEngineCtx *ImgEngine_put_ProcessFlag(ImgEngineCtx *ctx, uint8_t flags);
uint8_t ImgEngine_get_ProcessFlag(ImgEngineCtx *ctx);
int ImgEngine_put_HZ(ImgEngineCtx *ctx, uint32_t mode);
// Answers the mode directly rather than through an out pointer.
uint32_t ImgEngine_get_HZ(ImgEngineCtx *ctx);
int ImgEngine_get_AutoExpoCapable(ImgEngineCtx *ctx);
// Like put_ProcessFlag, it answers with a context pointer.
ImgEngineCtx *ImgEngine_put_MaxAutoExpoTimeAGain(ImgEngineCtx *ctx, uint32_t maxTime,
                                                 uint16_t maxGain);
// Replaces the exposure range (minimum, maximum, default) the context clamps to; automatic
// exposure's limits become the range's until put_MaxAutoExpoTimeAGain narrows them again.
int ImgEngine_put_ExpoRange(ImgEngineCtx *ctx, const uint32_t range[3]);
int ImgEngine_get_RawWidth(ImgEngineCtx *ctx);
int ImgEngine_get_RawHeight(ImgEngineCtx *ctx);
int ImgEngine_get_ResolutionIndex(ImgEngineCtx *ctx);
// The 8-bit context takes byte tables, while the 16-bit one takes uint16_t tables.
int ImgEngine_put_RawLut(ImgEngineCtx *ctx, const uint8_t *table);
int ImgEngine_put_OutputLut(ImgEngineCtx *ctx, const uint8_t *table);
// The order is given as int but read back as uint32_t.
int ImgEngine_put_BayerPattern(ImgEngineCtx *ctx, int order);
int ImgEngine_get_BayerPattern(ImgEngineCtx *ctx, uint32_t *order);
// Getters write through out pointers and answer a status, while setters take the value itself.
int ImgEngine_get_AutoExpoEnable(ImgEngineCtx *ctx, int *on);
int ImgEngine_get_AutoExpoTarget(ImgEngineCtx *ctx, uint8_t *target);
int ImgEngine_get_ExpoTime(ImgEngineCtx *ctx, uint32_t *us);
int ImgEngine_get_ExpoAGain(ImgEngineCtx *ctx, uint16_t *gain);
// fn receives the exposure time, the gain and user, last.
int ImgEngine_put_AutoExpoEnable(ImgEngineCtx *ctx, int on, ImgEngineExpoCallback fn, void *user);
int ImgEngine_put_AutoExpoTarget(ImgEngineCtx *ctx, uint8_t target);
int ImgEngine_put_ExpoTime(ImgEngineCtx *ctx, uint32_t us);
int ImgEngine_put_ExpoAGain(ImgEngineCtx *ctx, uint16_t gain);
// Reports through a temperature and tint pair, the form put_TempTint takes.
int ImgEngine_AwbOnePush(ImgEngineCtx *ctx, ImgEngineTempTintCallback fn, void *user);
// Reports three gains, the form put_WhiteBalanceGain takes.
int ImgEngine_AwbInit(ImgEngineCtx *ctx, ImgEngineWbGainCallback fn, void *user);
int ImgEngine_put_ShowAERect(ImgEngineCtx *ctx, int on);
int ImgEngine_get_ShowAERect(ImgEngineCtx *ctx, int *on);
int ImgEngine_put_VignetEnable(ImgEngineCtx *ctx, int on);
int ImgEngine_put_VignetAmountMidPoint(ImgEngineCtx *ctx, double amount, double midPoint);
int ImgEngine_get_VignetEnable(ImgEngineCtx *ctx, int *on);
int ImgEngine_get_VignetAmountMidPoint(ImgEngineCtx *ctx, double *amount, double *midPoint);
int ImgEngine_put_TempTint(ImgEngineCtx *ctx, int temp, int tint);
int ImgEngine_get_TempTint(ImgEngineCtx *ctx, int *temp, int *tint);
int ImgEngine_put_WhiteBalanceGain(ImgEngineCtx *ctx, const int gain[3]);
int ImgEngine_get_WhiteBalanceGain(ImgEngineCtx *ctx, int gain[3]);
int ImgEngine_put_WhiteBalancePreGain(ImgEngineCtx *ctx, const int gain[3]);
// Three values in one array, in the order the name gives.
int ImgEngine_put_HueSaturationBrightness(ImgEngineCtx *ctx, const int v[3]);
int ImgEngine_get_HueSaturationBrightness(ImgEngineCtx *ctx, int v[3]);
int ImgEngine_put_ContrastGamma(ImgEngineCtx *ctx, int contrast, int gamma);
int ImgEngine_get_ContrastGamma(ImgEngineCtx *ctx, int *contrast, int *gamma);
// Four low and four high bytes, matching levelLow and levelHigh in the settings block.
int ImgEngine_put_LevelRange(ImgEngineCtx *ctx, const uint8_t low[4], const uint8_t high[4]);
int ImgEngine_get_LevelRange(ImgEngineCtx *ctx, uint8_t low[4], uint8_t high[4]);
int ImgEngine_put_Chrome(ImgEngineCtx *ctx, int grey);
int ImgEngine_get_Chrome(ImgEngineCtx *ctx, int *grey);
int ImgEngine_put_ColorMatrix(ImgEngineCtx *ctx, const double m[9]);
// The callback receives the matrix as nine int16_t values, while put_ColorMatrix takes nine
// doubles.
void ImgEngine_put_ColorMatrixCallback(ImgEngineCtx *ctx, ImgEngineColorMatrixCallback fn,
                                       void *user, int callNow);
int ImgEngine_put_Negative(ImgEngineCtx *ctx, int on);
int ImgEngine_get_Negative(ImgEngineCtx *ctx, int *on);
int ImgEngine_put_AutoExpoTimeOnly(ImgEngineCtx *ctx, int on);
int ImgEngine_get_AutoExpoTimeOnly(ImgEngineCtx *ctx, int *on);
int ImgEngine_put_HighBitDepth(ImgEngineCtx *ctx, int on);
int ImgEngine_get_HighBitDepth(ImgEngineCtx *ctx, int *on);
// bits follows the settings block's flip field: bit 0 horizontal, bit 1 vertical.
int ImgEngine_put_Flip(ImgEngineCtx *ctx, int bits);
int ImgEngine_get_Flip(ImgEngineCtx *ctx, int *bits);
// The callback gets a luma array and three channel arrays. get_Histogram fills four 256-entry
// float arrays.
int ImgEngine_put_HistogramCallback(ImgEngineCtx *ctx, ImgEngineHistogramCallback fn, void *user,
                                    int mode);
// The callback gets counts and a uint16_t holding the bit depth, with 0x8000 added when one grey
// channel is delivered.
int ImgEngine_put_FullHistogramCallback(ImgEngineCtx *ctx, ImgEngineFullHistogramCallback fn,
                                        void *user);
int ImgEngine_get_Histogram(ImgEngineCtx *ctx, float h0[256], float h1[256], float h2[256],
                            float h3[256]);
int ImgEngine_put_AEAuxRect(ImgEngineCtx *ctx, const RECT *rect);
int ImgEngine_put_AWBAuxRect(ImgEngineCtx *ctx, const RECT *rect);
// The only rectangle setter here without a matching getter.
int ImgEngine_put_AuxRect(ImgEngineCtx *ctx, const RECT *rect);
int ImgEngine_get_AEAuxRect(ImgEngineCtx *ctx, RECT *rect);
int ImgEngine_get_AWBAuxRect(ImgEngineCtx *ctx, RECT *rect);
// Answers the time directly, with no status.
uint32_t ImgEngine_get_EffectiveExpoTime(ImgEngineCtx *ctx);
void ImgEngine_put_DefectList(ImgEngineCtx *ctx, int count, const TDeadpos *list);
// Takes the list and the raw buffer explicitly, as void *, so both sample widths share one
// signature.
void ImgEngine_FixDefectPixels(ImgEngineCtx *ctx, int count, const TDeadpos *list, int width,
                               int height, void *raw, const RECT *roi);
void ImgEngine_UpdateAutoExpo(ImgEngineCtx *ctx, const void *raw, const RECT *roi);
void ImgEngine_SaveParameters(ImgEngineCtx *ctx);
int ImgEngine_get_ParameterSnapshot(ImgEngineCtx *ctx, ImgEngineSettings *out);
int ImgEngine_LoadParameters(ImgEngineCtx *ctx, const ImgEngineSettings *in);
// Answers nothing, while the Mono, Rgb and Still forms answer an int.
void ImgEngine_ProcessRaw(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, const RECT *roi);
int ImgEngine_ProcessMono(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, const RECT *roi);
// Has no output buffer: the rgb buffer is passed mutable.
int ImgEngine_ProcessRgb(ImgEngineCtx *ctx, uint8_t *rgb, const RECT *roi);
// Output and raw sizes are separate, and order is an int like put_BayerPattern's.
int ImgEngine_ProcessStill(ImgEngineCtx *ctx, uint8_t *raw, uint8_t *out, int outWidth,
                           int outHeight, int rawWidth, int rawHeight, int order);

// The 16-bit context mirrors the 8-bit operations under the ImgEngine16_ prefix, taking uint16_t
// tables and input samples.
ImgEngineCtx16 *ImgEngine16_put_ProcessFlag(ImgEngineCtx16 *ctx, uint8_t flags);
uint8_t ImgEngine16_get_ProcessFlag(ImgEngineCtx16 *ctx);
int ImgEngine16_put_HZ(ImgEngineCtx16 *ctx, uint32_t mode);
uint32_t ImgEngine16_get_HZ(ImgEngineCtx16 *ctx);
int ImgEngine16_get_AutoExpoCapable(ImgEngineCtx16 *ctx);
ImgEngineCtx16 *ImgEngine16_put_MaxAutoExpoTimeAGain(ImgEngineCtx16 *ctx, uint32_t maxTime,
                                                     uint16_t maxGain);
int ImgEngine16_put_ExpoRange(ImgEngineCtx16 *ctx, const uint32_t range[3]);
int ImgEngine16_get_RawWidth(ImgEngineCtx16 *ctx);
int ImgEngine16_get_RawHeight(ImgEngineCtx16 *ctx);
int ImgEngine16_get_ResolutionIndex(ImgEngineCtx16 *ctx);
int ImgEngine16_put_RawLut(ImgEngineCtx16 *ctx, const uint16_t *table);
int ImgEngine16_put_OutputLut(ImgEngineCtx16 *ctx, const uint16_t *table);
int ImgEngine16_put_BayerPattern(ImgEngineCtx16 *ctx, int order);
int ImgEngine16_get_BayerPattern(ImgEngineCtx16 *ctx, uint32_t *order);
int ImgEngine16_get_AutoExpoEnable(ImgEngineCtx16 *ctx, int *on);
int ImgEngine16_get_AutoExpoTarget(ImgEngineCtx16 *ctx, uint8_t *target);
int ImgEngine16_get_ExpoTime(ImgEngineCtx16 *ctx, uint32_t *us);
int ImgEngine16_get_ExpoAGain(ImgEngineCtx16 *ctx, uint16_t *gain);
int ImgEngine16_put_AutoExpoEnable(ImgEngineCtx16 *ctx, int on, ImgEngineExpoCallback fn,
                                   void *user);
int ImgEngine16_put_AutoExpoTarget(ImgEngineCtx16 *ctx, uint8_t target);
int ImgEngine16_put_ExpoTime(ImgEngineCtx16 *ctx, uint32_t us);
int ImgEngine16_put_ExpoAGain(ImgEngineCtx16 *ctx, uint16_t gain);
int ImgEngine16_AwbOnePush(ImgEngineCtx16 *ctx, ImgEngineTempTintCallback fn, void *user);
int ImgEngine16_AwbInit(ImgEngineCtx16 *ctx, ImgEngineWbGainCallback fn, void *user);
int ImgEngine16_put_ShowAERect(ImgEngineCtx16 *ctx, int on);
int ImgEngine16_get_ShowAERect(ImgEngineCtx16 *ctx, int *on);
int ImgEngine16_put_VignetEnable(ImgEngineCtx16 *ctx, int on);
int ImgEngine16_put_VignetAmountMidPoint(ImgEngineCtx16 *ctx, double amount, double midPoint);
int ImgEngine16_get_VignetEnable(ImgEngineCtx16 *ctx, int *on);
int ImgEngine16_get_VignetAmountMidPoint(ImgEngineCtx16 *ctx, double *amount, double *midPoint);
int ImgEngine16_put_TempTint(ImgEngineCtx16 *ctx, int temp, int tint);
int ImgEngine16_get_TempTint(ImgEngineCtx16 *ctx, int *temp, int *tint);
int ImgEngine16_put_WhiteBalanceGain(ImgEngineCtx16 *ctx, const int gain[3]);
int ImgEngine16_get_WhiteBalanceGain(ImgEngineCtx16 *ctx, int gain[3]);
int ImgEngine16_put_WhiteBalancePreGain(ImgEngineCtx16 *ctx, const int gain[3]);
int ImgEngine16_put_HueSaturationBrightness(ImgEngineCtx16 *ctx, const int v[3]);
int ImgEngine16_get_HueSaturationBrightness(ImgEngineCtx16 *ctx, int v[3]);
int ImgEngine16_put_ContrastGamma(ImgEngineCtx16 *ctx, int contrast, int gamma);
int ImgEngine16_get_ContrastGamma(ImgEngineCtx16 *ctx, int *contrast, int *gamma);
// Level bounds remain bytes even on the 16-bit context.
int ImgEngine16_put_LevelRange(ImgEngineCtx16 *ctx, const uint8_t low[4], const uint8_t high[4]);
int ImgEngine16_get_LevelRange(ImgEngineCtx16 *ctx, uint8_t low[4], uint8_t high[4]);
int ImgEngine16_put_Chrome(ImgEngineCtx16 *ctx, int grey);
int ImgEngine16_get_Chrome(ImgEngineCtx16 *ctx, int *grey);
int ImgEngine16_put_ColorMatrix(ImgEngineCtx16 *ctx, const double m[9]);
void ImgEngine16_put_ColorMatrixCallback(ImgEngineCtx16 *ctx, ImgEngineColorMatrixCallback fn,
                                         void *user, int callNow);
int ImgEngine16_put_Negative(ImgEngineCtx16 *ctx, int on);
int ImgEngine16_get_Negative(ImgEngineCtx16 *ctx, int *on);
int ImgEngine16_put_AutoExpoTimeOnly(ImgEngineCtx16 *ctx, int on);
int ImgEngine16_get_AutoExpoTimeOnly(ImgEngineCtx16 *ctx, int *on);
int ImgEngine16_put_HighBitDepth(ImgEngineCtx16 *ctx, int on);
int ImgEngine16_get_HighBitDepth(ImgEngineCtx16 *ctx, int *on);
int ImgEngine16_put_Flip(ImgEngineCtx16 *ctx, int bits);
int ImgEngine16_get_Flip(ImgEngineCtx16 *ctx, int *bits);
int ImgEngine16_put_HistogramCallback(ImgEngineCtx16 *ctx, ImgEngineHistogramCallback fn,
                                      void *user, int mode);
int ImgEngine16_put_FullHistogramCallback(ImgEngineCtx16 *ctx, ImgEngineFullHistogramCallback fn,
                                          void *user);
int ImgEngine16_get_Histogram(ImgEngineCtx16 *ctx, float h0[256], float h1[256], float h2[256],
                              float h3[256]);
int ImgEngine16_put_AEAuxRect(ImgEngineCtx16 *ctx, const RECT *rect);
int ImgEngine16_put_AWBAuxRect(ImgEngineCtx16 *ctx, const RECT *rect);
int ImgEngine16_put_AuxRect(ImgEngineCtx16 *ctx, const RECT *rect);
int ImgEngine16_get_AEAuxRect(ImgEngineCtx16 *ctx, RECT *rect);
int ImgEngine16_get_AWBAuxRect(ImgEngineCtx16 *ctx, RECT *rect);
uint32_t ImgEngine16_get_EffectiveExpoTime(ImgEngineCtx16 *ctx);
void ImgEngine16_put_DefectList(ImgEngineCtx16 *ctx, int count, const TDeadpos *list);
void ImgEngine16_FixDefectPixels(ImgEngineCtx16 *ctx, int count, const TDeadpos *list, int width,
                                 int height, void *raw, const RECT *roi);
void ImgEngine16_UpdateAutoExpo(ImgEngineCtx16 *ctx, const void *raw, const RECT *roi);
void ImgEngine16_SaveParameters(ImgEngineCtx16 *ctx);
int ImgEngine16_get_ParameterSnapshot(ImgEngineCtx16 *ctx, ImgEngineSettings *out);
int ImgEngine16_LoadParameters(ImgEngineCtx16 *ctx, const ImgEngineSettings *in);
// Input samples are uint16_t, but the output is still a byte buffer.
void ImgEngine16_ProcessRaw(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, const RECT *roi);
int ImgEngine16_ProcessMono(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, const RECT *roi);
int ImgEngine16_ProcessRgb(ImgEngineCtx16 *ctx, uint16_t *rgb, const RECT *roi);
int ImgEngine16_ProcessStill(ImgEngineCtx16 *ctx, uint16_t *raw, uint8_t *out, int outWidth,
                             int outHeight, int rawWidth, int rawHeight, int order);

// Dark-field correction. The codes are E_FAIL for a null context, else the operation's own.
int ImgEngine_get_DfcDarkFrameReady(ImgEngineCtx *ctx);
// Answers int, while the size, capture and frame operations answer HRESULT.
int ImgEngine_get_DfcEnable(ImgEngineCtx *ctx);
int ImgEngine_put_DfcEnable(ImgEngineCtx *ctx, int on);
HRESULT ImgEngine_DfcSetSize(ImgEngineCtx *ctx, int width, int height);
// The parameters match IDfcBaseImpl::capture, which answers 1 only when it starts a capture.
HRESULT ImgEngine_CaptureDfcDarkFrame(ImgEngineCtx *ctx, unsigned frames, ImgEngineDfcCallback fn,
                                      void *user);
// The buffer is non-const, as in IDfcBaseImpl::importFrame, which takes ownership of the buffer it
// is given.
HRESULT ImgEngine_ImportDfcDarkFrame(ImgEngineCtx *ctx, unsigned char *rgb, int width, int height);
// Matches IDfcBaseImpl::exportFrame, which hands over its frame, or null, for the caller to free()
// and keeps the size.
HRESULT ImgEngine_ExportDfcDarkFrame(ImgEngineCtx *ctx, unsigned char **rgb, int *width,
                                     int *height);
HRESULT ImgEngine_DfcReserved1(ImgEngineCtx *ctx);
HRESULT ImgEngine_DfcReserved2(ImgEngineCtx *ctx);
// The dark frame stays 3 bytes a pixel on the 16-bit context: import and export still take
// unsigned char buffers.
int ImgEngine16_get_DfcDarkFrameReady(ImgEngineCtx16 *ctx);
int ImgEngine16_get_DfcEnable(ImgEngineCtx16 *ctx);
int ImgEngine16_put_DfcEnable(ImgEngineCtx16 *ctx, int on);
HRESULT ImgEngine16_DfcSetSize(ImgEngineCtx16 *ctx, int width, int height);
HRESULT ImgEngine16_CaptureDfcDarkFrame(ImgEngineCtx16 *ctx, unsigned frames,
                                        ImgEngineDfcCallback fn, void *user);
HRESULT ImgEngine16_ImportDfcDarkFrame(ImgEngineCtx16 *ctx, unsigned char *rgb, int width,
                                       int height);
HRESULT ImgEngine16_ExportDfcDarkFrame(ImgEngineCtx16 *ctx, unsigned char **rgb, int *width,
                                       int *height);
HRESULT ImgEngine16_DfcReserved1(ImgEngineCtx16 *ctx);
HRESULT ImgEngine16_DfcReserved2(ImgEngineCtx16 *ctx);

} // namespace kestrio
