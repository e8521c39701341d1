/*
 * Tests camera listing and opening by identifier against a simulated USB bus. The Enumeration
 * fixture gives each test a fresh bus on which SimCamera devices are attached at chosen bus
 * numbers and addresses. Listing results are checked against the order libusb itself reports, read
 * here without the library. The OpenIdentifier fixture swaps in a one-row model table whose open
 * callback, RecordingOpen, stores its arguments in the global lastOpen and returns the address of
 * cameraObject. Tests can therefore read exactly what the registry handed to the callback, and
 * whether the callback ran at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <libusb.h>
#include <string>
#include <vector>

#include "api/enumeration.h"
#include "umockdev_bus.h"
#include "usb/device_ids.h"

namespace kestrio {
namespace enumeration_test {

using sim::SimCamera;
using sim::UmockdevBus;

// A simulated camera's IDs and its place on the bus; bus and address are 8-bit here, though
// DeviceIdentifier holds 16-bit values.
struct Device {
    uint16_t vendorId;
    uint16_t productId;
    uint8_t bus;
    uint8_t address;
};

// Decimal with no padding, for example bus 1, address 2, vendor 0x1234 (4660) and product 7 give
// "kx-1-2-4660-7".
std::string Identifier(const Device &d)
{
    return "kx-" + std::to_string(d.bus) + "-" + std::to_string(d.address) + "-" + std::to_string(d.vendorId) +
           "-" + std::to_string(d.productId);
}

// The order libusb itself lists the devices in, read without the library.
std::vector<std::string> LibusbOrder(const std::vector<Device> &listed)
{
    // The result follows libusb's order, not the order of `listed`: each libusb device is kept
    // when a listed Device has the same bus and address.
    std::vector<std::string> order;
    libusb_context *context = nullptr;
    EXPECT_EQ(libusb_init(&context), 0);
    libusb_device **list = nullptr;
    // A negative n (a libusb error) skips the loop, so the empty result fails the caller's size
    // assertion.
    ssize_t n = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < n; ++i)
        for (const Device &d : listed)
            if (d.bus == libusb_get_bus_number(list[i]) && d.address == libusb_get_device_address(list[i]))
                order.push_back(Identifier(d));
    // The 1 unreferences every device as the list is freed.
    libusb_free_device_list(list, 1);
    libusb_exit(context);
    return order;
}

class Enumeration : public testing::Test {
protected:
    void Attach(const Device &d) { bus_.add(std::make_shared<SimCamera>(d.vendorId, d.productId), d.bus, d.address); }

    UmockdevBus bus_;
};

// Only devices of the accepted vendor IDs whose product ID has a row in the table are listed; the
// other vendor, the unregistered product and product 0 must be filtered out.
TEST_F(Enumeration, ListsRegisteredCamerasOfTheFamilyVendorInLibusbOrder)
{
    const ModelTable &table = LibraryModelTable();
    struct Case {
        Device device;
        bool listed;
    } const cases[] = {
        {{ids::kVendorId, ids::kKelvast01, 1, 2}, true},
        {{0x0000, ids::kKelvast04Usb2, 2, 7}, true},  // unprogrammed vendor ID
        {{0x1234, ids::kKelvast01Usb2, 1, 3}, false},  // another vendor
        {{ids::kVendorId, 0x7777, 1, 4}, false},       // unregistered product
        {{ids::kVendorId, 0x0000, 1, 5}, false},
        {{ids::kVendorId, ids::kKelvast05Variant, 3, 12}, true},  // a row's second ID
    };
    std::vector<Device> listed;
    for (const Case &c : cases) {
        Attach(c.device);
        if (c.listed)
            listed.push_back(c.device);
    }

    KestrioEnumRecord records[KESTRIO_MAX];
    // ASSERT rather than EXPECT, so that records beyond the returned count are never read.
    ASSERT_EQ(Kestrio_Enum(records), listed.size());
    std::vector<std::string> expectedOrder = LibusbOrder(listed);
    // Confirms libusb sees every expected device; otherwise expectedOrder[i] below would index out
    // of range.
    ASSERT_EQ(expectedOrder.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(expectedOrder[i]);
        EXPECT_EQ(records[i].id, expectedOrder[i]);
        DeviceIdentifier parsed;
        // Each record's identifier is parsed back and its row looked up by product ID; the record
        // must point at that row's model and carry its name.
        ASSERT_TRUE(ParseIdentifier(records[i].id, &parsed));
        const ModelTableRow *row = table.FindByProductId(parsed.productId);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(records[i].model, row->model);
        EXPECT_STREQ(records[i].displayName, row->model->name);
    }
    // Nothing changed: a second enumeration is the same.
    KestrioEnumRecord again[KESTRIO_MAX];
    // The bus has not changed, so the identifiers must come back in the same order.
    ASSERT_EQ(Kestrio_Enum(again), listed.size());
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_STREQ(again[i].id, records[i].id);
}

// Seventeen cameras at addresses 2 to 18. The array has one spare record filled with 0xAB, so any
// write into a 17th record shows as a changed byte.
TEST_F(Enumeration, StopsAtSixteenRecords)
{
    for (uint8_t address = 2; address < 2 + 17; ++address)
        Attach({ids::kVendorId, ids::kKelvast04, 1, address});
    KestrioEnumRecord records[KESTRIO_MAX + 1];
    std::memset(records, 0xAB, sizeof records);
    EXPECT_EQ(Kestrio_Enum(records), 16u);
    const auto *beyond = reinterpret_cast<const unsigned char *>(&records[KESTRIO_MAX]);
    for (size_t i = 0; i < sizeof records[0]; ++i)
        ASSERT_EQ(beyond[i], 0xAB) << "byte " << i << " of a 17th record written";
}

TEST_F(Enumeration, NullRecordsAndNoCameras)
{
    EXPECT_EQ(Kestrio_Enum(nullptr), 0u);
    KestrioEnumRecord records[KESTRIO_MAX];
    EXPECT_EQ(Kestrio_Enum(records), 0u);
    EXPECT_EQ(Kestrio_Open(nullptr), nullptr);
    // A lone prefix with no camera attached opens nothing.
    EXPECT_EQ(Kestrio_Open("$"), nullptr);
    EXPECT_EQ(Kestrio_OpenByIndex(0), nullptr);
}

// A table of its own whose open callback records what the registry hands it.
struct OpenCall {
    // calls lets Open tell whether a failed open still reached the callback; storeRoot starts as
    // "unset" so that a null passed in is visible.
    int calls = 0;
    std::string id;
    const char *storeRoot = "unset";
    int mode = -1;
    const ModelRecord *model = nullptr;
} lastOpen;

// Its address is the handle RecordingOpen returns, which Open compares against.
int cameraObject;  // stands in for a camera object
HKestrio RecordingOpen(const char *id, const char *storeRoot, int mode, const ModelRecord *model)
{
    // The id is copied into a std::string, so it can be checked after the caller's buffer is gone;
    // calls grows by one on each run.
    lastOpen = OpenCall{lastOpen.calls + 1, id, storeRoot, mode, model};
    return reinterpret_cast<HKestrio>(&cameraObject);
}

// The only product ID the test table registers, so "kx-1-2-5840-67" finds no row.
constexpr uint16_t kTestProductId = 66;
constexpr KestrioResolution kTestResolutions[] = {{640, 480}};
constexpr ModelRowSpec kTestRow{"Test", ModelFlagSensorCmos, 0, 1, 1, kTestResolutions, {kTestProductId, 0, 0}};

// Adapts RegisterModelRow to the row's registration callback, always passing kTestRow.
void RegisterTestRow(uint16_t ids[3], ModelRecord **model, ModelRecord *records, unsigned capacity)
{
    RegisterModelRow(kTestRow, ids, model, records, capacity);
}

// SetUp registers the one-row table and resets lastOpen, so each test starts with calls at 0.
class OpenIdentifier : public Enumeration {
protected:
    void SetUp() override
    {
        RegisterModels(table_);
        lastOpen = {};
    }

    // Opens id; returns the white-balance mode the row was opened with, or -1 when not opened.
    int Open(const char *id)
    {
        int before = lastOpen.calls;
        // A failed open must leave calls unchanged; a successful one must pass a null store root
        // and the registered model.
        HKestrio handle = OpenCamera(table_, id);
        if (!handle) {
            EXPECT_EQ(lastOpen.calls, before) << "open callback ran for a failed open";
            return -1;
        }
        EXPECT_EQ(handle, reinterpret_cast<HKestrio>(&cameraObject));
        EXPECT_EQ(lastOpen.storeRoot, nullptr);
        EXPECT_EQ(lastOpen.model, row_.model);
        return lastOpen.mode;
    }

    ModelTableRow row_{{}, RecordingOpen, RegisterTestRow, nullptr};
    ModelRecord record_{};
    // table_ is declared after row_ and record_ so that both exist when it takes their addresses.
    ModelTable table_{&row_, &record_, 1};
};

// No prefix or '!' gives mode 1 and '$' or '@' gives mode 0, with the prefix stripped from the
// identifier handed on. Only the product ID picks the row, so "kx-9-9-0-66" still opens.
TEST_F(OpenIdentifier, PrefixChoosesWhiteBalanceModeAndIsRemoved)
{
    // 14 valid characters followed by 5000 'x', longer than kIdentifierCapacity (4096), so the
    // text is cut and is still no valid identifier.
    const std::string longTail(5000, 'x');
    const std::string longId = "kx-1-2-5840-66" + longTail;
    struct Case {
        const char *id;
        int mode;               // -1: nothing opened
        const char *handedOn;   // identifier the open callback receives
    } const cases[] = {
        {"kx-1-2-5840-66", 1, "kx-1-2-5840-66"},
        {"!kx-1-2-5840-66", 1, "kx-1-2-5840-66"},
        {"$kx-1-2-5840-66", 0, "kx-1-2-5840-66"},
        {"@kx-1-2-5840-66", 0, "kx-1-2-5840-66"},
        {"kx-9-9-0-66", 1, "kx-9-9-0-66"},               // vendor, bus and address are not examined
        {"kx-1-2-5840-066", 1, "kx-1-2-5840-066"},
        // The parse reaches the end of the text: nothing may follow the product ID.
        {"kx-1-2-5840-66 trailing", -1, nullptr},
        {"kx-1-2-5840-66-", -1, nullptr},
        {"kx-1-2-5840-66\n", -1, nullptr},
        {"kx-1-2-5840-66x", -1, nullptr},
        {"", -1, nullptr},
        {"$", -1, nullptr},                              // lone prefix, no camera attached
        {"$x", -1, nullptr},                             // two characters: parsed, and fails
        {"!!kx-1-2-5840-66", -1, nullptr},
        {"kx", -1, nullptr},
        {"kx-1-2-5840", -1, nullptr},                    // three numbers
        {"kx-1-2-5840-", -1, nullptr},
        {"kx-1-2-5840-0", -1, nullptr},                  // product ID 0
        {"kx-1-2-5840-67", -1, nullptr},                 // unregistered
        {"kx-1-2-5840-65602", -1, nullptr},              // 66 + 65536 must not wrap onto 66
        {"kx-1-2-99999999999-66", -1, nullptr},
        {"kx-1-2- 5840-66", -1, nullptr},
        {"kx-+1-2-5840-66", -1, nullptr},
        {"kx-1--2-5840-66", -1, nullptr},
        {"ab-1-2-5840-66", -1, nullptr},
        {"1-2-5840-66", -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Open(c.id), c.mode);
        // lastOpen.id is read only after a successful open; for a failed one, Open has already
        // checked that the callback did not run.
        if (c.mode >= 0) {
            EXPECT_EQ(lastOpen.id, c.handedOn);
        }
    }

    // An identifier longer than the camera keeps is cut, never read past its field, and
    // names no camera.
    SCOPED_TRACE("5000-character identifier");
    EXPECT_EQ(Open(longId.c_str()), -1);
    // A product ID of 5000 sixes exceeds 65535 at its sixth digit, so it is rejected whatever the
    // cut leaves.
    EXPECT_EQ(Open(("kx-1-2-5840-" + std::string(5000, '6')).c_str()), -1);
}

TEST_F(OpenIdentifier, NullOrLonePrefixOpensTheFirstCameraOfAFreshEnumeration)
{
    // Two cameras with the test product; a null identifier or a lone prefix must open records[0]'s
    // device, in that prefix's mode.
    Attach({ids::kVendorId, kTestProductId, 4, 9});
    Attach({ids::kVendorId, kTestProductId, 4, 10});
    KestrioEnumRecord records[KESTRIO_MAX];
    ASSERT_EQ(EnumerateCameras(table_, records), 2u);
    const std::string first = records[0].id;

    struct Case {
        const char *id;
        int mode;
    } const cases[] = {{nullptr, 1}, {"!", 1}, {"$", 0}, {"@", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id ? c.id : "NULL");
        EXPECT_EQ(Open(c.id), c.mode);
        EXPECT_EQ(lastOpen.id, first);
    }

    // Each record's identifier opens that device; by index always in temperature/tint mode.
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(Open(records[i].id), 1);
        EXPECT_EQ(lastOpen.id, records[i].id);
        // Resetting mode to -1 makes the check below read a value that OpenByIndex itself wrote.
        lastOpen.mode = -1;
        EXPECT_NE(OpenByIndex(table_, i), nullptr);
        EXPECT_EQ(lastOpen.id, records[i].id);
        EXPECT_EQ(lastOpen.mode, 1);
    }
    // Index 2 is past the two attached cameras.
    EXPECT_EQ(OpenByIndex(table_, 2), nullptr);
}

}  // namespace enumeration_test
}  // namespace kestrio
