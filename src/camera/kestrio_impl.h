// The camera object template, instantiated once per model. It stays thin: everything that does
// not depend on the model's types is in StreamingCamera, compiled once. The template only
// creates the model's device object and hands the model's tables to the base.
//
// A model supplies:
//   eSizeMODEL   static constexpr ResolutionRow kRows[PreviewCount]; optionally
//                static constexpr const KestrioResolution *kReadSizes (null when absent)
//   ImplMODEL    static constexpr char kClassName[]; float kPixelSize;
//                int kMaxFrameRates[PreviewCount]; double kColorMatrix[9];
//                uint32_t kExpoRange[3] (microseconds) and uint16_t kGainRange[3] (percent),
//                each minimum, maximum, default; optionally int kColorOffset[3] (zeros when absent)
//                and bool kPacked422 (true for frames of packed 4:2:2 pixels)
//                and int kOutsideFrameRate (the rate past the table; the last entry's when absent)
//                and unsigned kDefaultPreviewIndex (the preview resolution to start at; 0 when absent)
//                and float kPixelSizeY (the pixel height of non-square pixels; kPixelSize when absent)
//                and unsigned kInitialSpeed (the speed to start at; MaxSpeed when absent)
//   CommUsbMODEL a StreamDevice constructed with (model record, identifier, store path or null,
//                white-balance mode, speed, bin/skip mode); it keeps its own copy of the path
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "camera/streaming_camera.h"

namespace kestrio {

// One raw frame buffer of N bytes: the model's largest frame plus the model's pad.
template <uint32_t N>
struct CameraBufferT {
    static constexpr uint32_t kBytes = N;
};

// "root\ClassName" when the root is a non-empty string, else empty (no store path).
std::string FormatStorePath(const char *storeRoot, const char *className);

// A model's range as minimum, maximum, default into the outputs that are not null.
HRESULT ReportRange(const uint32_t range[3], unsigned *min, unsigned *max, unsigned *def);
HRESULT ReportRange(const uint16_t range[3], unsigned short *min, unsigned short *max, unsigned short *def);

template <class ImplMODEL, class CommUsbMODEL, class Buffer, class eSizeMODEL, unsigned PreviewCount,
          unsigned StillCount, int MaxSpeed, bool HasHZ>
class KestrioImpl : public StreamingCamera {
public:
    static constexpr uint32_t kFrameBytes = Buffer::kBytes;
    // Most sensors need no colour offset; a model that does declares its own.
    static constexpr int kColorOffset[3] = {0, 0, 0};

    KestrioImpl(const char *identifier, const char *storeRoot, uint8_t whiteBalanceMode, const ModelRecord *model)
        : StreamingCamera(model, Tables(), MakeDevice(identifier, storeRoot, whiteBalanceMode, model))
    {
    }

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ReportRange(ImplMODEL::kExpoRange, minUs, maxUs, defUs);
    }
    HRESULT get_ExpoAGainRange(unsigned short *minPercent, unsigned short *maxPercent,
                               unsigned short *defPercent) override
    {
        return ReportRange(ImplMODEL::kGainRange, minPercent, maxPercent, defPercent);
    }

    static CameraTables Tables()
    {
        CameraTables tables;
        tables.resolutions = eSizeMODEL::kRows;
        tables.readSizes = ReadSizes();
        tables.previewCount = PreviewCount;
        tables.stillCount = StillCount;
        tables.maxSpeed = MaxSpeed;
        tables.hasHz = HasHZ;
        tables.pixelSize = ImplMODEL::kPixelSize;
        tables.pixelSizeY = PixelSizeY();
        tables.maxFrameRates = ImplMODEL::kMaxFrameRates;
        tables.outsideFrameRate = OutsideFrameRate();
        tables.defaultPreviewIndex = DefaultPreviewIndex();
        for (int i = 0; i < 9; i++)
            tables.colorMatrix[i] = ImplMODEL::kColorMatrix[i];
        for (int i = 0; i < 3; i++)
            tables.colorOffset[i] = ImplMODEL::kColorOffset[i];
        tables.frameBytes = kFrameBytes;
        tables.packed422 = Packed422();
        return tables;
    }

private:
    template <class T, class = void>
    struct HasReadSizes : std::false_type {};
    template <class T>
    struct HasReadSizes<T, std::void_t<decltype(T::kReadSizes)>> : std::true_type {};

    template <class T, class = void>
    struct HasPacked422 : std::false_type {};
    template <class T>
    struct HasPacked422<T, std::void_t<decltype(T::kPacked422)>> : std::true_type {};

    static constexpr bool Packed422()
    {
        if constexpr (HasPacked422<ImplMODEL>::value)
            return ImplMODEL::kPacked422;
        else
            return false;
    }

    template <class T, class = void>
    struct HasPixelSizeY : std::false_type {};
    template <class T>
    struct HasPixelSizeY<T, std::void_t<decltype(T::kPixelSizeY)>> : std::true_type {};

    static float PixelSizeY()
    {
        if constexpr (HasPixelSizeY<ImplMODEL>::value)
            return ImplMODEL::kPixelSizeY;
        else
            return ImplMODEL::kPixelSize;
    }

    template <class T, class = void>
    struct HasOutsideFrameRate : std::false_type {};
    template <class T>
    struct HasOutsideFrameRate<T, std::void_t<decltype(T::kOutsideFrameRate)>> : std::true_type {};

    static int OutsideFrameRate()
    {
        if constexpr (HasOutsideFrameRate<ImplMODEL>::value)
            return ImplMODEL::kOutsideFrameRate;
        else
            return 0;
    }

    template <class T, class = void>
    struct HasDefaultPreviewIndex : std::false_type {};
    template <class T>
    struct HasDefaultPreviewIndex<T, std::void_t<decltype(T::kDefaultPreviewIndex)>> : std::true_type {};

    static unsigned DefaultPreviewIndex()
    {
        if constexpr (HasDefaultPreviewIndex<ImplMODEL>::value)
            return ImplMODEL::kDefaultPreviewIndex;
        else
            return 0;
    }

    template <class T, class = void>
    struct HasInitialSpeed : std::false_type {};
    template <class T>
    struct HasInitialSpeed<T, std::void_t<decltype(T::kInitialSpeed)>> : std::true_type {};

    static constexpr uint16_t InitialSpeed()
    {
        if constexpr (HasInitialSpeed<ImplMODEL>::value)
            return static_cast<uint16_t>(ImplMODEL::kInitialSpeed);
        else
            return static_cast<uint16_t>(MaxSpeed);
    }

    static const KestrioResolution *ReadSizes()
    {
        if constexpr (HasReadSizes<eSizeMODEL>::value)
            return eSizeMODEL::kReadSizes;
        else
            return nullptr;
    }

    static std::unique_ptr<StreamDevice> MakeDevice(const char *identifier, const char *storeRoot,
                                                    uint8_t whiteBalanceMode, const ModelRecord *model)
    {
        const std::string storePath = FormatStorePath(storeRoot, ImplMODEL::kClassName);
        // Speed starts at the model's initial speed (its maximum unless it names one), bin/skip
        // mode at 1.
        return std::make_unique<CommUsbMODEL>(model, identifier, storePath.empty() ? nullptr : storePath.c_str(),
                                              whiteBalanceMode, InitialSpeed(), 1);
    }
};

// The open callback of a model row: the camera object, or null when it cannot be made. No USB
// traffic happens here.
template <class ImplMODEL>
HKestrio OpenCameraObject(const char *identifier, const char *storeRoot, int whiteBalanceMode,
                          const ModelRecord *model) noexcept
{
    try {
        return HandleFromCamera(new ImplMODEL(identifier, storeRoot, static_cast<uint8_t>(whiteBalanceMode), model));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace kestrio
