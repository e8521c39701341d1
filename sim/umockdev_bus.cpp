#include "umockdev_bus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <umockdev.h>
#include <unistd.h>

namespace kestrio::sim {

// Named, not anonymous: the bus's own state (UmockdevBus::Impl) holds these types.
namespace umockdev_bus {

// One reference to a block of client memory, released with the owner.
class DataRef {
public:
    DataRef() = default;
    explicit DataRef(UMockdevIoctlData *data) : data_(data) {}
    DataRef(DataRef &&other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    DataRef &operator=(DataRef &&other) noexcept
    {
        std::swap(data_, other.data_);
        return *this;
    }
    ~DataRef()
    {
        if (data_)
            g_object_unref(data_);
    }
    UMockdevIoctlData *get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    UMockdevIoctlData *data_ = nullptr;
};

struct Urb {
    // The client's struct usbdevfs_urb: through umockdev for a client in another process, a
    // copy read at submit for one in this process.
    DataRef urb;
    alignas(usbdevfs_urb) uint8_t local[sizeof(usbdevfs_urb)] = {};  // ends in a flexible array
    uintptr_t address = 0; // the client's pointer to it, which the reap hands back
    DataRef buffer;        // its transfer buffer through umockdev; empty for a client here
    // The transfer buffer of a client in this process, copied directly as usbfs does: what a
    // control or bulk OUT request sends is read at submit, an answer written at reap.
    uint8_t *direct = nullptr;
    uint8_t type = 0;
    uint8_t endpoint = 0;
    unsigned flags = 0;
    int length = 0;
    // What the device answered. Written to the client only on reap: the thread that reaps is the
    // only one that touches client memory, so data arriving on another thread cannot race it.
    // Bulk IN data is left uninitialised until the device answers: frames are large, and only
    // the answered bytes go back to the client.
    std::unique_ptr<uint8_t[]> staged;
    size_t stagedBytes = 0;
    int status = 0;
    int actualLength = 0;

    usbdevfs_urb *fields()
    {
        return reinterpret_cast<usbdevfs_urb *>(urb ? reinterpret_cast<uint8_t *>(urb.get()->data) : local);
    }
};

// The URBs of one opened file descriptor; usbfs keeps them per open file, not per device.
struct OpenFile {
    std::deque<Urb> pending;
    std::deque<Urb> completed;
};

// One request as the device sees it. `file` names the open file: umockdev's client for one that
// comes through its socket, an odd number for one of this process's descriptors (see
// DirectClients). `address` is the argument as the client passed it; `remote` umockdev's view
// of the memory behind it, for a request that came through the socket.
struct Call {
    uintptr_t file;
    unsigned long request;
    uintptr_t address;
    UMockdevIoctlData *remote;
};

struct IoctlReply {
    bool handled;
    long result;
    int error;
};

constexpr IoctlReply kNotHandled{false, 0, 0};
constexpr IoctlReply kSuccess{true, 0, 0};
constexpr IoctlReply failure(int error) { return {true, -1, error}; }

constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

constexpr uint8_t kDirectionIn = 0x80; // endpoint address bit of IN endpoints

// The memory of a client in this process is read and written the way usbfs does, by the kernel,
// so an address the client cannot access fails the request with EFAULT instead of faulting here.
// Plain copies where the calls are refused (an emulator that does not implement them): a refusal
// is remembered, not asked again each time.
std::atomic<bool> gKernelCopies{true};

// Blocks to copy in one call: the kernel copies them in order.
struct Block {
    void *here;
    void *client;
    size_t bytes;
};

constexpr size_t kMaxBlocks = 4;  // the most a request copies at once (a reap)

bool copyBlocks(const Block *blocks, size_t count, bool toClient)
{
    if (count > kMaxBlocks)
        return false;
    iovec local[kMaxBlocks], remote[kMaxBlocks];
    size_t total = 0;
    for (size_t i = 0; i < count; i++) {
        local[i] = {blocks[i].here, blocks[i].bytes};
        remote[i] = {blocks[i].client, blocks[i].bytes};
        total += blocks[i].bytes;
    }
    if (gKernelCopies.load(std::memory_order_relaxed)) {
        const ssize_t copied = toClient ? process_vm_writev(getpid(), local, count, remote, count, 0)
                                        : process_vm_readv(getpid(), local, count, remote, count, 0);
        if (copied >= 0 && static_cast<size_t>(copied) == total)
            return true;
        if (copied >= 0 || errno == EFAULT)
            return false;
        if (errno == ENOSYS || errno == EPERM)
            gKernelCopies = false;
    }
    for (size_t i = 0; i < count; i++) {
        if (toClient)
            std::memcpy(blocks[i].client, blocks[i].here, blocks[i].bytes);
        else
            std::memcpy(blocks[i].here, blocks[i].client, blocks[i].bytes);
    }
    return true;
}

bool copyFromClient(void *to, const void *from, size_t bytes)
{
    const Block block{to, const_cast<void *>(from), bytes};
    return copyBlocks(&block, 1, false);
}

// The value the argument of a small request points to (a capability word, an endpoint or
// interface number), read or written wherever the client is.
bool readArgument(const Call &call, void *to, size_t bytes)
{
    if (call.remote == nullptr)
        return call.address != 0 && copyFromClient(to, reinterpret_cast<const void *>(call.address), bytes);
    DataRef value(umockdev_ioctl_data_resolve(call.remote, 0, bytes, nullptr));
    if (!value)
        return false;
    std::memcpy(to, value.get()->data, bytes);
    return true;
}

bool writeArgument(const Call &call, const void *from, size_t bytes)
{
    if (call.remote == nullptr) {
        const Block block{const_cast<void *>(from), reinterpret_cast<void *>(call.address), bytes};
        return call.address != 0 && copyBlocks(&block, 1, true);
    }
    DataRef value(umockdev_ioctl_data_resolve(call.remote, 0, bytes, nullptr));
    if (!value)
        return false;
    std::memcpy(value.get()->data, from, bytes);  // umockdev writes it back when the call completes
    return true;
}

// The raw argument of an ioctl: for the URB requests, a client address.
uintptr_t argumentValue(const UMockdevIoctlData *arg)
{
    uintptr_t value = 0;
    std::memcpy(&value, arg->data, std::min<size_t>(sizeof value, static_cast<size_t>(arg->data_len)));
    return value;
}

bool isDeviceEndpoint(uint8_t endpoint)
{
    return endpoint == SimCamera::kEndpointIn1 || endpoint == SimCamera::kEndpointIn2 ||
           endpoint == SimCamera::kEndpointOut;
}

class Device {
public:
    Device(std::shared_ptr<SimCamera> camera, std::string devnode, std::string sysfsPath, bool clientsHere)
        : camera_(std::move(camera)), devnode_(std::move(devnode)), sysfsPath_(std::move(sysfsPath)),
          clientsHere_(clientsHere)
    {
    }
    // The worker thread's last request is ordered before the files go, through the lock it held:
    // GLib's own ordering of its closures is invisible to the race detector.
    ~Device() { const std::lock_guard<std::mutex> lock(mutex_); }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const std::shared_ptr<SimCamera> &camera() const { return camera_; }
    const std::string &devnode() const { return devnode_; }
    const std::string &sysfsPath() const { return sysfsPath_; }

    IoctlReply handle(const Call &call);
    void forget(uintptr_t file);
    void serviceBulkIn();
    void disconnect();
    size_t outstanding();

private:
    IoctlReply submit(OpenFile &file, const Call &call);
    IoctlReply reap(OpenFile &file, const Call &call);
    IoctlReply discard(OpenFile &file, const Call &call);
    // Moves the pending URBs that the camera can now answer to completed, keeping each
    // endpoint's order.
    void servicePending(OpenFile &file);
    static void finish(Urb &urb, int result);
    // Bulk IN staging buffers are reused: a stream submits thousands of requests of a few sizes.
    std::unique_ptr<uint8_t[]> takeStaging(size_t bytes);
    void giveStaging(std::unique_ptr<uint8_t[]> buffer, size_t bytes);

    const std::shared_ptr<SimCamera> camera_;
    const std::string devnode_, sysfsPath_;
    const bool clientsHere_;

    std::mutex mutex_;
    bool connected_ = true;
    std::map<uintptr_t, OpenFile> files_;
    std::map<unsigned int, uintptr_t> claims_;
    std::map<size_t, std::vector<std::unique_ptr<uint8_t[]>>> spareStaging_;
};

IoctlReply Device::handle(const Call &call)
{
    const unsigned long request = call.request;
    std::lock_guard<std::mutex> lock(mutex_);
    OpenFile &file = files_[call.file];

    // As in usbfs, reaping still works after a disconnect so the last URBs can be collected.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
        return reap(file, call);
    if (!connected_)
        return failure(ENODEV);

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
        return writeArgument(call, &kCapabilities, sizeof kCapabilities) ? kSuccess : failure(EFAULT);
    case USBDEVFS_CLEAR_HALT: {
        unsigned int address = 0;
        if (!readArgument(call, &address, sizeof address))
            return failure(EFAULT);
        const int result = camera_->clearHalt(static_cast<uint8_t>(address));
        return result < 0 ? failure(-result) : kSuccess;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        // As usbfs: one open file at a time holds an interface; another one gets EBUSY.
        unsigned int interface = 0;
        if (!readArgument(call, &interface, sizeof interface))
            return failure(EFAULT);
        const uintptr_t holder = claims_.count(interface) ? claims_[interface] : 0;
        if (request == USBDEVFS_CLAIMINTERFACE) {
            if (holder != 0 && holder != call.file)
                return failure(EBUSY);
            const int refused = camera_->interfaceClaimed(interface);
            if (refused < 0)
                return failure(-refused);
            claims_[interface] = call.file;
            return kSuccess;
        }
        if (holder != call.file)
            return failure(EINVAL);
        claims_.erase(interface);
        return kSuccess;
    }
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
        return kSuccess;
    case USBDEVFS_GETDRIVER:
        // A vendor-class device has no kernel driver bound.
        return failure(ENODATA);
    case USBDEVFS_SUBMITURB:
        return submit(file, call);
    case USBDEVFS_DISCARDURB:
        return discard(file, call);
    default:
        return kNotHandled;
    }
}

IoctlReply Device::submit(OpenFile &file, const Call &call)
{
    Urb urb;
    urb.address = call.address;
    if (clientsHere_) {
        if (urb.address == 0 ||
            !copyFromClient(urb.local, reinterpret_cast<const void *>(urb.address), sizeof urb.local))
            return failure(EFAULT);
    } else {
        urb.urb = DataRef(umockdev_ioctl_data_resolve(call.remote, 0, sizeof(usbdevfs_urb), nullptr));
        if (!urb.urb)
            return failure(EFAULT);
    }
    const usbdevfs_urb *fields = urb.fields();
    urb.type = fields->type;
    urb.endpoint = fields->endpoint;
    urb.flags = fields->flags;
    urb.length = fields->buffer_length;
    if (urb.length < 0)
        return failure(EINVAL);
    const bool bulkIn = urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & kDirectionIn);
    // What a control or bulk OUT request sends, read from a client here.
    std::unique_ptr<uint8_t[]> sent;
    if (urb.length > 0 && clientsHere_) {
        urb.direct = static_cast<uint8_t *>(fields->buffer);
        if (urb.direct == nullptr)
            return failure(EFAULT);
        if (!bulkIn) {
            sent.reset(new uint8_t[urb.length]);
            if (!copyFromClient(sent.get(), urb.direct, static_cast<size_t>(urb.length)))
                return failure(EFAULT);
        }
    } else if (urb.length > 0) {
        urb.buffer = DataRef(umockdev_ioctl_data_resolve(urb.urb.get(), offsetof(usbdevfs_urb, buffer),
                                                         static_cast<gsize>(urb.length), nullptr));
        if (!urb.buffer)
            return failure(EFAULT);
    }
    const uint8_t *buffer = urb.buffer ? urb.buffer.get()->data : sent.get();

    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        if (urb.length < 8)
            return failure(EINVAL);
        const SetupPacket setup{buffer[0], buffer[1], static_cast<uint16_t>(buffer[2] | buffer[3] << 8),
                                static_cast<uint16_t>(buffer[4] | buffer[5] << 8),
                                static_cast<uint16_t>(buffer[6] | buffer[7] << 8)};
        if (setup.length > urb.length - 8)
            return failure(EINVAL);
        urb.stagedBytes = 8u + setup.length;
        if (sent) {
            urb.staged = std::move(sent);
        } else {
            urb.staged.reset(new uint8_t[urb.stagedBytes]);
            std::memcpy(urb.staged.get(), buffer, urb.stagedBytes);
        }
        finish(urb, camera_->control(setup, urb.staged.get() + 8));
        file.completed.push_back(std::move(urb));
        // A request may make data available (a state change, a trigger count): reads that
        // were already waiting take it now, on every open file, as the controller would.
        for (auto &entry : files_)
            servicePending(entry.second);
        return kSuccess;
    }

    if (urb.type != USBDEVFS_URB_TYPE_BULK)
        return failure(EINVAL);
    if (!isDeviceEndpoint(urb.endpoint))
        return failure(ENOENT);
    if (!(urb.endpoint & kDirectionIn)) {
        finish(urb, camera_->bulkOut(urb.endpoint, buffer, urb.length));
        file.completed.push_back(std::move(urb));
        return kSuccess;
    }
    urb.stagedBytes = static_cast<size_t>(urb.length);
    urb.staged = takeStaging(urb.stagedBytes);
    camera_->bulkSubmitted(urb.endpoint, urb.length);
    file.pending.push_back(std::move(urb));
    servicePending(file);
    return kSuccess;
}

IoctlReply Device::reap(OpenFile &file, const Call &call)
{
    if (file.completed.empty())
        return failure(connected_ ? EAGAIN : ENODEV);

    Urb urb = std::move(file.completed.front());
    file.completed.pop_front();

    usbdevfs_urb *fields = urb.fields();
    fields->status = urb.status;
    fields->actual_length = urb.actualLength;
    // A control transfer hands back its setup packet and data stage; a bulk IN transfer what
    // the device answered.
    const size_t answered = urb.type == USBDEVFS_URB_TYPE_CONTROL ? urb.stagedBytes
                                                                 : static_cast<size_t>(std::max(urb.actualLength, 0));
    if (clientsHere_) {
        // The answer, the URB's status and length, and the client's own URB pointer into the
        // reap's argument, in one copy.
        void *client = reinterpret_cast<void *>(urb.address);
        void *pointerOut = reinterpret_cast<void *>(call.address);
        if (pointerOut == nullptr)
            return failure(EFAULT);
        Block blocks[kMaxBlocks];
        size_t count = 0;
        if (urb.direct && urb.staged && answered > 0)
            blocks[count++] = {urb.staged.get(), urb.direct, std::min(urb.stagedBytes, answered)};
        blocks[count++] = {&fields->status, static_cast<uint8_t *>(client) + offsetof(usbdevfs_urb, status),
                           sizeof fields->status};
        blocks[count++] = {&fields->actual_length,
                           static_cast<uint8_t *>(client) + offsetof(usbdevfs_urb, actual_length),
                           sizeof fields->actual_length};
        blocks[count++] = {&urb.address, pointerOut, sizeof(void *)};
        const bool copied = copyBlocks(blocks, count, true);
        if (urb.type == USBDEVFS_URB_TYPE_BULK)
            giveStaging(std::move(urb.staged), urb.stagedBytes);
        return copied ? kSuccess : failure(EFAULT);
    }
    if (urb.buffer && urb.staged)
        std::memcpy(urb.buffer.get()->data, urb.staged.get(),
                    std::min({urb.stagedBytes, answered, static_cast<size_t>(urb.buffer.get()->data_len)}));

    if (urb.type == USBDEVFS_URB_TYPE_BULK)
        giveStaging(std::move(urb.staged), urb.stagedBytes);

    // Hands the client its own URB pointer back; the URB and its buffer are written back to
    // the client when this ioctl completes.
    DataRef out(umockdev_ioctl_data_resolve(call.remote, 0, sizeof(void *), nullptr));
    if (!out || !umockdev_ioctl_data_set_ptr(out.get(), 0, urb.urb.get()))
        return failure(EFAULT);
    return kSuccess;
}

IoctlReply Device::discard(OpenFile &file, const Call &call)
{
    // The argument is the client's URB pointer itself.
    const uintptr_t address = call.address;

    const auto it = std::find_if(file.pending.begin(), file.pending.end(),
                                 [&](const Urb &urb) { return urb.address == address; });
    if (it == file.pending.end())
        return failure(EINVAL);
    finish(*it, -ENOENT);
    file.completed.push_back(std::move(*it));
    file.pending.erase(it);
    return kSuccess;
}

void Device::servicePending(OpenFile &file)
{
    std::set<uint8_t> waiting; // endpoints whose oldest URB is still waiting for data
    for (auto it = file.pending.begin(); it != file.pending.end();) {
        if (waiting.count(it->endpoint)) {
            ++it;
            continue;
        }
        const int result = camera_->bulkIn(it->endpoint, it->staged.get(), it->length);
        if (result == SimCamera::kPending) {
            waiting.insert(it->endpoint);
            ++it;
            continue;
        }
        finish(*it, result);
        file.completed.push_back(std::move(*it));
        it = file.pending.erase(it);
    }
}

std::unique_ptr<uint8_t[]> Device::takeStaging(size_t bytes)
{
    std::vector<std::unique_ptr<uint8_t[]>> &spare = spareStaging_[bytes];
    if (spare.empty())
        return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
    std::unique_ptr<uint8_t[]> buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

void Device::giveStaging(std::unique_ptr<uint8_t[]> buffer, size_t bytes)
{
    constexpr size_t kSparePerSize = 16;  // more than any read keeps in flight
    std::vector<std::unique_ptr<uint8_t[]>> &spare = spareStaging_[bytes];
    if (buffer && spare.size() < kSparePerSize)
        spare.push_back(std::move(buffer));
}

void Device::finish(Urb &urb, int result)
{
    const int dataLength = urb.type == USBDEVFS_URB_TYPE_CONTROL ? urb.length - 8 : urb.length;
    if (result < 0) {
        urb.status = result;
        urb.actualLength = 0;
        return;
    }
    urb.actualLength = std::min(result, dataLength);
    const bool shortNotOk = urb.flags & USBDEVFS_URB_SHORT_NOT_OK;
    urb.status = shortNotOk && (urb.endpoint & kDirectionIn) && urb.actualLength < dataLength ? -EREMOTEIO : 0;
}

void Device::forget(uintptr_t file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(file);
    // Closing the file releases what it claimed.
    for (auto it = claims_.begin(); it != claims_.end();)
        it = it->second == file ? claims_.erase(it) : std::next(it);
}

void Device::serviceBulkIn()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_)
        return;
    for (auto &entry : files_)
        servicePending(entry.second);
}

size_t Device::outstanding()
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const auto &entry : files_)
        count += entry.second.pending.size() + entry.second.completed.size();
    return count;
}

void Device::disconnect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    for (auto &entry : files_) {
        OpenFile &file = entry.second;
        for (Urb &urb : file.pending) {
            finish(urb, -ESHUTDOWN);
            file.completed.push_back(std::move(urb));
        }
        file.pending.clear();
    }
}

// Each handler holds a reference to its device, dropped once its closure is done with: the
// testbed's worker thread may still be in a request of a client that has gone (a child process
// that ended) while the bus is taken down.
Device &deviceOf(gpointer user)
{
    return **static_cast<std::shared_ptr<Device> *>(user);
}

void dropDevice(gpointer user, GClosure *)
{
    delete static_cast<std::shared_ptr<Device> *>(user);
}

gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const Call call{reinterpret_cast<uintptr_t>(client), umockdev_ioctl_client_get_request(client),
                    argumentValue(arg), arg};
    const IoctlReply reply = deviceOf(user).handle(call);
    if (!reply.handled)
        return FALSE;
    umockdev_ioctl_client_complete(client, reply.result, reply.error);
    return TRUE;
}

void onClientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    deviceOf(user).forget(reinterpret_cast<uintptr_t>(client));
}

// Whether a simulated node is presented here, and which descriptors below kMarkedDescriptors are
// open on one. ioctl() and close() look here first, without a lock or a static to initialise:
// they are called for every descriptor the process uses, from inside the sanitizers' runtimes
// too (their symbolisers close files while they report), where no lock may be taken.
constexpr int kMarkedDescriptors = 4096;
std::atomic<bool> gNodesPresented{false};
std::atomic<bool> gMarked[kMarkedDescriptors];

// Not instrumented for the race detector: inside its own reports it ignores synchronisation, so
// the reads here would look raced, and a report made inside a report waits for itself.
__attribute__((no_sanitize("thread"))) bool marked(int fd)
{
    return fd >= 0 && fd < kMarkedDescriptors && gMarked[fd].load(std::memory_order_acquire);
}

// The requests of this process's own clients reach their device in the client's thread, as a
// usbfs ioctl reaches the kernel, instead of through umockdev's socket and worker thread: there,
// each request cost two thread switches and some thirty system calls, most of a driver test's
// processor time. The descriptors are told apart by the device node they are open on; a
// descriptor's requests share one open file (its URBs and claims) until it is closed.
class DirectClients {
public:
    static DirectClients &instance()
    {
        static DirectClients *clients = new DirectClients;  // close() may be called at exit
        return *clients;
    }

    void addNode(const std::string &path, const std::shared_ptr<Device> &device)
    {
        struct stat node{};
        if (stat(path.c_str(), &node) != 0)
            return;  // the socket still serves it
        std::lock_guard<std::mutex> lock(mutex_);
        nodes_[{node.st_dev, node.st_ino}] = device;
        gNodesPresented = true;
    }

    // A node that is gone: descriptors open on it keep their device, new ones are not its.
    void removeNode(const Device *device)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = nodes_.begin(); it != nodes_.end();)
            it = it->second.lock().get() == device || it->second.expired() ? nodes_.erase(it) : std::next(it);
    }

    // The device fd is open on, and its open file; null for any other descriptor.
    std::shared_ptr<Device> find(int fd, uintptr_t *file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = descriptors_.find(fd);
        if (known == descriptors_.end()) {
            struct stat node{};
            if (fd < 0 || fd >= kMarkedDescriptors || nodes_.empty() || fstat(fd, &node) != 0)
                return nullptr;
            const auto it = nodes_.find({node.st_dev, node.st_ino});
            if (it == nodes_.end())
                return nullptr;
            // Odd, so never the address of a umockdev client.
            known = descriptors_.emplace(fd, Descriptor{it->second, nextFile_ += 2}).first;
            gMarked[fd] = true;
        }
        *file = known->second.file;
        return known->second.device.lock();
    }

    void closed(int fd)
    {
        Descriptor descriptor;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = descriptors_.find(fd);
            if (it == descriptors_.end())
                return;
            descriptor = std::move(it->second);
            descriptors_.erase(it);
            gMarked[fd] = false;
        }
        if (std::shared_ptr<Device> device = descriptor.device.lock())
            device->forget(descriptor.file);
    }

private:
    struct Descriptor {
        std::weak_ptr<Device> device;
        uintptr_t file = 0;
    };

    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Device>> nodes_;
    std::map<int, Descriptor> descriptors_;
    uintptr_t nextFile_ = 1;
};

std::string formatNumber(unsigned value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

} // namespace umockdev_bus

using namespace umockdev_bus;

struct UmockdevBus::Impl {
    bool clientsHere = true;
    struct Presented {
        std::shared_ptr<Device> device;
        UMockdevIoctlBase *handler;
    };

    UMockdevTestbed *testbed = nullptr;
    std::mutex mutex;
    std::vector<Presented> devices;
};

UmockdevBus::UmockdevBus(Clients clients) : impl_(std::make_unique<Impl>())
{
    impl_->clientsHere = clients == Clients::ThisProcess;
    impl_->testbed = umockdev_testbed_new();
    if (!impl_->testbed)
        throw std::runtime_error("umockdev: cannot create the testbed");
}

UmockdevBus::~UmockdevBus()
{
    for (const auto &presented : impl_->devices) {
        presented.device->camera()->setDataNotifier(nullptr);
        DirectClients::instance().removeNode(presented.device.get());
    }
    // The testbed's worker thread calls the handlers: it is told to end first. A request it is
    // still in keeps its device, which its handler's closure holds.
    g_object_unref(impl_->testbed);
    for (const auto &presented : impl_->devices) {
        for (gpointer handle : {reinterpret_cast<gpointer>(onIoctl), reinterpret_cast<gpointer>(onClientVanished)})
            g_signal_handlers_disconnect_matched(presented.handler, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handle,
                                                 nullptr);
        g_object_unref(presented.handler);
    }
}

std::string UmockdevBus::add(std::shared_ptr<SimCamera> camera, uint8_t bus, uint8_t address, bool announce)
{
    const std::string busText = formatNumber(bus), addressText = formatNumber(address);
    const std::string devname = "bus/usb/" + busText + "/" + addressText;
    const std::string devnode = "/dev/" + devname;
    // The port part of the name only has to be unique on the bus. libusb lists devices in the
    // reverse text order of these names: numbers of three digits make that the order of their
    // places, the highest first, as kestrio-sim promises.
    const std::string devpath = "/devices/usb" + busText + "/" + busText + "-" + addressText;
    const std::string sysfsPath = "/sys" + devpath;

    auto device = std::make_shared<Device>(camera, devnode, sysfsPath, impl_->clientsHere);
    UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
    g_signal_connect_data(handler, "handle-ioctl", G_CALLBACK(onIoctl), new std::shared_ptr<Device>(device), dropDevice,
                          GConnectFlags(0));
    g_signal_connect_data(handler, "client-vanished", G_CALLBACK(onClientVanished),
                          new std::shared_ptr<Device>(device), dropDevice, GConnectFlags(0));

    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const auto &presented : impl_->devices) {
            if (presented.device->devnode() == devnode) {
                g_object_unref(handler);
                throw std::runtime_error("umockdev: " + devnode + " is already presented");
            }
        }
        impl_->devices.push_back({device, handler});
    }

    // The handler must be in place before the node appears, or an early open finds no device.
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(impl_->testbed, devnode.c_str(), handler, &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: cannot attach " + devnode + ": " + message);
    }

    const std::string record = "P: " + devpath + "\nN: " + devname +
                               "\nE: SUBSYSTEM=usb\nE: DRIVER=usb\nE: DEVTYPE=usb_device"
                               "\nE: BUSNUM=" + busText + "\nE: DEVNUM=" + addressText +
                               "\nE: DEVNAME=" + devnode +
                               "\nA: bConfigurationValue=1\\n"
                               "\nA: busnum=" + std::to_string(bus) + "\\n"
                               "\nA: devnum=" + std::to_string(address) + "\\n"
                               "\nA: speed=" + std::to_string(camera->speedMbps()) + "\\n"
                               "\nH: descriptors=" + camera->descriptorsHex() + "\n";
    if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: cannot add " + devpath + ": " + message);
    }
    if (impl_->clientsHere)
        DirectClients::instance().addNode(root() + devnode, device);

    // Weak: the camera may outlive the bus and call its notifier later.
    std::weak_ptr<Device> weak = device;
    camera->setDataNotifier([weak] {
        if (auto alive = weak.lock())
            alive->serviceBulkIn();
    });

    if (announce)
        umockdev_testbed_uevent(impl_->testbed, sysfsPath.c_str(), "add");
    return sysfsPath;
}

void UmockdevBus::unplug(const std::string &sysfsPath)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const auto &presented : impl_->devices)
            if (presented.device->sysfsPath() == sysfsPath)
                device = presented.device;
    }
    if (!device)
        throw std::runtime_error("umockdev: no device at " + sysfsPath);

    device->camera()->setDataNotifier(nullptr);
    device->disconnect();
    DirectClients::instance().removeNode(device.get());
    // Outside our locks: umockdev's worker thread may be waiting for one of them.
    umockdev_testbed_uevent(impl_->testbed, sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(impl_->testbed, sysfsPath.c_str());
}

size_t UmockdevBus::outstandingUrbs(const std::string &sysfsPath)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const auto &presented : impl_->devices)
            if (presented.device->sysfsPath() == sysfsPath)
                device = presented.device;
    }
    if (!device)
        throw std::runtime_error("umockdev: no device at " + sysfsPath);
    return device->outstanding();
}

std::string UmockdevBus::root() const
{
    gchar *dir = umockdev_testbed_get_root_dir(impl_->testbed);
    std::string result = dir ? dir : "";
    g_free(dir);
    return result;
}

std::vector<std::string> UmockdevBus::childEnvironment(const std::string &preload) const
{
    std::string preloads = preload;
    if (const char *existing = std::getenv("LD_PRELOAD"); existing && *existing)
        preloads += std::string(":") + existing;
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("UMOCKDEV_DIR=", 0) != 0)
            environment.push_back(variable);
    }
    environment.push_back("LD_PRELOAD=" + preloads);
    environment.push_back("UMOCKDEV_DIR=" + root());
    return environment;
}

} // namespace kestrio::sim

// The process's ioctl() and close() come here first (an executable's definitions precede the
// preloaded umockdev's): the requests on a simulated node's descriptor are answered here, all
// else goes on to umockdev and the C library.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list list;
    va_start(list, request);
    void *argument = va_arg(list, void *);
    va_end(list);
    uintptr_t file = 0;
    const auto device = kestrio::sim::gNodesPresented.load(std::memory_order_relaxed)
                            ? kestrio::sim::DirectClients::instance().find(fd, &file)
                            : nullptr;
    if (device) {
        const kestrio::sim::Call call{file, request, reinterpret_cast<uintptr_t>(argument), nullptr};
        const kestrio::sim::IoctlReply reply = device->handle(call);
        if (reply.handled) {
            if (reply.result < 0)
                errno = reply.error;
            return static_cast<int>(reply.result);
        }
    }
    static const auto next = reinterpret_cast<int (*)(int, unsigned long, ...)>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

extern "C" __attribute__((no_sanitize("thread"))) int close(int fd)
{
    if (kestrio::sim::marked(fd))
        kestrio::sim::DirectClients::instance().closed(fd);
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    return next(fd);
}
