// Vendor requests from the host's thread while the read thread reads frames. libusb may run
// the bulk completions on the host's thread, inside its control transfer.
#include <atomic>
#include <thread>
#include <vector>

#include "usb_fixture.h"

namespace kestrio::test {
namespace concurrency_test {

class ConcurrencyTest : public UsbTest {};

TEST_F(ConcurrencyTest, VendorRequestsDuringFrameReads)
{
    // T is the size of one bulk transfer for this camera model.
    constexpr uint32_t T = SmallCmos::kTransferBytes;
    // Twelve whole transfers plus a 100-byte remainder, so every frame needs thirteen transfers,
    // the last one partial.
    constexpr uint32_t kFrameBytes = 12 * T + 100;
    constexpr int kFrames = 30;
    SimController &sim = Present();
    sim.setFrameBytes(kFrameBytes);
    sim.setFwVersion("2.0.1");
    auto device = Open();
    ASSERT_TRUE(device->SetDeviceState(wire::kStateStreaming));

    // readEnable stays 1 throughout, so no read is ever cancelled. reading turns false only after
    // the reader's last frame, which ends the request loop below.
    std::atomic<uint8_t> readEnable{1};
    std::atomic<bool> reading{true};
    // results and intact are written only by the reader thread and read only after join, so they
    // need no lock.
    std::vector<int> results;
    std::vector<bool> intact;
    std::thread reader([&] {
        std::vector<uint8_t> frame(kFrameBytes);
        const FrameGeometry geometry = FrameGeometry::ForFrameBytes(kFrameBytes, T, 60000);
        for (int f = 0; f < kFrames; f++) {
            results.push_back(device->ReadFrame(frame.data(), frame.size(), geometry, &readEnable));
            bool same = true;
            // Every byte is checked against the simulator's pattern for frame f at offset o,
            // stopping at the first mismatch.
            for (uint32_t o = 0; o < kFrameBytes && same; o++)
                same = frame[o] == SimController::FrameByte(static_cast<uint32_t>(f), o);
            intact.push_back(same);
        }
        reading = false;
    });

    int requests = 0, failures = 0;
    while (reading) {
        char version[16];
        uint8_t bytes[8];
        // Each pass sends three requests: a sensor write cycling through 16 addresses from 0x3000,
        // a firmware-version read, and an 8-byte EEPROM read. A false, non-S_OK or short result
        // counts as one failure.
        failures += !device->SensorWrite(static_cast<uint16_t>(0x3000 + requests % 16), static_cast<uint16_t>(requests));
        failures += device->ReadFwVersion(version) != S_OK;
        failures += device->ReadEeprom(static_cast<uint32_t>(requests), bytes, sizeof bytes) != 8;
        requests += 3;
    }
    reader.join();

    EXPECT_EQ(results, std::vector<int>(kFrames, FrameReadComplete));
    EXPECT_EQ(intact, std::vector<bool>(kFrames, true));
    EXPECT_GT(requests, 0);
    EXPECT_EQ(failures, 0);
    // No bulk transfer may still be outstanding once the reads are done.
    EXPECT_EQ(bus_.outstandingUrbs(path_), 0u);
}

}  // namespace concurrency_test
}  // namespace kestrio::test
