// The camera as a device: identity, versions, EEPROM, UART, LED, ST4, temperature, fan and
// cooler, frame-rate table and hardware events, through the exported functions where they
// exist and the camera's interfaces otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "camera/device_data_builder.h"
#include "test_camera.h"
#include "test_host.h"

namespace kestrio {
namespace device_services_test {

using test::Export;
using test::Method;
using test::OpenTestCamera;
using test::SlotCall;
using test::TestCamera;
using test::TestCameraPtr;
using test::TestDevice;
using test::TestModel;

// The code a failing vendor transfer hands back, through TransfersFail; the cases expect it
// returned unchanged as the call's answer, so it must stay negative for the fake to fail with it.
constexpr int kTransferFailed = E_FAIL;

// Builds a data block with three empty sections and the given trailer; the default trailer is the
// one whose serial and date the data-block test reads back.
std::vector<uint8_t> BlockWithTrailer(const std::string &trailer = kSampleSerialTrailer)
{
    return BuildDeviceDataBlock({{}, {}, {}}, trailer);
}

// A camera whose device opens on demand and hands over a block with a valid serial.
TestCameraPtr OpenCamera(const ModelRecord &model)
{
    // The camera comes from OpenTestCamera; a case's setup runs after this, so NoSerial can
    // replace the block before any call reaches EnsureOpen.
    TestCameraPtr camera(OpenTestCamera(model));
    // EnsureOpen loads this block into the settings holder each time it succeeds, so the serial,
    // date and versions are there once the device opens.
    camera->fake().dataBlock = BlockWithTrailer();
    return camera;
}

// The camera is no longer attached: the host's state to learn, E_UNEXPECTED.
void Gone(TestDevice &device)
{
    // With openSucceeds false, EnsureOpen answers openFailure, which the camera turns into the
    // call's result.
    device.openSucceeds = false;
    device.openFailure = OpenResult::Gone;
}
// The camera is there and its open fails (no memory, a libusb error, its self-check): E_FAIL,
// as a start answers.
void OpenFails(TestDevice &device)
{
    device.openSucceeds = false;
    device.openFailure = OpenResult::Failed;
}
// A trailer the block parser takes no serial from: serial and date then answer E_FAIL while the
// firmware version still answers S_OK.
void NoSerial(TestDevice &device)
{
    device.dataBlock = BlockWithTrailer("ZZ250314093015" "0123456789ABCDEF0");
}
// A negative transferResult makes every EEPROM and UART transfer return it, SetLedState return it,
// and St4Guide return it once the device is open.
void TransfersFail(TestDevice &device)
{
    device.transferResult = kTransferFailed;
}
// Leaves the fake as OpenCamera set it: opens succeed and transfers answer S_OK.
void Ready(TestDevice &) {}

// One row of the slot table: the model's flags, a change to the fake, the call, its expected
// answer, and whether EnsureOpen ran before that answer.
struct SlotCase {
    const char *what;
    uint32_t flags;
    void (*setup)(TestDevice &);
    SlotCall call;
    HRESULT expected;
    // Read from ensureOpens: argument checks that refuse before opening leave it at zero.
    bool opensDevice;  // whether the slot got as far as opening the device
};

// Each entry point checks its arguments first, then the open, then the transfer; a refusal before
// opening shows as opensDevice false.
TEST(DeviceServices, EachSlotChecksInItsOrder)
{
    // Shared by every case: 32 chars hold the 31-char serial and its terminator; lengths above 8
    // are only used where the call refuses them before any copy.
    static char text[32];
    static unsigned char bytes[8];
    // Without ModelFlagTemperature the temperature calls answer E_NOTIMPL before looking at the
    // pointer; kTemp adds the flag, so the pointer check is reached.
    constexpr uint32_t kCmos = ModelFlagSensorCmos;
    constexpr uint32_t kTemp = ModelFlagSensorCmos | ModelFlagTemperature;
    // Limits come from 16-bit fields: EEPROM address 0xFFFF is taken and 0x10000 refused. An ST4
    // pulse of d ms goes as d/30: 1966079/30 = 65535 fits, 1966080/30 = 65536 does not. Direction
    // 4 (stop) needs no duration, 5 is refused. The direct ST4 calls never open the device.
    const SlotCase cases[] = {
        {"serial null", kCmos, Ready, Export(Kestrio_get_SerialNumber, nullptr), E_POINTER, false},
        {"serial gone", kCmos, Gone, Export(Kestrio_get_SerialNumber, text), E_UNEXPECTED, true},
        {"serial open fails", kCmos, OpenFails, Export(Kestrio_get_SerialNumber, text), E_FAIL, true},
        {"serial missing", kCmos, NoSerial, Export(Kestrio_get_SerialNumber, text), E_FAIL, true},
        {"serial", kCmos, Ready, Export(Kestrio_get_SerialNumber, text), S_OK, true},
        {"reserved", kCmos, Ready, Method(&TestCamera::SerialNumberReserved1), E_NOTIMPL, false},
        {"firmware null", kCmos, Ready, Export(Kestrio_get_FwVersion, nullptr), E_POINTER, false},
        {"firmware gone", kCmos, Gone, Export(Kestrio_get_FwVersion, text), E_UNEXPECTED, true},
        {"firmware open fails", kCmos, OpenFails, Export(Kestrio_get_FwVersion, text), E_FAIL, true},
        {"firmware without serial", kCmos, NoSerial, Export(Kestrio_get_FwVersion, text), S_OK, true},
        {"hardware null", kCmos, Ready, Export(Kestrio_get_HwVersion, nullptr), E_POINTER, false},
        {"hardware gone", kCmos, Gone, Export(Kestrio_get_HwVersion, text), E_UNEXPECTED, true},
        {"hardware open fails", kCmos, OpenFails, Export(Kestrio_get_HwVersion, text), E_FAIL, true},
        {"hardware", kCmos, Ready, Export(Kestrio_get_HwVersion, text), S_OK, true},
        {"date null", kCmos, Ready, Export(Kestrio_get_ProductionDate, nullptr), E_POINTER, false},
        {"date gone", kCmos, Gone, Export(Kestrio_get_ProductionDate, text), E_UNEXPECTED, true},
        {"date open fails", kCmos, OpenFails, Export(Kestrio_get_ProductionDate, text), E_FAIL, true},
        {"date missing", kCmos, NoSerial, Export(Kestrio_get_ProductionDate, text), E_FAIL, true},
        {"date", kCmos, Ready, Export(Kestrio_get_ProductionDate, text), S_OK, true},
        {"model record null", kCmos, Ready, Method(&TestCamera::get_ModelRecord, nullptr), E_POINTER, false},

        {"eeprom read null", kCmos, Ready, Export(Kestrio_read_EEPROM, 0, nullptr, 4), E_POINTER, false},
        {"eeprom read empty", kCmos, Ready, Export(Kestrio_read_EEPROM, 0, bytes, 0), E_INVALIDARG, false},
        {"eeprom read gone", kCmos, Gone, Export(Kestrio_read_EEPROM, 0, bytes, 4), E_UNEXPECTED, true},
        {"eeprom read open fails", kCmos, OpenFails, Export(Kestrio_read_EEPROM, 0, bytes, 4), E_FAIL, true},
        {"eeprom read", kCmos, Ready, Export(Kestrio_read_EEPROM, 0, bytes, 4), 4, true},
        {"eeprom read fails", kCmos, TransfersFail, Export(Kestrio_read_EEPROM, 0, bytes, 4), kTransferFailed, true},
        {"eeprom write null", kCmos, Ready, Export(Kestrio_write_EEPROM, 0, nullptr, 4), E_POINTER, false},
        {"eeprom write empty", kCmos, Ready, Export(Kestrio_write_EEPROM, 0, bytes, 0), E_INVALIDARG, false},
        {"eeprom write gone", kCmos, Gone, Export(Kestrio_write_EEPROM, 0, bytes, 4), E_UNEXPECTED, true},
        {"eeprom write open fails", kCmos, OpenFails, Export(Kestrio_write_EEPROM, 0, bytes, 4), E_FAIL, true},
        {"eeprom write", kCmos, Ready, Export(Kestrio_write_EEPROM, 0, bytes, 3), 3, true},
        // Addresses and lengths travel in 16-bit fields: larger ones are refused before opening.
        {"eeprom read last address", kCmos, Ready, Export(Kestrio_read_EEPROM, 0xFFFF, bytes, 4), 4, true},
        {"eeprom read address too large", kCmos, Ready, Export(Kestrio_read_EEPROM, 0x10000, bytes, 4), E_INVALIDARG,
         false},
        {"eeprom read too long", kCmos, Ready, Export(Kestrio_read_EEPROM, 0, bytes, 0x10000), E_INVALIDARG, false},
        {"eeprom write address too large", kCmos, Ready, Export(Kestrio_write_EEPROM, 0x10000, bytes, 4),
         E_INVALIDARG, false},
        {"eeprom write too long", kCmos, Ready, Export(Kestrio_write_EEPROM, 0, bytes, 0x10000), E_INVALIDARG,
         false},
        {"uart read too long", kCmos, Ready, Export(Kestrio_read_UART, bytes, 0x10000), E_INVALIDARG, false},
        {"uart write too long", kCmos, Ready, Export(Kestrio_write_UART, bytes, 0x10000), E_INVALIDARG, false},
        {"uart read null", kCmos, Ready, Export(Kestrio_read_UART, nullptr, 4), E_POINTER, false},
        {"uart read gone", kCmos, Gone, Export(Kestrio_read_UART, bytes, 4), E_UNEXPECTED, true},
        {"uart read open fails", kCmos, OpenFails, Export(Kestrio_read_UART, bytes, 4), E_FAIL, true},
        {"uart read", kCmos, Ready, Export(Kestrio_read_UART, bytes, 5), 5, true},
        {"uart read fails", kCmos, TransfersFail, Export(Kestrio_read_UART, bytes, 5), kTransferFailed, true},
        {"uart write null", kCmos, Ready, Export(Kestrio_write_UART, nullptr, 4), E_POINTER, false},
        {"uart write gone", kCmos, Gone, Export(Kestrio_write_UART, bytes, 4), E_UNEXPECTED, true},
        {"uart write open fails", kCmos, OpenFails, Export(Kestrio_write_UART, bytes, 4), E_FAIL, true},
        {"uart write", kCmos, Ready, Export(Kestrio_write_UART, bytes, 2), 2, true},
        {"led gone", kCmos, Gone, Export(Kestrio_put_LEDState, 0, 1, 0), E_UNEXPECTED, true},
        {"led open fails", kCmos, OpenFails, Export(Kestrio_put_LEDState, 0, 1, 0), E_FAIL, true},
        {"led", kCmos, Ready, Export(Kestrio_put_LEDState, 0, 1, 0), S_OK, true},
        {"led transfer fails", kCmos, TransfersFail, Export(Kestrio_put_LEDState, 0, 1, 0), kTransferFailed, true},

        {"st4 direction 5", kCmos, Ready, Export(Kestrio_ST4PlusGuide, 5, 100), E_INVALIDARG, false},
        {"st4 pulse without duration", kCmos, Ready, Export(Kestrio_ST4PlusGuide, 2, 0), E_INVALIDARG, false},
        {"st4 stop without duration", kCmos, Ready, Export(Kestrio_ST4PlusGuide, 4, 0), S_OK, true},
        // The pulse travels in 30 ms units in a 16-bit field.
        {"st4 longest pulse", kCmos, Ready, Export(Kestrio_ST4PlusGuide, 1, 1966079), S_OK, true},
        {"st4 pulse too long", kCmos, Ready, Export(Kestrio_ST4PlusGuide, 1, 1966080), E_INVALIDARG, false},
        {"st4 gone", kCmos, Gone, Export(Kestrio_ST4PlusGuide, 0, 95), E_UNEXPECTED, true},
        {"st4 open fails", kCmos, OpenFails, Export(Kestrio_ST4PlusGuide, 0, 95), E_FAIL, true},
        {"st4 transfer fails", kCmos, TransfersFail, Export(Kestrio_ST4PlusGuide, 0, 95), E_FAIL, true},
        {"st4 state gone", kCmos, Gone, Export(Kestrio_ST4PlusGuideState), S_FALSE, true},
        {"st4 state open fails", kCmos, OpenFails, Export(Kestrio_ST4PlusGuideState), S_FALSE, true},
        {"st4 direct direction 5", kCmos, Ready, Method(&TestCamera::ST4Guide, 5, 100), E_INVALIDARG, false},
        {"st4 direct not open", kCmos, Ready, Method(&TestCamera::ST4Guide, 1, 100), E_UNEXPECTED, false},
        {"st4 direct state not open", kCmos, Ready, Method(&TestCamera::ST4GuideState), 1, false},

        {"temperature gate", kCmos, Ready, Export(Kestrio_get_Temperature, nullptr), E_NOTIMPL, false},
        {"temperature null", kTemp, Ready, Export(Kestrio_get_Temperature, nullptr), E_POINTER, false},
        {"temperature", kTemp, Ready,
         [](HKestrio h, TestCamera &) {
             // 215 is the fake's default temperature; the lambda folds the value check into an
             // HRESULT so the table can compare it.
             short t = 0;
             const HRESULT hr = Kestrio_get_Temperature(h, &t);
             return hr == S_OK && t == 215 ? S_OK : E_FAIL;
         },
         S_OK, false},
        {"put temperature gate", kCmos, Ready, Export(Kestrio_put_Temperature, 100), E_NOTIMPL, false},
        {"put temperature device", kTemp, Ready, Export(Kestrio_put_Temperature, 100), E_NOTIMPL, false},
    };
    // Each case gets its own model and camera, so ensureOpens starts at zero and no case sees
    // another's open device or block.
    for (const SlotCase &c : cases) {
        // Declared before the camera so it outlives it: get_ModelRecord hands back this very
        // address.
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera = OpenCamera(model);
        // Runs after OpenCamera has set the block, so a setup's changes win.
        c.setup(camera->fake());
        EXPECT_EQ(c.call(HandleFromCamera(camera.get()), *camera), c.expected) << c.what;
        EXPECT_EQ(camera->fake().ensureOpens.load() > 0, c.opensDevice) << c.what;
    }
}

// The serial and date come out of the trailer of the block EnsureOpen loaded.
TEST(DeviceServices, SerialNumberAndProductionDateComeFromTheDataBlock)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera = OpenCamera(model);
    HKestrio h = HandleFromCamera(camera.get());

    char sn[32];
    // Filled with 'x' so the test can see exactly which bytes the export wrote.
    std::memset(sn, 'x', sizeof sn);
    ASSERT_EQ(Kestrio_get_SerialNumber(h, sn), S_OK);
    EXPECT_STREQ(sn, "KX2503140930150123456789ABCDEF0");

    // Ten bytes, one more than the export may write: byte 8 comes back zero and byte 9 keeps its
    // 'x', so the write stops at nine bytes.
    char date[10];
    std::memset(date, 'x', sizeof date);
    ASSERT_EQ(Kestrio_get_ProductionDate(h, date), S_OK);
    EXPECT_STREQ(date, "250314");  // terminated right after the digits
    EXPECT_EQ(date[8], '\0');
    EXPECT_EQ(date[9], 'x');

    // Opened once; the block is read once and stays.
    EXPECT_EQ(Kestrio_get_SerialNumber(h, sn), S_OK);
    // Two serial reads and a date read made one EnsureOpen call.
    EXPECT_EQ(camera->fake().ensureOpens.load(), 1);
}

// The fake logs each transfer with its arguments in decimal; the version reads are not logged, so
// they do not appear in the expected list.
TEST(DeviceServices, TransfersReachTheDeviceWithTheirArguments)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera = OpenCamera(model);
    HKestrio h = HandleFromCamera(camera.get());
    unsigned char bytes[4] = {};
    char fw[16];

    // The fake fills byte i with address + i, so reading 0x40 gives 0x40 through 0x43.
    ASSERT_EQ(Kestrio_read_EEPROM(h, 0x40, bytes, 4), 4);
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes[3], 0x43);
    ASSERT_EQ(Kestrio_write_EEPROM(h, 0x10, bytes, 2), 2);
    ASSERT_EQ(Kestrio_put_LEDState(h, 1, 2, 600), S_OK);
    ASSERT_EQ(Kestrio_ST4PlusGuide(h, 4, 0), S_OK);
    ASSERT_EQ(Kestrio_get_FwVersion(h, fw), S_OK);
    EXPECT_STREQ(fw, "fw 1.2");

    // 0x40 and 0x10 appear as 64 and 16; the ST4 direction 4 with duration 0 is the stop, passed
    // through as given.
    const std::vector<std::string> expected = {"ReadEeprom 64 4", "WriteEeprom 16 2", "SetLedState 1 2 600",
                                               "St4Guide 4 0"};
    EXPECT_EQ(camera->fake().Calls(), expected);
}

// st4Running drives GetSt4State; the two entry points answer in opposite senses.
TEST(DeviceServices, GuideStateFollowsThePulse)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera = OpenCamera(model);
    HKestrio h = HandleFromCamera(camera.get());
    struct Case {
        bool running;
        HRESULT plusState;  // through the export: S_OK while a pulse runs
        HRESULT directState;  // IKestrioST4: 1 when none runs
    } cases[] = {{false, S_FALSE, 1}, {true, S_OK, 0}};
    for (const Case &c : cases) {
        // Changed between calls on the test thread; both state calls read it straight from the
        // fake.
        camera->fake().st4Running = c.running;
        EXPECT_EQ(Kestrio_ST4PlusGuideState(h), c.plusState) << c.running;
        EXPECT_EQ(camera->ST4GuideState(), c.directState) << c.running;
    }
    // The direct guide does not open the device, but uses it once open.
    EXPECT_EQ(camera->ST4Guide(3, 60), S_OK);
}

// Each model reads the fan or cooler only when it has the matching flag; every other model answers
// E_NOTIMPL.
TEST(DeviceServices, FanAndCoolerAnswerOnlyOnModelsThatHaveThem)
{
    struct Case {
        uint32_t flags;
        HRESULT fan, cooler;
    } cases[] = {
        {ModelFlagSensorCmos, E_NOTIMPL, E_NOTIMPL},
        {ModelFlagSensorCmos | ModelFlagFan, S_OK, E_NOTIMPL},
        {ModelFlagSensorCmos | ModelFlagCooler, E_NOTIMPL, S_OK},
    };
    for (const Case &c : cases) {
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera(OpenTestCamera(model));
        // Seeds the stored target so the read can be told apart from a default and the refused
        // write can be shown to leave it.
        camera->settings().setCoolerTarget(-55);
        // Starting at 9 shows that a successful read wrote 0.
        unsigned short speed = 9;
        int on = 9, target = 0;
        EXPECT_EQ(camera->get_FanSpeed(&speed), c.fan) << c.flags;
        // On a fan model this export answers the maximum speed itself, 0 here, rather than an
        // HRESULT.
        EXPECT_EQ(Kestrio_get_FanMaxSpeed(HandleFromCamera(camera.get())), c.fan == S_OK ? 0 : E_NOTIMPL);
        EXPECT_EQ(camera->get_CoolerEnable(&on), c.cooler) << c.flags;
        EXPECT_EQ(camera->get_CoolerTarget(&target), c.cooler) << c.flags;
        if (c.fan == S_OK) {
            EXPECT_EQ(speed, 0);
            EXPECT_EQ(camera->get_FanSpeed(nullptr), E_POINTER);
        }
        if (c.cooler == S_OK) {
            EXPECT_EQ(on, 0);
            EXPECT_EQ(target, -55);
            EXPECT_EQ(camera->get_CoolerEnable(nullptr), E_POINTER);
            EXPECT_EQ(camera->get_CoolerTarget(nullptr), E_POINTER);
        }
        // The template stores nothing: the writes are the models' own.
        EXPECT_EQ(camera->put_FanSpeed(1), E_NOTIMPL);
        EXPECT_EQ(camera->put_CoolerEnable(1), E_NOTIMPL);
        EXPECT_EQ(camera->put_CoolerTarget(-10), E_NOTIMPL);
        EXPECT_EQ(camera->settings().coolerTarget(), -55);
    }
}

// The preview index selects the rate: index 0 gives 9 and index 1 gives 26.
TEST(DeviceServices, MaximumFrameRateFollowsThePreviewIndexAndStopsAtTheTable)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    EXPECT_EQ(camera->get_MaxFrameRate(), 9);
    ASSERT_EQ(camera->stream().put_PreviewIndex(1), S_OK);
    EXPECT_EQ(camera->get_MaxFrameRate(), 26);

    const struct {
        unsigned index;
        int rate;
    } cases[] = {{0, 9}, {1, 26}, {2, 26}, {UINT_MAX, 26}};
    // Indexes past the table, even UINT_MAX, answer the last entry's 26.
    for (const auto &c : cases)
        EXPECT_EQ(camera->get_ResolutionMaxFrameRate(c.index), c.rate) << c.index;
}

// Only code -4 moves the flag; -3 and 0 are refused and leave it as it was.
TEST(DeviceServices, HardwareEventFlagRecordsOnlyItsCode)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    struct Step {
        // A member pointer lets set and clear share one table.
        HRESULT (TestCamera::*op)(int);
        int code;
        HRESULT result;
        uint8_t flag;
    } steps[] = {
        {&TestCamera::SetEventFlag, -3, E_INVALIDARG, 0},
        {&TestCamera::SetEventFlag, -4, S_OK, 1},
        {&TestCamera::ClearEventFlag, 0, E_INVALIDARG, 1},
        {&TestCamera::ClearEventFlag, -4, S_OK, 0},
    };
    // The steps run in order, each step's flag coming from those before it: set to 1 by -4, kept
    // by the refused clear, then cleared.
    for (const Step &s : steps) {
        EXPECT_EQ(((*camera).*s.op)(s.code), s.result) << s.code;
        EXPECT_EQ(camera->fake().hwEventFlag.load(), s.flag) << s.code;
    }

    // The code reaches the driver's RecoverFromError unchanged.
    EXPECT_EQ(camera->RecoverDevice(-4), S_OK);
    EXPECT_EQ(camera->fake().Calls(), std::vector<std::string>{"RecoverFromError -4"});

    const ModelRecord *record = nullptr;
    ASSERT_EQ(camera->get_ModelRecord(&record), S_OK);
    EXPECT_EQ(record, &model);
    // 0 here, with no stream started on this camera.
    EXPECT_EQ(camera->get_StreamError(), 0);
}

// The callback is called from the read thread, not from the caller of a camera method.
TEST(DeviceServices, HardwareEventCallbackHearsTheReadThread)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    struct Heard {
        // Atomic because the read thread writes it while the test thread polls it.
        std::atomic<int> code{0};
        static void OnHwEvent(void *ctx, int code) { static_cast<Heard *>(ctx)->code = code; }
    } heard;
    // Registered before the stream starts, so the first read that reports the event finds it.
    ASSERT_EQ(camera->put_HwEventCallback(Heard::OnHwEvent, &heard), S_OK);
    // Every preview read from now on answers FrameReadHwEvent.
    camera->fake().grabResult = FrameReadHwEvent;
    test::FrameCounter frames;
    ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &frames), S_OK);
    // Polls until the read thread has called back.
    test::WaitFor([&] { return heard.code.load() != 0; });
    // The stream is stopped before the last check, so the callback is no longer called by then.
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    // The callback is given -4.
    EXPECT_EQ(heard.code.load(), -4);
}

}  // namespace device_services_test
}  // namespace kestrio
