/*
 * Provides the base simulated USB device. control() logs every control request around the virtual
 * controlTransfer(). The default handlers stall control and bulk OUT requests and leave bulk IN
 * pending. The class also holds a notifier hook that the transport installs to learn of new bulk
 * IN data, and builds a descriptor set from the vendor id, product id and USB 3 flag. The log and
 * the notifier each have their own mutex.
 */
#include "sim_camera.h"

#include <algorithm>
#include <cerrno>

namespace kestrio::sim {

namespace {

constexpr uint8_t kVendorClass = 0xFF;

void putWord(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

} // namespace

SimCamera::SimCamera(uint16_t vendorId, uint16_t productId, bool usb3)
    : vendorId_(vendorId), productId_(productId), usb3_(usb3)
{
}

SimCamera::~SimCamera() = default;

int SimCamera::control(const SetupPacket &setup, uint8_t *data)
{
    const bool in = setup.requestType & 0x80;
    // OUT data is captured before the subclass answers, and IN data afterwards, since only then is
    // the buffer filled.
    ControlRecord record{setup, {}, 0};
    if (!in)
        record.data.assign(data, data + setup.length);

    const int result = controlTransfer(setup, data);

    record.result = result;
    // IN data is clipped to setup.length even if a subclass reports more bytes; failed and empty
    // answers log no data.
    if (in && result > 0)
        record.data.assign(data, data + std::min<int>(result, setup.length));
    // The log lock is taken only after controlTransfer() returns, so a subclass answering under
    // its own lock never holds both at once.
    std::lock_guard<std::mutex> lock(logMutex_);
    controlLog_.push_back(std::move(record));
    return result;
}

int SimCamera::controlTransfer(const SetupPacket &, uint8_t *)
{
    return -EPIPE;
}

int SimCamera::bulkIn(uint8_t, uint8_t *, int)
{
    return kPending;
}

int SimCamera::bulkOut(uint8_t, const uint8_t *, int)
{
    return -EPIPE;
}

void SimCamera::bulkSubmitted(uint8_t, int) {}

int SimCamera::interfaceClaimed(unsigned) { return 0; }

int SimCamera::clearHalt(uint8_t)
{
    return 0;
}

std::vector<ControlRecord> SimCamera::controlLog() const
{
    std::lock_guard<std::mutex> lock(logMutex_);
    return controlLog_;
}

void SimCamera::setDataNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> lock(notifierMutex_);
    notifier_ = std::move(notifier);
}

void SimCamera::notifyDataAvailable()
{
    std::function<void()> notifier;
    {
        std::lock_guard<std::mutex> lock(notifierMutex_);
        notifier = notifier_;
    }
    // Outside the lock: the transport calls back into bulkIn() from here.
    if (notifier)
        notifier();
}

std::vector<uint8_t> SimCamera::descriptors() const
{
    const uint16_t packetSize = usb3_ ? 1024 : 512;
    const uint8_t endpoints[] = {kEndpointIn1, kEndpointIn2, kEndpointOut};
    // With three endpoints, totalLength is 9 + 9 + 3 * (7 + 6) = 57 bytes for USB 3 and 9 + 9 + 3
    // * 7 = 39 for USB 2.
    constexpr uint8_t kEndpointCount = sizeof endpoints;
    // SuperSpeed endpoints are each followed by their companion descriptor.
    const uint16_t totalLength = 9 + 9 + kEndpointCount * (7 + (usb3_ ? 6 : 0));

    std::vector<uint8_t> d;
    // Device: USB 3.0 gives bMaxPacketSize0 as an exponent (2^9 = 512).
    d.insert(d.end(), {18, 0x01});
    putWord(d, usb3_ ? 0x0300 : 0x0200);
    d.insert(d.end(), {kVendorClass, 0x00, 0x00, static_cast<uint8_t>(usb3_ ? 9 : 64)});
    putWord(d, vendorId_);
    putWord(d, productId_);
    putWord(d, 0x0000); // bcdDevice
    // No string descriptors, and one configuration.
    d.insert(d.end(), {0, 0, 0, 1});

    // Configuration 1, bus powered.
    d.insert(d.end(), {9, 0x02});
    putWord(d, totalLength);
    // One interface, configuration value 1, no string, the bus-powered attribute, bMaxPower 0x32.
    d.insert(d.end(), {1, 1, 0, 0x80, 0x32});

    // Interface 0, alternate 0, vendor class.
    d.insert(d.end(), {9, 0x04, 0, 0, kEndpointCount, kVendorClass, 0x00, 0x00, 0});

    for (uint8_t address : endpoints) {
        // Every endpoint is bulk with interval 0, in both directions.
        d.insert(d.end(), {7, 0x05, address, 0x02});
        putWord(d, packetSize);
        d.push_back(0);
        // The companion descriptor gives no burst, no streams and no bytes per interval.
        if (usb3_)
            d.insert(d.end(), {6, 0x30, 0, 0, 0, 0});
    }
    return d;
}

std::string SimCamera::descriptorsHex() const
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : descriptors()) {
        // High nibble first, so byte 0x12 becomes "12".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

} // namespace kestrio::sim
