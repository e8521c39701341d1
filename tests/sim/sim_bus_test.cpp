// The simulated cameras as the real libusb sees them through umockdev.
#include <gtest/gtest.h>

#include <libusb.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim_camera.h"
#include "umockdev_bus.h"

namespace sim_bus_test {

using kestrio::sim::SetupPacket;
using kestrio::sim::SimCamera;
using kestrio::sim::UmockdevBus;

// The vendor ID of the simulated cameras in these tests; the other vendors' devices in the
// enumeration test differ from it, and the hot-plug callback is registered for it alone.
constexpr uint16_t kVendor = 0x16D0;
constexpr uint16_t kProduct = 0x0111;
// Timeout in milliseconds for the synchronous libusb calls; the stalls, short answers and
// no-device errors expected below come back well before it.
constexpr unsigned kTimeoutMs = 1000;

// Answers vendor IN request 0x16 with value + i in byte i, or with fewer bytes when index
// asks for a short answer; everything else stalls as in the base class.
class VendorCamera : public SimCamera {
public:
    using SimCamera::SimCamera;
    // Only a vendor, device-to-host request (requestType 0xC0) numbered 0x16 is answered here;
    // anything else goes to SimCamera's own handling. The returned count is what libusb reports as
    // the bytes transferred.
    int controlTransfer(const SetupPacket &setup, uint8_t *data) override
    {
        if (setup.requestType != 0xC0 || setup.request != 0x16)
            return SimCamera::controlTransfer(setup, data);
        // A nonzero index caps the answer: index 2 with wLength 8 gives 2 bytes. With index 0 the
        // whole wLength is filled; value 0x00FE and length 3 give FE FF 00, as the cast to uint8_t
        // wraps 0x100 to 0.
        const int length = setup.index ? std::min<int>(setup.index, setup.length) : setup.length;
        for (int i = 0; i < length; i++)
            data[i] = static_cast<uint8_t>(setup.value + i);
        return length;
    }
};

// Hands out queued packets per bulk IN endpoint, each as one transfer.
class QueueCamera : public SimCamera {
public:
    using SimCamera::SimCamera;
    // Queues one packet for an endpoint, then tells the bus that data is waiting, so a request
    // pending on that endpoint can be answered.
    void push(uint8_t endpoint, std::vector<uint8_t> packet)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queues_[endpoint].push_back(std::move(packet));
        }
        // The inner scope releases mutex_ before notifyDataAvailable runs; bulkIn locks the same
        // std::mutex, which one thread cannot lock twice.
        notifyDataAvailable();
    }
    // Answers with the oldest packet queued for the endpoint, or kPending when there is none. A
    // packet longer than the request is cut to length and its rest dropped, as the whole packet is
    // popped; an empty packet answers with 0 bytes.
    int bulkIn(uint8_t endpoint, uint8_t *data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // operator[] creates an empty queue for an endpoint never pushed to, which then reads as
        // pending.
        auto &queue = queues_[endpoint];
        if (queue.empty())
            return kPending;
        const int count = std::min<int>(length, static_cast<int>(queue.front().size()));
        std::copy_n(queue.front().begin(), count, data);
        queue.pop_front();
        return count;
    }

private:
    std::mutex mutex_;
    // One FIFO of whole packets per endpoint address, guarded by mutex_, which push and bulkIn
    // both take.
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> queues_;
};

// An asynchronous bulk transfer that is never freed while libusb still owns it, even when a
// failed assertion leaves the test early.
struct AsyncTransfer {
    // Allocates a transfer with no isochronous packets and a zeroed buffer of the given size;
    // nothing is submitted yet.
    AsyncTransfer(libusb_context *context, size_t length)
        : context(context), buffer(length), transfer(libusb_alloc_transfer(0))
    {
    }
    // A transfer still in flight is cancelled, then events are handled in rounds of 50 ms, at most
    // 200 (10 s), until done() has run; passing &completed lets a round return as soon as the
    // callback sets it. If the cancel fails or the callback never comes, the transfer stays
    // allocated, as libusb may still write to it.
    ~AsyncTransfer()
    {
        if (inFlight && libusb_cancel_transfer(transfer) == 0) {
            for (int i = 0; i < 200 && inFlight; i++) {
                timeval tv{0, 50000};
                libusb_handle_events_timeout_completed(context, &tv, &completed);
            }
        }
        if (!inFlight)
            libusb_free_transfer(transfer);
    }
    // Fills a bulk transfer with a timeout of 0, which libusb takes as none, so only data, a
    // cancel or an unplug ends it. libusb's result is returned unchanged; inFlight is set only on
    // success, so a refused submit, such as LIBUSB_ERROR_NO_DEVICE after an unplug, is freed at
    // once by the destructor.
    int submit(libusb_device_handle *handle, uint8_t endpoint)
    {
        libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer.data(), static_cast<int>(buffer.size()),
                                  &AsyncTransfer::done, this, 0);
        const int result = libusb_submit_transfer(transfer);
        inFlight = result == 0;
        return result;
    }
    // Completion callback, run by libusb inside event handling on the thread calling
    // libusb_handle_events*. It finds its object through user_data, so the object must stay at one
    // address while the transfer is in flight.
    static void LIBUSB_CALL done(libusb_transfer *transfer)
    {
        auto *self = static_cast<AsyncTransfer *>(transfer->user_data);
        self->inFlight = false;
        self->completed = 1;
    }
    libusb_context *context;
    std::vector<uint8_t> buffer;
    libusb_transfer *transfer;
    bool inFlight = false;
    // An int because libusb_handle_events_timeout_completed watches an int flag; the tests and
    // pumpUntil poll it too.
    int completed = 0;
};

// Each test presents simulated devices on bus_, starts libusb and opens them through it. Teardown
// runs in a fixed order: transfers are locals of the test body and go first, the destructor then
// closes handles before libusb_exit, and bus_, declared first, is destroyed last.
class SimBusTest : public ::testing::Test {
protected:
    ~SimBusTest() override
    {
        for (auto *handle : handles_)
            libusb_close(handle);
        if (context_)
            libusb_exit(context_);
    }

    // libusb scans the bus when it starts: add the devices present from the start first.
    libusb_context *start()
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // need one returning void.
        EXPECT_EQ(libusb_init(&context_), 0);
        return context_;
    }

    // Opens the device at this bus and address from a fresh list; returns nullptr when none
    // matches or opening fails. Each opened handle is kept for the destructor to close. Freeing
    // the list with unref 1 drops the list's references; the open handle holds its own.
    libusb_device_handle *open(uint8_t busNumber, uint8_t address)
    {
        libusb_device **list;
        const ssize_t count = libusb_get_device_list(context_, &list);
        libusb_device_handle *handle = nullptr;
        for (ssize_t i = 0; i < count; i++)
            if (libusb_get_bus_number(list[i]) == busNumber && libusb_get_device_address(list[i]) == address) {
                EXPECT_EQ(libusb_open(list[i], &handle), 0);
            }
        libusb_free_device_list(list, 1);
        if (handle)
            handles_.push_back(handle);
        return handle;
    }

    // Starts libusb, opens the device and claims interface 0, the only interface the simulated
    // cameras describe.
    libusb_device_handle *startAndClaim(uint8_t busNumber, uint8_t address)
    {
        start();
        libusb_device_handle *handle = open(busNumber, address);
        if (handle) {
            EXPECT_EQ(libusb_claim_interface(handle, 0), 0);
        }
        return handle;
    }

    // Runs libusb's events until done() holds; the bound only stops a broken test. It is a time:
    // an open simulated node is always ready, so a round can return at once, and a hot-plug event
    // comes from another thread whenever a loaded machine runs it.
    template <class Done>
    bool pumpUntil(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            timeval tv{0, 50000};
            // With nullptr as the completed flag a round lasts until an event or its 50 ms run
            // out; done() is checked between rounds.
            libusb_handle_events_timeout_completed(context_, &tv, nullptr);
        }
        return done();
    }

    // Gives libusb enough rounds to reap anything that has completed.
    void pumpIdle()
    {
        // A zero timeval makes each round a non-blocking poll; twenty of them let completions
        // already signalled be reaped without waiting.
        for (int i = 0; i < 20; i++) {
            timeval tv{0, 0};
            libusb_handle_events_timeout_completed(context_, &tv, nullptr);
        }
    }

    UmockdevBus bus_;
    libusb_context *context_ = nullptr;
    // Handles opened through open(), closed by the destructor.
    std::vector<libusb_device_handle *> handles_;
};

// Five devices on four buses, one model twice and two of other vendors; each must be listed once
// at its own place, with descriptors that follow its USB version.
TEST_F(SimBusTest, EnumeratesEveryPresentedDevice)
{
    struct Presented {
        uint16_t vendorId, productId;
        bool usb3;
        uint8_t bus, address;
    };
    const Presented kDevices[] = {
        {kVendor, kProduct, true, 1, 2},
        {kVendor, 0x0112, false, 1, 3},
        {kVendor, kProduct, true, 3, 12}, // the same model twice
        {0x046D, 0xC52B, false, 2, 5},    // another vendor's device
        {0x04B4, 0x00F3, true, 4, 127},
    };
    for (const auto &d : kDevices)
        bus_.add(std::make_shared<SimCamera>(d.vendorId, d.productId, d.usb3), d.bus, d.address);
    start();

    libusb_device **list;
    const ssize_t count = libusb_get_device_list(context_, &list);
    // The count must match exactly: libusb sees the added devices and nothing else.
    ASSERT_EQ(count, static_cast<ssize_t>(std::size(kDevices)));
    for (const auto &expected : kDevices) {
        SCOPED_TRACE(testing::Message() << "bus " << int(expected.bus) << " address " << int(expected.address));
        libusb_device *device = nullptr;
        for (ssize_t i = 0; i < count; i++)
            if (libusb_get_bus_number(list[i]) == expected.bus &&
                libusb_get_device_address(list[i]) == expected.address)
                device = list[i];
        ASSERT_NE(device, nullptr);

        libusb_device_descriptor descriptor;
        ASSERT_EQ(libusb_get_device_descriptor(device, &descriptor), 0);
        EXPECT_EQ(descriptor.idVendor, expected.vendorId);
        EXPECT_EQ(descriptor.idProduct, expected.productId);
        EXPECT_EQ(descriptor.bcdUSB, expected.usb3 ? 0x0300 : 0x0200);
        // For USB 3 this field is an exponent, 2^9 = 512 bytes for endpoint 0; at high speed it is
        // the size itself, 64.
        EXPECT_EQ(descriptor.bMaxPacketSize0, expected.usb3 ? 9 : 64);
        EXPECT_EQ(descriptor.bDeviceClass, 0xFF);
        EXPECT_EQ(descriptor.bNumConfigurations, 1);
        EXPECT_EQ(libusb_get_device_speed(device), expected.usb3 ? LIBUSB_SPEED_SUPER : LIBUSB_SPEED_HIGH);

        libusb_config_descriptor *config;
        ASSERT_EQ(libusb_get_active_config_descriptor(device, &config), 0);
        EXPECT_EQ(config->bConfigurationValue, 1);
        ASSERT_EQ(config->bNumInterfaces, 1);
        ASSERT_EQ(config->interface[0].num_altsetting, 1);
        const libusb_interface_descriptor &interface = config->interface[0].altsetting[0];
        EXPECT_EQ(interface.bInterfaceClass, 0xFF);
        ASSERT_EQ(interface.bNumEndpoints, 3);
        // Two bulk IN endpoints (bit 7 set: 0x81, 0x82) and one bulk OUT (0x02), in this order in
        // the descriptor.
        const uint8_t kAddresses[] = {0x81, 0x82, 0x02};
        for (int e = 0; e < 3; e++) {
            EXPECT_EQ(interface.endpoint[e].bEndpointAddress, kAddresses[e]);
            EXPECT_EQ(interface.endpoint[e].bmAttributes & 0x03, LIBUSB_TRANSFER_TYPE_BULK);
            // Bulk maximum packet size: 1024 at SuperSpeed, 512 at high speed.
            EXPECT_EQ(interface.endpoint[e].wMaxPacketSize, expected.usb3 ? 1024 : 512);
            libusb_ss_endpoint_companion_descriptor *companion = nullptr;
            // Only a USB 3 endpoint carries a SuperSpeed companion descriptor; for the USB 2
            // devices libusb must find none.
            EXPECT_EQ(libusb_get_ss_endpoint_companion_descriptor(context_, &interface.endpoint[e], &companion),
                      expected.usb3 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND);
            libusb_free_ss_endpoint_companion_descriptor(companion);
        }
        libusb_free_config_descriptor(config);
    }
    libusb_free_device_list(list, 1);
}

// A second device at bus 1, address 2 is refused with an exception, before libusb is even started.
TEST_F(SimBusTest, AddressCanBePresentedOnlyOnce)
{
    bus_.add(std::make_shared<SimCamera>(kVendor, kProduct), 1, 2);
    EXPECT_THROW(bus_.add(std::make_shared<SimCamera>(kVendor, kProduct), 1, 2), std::runtime_error);
}

// A plain SimCamera stalls every control request, which libusb reports as LIBUSB_ERROR_PIPE, and
// logs each one with its setup packet, its result and, for an OUT request, the bytes sent.
TEST_F(SimBusTest, DefaultCameraStallsAndRecordsControlRequests)
{
    auto camera = std::make_shared<SimCamera>(kVendor, kProduct);
    bus_.add(camera, 1, 2);
    libusb_device_handle *handle = startAndClaim(1, 2);
    ASSERT_NE(handle, nullptr);

    struct Request {
        uint8_t requestType, request;
        uint16_t value, index;
        std::vector<uint8_t> data; // OUT: sent; IN: only its size matters
    };
    // An IN vendor request, an OUT vendor request with five bytes, and one with no data stage;
    // 0x40 is host-to-device, vendor, device.
    const Request kRequests[] = {
        {0xC0, 0x16, 0x1234, 0x0005, std::vector<uint8_t>(4)},
        {0x40, 0xB3, 0x0001, 0x8000, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}},
        {0x40, 0x0A, 0xFFFF, 0x0000, {}},
    };
    for (const auto &r : kRequests) {
        std::vector<uint8_t> buffer = r.data;
        EXPECT_EQ(libusb_control_transfer(handle, r.requestType, r.request, r.value, r.index, buffer.data(),
                                          static_cast<uint16_t>(buffer.size()), kTimeoutMs),
                  LIBUSB_ERROR_PIPE);
    }

    const auto log = camera->controlLog();
    ASSERT_EQ(log.size(), std::size(kRequests));
    for (size_t i = 0; i < log.size(); i++) {
        const Request &r = kRequests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].setup.requestType, r.requestType);
        EXPECT_EQ(log[i].setup.request, r.request);
        EXPECT_EQ(log[i].setup.value, r.value);
        EXPECT_EQ(log[i].setup.index, r.index);
        EXPECT_EQ(log[i].setup.length, r.data.size());
        EXPECT_EQ(log[i].result, -EPIPE);
        // Bit 7 of requestType marks an IN request, whose log holds no bytes; an OUT request's log
        // holds exactly what was sent.
        const bool in = r.requestType & 0x80;
        EXPECT_EQ(log[i].data, in ? std::vector<uint8_t>() : r.data);
    }
}

TEST_F(SimBusTest, SubclassAnswersVendorInRequest)
{
    auto camera = std::make_shared<VendorCamera>(kVendor, kProduct);
    bus_.add(camera, 1, 2);
    libusb_device_handle *handle = startAndClaim(1, 2);
    ASSERT_NE(handle, nullptr);

    struct Case {
        uint16_t value, length, shortAnswer;
        std::vector<uint8_t> expected;
    };
    const Case kCases[] = {
        {0x0010, 4, 0, {0x10, 0x11, 0x12, 0x13}},
        {0x00FE, 3, 0, {0xFE, 0xFF, 0x00}},
        {0x0040, 8, 2, {0x40, 0x41}},
    };
    for (const auto &c : kCases) {
        // Prefilled with 0xAA, so a byte counted as transferred but never written would show in
        // the comparison.
        std::vector<uint8_t> reply(c.length, 0xAA);
        const int got = libusb_control_transfer(handle, 0xC0, 0x16, c.value, c.shortAnswer, reply.data(), c.length,
                                                kTimeoutMs);
        // The third case asks for 8 bytes and gets 2: a short answer is a success whose length
        // libusb returns.
        ASSERT_EQ(got, static_cast<int>(c.expected.size()));
        reply.resize(static_cast<size_t>(got));
        EXPECT_EQ(reply, c.expected);
    }
    const auto log = camera->controlLog();
    ASSERT_EQ(log.size(), std::size(kCases));
    for (size_t i = 0; i < log.size(); i++) {
        EXPECT_EQ(log[i].result, static_cast<int>(kCases[i].expected.size()));
        EXPECT_EQ(log[i].data, kCases[i].expected);
    }
}

// The plain camera leaves a bulk IN request pending; cancelling it must complete it as cancelled,
// with no data.
TEST_F(SimBusTest, PendingBulkTransferIsCancelled)
{
    bus_.add(std::make_shared<SimCamera>(kVendor, kProduct), 1, 2);
    libusb_device_handle *handle = startAndClaim(1, 2);
    ASSERT_NE(handle, nullptr);

    AsyncTransfer transfer(context_, 4096);
    ASSERT_EQ(transfer.submit(handle, 0x81), 0);
    pumpIdle();
    // After the idle rounds the transfer is still waiting, so the cancel below meets a pending
    // request, not a finished one.
    EXPECT_FALSE(transfer.completed);

    ASSERT_EQ(libusb_cancel_transfer(transfer.transfer), 0);
    ASSERT_TRUE(pumpUntil([&] { return transfer.completed != 0; }));
    EXPECT_EQ(transfer.transfer->status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(transfer.transfer->actual_length, 0);
}

TEST_F(SimBusTest, PendingBulkTransfersCompleteWhenDataArrives)
{
    auto camera = std::make_shared<QueueCamera>(kVendor, kProduct);
    bus_.add(camera, 1, 2);
    libusb_device_handle *handle = startAndClaim(1, 2);
    ASSERT_NE(handle, nullptr);

    // Both transfers wait on different IN endpoints before any data exists.
    AsyncTransfer first(context_, 256), second(context_, 256);
    ASSERT_EQ(first.submit(handle, 0x81), 0);
    ASSERT_EQ(second.submit(handle, 0x82), 0);
    pumpIdle();
    EXPECT_FALSE(first.completed);
    EXPECT_FALSE(second.completed);

    // Data for one endpoint completes only that endpoint's transfer.
    const std::vector<uint8_t> packet2 = {9, 8, 7, 6, 5};
    camera->push(0x82, packet2);
    ASSERT_TRUE(pumpUntil([&] { return second.completed != 0; }));
    // Extra rounds after the second completes show that its packet did not also answer the first.
    pumpIdle();
    EXPECT_FALSE(first.completed);
    EXPECT_EQ(second.transfer->status, LIBUSB_TRANSFER_COMPLETED);
    ASSERT_EQ(second.transfer->actual_length, static_cast<int>(packet2.size()));
    EXPECT_TRUE(std::equal(packet2.begin(), packet2.end(), second.buffer.begin()));

    // A pattern (byte i is 7i + 3, wrapping) over 200 bytes, so a shifted or partial copy would
    // not match.
    std::vector<uint8_t> packet1(200);
    for (size_t i = 0; i < packet1.size(); i++)
        packet1[i] = static_cast<uint8_t>(i * 7 + 3);
    camera->push(0x81, packet1);
    ASSERT_TRUE(pumpUntil([&] { return first.completed != 0; }));
    EXPECT_EQ(first.transfer->status, LIBUSB_TRANSFER_COMPLETED);
    ASSERT_EQ(first.transfer->actual_length, static_cast<int>(packet1.size()));
    EXPECT_TRUE(std::equal(packet1.begin(), packet1.end(), first.buffer.begin()));

    // Queued before the request: answered at once, zero-length packets included.
    const std::vector<uint8_t> kQueued[] = {{1, 2, 3}, {}, std::vector<uint8_t>(512, 0x5A)};
    // Three packets queued on 0x81 before any request: the synchronous transfers below take them
    // in order, one per transfer, though each offers 1024 bytes.
    for (const auto &packet : kQueued)
        camera->push(0x81, packet);
    for (const auto &packet : kQueued) {
        std::vector<uint8_t> buffer(1024, 0xEE);
        int got = -1;
        ASSERT_EQ(libusb_bulk_transfer(handle, 0x81, buffer.data(), 1024, &got, kTimeoutMs), 0);
        // The empty packet ends its transfer with success and 0 bytes instead of leaving it
        // waiting for more.
        ASSERT_EQ(got, static_cast<int>(packet.size()));
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), buffer.begin()));
    }
}

// Has nothing for the first two requests, then numbered one-byte packets; tells the bus
// only when asked to.
class LateCamera : public SimCamera {
public:
    using SimCamera::SimCamera;
    // Endpoint and length are ignored; asked_ counts every call, the first two return kPending and
    // later ones answer with next_, 0 then 1 and so on. It never calls notifyDataAvailable itself,
    // so the test does.
    int bulkIn(uint8_t, uint8_t *data, int) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++asked_ <= 2)
            return kPending;
        data[0] = next_++;
        return 1;
    }

private:
    std::mutex mutex_;
    int asked_ = 0;
    uint8_t next_ = 0;
};

// Data that appears between two requests on one endpoint must not go to the later one first.
TEST_F(SimBusTest, LaterRequestNeverOvertakesAnEarlierOne)
{
    auto camera = std::make_shared<LateCamera>(kVendor, kProduct);
    bus_.add(camera, 1, 2);
    libusb_device_handle *handle = startAndClaim(1, 2);
    ASSERT_NE(handle, nullptr);

    AsyncTransfer first(context_, 16), second(context_, 16);
    ASSERT_EQ(first.submit(handle, 0x81), 0);
    // Both requests wait on 0x81, and the camera has nothing for its first two calls.
    ASSERT_EQ(second.submit(handle, 0x81), 0);
    pumpIdle();
    EXPECT_FALSE(first.completed);
    EXPECT_FALSE(second.completed);

    // After the notice the camera's answers are 0 then 1; they must reach first and second in the
    // order the two were submitted.
    camera->notifyDataAvailable();
    ASSERT_TRUE(pumpUntil([&] { return first.completed && second.completed; }));
    ASSERT_EQ(first.transfer->actual_length, 1);
    ASSERT_EQ(second.transfer->actual_length, 1);
    EXPECT_EQ(first.buffer[0], 0);
    EXPECT_EQ(second.buffer[0], 1);
}

// Unplugging ends a pending transfer with LIBUSB_TRANSFER_NO_DEVICE, and later bulk and control
// requests on the same handle fail with LIBUSB_ERROR_NO_DEVICE.
TEST_F(SimBusTest, UnplugEndsPendingTransfersAndLaterRequests)
{
    auto camera = std::make_shared<QueueCamera>(kVendor, kProduct);
    // add returns the device's path, which unplug takes.
    const std::string path = bus_.add(camera, 1, 2);
    libusb_device_handle *handle = startAndClaim(1, 2);
    ASSERT_NE(handle, nullptr);

    AsyncTransfer pending(context_, 1024);
    ASSERT_EQ(pending.submit(handle, 0x81), 0);
    pumpIdle();
    ASSERT_FALSE(pending.completed);

    bus_.unplug(path);
    ASSERT_TRUE(pumpUntil([&] { return pending.completed != 0; }));
    EXPECT_EQ(pending.transfer->status, LIBUSB_TRANSFER_NO_DEVICE);

    // Data arriving after the unplug goes nowhere.
    camera->push(0x81, {1, 2, 3});
    AsyncTransfer later(context_, 1024);
    // The refused submit leaves inFlight false, so the destructor frees this transfer at once.
    EXPECT_EQ(later.submit(handle, 0x81), LIBUSB_ERROR_NO_DEVICE);
    uint8_t reply[4];
    EXPECT_EQ(libusb_control_transfer(handle, 0xC0, 0x16, 0, 0, reply, sizeof reply, kTimeoutMs),
              LIBUSB_ERROR_NO_DEVICE);
}

// The usbfs requests themselves, as the kernel answers them, without libusb in between.
TEST_F(SimBusTest, UsbfsRequestsFollowTheKernel)
{
    auto camera = std::make_shared<QueueCamera>(kVendor, kProduct);
    const std::string path = bus_.add(camera, 1, 2);
    // Bus 1, address 2 appears as /dev/bus/usb/001/002, each number written with three digits.
    const int fd = ::open("/dev/bus/usb/001/002", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);

    uint8_t buffers[3][64];
    usbdevfs_urb urbs[3] = {};
    for (int i = 0; i < 3; i++) {
        urbs[i].type = USBDEVFS_URB_TYPE_BULK;
        urbs[i].endpoint = 0x81;
        urbs[i].buffer = buffers[i];
        urbs[i].buffer_length = sizeof buffers[i];
        urbs[i].usercontext = &urbs[i];
        // Three bulk IN URBs queue on the same endpoint before any data exists.
        ASSERT_EQ(ioctl(fd, USBDEVFS_SUBMITURB, &urbs[i]), 0) << std::strerror(errno);
    }
    void *reaped = nullptr;
    errno = 0;
    // Nothing has completed, so the non-blocking reap finds nothing and fails with EAGAIN.
    EXPECT_EQ(ioctl(fd, USBDEVFS_REAPURBNDELAY, &reaped), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Discarding a pending URB completes it with -ENOENT; discarding it again is an error.
    ASSERT_EQ(ioctl(fd, USBDEVFS_DISCARDURB, &urbs[1]), 0);
    errno = 0;
    // Once discarded the URB is no longer pending, so a second discard fails with EINVAL.
    EXPECT_EQ(ioctl(fd, USBDEVFS_DISCARDURB, &urbs[1]), -1);
    EXPECT_EQ(errno, EINVAL);
    // The discarded URB is passed over: the two bytes complete urbs[0], the oldest still pending,
    // and urbs[2] keeps waiting.
    camera->push(0x81, {0x42, 0x43});

    // The unplug ends urbs[2] with -ESHUTDOWN; URBs completed before it stay reapable.
    bus_.unplug(path);
    struct Reaped {
        usbdevfs_urb *urb;
        int status, actualLength;
    };
    // In completion order: discarded, then answered, then ended by the unplug.
    const Reaped kExpected[] = {{&urbs[1], -ENOENT, 0}, {&urbs[0], 0, 2}, {&urbs[2], -ESHUTDOWN, 0}};
    // Each reap hands back the URB's own address with its status and actual_length filled in;
    // three reaps empty the queue in completion order.
    for (const auto &expected : kExpected) {
        ASSERT_EQ(ioctl(fd, USBDEVFS_REAPURBNDELAY, &reaped), 0) << std::strerror(errno);
        EXPECT_EQ(reaped, expected.urb);
        EXPECT_EQ(expected.urb->status, expected.status);
        EXPECT_EQ(expected.urb->actual_length, expected.actualLength);
    }
    EXPECT_EQ(buffers[0][0], 0x42);
    EXPECT_EQ(buffers[0][1], 0x43);

    struct AfterUnplug {
        unsigned long request;
        void *arg;
    };
    unsigned int interface = 0;
    // With the device gone and every URB reaped, each request fails with ENODEV, reaping included.
    const AfterUnplug kRequests[] = {
        {USBDEVFS_REAPURBNDELAY, &reaped}, {USBDEVFS_SUBMITURB, &urbs[0]},
        {USBDEVFS_CLAIMINTERFACE, &interface}, {USBDEVFS_DISCARDURB, &urbs[0]},
    };
    for (const auto &r : kRequests) {
        errno = 0;
        EXPECT_EQ(ioctl(fd, r.request, r.arg), -1) << std::hex << r.request;
        EXPECT_EQ(errno, ENODEV) << std::hex << r.request;
    }
    ::close(fd);
}

// Each descriptor is an open file of its own, as in usbfs: an interface claimed through one is
// busy for another until the first is closed, a URB is reaped only through the descriptor it was
// submitted on, and a descriptor number used again after a close starts with nothing of the old.
TEST_F(SimBusTest, EachDescriptorIsAnOpenFileOfItsOwn)
{
    auto camera = std::make_shared<QueueCamera>(kVendor, kProduct);
    bus_.add(camera, 1, 2);
    const int first = ::open("/dev/bus/usb/001/002", O_RDWR);
    const int second = ::open("/dev/bus/usb/001/002", O_RDWR);
    ASSERT_GE(first, 0) << std::strerror(errno);
    ASSERT_GE(second, 0) << std::strerror(errno);
    unsigned int interface = 0;
    // Interface 0 claimed through first is busy for second (EBUSY), although both opened the same
    // node.
    ASSERT_EQ(ioctl(first, USBDEVFS_CLAIMINTERFACE, &interface), 0) << std::strerror(errno);
    errno = 0;
    EXPECT_EQ(ioctl(second, USBDEVFS_CLAIMINTERFACE, &interface), -1);
    EXPECT_EQ(errno, EBUSY);

    uint8_t buffer[64];
    usbdevfs_urb urb = {};
    urb.type = USBDEVFS_URB_TYPE_BULK;
    urb.endpoint = 0x81;
    urb.buffer = buffer;
    urb.buffer_length = sizeof buffer;
    // Only first has a pending URB; the packet pushed next answers it.
    ASSERT_EQ(ioctl(first, USBDEVFS_SUBMITURB, &urb), 0) << std::strerror(errno);
    camera->push(0x81, {0x42});
    void *reaped = nullptr;
    errno = 0;
    // second cannot reap a URB submitted through first, even one already answered.
    EXPECT_EQ(ioctl(second, USBDEVFS_REAPURBNDELAY, &reaped), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Closing the first releases its claim and drops its answered URB.
    ::close(first);
    // Closing first released its claim, so second can now take interface 0.
    EXPECT_EQ(ioctl(second, USBDEVFS_CLAIMINTERFACE, &interface), 0) << std::strerror(errno);
    // POSIX open returns the lowest free descriptor, so again will most likely reuse first's
    // number; it must see neither first's answered URB nor its claim, and second's claim makes it
    // EBUSY.
    const int again = ::open("/dev/bus/usb/001/002", O_RDWR);
    ASSERT_GE(again, 0) << std::strerror(errno);
    errno = 0;
    EXPECT_EQ(ioctl(again, USBDEVFS_REAPURBNDELAY, &reaped), -1);
    EXPECT_EQ(errno, EAGAIN);
    errno = 0;
    EXPECT_EQ(ioctl(again, USBDEVFS_CLAIMINTERFACE, &interface), -1);
    EXPECT_EQ(errno, EBUSY);
    ::close(again);
    ::close(second);
}

// Memory the caller cannot access is refused as the kernel refuses it, not read or written.
TEST_F(SimBusTest, UsbfsRequestsWithAnInaccessibleAddressFailWithEfault)
{
#ifdef KESTRIO_TEST_EMULATED
    GTEST_SKIP() << "the emulator copies the caller's memory without checking it";
#endif
    auto camera = std::make_shared<QueueCamera>(kVendor, kProduct);
    bus_.add(camera, 1, 2);
    const int fd = ::open("/dev/bus/usb/001/002", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // A page with PROT_NONE: any read or write of it faults, so each submit that needs it must
    // fail with EFAULT.
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);

    usbdevfs_urb control = {};
    control.type = USBDEVFS_URB_TYPE_CONTROL;
    control.buffer = page;  // the setup packet
    control.buffer_length = 8;
    usbdevfs_urb bulkOut = {};
    bulkOut.type = USBDEVFS_URB_TYPE_BULK;
    bulkOut.endpoint = 0x02;
    bulkOut.buffer = page;
    bulkOut.buffer_length = 16;
    // Three cases: a control URB whose setup packet lies in the page, a bulk OUT URB whose data
    // does, and a URB structure placed in the page itself.
    for (usbdevfs_urb *urb : {&control, &bulkOut, static_cast<usbdevfs_urb *>(page)}) {
        errno = 0;
        EXPECT_EQ(ioctl(fd, USBDEVFS_SUBMITURB, urb), -1);
        EXPECT_EQ(errno, EFAULT);
    }
    // The refused control URB never reached the camera, so its log stays empty.
    EXPECT_TRUE(camera->controlLog().empty());
    munmap(page, 4096);
    ::close(fd);
}

TEST_F(SimBusTest, HotplugSeesArrivalAndDeparture)
{
    // libusb starts with an empty bus here, so the camera added later is seen only as a hot-plug
    // arrival.
    start();
    ASSERT_TRUE(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG));
    struct Seen {
        int arrived = 0, left = 0;
        uint16_t vendorId = 0, productId = 0;
    } seen;
    // Captureless, so it converts to libusb's plain function pointer; state goes through the user
    // pointer to seen. Returning 0 keeps the callback registered.
    auto callback = [](libusb_context *, libusb_device *device, libusb_hotplug_event event, void *user) -> int {
        auto *s = static_cast<Seen *>(user);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
            libusb_device_descriptor descriptor;
            libusb_get_device_descriptor(device, &descriptor);
            s->vendorId = descriptor.idVendor;
            s->productId = descriptor.idProduct;
            s->arrived++;
        } else {
            s->left++;
        }
        return 0;
    };
    libusb_hotplug_callback_handle hotplug;
    // Only devices of vendor kVendor are reported, whatever their product or class.
    ASSERT_EQ(libusb_hotplug_register_callback(
                  context_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                  LIBUSB_HOTPLUG_NO_FLAGS, kVendor, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, callback,
                  &seen, &hotplug),
              0);

    const std::string path = bus_.add(std::make_shared<SimCamera>(kVendor, 0x0123), 2, 7, true);
    ASSERT_TRUE(pumpUntil([&] { return seen.arrived == 1; }));
    EXPECT_EQ(seen.vendorId, kVendor);
    EXPECT_EQ(seen.productId, 0x0123);
    // The arrived device can be opened at its place, bus 2, address 7.
    EXPECT_EQ(open(2, 7) != nullptr, true);

    bus_.unplug(path);
    ASSERT_TRUE(pumpUntil([&] { return seen.left == 1; }));
    // arrived is still 1: the departure was not reported as another arrival.
    EXPECT_EQ(seen.arrived, 1);
    libusb_hotplug_deregister_callback(context_, hotplug);
}

// False when this kernel cannot start the build's executables itself: a 32-bit build run through
// qemu-user, with neither ia32 emulation nor a binfmt handler, cannot start child processes.
bool kernelRunsOurExecutables()
{
    // argv holds only the program path, so kestrio-sim starts with no arguments.
    char *const argv[] = {const_cast<char *>(KESTRIO_SIM_PATH), nullptr};
    pid_t child;
    // posix_spawn may report a failed exec as its own error or as a child exiting 127; both count
    // as false.
    if (posix_spawn(&child, KESTRIO_SIM_PATH, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Without arguments kestrio-sim exits 2; a child that could not exec exits 127.
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, not exiting, still counts as one the kernel could start.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

// What kestrio-sim printed on each stream, and its exit code (-1 when it did not exit).
struct SimRun {
    // Left at -1 also when popen fails.
    int exitCode = -1;
    std::string out, err;
};

// Runs kestrio-sim through the shell; standard output is read from the pipe and standard error
// from the file it is redirected to, which is removed afterwards.
SimRun RunSim(const std::string &arguments)
{
    // One file per process: the tests run in parallel.
    const std::string errPath = testing::TempDir() + "kestrio_sim_stderr_" + std::to_string(getpid()) + ".txt";
    // The arguments are not quoted, so the shell splits them into words.
    const std::string command = std::string(KESTRIO_SIM_PATH) + " " + arguments + " 2>" + errPath;
    SimRun run;
    FILE *output = popen(command.c_str(), "r");
    if (output == nullptr)
        return run;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, output)) > 0)
        run.out.append(buffer, n);
    // pclose gives the wait status, so WEXITSTATUS is taken only when WIFEXITED holds.
    const int status = pclose(output);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    if (FILE *err = std::fopen(errPath.c_str(), "r")) {
        while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0)
            run.err.append(buffer, n);
        std::fclose(err);
    }
    std::remove(errPath.c_str());
    return run;
}

// kestrio-sim presents its cameras to the program it runs and passes its exit code back. The
// program's libusb, and so Kestrio_Enum, lists them by place, the highest bus and address first;
// without places that is the last camera given first, also beyond nine cameras.
TEST(KestrioSimTest, RunsProgramWithItsCamerasByPlaceTheHighestFirst)
{
    if (!kernelRunsOurExecutables())
        GTEST_SKIP() << "the kernel cannot execute " KESTRIO_SIM_PATH;
    // Unplaced cameras take bus 1 addresses from 2 in the order given: in the first case 1101 at
    // 1:2, 1102 at 1:3, so the lines run 3:9, 1:3, 1:2. In the second, 1102 still gets 1:2 though
    // 1:100 is taken. In the third, ten cameras reach 1:11, compared as numbers, so 1:11 and 1:10
    // precede 1:9. IDs print in lowercase however given.
    const struct Case {
        const char *cameras;
        const char *lines;  // the probe's: place, IDs, a vendor request answered by our camera
    } kCases[] = {
        {"--camera 16d0:1101 --camera 16d0:1206@3:9 --camera 16D0:1102",
         "3:9 16d0:1206 answered\n1:3 16d0:1102 answered\n1:2 16d0:1101 answered\n"},
        {"--camera 16d0:1101@2:2 --camera 16d0:1206@10:2 --camera 16d0:1401@1:100 --camera 16d0:1102",
         "10:2 16d0:1206 answered\n2:2 16d0:1101 answered\n1:100 16d0:1401 answered\n1:2 16d0:1102 answered\n"},
        {"--camera 16d0:1101 --camera 16d0:1102 --camera 16d0:1103 --camera 16d0:1104 --camera 16d0:1105 "
         "--camera 16d0:1106 --camera 16d0:1107 --camera 16d0:1108 --camera 16d0:1109 --camera 16d0:110a",
         "1:11 16d0:110a answered\n1:10 16d0:1109 answered\n1:9 16d0:1108 answered\n1:8 16d0:1107 answered\n"
         "1:7 16d0:1106 answered\n1:6 16d0:1105 answered\n1:5 16d0:1104 answered\n1:4 16d0:1103 answered\n"
         "1:3 16d0:1102 answered\n1:2 16d0:1101 answered\n"},
    };
    for (const Case &c : kCases) {
        // SIM_PROBE_PATH is pasted as a string literal after " -- ", so the probe runs as
        // kestrio-sim's program.
        const SimRun run = RunSim(std::string(c.cameras) + " -- " SIM_PROBE_PATH);
        // The probe prints one line per device and exits with their count, so the exit code must
        // equal the number of expected lines.
        EXPECT_EQ(run.out, c.lines) << c.cameras;
        // The probe's device count.
        EXPECT_EQ(run.exitCode, static_cast<int>(std::count(c.lines, c.lines + std::strlen(c.lines), '\n')))
            << c.cameras;
    }
}

TEST(KestrioSimTest, RejectsBadArguments)
{
    if (!kernelRunsOurExecutables())
        GTEST_SKIP() << "the kernel cannot execute " KESTRIO_SIM_PATH;
    // Each bad command line must end with exit code 2, its message on standard error and nothing
    // on standard output; the last three give well-formed IDs that no simulated model has. USB
    // device addresses stop at 127.
    const struct Case {
        const char *arguments;
        const char *message;  // in what it prints on standard error
    } kCases[] = {
        {"-- ", "usage: kestrio-sim"},                                                // no program
        {"--camera 16d0 -- true", "bad argument '--camera'"},                         // no product
        {"--camera 16d0:xyz -- true", "bad argument '--camera'"},                     // not hex
        {"--camera 16d0:1206@1 -- true", "bad argument '--camera'"},                  // no address
        {"--camera 16d0:1206@1:128 -- true", "bad argument '--camera'"},              // beyond usbfs addresses
        {"--camera 16d0:1206@1:2 --camera 16d0:1101@1:2 -- true", "two cameras at one place"},
        {"--frobnicate -- true", "bad argument '--frobnicate'"},
        // IDs that name no simulated model: the program would see no camera.
        {"--camera 16d0:ffff -- true", "16d0:ffff is not a simulated camera; the table \"Simulated cameras\""},
        {"--camera 0:1206 -- true", "0000:1206 is not a simulated camera"},
        {"--camera 16d0:1206 --camera 04b4:00f3 -- true", "04b4:00f3 is not a simulated camera"},
    };
    for (const Case &c : kCases) {
        const SimRun run = RunSim(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

// Help is asked for, not a bad argument: the usage on standard output, where the simulated IDs
// are listed, and the order of the cameras; no program is run.
TEST(KestrioSimTest, AnswersHelpOnStandardOutput)
{
    if (!kernelRunsOurExecutables())
        GTEST_SKIP() << "the kernel cannot execute " KESTRIO_SIM_PATH;
    // Help alone, in short form, and among a camera and a program: each exits 0 with nothing on
    // standard error, so `false` is never run.
    for (const char *arguments : {"--help", "-h", "--camera 16d0:1206 --help -- false"}) {
        const SimRun run = RunSim(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        EXPECT_EQ(run.err, "") << arguments;
        // rfind from position 0 returns 0 only when the output starts with the usage line.
        EXPECT_EQ(run.out.rfind("usage: kestrio-sim [--camera VID:PID[@BUS:ADDR]]... -- PROGRAM [ARGS]\n", 0), 0u)
            << arguments;
        for (const char *told :
             {"\"Simulated cameras\" of libkestrio's README.md", "the last --camera given comes first"})
            EXPECT_NE(run.out.find(told), std::string::npos) << arguments << ": " << told;
    }
}

} // namespace sim_bus_test
