// A simulated FX2/FX3 camera controller, independent of how it is presented to libusb.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace kestrio::sim {

struct SetupPacket {
    uint8_t requestType, request;
    uint16_t value, index, length;
};

// One control request as the camera saw it.
struct ControlRecord {
    SetupPacket setup;
    std::vector<uint8_t> data; // OUT: the bytes sent; IN: the bytes answered
    int result;                // bytes transferred or negative errno
};

class SimCamera {
public:
    // bulkIn's answer when the camera has nothing for the endpoint yet.
    static constexpr int kPending = std::numeric_limits<int>::min();

    static constexpr uint8_t kEndpointIn1 = 0x81;
    static constexpr uint8_t kEndpointIn2 = 0x82;
    static constexpr uint8_t kEndpointOut = 0x02;

    SimCamera(uint16_t vendorId, uint16_t productId, bool usb3 = true);
    virtual ~SimCamera();
    SimCamera(const SimCamera &) = delete;
    SimCamera &operator=(const SimCamera &) = delete;

    uint16_t vendorId() const { return vendorId_; }
    uint16_t productId() const { return productId_; }
    bool usb3() const { return usb3_; }

    // What the transport calls for every control request: records it, then lets
    // controlTransfer() answer, so a subclass cannot bypass the log.
    int control(const SetupPacket &setup, uint8_t *data);

    // Answers one control request; data holds setup.length bytes (sent for OUT, to fill for IN).
    // Returns the bytes transferred or a negative errno (-EPIPE is a stall).
    virtual int controlTransfer(const SetupPacket &setup, uint8_t *data);

    // Fills at most length bytes for a bulk IN endpoint. Returns the bytes written (0 is a
    // zero-length packet), kPending when nothing is there yet, or a negative errno.
    virtual int bulkIn(uint8_t endpoint, uint8_t *data, int length);

    // Takes a bulk OUT packet. Returns the bytes accepted or a negative errno.
    virtual int bulkOut(uint8_t endpoint, const uint8_t *data, int length);

    // The host submitted a bulk request of length bytes for the endpoint (before it is answered).
    virtual void bulkSubmitted(uint8_t endpoint, int length);

    // The host claims the interface: a program has just opened the camera. Returns 0, or a
    // negative errno that refuses the claim.
    virtual int interfaceClaimed(unsigned interface);

    // The host cleared the endpoint's halt (USBDEVFS_CLEAR_HALT with the endpoint address).
    // Returns 0 or a negative errno.
    virtual int clearHalt(uint8_t endpoint);

    std::vector<ControlRecord> controlLog() const;

    // The transport installs this to be told that bulkIn() may now have data for requests it
    // left pending. Called by notifyDataAvailable(); nullptr removes it.
    void setDataNotifier(std::function<void()> notifier);

    // Call after new bulk IN data became available. Must not be called with a lock held that
    // bulkIn() takes, nor from inside bulkIn(): the transport calls bulkIn() from here.
    void notifyDataAvailable();

    // Device, configuration, interface and endpoint descriptors as the device sends them.
    std::vector<uint8_t> descriptors() const;
    // The same as lowercase hex, the form of umockdev's "H:" sysfs attribute.
    std::string descriptorsHex() const;
    // The sysfs "speed" attribute in Mbit/s.
    int speedMbps() const { return usb3_ ? 5000 : 480; }

private:
    const uint16_t vendorId_, productId_;
    const bool usb3_;

    mutable std::mutex logMutex_;
    std::vector<ControlRecord> controlLog_;

    std::mutex notifierMutex_;
    std::function<void()> notifier_;
};

} // namespace kestrio::sim
