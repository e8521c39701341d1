// Presents simulated cameras to the real libusb-1.0 through a umockdev testbed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_camera.h"

namespace kestrio::sim {

// Owns one umockdev testbed; libusb in a process running under the umockdev preload (this one,
// or a child given UMOCKDEV_DIR=root()) sees every added camera as a USB device and its usbfs
// requests are answered by the camera. Only one bus may exist in a process at a time: the
// testbed sets UMOCKDEV_DIR for the whole process. Create it before libusb_init() so libusb's
// hot-plug monitor connects to the testbed.
class UmockdevBus {
public:
    // Where the processes using the bus run: in this one (the tests), or in children given
    // root() (kestrio-sim). A client here has its usbfs requests answered in its own thread and
    // its memory copied directly, as the kernel does; one elsewhere goes through umockdev.
    enum class Clients { ThisProcess, ChildProcesses };
    explicit UmockdevBus(Clients clients = Clients::ThisProcess);
    ~UmockdevBus();
    UmockdevBus(const UmockdevBus &) = delete;
    UmockdevBus &operator=(const UmockdevBus &) = delete;

    // Presents the camera as /dev/bus/usb/BBB/DDD and returns its sysfs path. announce sends
    // the "add" uevent, which libusb needs to notice a device that appears after libusb_init().
    // Throws std::runtime_error if umockdev refuses the device or the address was ever used on
    // this bus (an unplugged device keeps its node, as its open handles still refer to it).
    std::string add(std::shared_ptr<SimCamera> camera, uint8_t bus, uint8_t address,
                    bool announce = false);

    // Unplugs the device: its pending requests complete with -ESHUTDOWN on the next reap, every
    // other later request fails with ENODEV, and the "remove" uevent is sent.
    // Reaping with nothing completed answers EAGAIN while plugged, even for the blocking
    // REAPURB, which libusb never uses.
    void unplug(const std::string &sysfsPath);

    // Requests of the host still held by the device at sysfsPath: submitted and not yet
    // reaped, answered or not. 0 means no completion can reach the host any more.
    size_t outstandingUrbs(const std::string &sysfsPath);

    // The testbed's directory, the UMOCKDEV_DIR of processes that should see this bus.
    std::string root() const;

    // The environment of a child process that should see this bus: this process's, with
    // `preload` (the umockdev preload library) first in LD_PRELOAD and UMOCKDEV_DIR=root().
    std::vector<std::string> childEnvironment(const std::string &preload) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrio::sim
