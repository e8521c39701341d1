#include "api/enumeration.h"

#include <cstdio>
#include <cstring>
#include <libusb.h>
#include <memory>

#include "camera/closing.h"
#include "usb/device_ids.h"

namespace kestrio {

namespace {

// White-balance mode chosen by an identifier's first character, or -1 when it has no prefix.
int PrefixMode(char c)
{
    switch (c) {
    case '!':
        return 1;  // temperature/tint
    case '$':
    case '@':
        return 0;  // RGB gains
    default:
        return -1;
    }
}

void CopyBounded(char *to, size_t capacity, const char *from)
{
    std::strncpy(to, from, capacity - 1);
    to[capacity - 1] = '\0';
}

struct ContextDeleter {
    void operator()(libusb_context *context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextDeleter>;

}  // namespace

unsigned EnumerateCameras(const ModelTable &table, KestrioEnumRecord *records)
{
    if (!records)
        return 0;
    libusb_context *raw = nullptr;
    if (libusb_init(&raw) != 0 || !raw)
        return 0;
    Context context(raw);
    if (!libusb_pollfds_handle_timeouts(raw))
        return 0;
    libusb_device **list = nullptr;
    ssize_t deviceCount = libusb_get_device_list(raw, &list);
    if (deviceCount <= 0) {
        if (list)
            libusb_free_device_list(list, 1);
        return 0;
    }

    unsigned count = 0;
    for (ssize_t i = 0; i < deviceCount && count < KESTRIO_MAX; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        if (descriptor.idVendor != ids::kVendorId && descriptor.idVendor != 0)
            continue;
        const ModelTableRow *row = table.FindByProductId(descriptor.idProduct);
        if (!row || !row->model)
            continue;
        KestrioEnumRecord &record = records[count++];
        CopyBounded(record.displayName, sizeof record.displayName, row->model->name);
        std::snprintf(record.id, sizeof record.id, kIdentifierFormat,
                      static_cast<unsigned short>(libusb_get_bus_number(list[i])),
                      static_cast<unsigned short>(libusb_get_device_address(list[i])), descriptor.idVendor,
                      descriptor.idProduct);
        record.model = row->model;
    }
    libusb_free_device_list(list, 1);
    return count;
}

namespace {

HKestrio OpenByIdentifier(const ModelTable &table, const char *id)
{
    if (!id || !*id)
        return nullptr;
    int mode = PrefixMode(id[0]);
    if (mode < 0)
        mode = 1;
    else
        ++id;

    // The camera object keeps the identifier in a field of this size; longer text is cut here.
    char bare[kIdentifierCapacity];
    CopyBounded(bare, sizeof bare, id);
    DeviceIdentifier parsed;
    if (!ParseIdentifier(bare, &parsed))
        return nullptr;
    // A Close of this camera made inside one of its callbacks may still be finishing: the device
    // is free once it has. A caller that close waits for gets its handle at once; it is a start
    // that needs the device.
    (void)WaitForCloses(parsed.bus, parsed.address);
    const ModelTableRow *row = table.FindByProductId(parsed.productId);
    if (!row)
        return nullptr;
    return row->open(bare, nullptr, mode, row->model);
}

HKestrio OpenFirstCamera(const ModelTable &table, char prefix)
{
    KestrioEnumRecord records[KESTRIO_MAX];
    if (EnumerateCameras(table, records) == 0)
        return nullptr;
    char id[1 + sizeof records[0].id] = {prefix};
    CopyBounded(prefix ? id + 1 : id, sizeof records[0].id, records[0].id);
    return OpenByIdentifier(table, id);
}

}  // namespace

HKestrio OpenCamera(const ModelTable &table, const char *id)
{
    if (!id)
        return OpenFirstCamera(table, '\0');
    if (id[0] && !id[1] && PrefixMode(id[0]) >= 0)
        return OpenFirstCamera(table, id[0]);
    return OpenByIdentifier(table, id);
}

HKestrio OpenByIndex(const ModelTable &table, unsigned index)
{
    KestrioEnumRecord records[KESTRIO_MAX];
    if (index >= EnumerateCameras(table, records))
        return nullptr;
    return OpenByIdentifier(table, records[index].id);
}

}  // namespace kestrio
