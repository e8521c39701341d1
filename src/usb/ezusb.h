// The device class templates: four bulk transfers of N bytes on IN endpoint 0x80 | ep. They hold
// only the storage; everything else is CEzusbBase, compiled once.
#pragma once

#include <cstdint>
#include <memory>

#include "usb/device_ids.h"
#include "usb/ezusb_base.h"

namespace kestrio {

// The transfers and their buffers, made before the device object that points at them. The
// buffers are on the heap: megabytes inside the object would put its other parts too far from
// its start for the sanitizers' type checks, and they need not be inside.
template <unsigned Count, uint32_t N>
struct TransferStorage {
    libusb_transfer *transfers_[Count] = {};
    std::unique_ptr<uint8_t[]> buffers_{new uint8_t[size_t{Count} * N]};
};

template <unsigned Count, uint32_t N, uint8_t Ep>
class CEzusb : private TransferStorage<Count, N>, public CEzusbBase {
    static_assert(Count == kTransferCount, "the frame-read loop keeps four transfers in flight");
    static_assert(Ep == 1 || Ep == 2, "image data arrive on endpoint 0x81 or 0x82");
    static_assert(N > 0, "transfer buffers hold at least one byte");

public:
    static constexpr uint32_t kTransferBytes = N;
    static constexpr uint8_t kImageEndpoint = 0x80 | Ep;

    CEzusb(const ModelRecord *model, const char *identifier)
        : CEzusbBase(model, identifier,
                     TransferRing{this->transfers_, this->buffers_.get(), N, kImageEndpoint})
    {
    }
    // The transfers live here: free them before this part of the object goes.
    ~CEzusb() override { CloseDevice(); }
};

// CMOS boards: sensor registers behind two request codes, which a few boards move.
template <unsigned Count, uint32_t N, uint8_t Ep>
class CEzusbCmos : public CEzusb<Count, N, Ep> {
public:
    using CEzusb<Count, N, Ep>::CEzusb;

    virtual uint8_t SensorReadRequest() { return wire::kSensorRead; }
    virtual uint8_t SensorWriteRequest() { return wire::kSensorWrite; }

    bool SensorWrite(uint16_t reg, uint16_t value) { return this->SensorWriteWith(SensorWriteRequest(), reg, value); }
    bool SensorRead(uint16_t reg, uint16_t *value) { return this->SensorReadWith(SensorReadRequest(), reg, value); }
};

template <unsigned Count, uint32_t N, uint8_t Ep>
class CEzusbCcd : public CEzusb<Count, N, Ep> {
public:
    using CEzusb<Count, N, Ep>::CEzusb;
};

template <unsigned Count, uint32_t N, uint8_t Ep>
class CEzusbCmosSony : public CEzusbCmos<Count, N, Ep> {
public:
    using CEzusbCmos<Count, N, Ep>::CEzusbCmos;
};

}  // namespace kestrio
