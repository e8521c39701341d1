/*
 * Builds simulated USB cameras, one factory per model. Each factory creates a SimController from
 * the vendor ID, a product ID, a board kind and an image endpoint, then sets the transfer buffer,
 * the open sequence, sensor frames or a sensor object, and a factory data block that
 * BuildDeviceDataBlock builds from dead-pixel tables. The tables are function-local statics
 * returned by reference and shared among models. Family helpers in anonymous namespaces do the
 * common set-up, and a model's factory adjusts the camera after its helper returns. kSimModels
 * maps each model's product IDs to its factory; FindSimModel searches it for IsSimulatedCamera and
 * MakeSimulatedCamera, and the latter returns a bare SimCamera for IDs it does not know.
 */
#include "sim_models.h"

#include <stdexcept>

#include "camera/device_data_builder.h"
#include "ccd_models.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

// Three tables, shared by the Kelvast01 and Nolvarn04 factories. Each inner vector is one table of
// {x, y} dead pixels, and BuildDeviceDataBlock receives the tables in this outer order.
const std::vector<std::vector<DeadPixel>> &Kelvast01DeadPixels()
{
    // A function-local static is built once on first call, with initialization made thread-safe by
    // the language, and it lives until the program ends. The returned reference therefore stays
    // valid, and every caller shares the same vectors.
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {1500, 1200}, {3000, 2500}, {1, 40}},
        {{50, 60}, {800, 700}, {1663, 100}},
        {{51, 61}, {801, 701}, {10, 1}},
    };
    return tables;
}

// Five tables, used by Kelvast04 and Nolvarn05. The third table holds two pixels where the others
// hold three or four, so tables need not share a length.
const std::vector<std::vector<DeadPixel>> &Kelvast04DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {1500, 1200}, {3500, 2700}, {3582, 40}},
        {{50, 60}, {800, 700}, {1790, 100}},
        {{51, 61}, {801, 701}},
        {{20, 30}, {400, 300}, {5, 678}},
        {{21, 31}, {401, 301}, {0, 300}},
    };
    return tables;
}

// Five tables shared by Kelvast05, Nolvarn06, Nolvarn07, Nolvarn09, Sarvex01 and the MakeFx2Cmos14
// models (Brannoc14, Dervale08 and Fyllane03).
const std::vector<std::vector<DeadPixel>> &Kelvast05DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {2000, 1600}, {4000, 3200}, {1, 40}},
        {{50, 60}, {1000, 800}, {2046, 100}},
        {{51, 61}, {1001, 801}},
        {{20, 30}, {500, 400}, {7, 820}},
        {{21, 31}, {501, 401}, {1022, 10}},
    };
    return tables;
}

// Two tables, reused by Kelvast02, Nolvarn01, Nolvarn02, Brannoc16 and Hestrim04.
const std::vector<std::vector<DeadPixel>> &Kelvast02DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{300, 200}, {1500, 1000}, {2047, 700}},
        {{150, 100}, {700, 500}},
    };
    return tables;
}

namespace {

// A sensor of the 16-bit-register CMOS family on a CMOS board under these IDs.
std::shared_ptr<SimController> MakeCmos16Camera(uint16_t productId, bool usb2Port, uint32_t transferBuffer,
                                                const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    // The constructor's fourth argument is the negation of usb2Port, so a USB2-row build passes
    // false and the other row passes true. Images arrive on kEndpointIn1, while the FX2-style
    // factories below use kEndpointIn2.
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, !usb2Port,
                                                  SimCamera::kEndpointIn1);
    camera->setTransferBuffer(transferBuffer);
    camera->setOpenSequence(OpenSequence::PauseThenSelfCheck);
    // Kelvast02, Nolvarn01 and Nolvarn02 call setSensorFrames again on the returned camera, so
    // their window registers are the last table given.
    camera->setSensorFrames(kCmos16FrameRegisters);
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    // BuildDeviceDataBlock reports failure as an empty vector. Throwing std::runtime_error here
    // means the failure surfaces at construction, and no camera leaves this helper without a data
    // block.
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    // The block is moved in because the local is not used again.
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeKelvast01(bool usb2Port)
{
    // usb2Port picks the Usb2 product ID, and the same flag goes to the helper, so the constructor
    // flag always matches the chosen ID.
    return MakeCmos16Camera(usb2Port ? ids::kKelvast01Usb2 : ids::kKelvast01, usb2Port, 212992, Kelvast01DeadPixels());
}

std::shared_ptr<SimController> MakeNolvarn04(bool usb2Port)
{
    // The same build as Kelvast01, including Kelvast01's tables. Only the IDs differ, and the
    // transfer buffer is 106496 bytes instead of 212992.
    return MakeCmos16Camera(usb2Port ? ids::kNolvarn04Usb2 : ids::kNolvarn04, usb2Port, 106496, Kelvast01DeadPixels());
}

std::shared_ptr<SimController> MakeKelvast04(bool usb2Port)
{
    // Kelvast04's five tables. MakeNolvarn05 below builds the identical camera under Nolvarn05's
    // IDs.
    return MakeCmos16Camera(usb2Port ? ids::kKelvast04Usb2 : ids::kKelvast04, usb2Port, 114688, Kelvast04DeadPixels());
}

std::shared_ptr<SimController> MakeKelvast02(bool usb2Port)
{
    auto camera = MakeCmos16Camera(usb2Port ? ids::kKelvast02Usb2 : ids::kKelvast02, usb2Port, 65536,
                                   Kelvast02DeadPixels());
    // This call runs after the helper's setSensorFrames(kCmos16FrameRegisters), so the 30xx window
    // registers are given last. Kelvast02, Nolvarn01 and Nolvarn02 differ only in IDs and buffer
    // size (65536, 65536 and 61440 bytes).
    camera->setSensorFrames(kCmos30xxWindowRegisters);
    return camera;
}

std::shared_ptr<SimController> MakeNolvarn01(bool usb2Port)
{
    auto camera = MakeCmos16Camera(usb2Port ? ids::kNolvarn01Usb2 : ids::kNolvarn01, usb2Port, 65536,
                                   Kelvast02DeadPixels());
    camera->setSensorFrames(kCmos30xxWindowRegisters);
    return camera;
}

std::shared_ptr<SimController> MakeNolvarn02(bool usb2Port)
{
    // Kelvast02's tables lie inside the 1080p frame too, except one entry past its right edge.
    auto camera = MakeCmos16Camera(usb2Port ? ids::kNolvarn02Usb2 : ids::kNolvarn02, usb2Port, 61440,
                                   Kelvast02DeadPixels());
    camera->setSensorFrames(kCmos30xxWindowRegisters);
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Brannoc01DeadPixels()
{
    // A single table. {1279, 0} lies in the last column of a 1280-wide line in the first row.
    static const std::vector<std::vector<DeadPixel>> tables = {{{640, 480}, {100, 900}, {1279, 0}}};
    return tables;
}

std::shared_ptr<SimController> MakeBrannoc01()
{
    // Brannoc01 has no USB2 row, so the constructor flag is fixed at false. Images arrive on
    // kEndpointIn2, not the kEndpointIn1 that MakeCmos16Camera uses.
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kBrannoc01, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(81920);
    // This open sequence differs from the PauseThenSelfCheck order that MakeCmos16Camera sets.
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    // There is no sensor frame table. The frame size is given directly: 1280 × 960 = 1228800
    // bytes.
    camera->setFrameBytes(1280 * 960);
    std::vector<uint8_t> block = BuildDeviceDataBlock(Brannoc01DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

std::shared_ptr<SimController> MakeBrannoc16()
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kBrannoc16, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(81920);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    // Brannoc16 has its own window register layout and also answers a chip ID at kChipIdRegister.
    // Its dead-pixel tables are Kelvast02's.
    camera->setSensorFrames(kBrannoc16WindowRegisters);
    camera->setSensorRegister(wire::kChipIdRegister, wire::kBrannoc16ChipId);
    std::vector<uint8_t> block = BuildDeviceDataBlock(Kelvast02DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

std::shared_ptr<SimController> MakeHestrim04()
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kHestrim04, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(65536);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    // Brannoc16, Hestrim04 and the Kelvast02 group share Kelvast02's tables, but this build
    // constructs its own SimController. It therefore gets the FX2-style open sequence, endpoint 2
    // and no USB2 row.
    camera->setSensorFrames(kCmos30xxWindowRegisters);
    std::vector<uint8_t> block = BuildDeviceDataBlock(Kelvast02DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Fx2StandardDeadPixels()
{
    // Five tables used by every model built through MakeFx2StandardCamera.
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {1600, 1200}, {3000, 2400}, {3263, 40}},
        {{50, 60}, {800, 600}, {1599, 100}},
        {{51, 61}, {801, 601}},
        {{20, 30}, {400, 300}, {799, 10}},
        {{21, 31}, {401, 301}},
    };
    return tables;
}

namespace {

// Shared by the ten FX2 window-sensor factories below. They differ only in product ID, transfer
// buffer (104448, 111616 or 114688 bytes), and the register/value pair the WindowSensor answers
// for identification.
std::shared_ptr<SimController> MakeFx2StandardCamera(uint16_t productId, uint32_t transferBuffer, uint16_t idRegister,
                                                     uint16_t idValue, std::shared_ptr<WindowSensor> *sensor)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(transferBuffer);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    // The WindowSensor is created here and attached to the camera before the caller sees it.
    auto windowSensor = std::make_shared<WindowSensor>(idRegister, idValue);
    camera->setSensor(windowSensor);
    // If sensor is non-null, the caller's pointer receives a second owning reference to the same
    // object, so the caller can drive or read the sensor the camera uses. If it is nullptr, this
    // step is skipped.
    if (sensor != nullptr)
        *sensor = windowSensor;
    std::vector<uint8_t> block = BuildDeviceDataBlock(Fx2StandardDeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

// The hardware-window models answer the family's identification byte in register 0x0000.
constexpr uint16_t kWindowSensorId = uint16_t{wire::kCmos16SensorId} << 8;

}  // namespace

std::shared_ptr<SimController> MakeBrannoc09(std::shared_ptr<WindowSensor> *sensor)
{
    // Brannoc09 is the only window model that identifies through kChipIdRegister with its own chip
    // ID. The other nine answer kWindowSensorId at kSensorIdRegister.
    return MakeFx2StandardCamera(ids::kBrannoc09, 104448, wire::kChipIdRegister, wire::kBrannoc09ChipId, sensor);
}

std::shared_ptr<SimController> MakeBrannoc10(std::shared_ptr<WindowSensor> *sensor)
{
    // kWindowSensorId holds the family byte in its high eight bits and zero in the low eight,
    // because of the left shift by 8.
    return MakeFx2StandardCamera(ids::kBrannoc10, 104448, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeBrannoc11(std::shared_ptr<WindowSensor> *sensor)
{
    // Its start-up reads no register; the sensor answers the family's byte all the same.
    return MakeFx2StandardCamera(ids::kBrannoc11, 111616, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeBrannoc12(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kBrannoc12, 111616, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeDervale05(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kDervale05, 104448, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeDervale06(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kDervale06, 111616, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeBrannoc13(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kBrannoc13, 114688, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeDervale07(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kDervale07, 114688, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeFyllane04(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kFyllane04, 114688, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeJorvane01(std::shared_ptr<WindowSensor> *sensor)
{
    return MakeFx2StandardCamera(ids::kJorvane01, 114688, wire::kSensorIdRegister, kWindowSensorId, sensor);
}

std::shared_ptr<SimController> MakeBrannoc02()
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kBrannoc02, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    // At 20480 bytes, this is the smallest transfer buffer among the models here.
    camera->setTransferBuffer(20480);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    // This model uses the 8-bit-register sensor limit. The frames and the chip-version register
    // below are then given in that register space.
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    // Register 0x20 selects the mode: value 0x1000 maps to 640 × 480 and 0x1018 to 320 × 240.
    camera->setSensorFrames(SensorModeFrames{0x20, {{0x1000, {640, 480}}, {0x1018, {320, 240}}}});
    // Register 0x00 answers the chip version.
    camera->setSensorRegister(0x00, wire::kBrannoc02ChipVersion);
    // Two inline tables, one per mode. {639, 100} lies in the last column of the 640-wide mode,
    // and {100, 100} lies inside the 320 × 240 one.
    std::vector<uint8_t> block = BuildDeviceDataBlock({{{300, 200}, {639, 100}}, {{100, 100}}});
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

namespace {

// Shared by Fyllane01 and Brannoc03. It sets an 8-bit-register sensor reached through the
// alternate read and write request codes, and a fixed frame of 1280 × 1024 = 1310720 bytes.
std::shared_ptr<SimController> MakeMonoSxga(uint16_t productId)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(81920);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    camera->setSensorRequests(wire::kSensorReadAlt, wire::kSensorWriteAlt);
    camera->setFrameBytes(1280 * 1024);
    // A single table. {1279, 1023} is the last pixel of the 1280 × 1024 frame, and {640, 512} is
    // its centre.
    std::vector<uint8_t> block = BuildDeviceDataBlock({{{640, 512}, {1279, 1023}, {100, 900}}});
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeFyllane01()
{
    return MakeMonoSxga(ids::kFyllane01);
}

std::shared_ptr<SimController> MakeBrannoc03()
{
    return MakeMonoSxga(ids::kBrannoc03);
}

namespace {

// Shared by Brannoc04 and Dervale01. It matches MakeMonoSxga except that three selectable modes
// replace the fixed frame size, and there is one dead-pixel table per mode.
std::shared_ptr<SimController> MakePagedSxga(uint16_t productId)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(81920);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    camera->setSensorRequests(wire::kSensorReadAlt, wire::kSensorWriteAlt);
    // Register 0x20 selects the mode: 0x0000 gives 1280 × 1024, 0x000C gives 640 × 512, and 0x0030
    // gives 320 × 256.
    camera->setSensorFrames(
        SensorModeFrames{0x20, {{0x0000, {1280, 1024}}, {0x000C, {640, 512}}, {0x0030, {320, 256}}}});
    std::vector<uint8_t> block =
        BuildDeviceDataBlock({{{640, 512}, {1279, 1023}}, {{320, 256}}, {{100, 100}, {200, 200}, {300, 200}}});
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeBrannoc04()
{
    return MakePagedSxga(ids::kBrannoc04);
}

std::shared_ptr<SimController> MakeDervale01()
{
    return MakePagedSxga(ids::kDervale01);
}

std::shared_ptr<SimController> MakeBrannoc05(std::shared_ptr<ProcessorSensor> sensor)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kBrannoc05, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    // A caller-supplied ProcessorSensor is moved in. A null one is replaced by a
    // default-constructed ProcessorSensor, so the camera always gets a sensor object.
    camera->setSensor(sensor != nullptr ? std::move(sensor) : std::make_shared<ProcessorSensor>());
    camera->setTransferBuffer(102400);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    std::vector<uint8_t> block = BuildDeviceDataBlock({{{800, 600}, {1599, 1199}, {101, 300}}, {{400, 300}}});
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

std::shared_ptr<SimController> MakeNolvarn05(bool usb2Port)
{
    // Identical to MakeKelvast04 except for the product IDs.
    return MakeCmos16Camera(usb2Port ? ids::kNolvarn05Usb2 : ids::kNolvarn05, usb2Port, 114688, Kelvast04DeadPixels());
}

namespace {

// A camera on the first board or on the variant board, whose FPGA trims the sensor's extra
// columns to the width in its register 0.
std::shared_ptr<SimController> MakeBoardVariant(uint16_t productId, bool usb2Port, bool variant,
                                                const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    // Every board-variant model gets a 131072-byte buffer. Only the variant board gets
    // setFpgaLineWidth(0); the first board keeps the helper's settings unchanged.
    auto camera = MakeCmos16Camera(productId, usb2Port, 131072, deadPixels);
    if (variant)
        camera->setFpgaLineWidth(0);
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeKelvast05(bool usb2Port, bool variant)
{
    // usb2Port picks the row and variant picks the column among four IDs. For example, usb2Port =
    // true with variant = false gives kKelvast05Usb2, and both true give kKelvast05Usb2Variant.
    const uint16_t productId = usb2Port ? (variant ? ids::kKelvast05Usb2Variant : ids::kKelvast05Usb2)
                                        : (variant ? ids::kKelvast05Variant : ids::kKelvast05);
    return MakeBoardVariant(productId, usb2Port, variant, Kelvast05DeadPixels());
}

std::shared_ptr<SimController> MakeNolvarn06(bool usb2Port, bool variant)
{
    const uint16_t productId = usb2Port ? (variant ? ids::kNolvarn06Usb2Variant : ids::kNolvarn06Usb2)
                                        : (variant ? ids::kNolvarn06Variant : ids::kNolvarn06);
    // Uses the same tables and helper as Kelvast05; only the four IDs differ.
    return MakeBoardVariant(productId, usb2Port, variant, Kelvast05DeadPixels());
}

namespace {

// Shared by Brannoc14, Dervale08 and Fyllane03. It uses the 16-bit-register frame table but on an
// FX2-style camera (constructor flag false, kEndpointIn2) rather than through MakeCmos16Camera.
std::shared_ptr<SimController> MakeFx2Cmos14(uint16_t productId, bool variant)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(131072);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorFrames(kCmos16FrameRegisters);
    // Only the variant build gets device flag 1 and fixed line widths for resolution modes 0, 1
    // and 2. The plain build sets neither.
    if (variant) {
        camera->setDeviceFlag(1);
        camera->setResModeLineWidths({4096, 2048, 1024});
    }
    std::vector<uint8_t> block = BuildDeviceDataBlock(Kelvast05DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeBrannoc14(bool variant)
{
    return MakeFx2Cmos14(ids::kBrannoc14, variant);
}

std::shared_ptr<SimController> MakeDervale08(bool variant)
{
    return MakeFx2Cmos14(ids::kDervale08, variant);
}

std::shared_ptr<SimController> MakeFyllane03(bool variant)
{
    return MakeFx2Cmos14(ids::kFyllane03, variant);
}

std::shared_ptr<SimController> MakeNolvarn07(bool usb2Port)
{
    auto camera = MakeCmos16Camera(usb2Port ? ids::kNolvarn07Usb2 : ids::kNolvarn07, usb2Port, 131072,
                                   Kelvast05DeadPixels());
    // Unlike MakeBoardVariant, this factory always applies the FPGA line-width trim; Nolvarn07 has
    // no untrimmed build.
    camera->setFpgaLineWidth(0);
    return camera;
}

uint16_t Nolvarn09TemperatureRaw(int tenthsOfDegree)
{
    // raw = 331.92 + 1.2261 x tenths / 10, to the nearest count: in hundred-thousandths.
    const int64_t scaled = 33192000 + int64_t{12261} * tenthsOfDegree;
    // Adding 50000 before dividing by 100000 rounds to the nearest count. For example,
    // tenthsOfDegree = 250 gives scaled = 33192000 + 3065250 = 36257250, which becomes 36307250 /
    // 100000 = 363. Rounding holds while scaled is non-negative, that is for tenthsOfDegree >=
    // -2707, and the cast keeps only the low 16 bits of the quotient.
    return static_cast<uint16_t>((scaled + 50000) / 100000);
}

std::shared_ptr<SimController> MakeNolvarn09(bool usb2Port, bool variant, int tenthsOfDegree)
{
    auto camera = MakeCmos16Camera(usb2Port ? ids::kNolvarn09Usb2 : ids::kNolvarn09, usb2Port, 131072,
                                   Kelvast05DeadPixels());
    camera->setFpgaLineWidth(0);
    // Beyond the line-width trim, this model sets frame height 1 and a frame trailer of 4.
    camera->setFpgaFrameHeight(1);
    camera->setFrameTrailer(4);
    // 0x3064 reads 0x2000 on the variant and 0 otherwise. 0x30B2 holds the raw temperature
    // computed above, so a test can set the temperature the driver reads back.
    camera->setSensorRegister(0x3064, variant ? 0x2000 : 0x0000);
    camera->setSensorRegister(0x30B2, Nolvarn09TemperatureRaw(tenthsOfDegree));
    return camera;
}

std::shared_ptr<SimController> MakeSarvex01(bool usb2Port)
{
    auto camera = MakeCmos16Camera(usb2Port ? ids::kSarvex01Usb2 : ids::kSarvex01, usb2Port, 131072,
                                   Kelvast05DeadPixels());
    camera->setFpgaLineWidth(0);
    // The same FPGA register, 0x200, is both the extra register and the one whose setting selects
    // sample depth 12.
    camera->setFpgaExtraRegister(0x200);
    camera->setSampleDepthFpgaRegister(0x200, 12);
    return camera;
}

// Two modes shared by Kelvast06 and Nolvarn08: selector 0 gives 2048 × 1536 and selector 1 gives
// 1024 × 768.
const SensorModeFrames kSony31FrameModes{wire::kSonyModeSelector, {{0, {2048, 1536}}, {1, {1024, 768}}}};

const std::vector<std::vector<DeadPixel>> &Kelvast06DeadPixels()
{
    // One table per mode. {2047, 700} lies in the last column of mode 0, and {1023, 767} is the
    // last pixel of mode 1.
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{300, 200}, {1500, 1000}, {2047, 700}},
        {{150, 100}, {700, 500}, {1023, 767}},
    };
    return tables;
}

namespace {

// A camera on the Sony sensor's FX2 board: images on the endpoint given, the factory block given.
std::shared_ptr<SimController> MakeSonyFx2Camera(uint16_t productId, bool usb2Port, const SensorModeFrames &modes,
                                                 const std::vector<std::vector<DeadPixel>> &deadPixels,
                                                 uint8_t endpoint = SimCamera::kEndpointIn1)
{
    // As in MakeCmos16Camera, the constructor flag is !usb2Port. The 131072-byte buffer is a
    // default that Pavrel02, Pavrel04, Qestra01, the Rovask factories, MakeSony63Camera and
    // Nolvarn10 overwrite after this helper returns.
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::SonyFx2, !usb2Port, endpoint);
    camera->setSensorFrames(modes);
    camera->setTransferBuffer(131072);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeKelvast06(bool usb2Port)
{
    return MakeSonyFx2Camera(usb2Port ? ids::kKelvast06Usb2 : ids::kKelvast06, usb2Port, kSony31FrameModes,
                             Kelvast06DeadPixels());
}

const std::vector<std::vector<DeadPixel>> &Dervale10DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        Kelvast06DeadPixels()[0], Kelvast06DeadPixels()[1], {{100, 80}, {683, 511}}};
    return tables;
}

std::shared_ptr<SimController> MakeDervale10()
{
    // Passing usb2Port = true makes the constructor flag false even though Dervale10 has a single
    // ID. Images arrive on kEndpointIn2 instead of the helper's default.
    auto camera = MakeSonyFx2Camera(ids::kDervale10, true,
                                    SensorModeFrames{wire::kSonyModeSelector,
                                                     {{0, {2048, 1536}}, {1, {1024, 768}}, {2, {684, 512}}}},
                                    Dervale10DeadPixels(), SimCamera::kEndpointIn2);
    return camera;
}

std::shared_ptr<SimController> MakeNolvarn08(bool usb2Port)
{
    return MakeSonyFx2Camera(usb2Port ? ids::kNolvarn08Usb2 : ids::kNolvarn08, usb2Port, kSony31FrameModes,
                             Kelvast06DeadPixels());
}

std::shared_ptr<SimController> MakePavrel01(bool usb2Port)
{
    // Selector 0x10 maps to the same 2048 × 1536 as selector 0, giving a second way to reach the
    // full frame.
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kPavrel01Usb2 : ids::kPavrel01, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector,
                                                     {{0, {2048, 1536}}, {1, {1024, 768}}, {0x10, {2048, 1536}}}},
                                    Kelvast06DeadPixels());
    // Sample depth 12 is selected through the Sony bit-depth selector. Later Sony models use 12 or
    // 14 the same way.
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    return camera;
}

std::shared_ptr<SimController> MakePavrel05(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kPavrel05Usb2 : ids::kPavrel05, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {2048, 1536}}, {1, {1920, 1080}}}},
                                    Kelvast06DeadPixels());
    // When identifies is false, both relay bytes are zero, so the relay returns zeros instead of
    // the sensor ID bytes.
    camera->setI2cRelay(identifies ? wire::kSonyI2cSensorId[0] : 0, identifies ? wire::kSonyI2cSensorId[1] : 0);
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 14);
    camera->setFrameTrailer(4);
    return camera;
}

// The Sony sensors' readout clocks: the 2.3 MP sensor's lines last L / 150.5 us and its
// exposure runs 3.85 us beyond its lines, the last of which the shutter offset leaves out; the
// 6.3 MP sensor's last L / 54.6 us (31.2 MHz, 8 / 14 of a clock a unit of L).
constexpr SensorLineTiming kSony23LineTiming{0x301B, 0x3018, 0x3020, 2000, 301, 1, 3850};
constexpr SensorLineTiming kSony63LineTiming{0x302F, 0x302C, 0x3034, 5000, 273, 0, 0};

std::shared_ptr<SimController> MakePavrel02(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kPavrel02Usb2 : ids::kPavrel02, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {1920, 1200}}, {1, {960, 600}}}},
                                    Pavrel02DeadPixels());
    camera->setTransferBuffer(122880);
    // This replaces the helper's SelfCheckThenIdleCycle. No other factory here uses
    // SelfCheckThenStop.
    camera->setOpenSequence(OpenSequence::SelfCheckThenStop);
    // With identifies false, 0 is placed in the ID register instead of kSony23SensorId. The third
    // argument is 0x3002 here, 0x3000 for Qestra01 and Rovask04, and 0x3008 for the 6.3 MP
    // cameras.
    camera->setI2cSensor(wire::kSony23IdRegister, identifies ? wire::kSony23SensorId : 0, 0x3002);
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    // Line timing is set last from kSony23LineTiming. Qestra01 and the Rovask models, which share
    // the 1920 × 1200 frame, set no line timing.
    camera->setLineTiming(kSony23LineTiming);
    return camera;
}

std::shared_ptr<SimController> MakePavrel03(bool usb2Port, bool identifies)
{
    // Pavrel03 and Pavrel07 are the same 6.3 MP build and differ only in product IDs.
    return MakeSony63Camera(usb2Port ? ids::kPavrel03Usb2 : ids::kPavrel03, usb2Port, identifies);
}

std::shared_ptr<SimController> MakePavrel07(bool usb2Port, bool identifies)
{
    return MakeSony63Camera(usb2Port ? ids::kPavrel07Usb2 : ids::kPavrel07, usb2Port, identifies);
}

std::shared_ptr<SimController> MakePavrel04(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kPavrel04Usb2 : ids::kPavrel04, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {1920, 1200}}}},
                                    Pavrel04DeadPixels());
    camera->setTransferBuffer(122880);
    // Identification goes through the FPGA relay board rather than an I2C sensor, using the relay
    // board ID or 0.
    camera->setFpgaRelayBoard(identifies ? wire::kSonyRelayBoardId : 0);
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Pavrel04DeadPixels()
{
    // One table for the single 1920 × 1200 mode: {1919, 1199} is its last pixel and {960, 0} lies
    // in the first row.
    static const std::vector<std::vector<DeadPixel>> tables = {{{300, 200}, {1919, 1199}, {960, 0}}};
    return tables;
}

std::shared_ptr<SimController> MakeQestra01(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kQestra01Usb2 : ids::kQestra01, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {1920, 1200}}, {1, {960, 600}}}},
                                    Pavrel02DeadPixels());
    camera->setTransferBuffer(122880);
    // The relay board is 0 whatever identifies is. The sensor ID comes from the I2C sensor set on
    // the next line instead.
    camera->setFpgaRelayBoard(0);
    camera->setI2cSensor(wire::kSony23IdRegister, identifies ? wire::kSony23SensorId : 0, 0x3000);
    camera->setTriggerCounting();
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    return camera;
}

std::shared_ptr<SimController> MakeRovask01(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kRovask01Usb2 : ids::kRovask01, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {1920, 1200}}, {1, {960, 600}}}},
                                    Pavrel02DeadPixels());
    camera->setTransferBuffer(122880);
    // The relay board answers kRovask01BoardId only when identifying. Fan and trigger counting are
    // set unconditionally, as on every Rovask build.
    camera->setFpgaRelayBoard(identifies ? wire::kRovask01BoardId : 0);
    camera->setFpgaFan();
    camera->setTriggerCounting();
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    return camera;
}

std::shared_ptr<SimController> MakeRovask02(bool usb2Port, bool identifies)
{
    return MakeRovask02Board(usb2Port ? ids::kRovask02Usb2 : ids::kRovask02, usb2Port,
                             identifies ? wire::kRovask02BoardId : 0);
}

std::shared_ptr<SimController> MakeRovask03(bool usb2Port, bool identifies)
{
    return MakeRovask02Board(usb2Port ? ids::kRovask03Usb2 : ids::kRovask03, usb2Port,
                             identifies ? wire::kRovask03BoardId : 0);
}

// Shared by Rovask02 and Rovask03. It matches Rovask01 except for a single 1920 × 1200 mode,
// Pavrel04's one table, and a board ID the caller supplies, which is 0 when not identifying.
std::shared_ptr<SimController> MakeRovask02Board(uint16_t productId, bool usb2Port, uint16_t boardId)
{
    auto camera = MakeSonyFx2Camera(productId, usb2Port, SensorModeFrames{wire::kSonyModeSelector, {{0, {1920, 1200}}}},
                                    Pavrel04DeadPixels());
    camera->setTransferBuffer(122880);
    camera->setFpgaRelayBoard(boardId);
    camera->setFpgaFan();
    camera->setTriggerCounting();
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    return camera;
}

std::shared_ptr<SimController> MakeRovask04(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kRovask04Usb2 : ids::kRovask04, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {3072, 2048}}, {1, {1536, 1024}}}},
                                    Pavrel02DeadPixels());
    // Rovask04 shares the Sony63 cameras' 3072 × 2048 modes and I2C ID, but differs in its
    // 262144-byte buffer, relay board 0, fan, output window and trigger counting, and it sets no
    // line timing.
    camera->setTransferBuffer(262144);
    camera->setFpgaRelayBoard(0);
    camera->setFpgaFan();
    camera->setFpgaOutputWindow();
    camera->setTriggerCounting();
    camera->setI2cSensor(wire::kSony63IdRegister, identifies ? wire::kSony63SensorId : 0, 0x3000);
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 14);
    camera->setFrameTrailer(4);
    return camera;
}

// The 6.3 MP build used by Pavrel03 and Pavrel07: two modes, a 196608-byte buffer, the I2C ID at
// kSony63IdRegister (0 when not identifying), sample depth 14, a trailer of 4 and
// kSony63LineTiming.
std::shared_ptr<SimController> MakeSony63Camera(uint16_t productId, bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(productId, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector, {{0, {3072, 2048}}, {1, {1536, 1024}}}},
                                    Pavrel02DeadPixels());
    camera->setTransferBuffer(196608);
    camera->setI2cSensor(wire::kSony63IdRegister, identifies ? wire::kSony63SensorId : 0, 0x3008);
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 14);
    camera->setFrameTrailer(4);
    camera->setLineTiming(kSony63LineTiming);
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Pavrel02DeadPixels()
{
    // {959, 599} appears in both tables. It is the last pixel of the 960 × 600 mode and also lies
    // inside every larger frame that uses this set: 1920 × 1200 and 3072 × 2048.
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{300, 200}, {1500, 1000}, {959, 599}},
        {{150, 100}, {700, 500}, {959, 599}},
    };
    return tables;
}

const std::vector<std::vector<DeadPixel>> &Nolvarn10DeadPixels()
{
    // One table per Nolvarn10 mode. {4631, 10} lies in the last column of a 4632-wide line, {2319,
    // 1739} is the last pixel of 2320 × 1740, and {700, 500} lies inside 1536 × 1160.
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{4000, 3000}, {4631, 10}}, {{1200, 900}, {2319, 1739}}, {{700, 500}}};
    return tables;
}

std::shared_ptr<SimController> MakeNolvarn10(bool usb2Port, bool identifies)
{
    auto camera = MakeSonyFx2Camera(usb2Port ? ids::kNolvarn10Usb2 : ids::kNolvarn10, usb2Port,
                                    SensorModeFrames{wire::kSonyModeSelector,
                                                     {{0, {4632, 3488}}, {1, {2320, 1740}}, {2, {1536, 1160}}}},
                                    Nolvarn10DeadPixels());
    camera->setTransferBuffer(262144);
    // Identification goes through the SPI FPGA board, which answers kSonyFpgaBoardId or 0.
    camera->setSpiFpgaBoard(identifies ? wire::kSonyFpgaBoardId : 0);
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    return camera;
}

const std::vector<std::vector<DeadPixel>> &FiveMpDeadPixels()
{
    // Five tables, which BuildDeviceDataBlock receives whole for every model built through
    // MakeFiveMpCamera.
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{1296, 972}, {2591, 100}}, {{640, 480}, {1279, 959}}, {{100, 100}}, {{320, 240}, {639, 0}}, {{10, 10}}};
    return tables;
}

// Shared by Brannoc08 (both of its IDs), Brannoc15, Dervale04, Brannoc20 and Vastri02. The
// FiveMpSensor object, not a frame table, supplies the sensor's behaviour.
std::shared_ptr<SimController> MakeFiveMpCamera(uint16_t productId)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(82944);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    camera->setSensor(std::make_shared<FiveMpSensor>());
    std::vector<uint8_t> block = BuildDeviceDataBlock(FiveMpDeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

const std::vector<std::vector<DeadPixel>> &QxgaDeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{1024, 768}, {2047, 100}, {300, 1199}}, {{512, 384}, {799, 10}}, {{100, 100}, {319, 255}}};
    return tables;
}

std::shared_ptr<SimController> MakeQxgaCamera(uint16_t productId, int tables, std::shared_ptr<QxgaSensor> sensor)
{
    // Only Brannoc06 crops, which here means only that its default table count is 2 instead of 3.
    const bool crops = productId == ids::kBrannoc06;
    // The transfer size is chosen by product ID: Brannoc19 gets 81920, Brannoc06 and Brannoc18 get
    // 102400, and every other ID gets 131072.
    const uint32_t transfer = productId == ids::kBrannoc19                                   ? 81920
                              : productId == ids::kBrannoc06 || productId == ids::kBrannoc18 ? 102400
                                                                                             : 131072;
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(transfer);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    // As in MakeBrannoc05, a null sensor is replaced by a default-constructed QxgaSensor.
    camera->setSensor(sensor != nullptr ? std::move(sensor) : std::make_shared<QxgaSensor>());
    // The shared tables are copied here, so resizing below never alters QxgaDeadPixels.
    std::vector<std::vector<DeadPixel>> defects = QxgaDeadPixels();
    // A non-negative tables value sets the count. A negative one falls back to 2 for Brannoc06 and
    // 3 for the others.
    const size_t count = tables >= 0 ? static_cast<size_t>(tables) : crops ? 2 : 3;
    // resize truncates or pads. For example, tables = 1 keeps only the first table; tables = 5
    // keeps all three and appends two tables, each holding {40, 40}; and tables = 0 leaves no
    // tables.
    defects.resize(count, std::vector<DeadPixel>{{40, 40}});
    std::vector<uint8_t> block = BuildDeviceDataBlock(defects);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Fyllane05DeadPixels()
{
    // Table n (resolution index n) holds n + 1 pixels, one of them on the frame's edge.
    static const std::vector<std::vector<DeadPixel>> tables = [] {
        // Eight tables, one per resolution index 0 to 7.
        std::vector<std::vector<DeadPixel>> t(8);
        for (uint32_t n = 0; n < t.size(); n++) {
            // The first pixel of table n is {1, 100 + n}.
            t[n].push_back({1, 100 + n});
            for (uint32_t i = 0; i < n; i++)
                t[n].push_back({200 + 10 * n + 2 * i, 300 + i});
        }
        return t;
    }();
    return tables;
}

std::shared_ptr<SimController> MakeFyllane05()
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kFyllane05, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    // An 81920-byte buffer and the FX2-style open sequence; the frame registers are the 16-bit
    // CMOS table.
    camera->setTransferBuffer(81920);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorFrames(kCmos16FrameRegisters);
    // The sensor outputs four columns more than the frame; the board's modes 0, 1 and 2 cut its
    // lines to these widths.
    camera->setResModeLineWidths({1280, 1100, 1024});
    std::vector<uint8_t> block = BuildDeviceDataBlock(Fyllane05DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

namespace {

// The product IDs of a simulated model: USB3 row, USB2 row, and the variant board's of each
// (0: no variant).
struct SimModel {
    // The four product IDs of a model, one per slot: the usb3 and usb2 rows and the variant board
    // of each. A zero slot means no such ID, and it can never match because FindSimModel rejects
    // product ID 0.
    uint16_t usb3, usb2, usb3Variant, usb2Variant;
    // The factory receives usb2Port and variant, both derived from which slot matched. Captureless
    // lambdas convert to this function pointer, so the table can wrap factories that take fewer
    // arguments and ignore the flags they don't use.
    std::shared_ptr<SimController> (*make)(bool usb2Port, bool variant);
};

// Rows are searched in order and the first match wins, so an ID listed twice resolves to the
// earlier row. Brannoc08's variant slot holds kBrannoc08Second, which the lambda turns back into
// that ID, and Nolvarn03's variant slots hold its Third IDs. The Deskorn, Ebbrin and Cestrel rows
// pass indices 1 to 12 to MakeDeskorn. Factories that return a struct contribute only its
// controller member.
const SimModel kSimModels[] = {
    {ids::kKelvast01, ids::kKelvast01Usb2, 0, 0, [](bool usb2, bool) { return MakeKelvast01(usb2); }},
    {ids::kNolvarn04, ids::kNolvarn04Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn04(usb2); }},
    {ids::kKelvast04, ids::kKelvast04Usb2, 0, 0, [](bool usb2, bool) { return MakeKelvast04(usb2); }},
    {ids::kKelvast05, ids::kKelvast05Usb2, ids::kKelvast05Variant, ids::kKelvast05Usb2Variant, MakeKelvast05},
    {ids::kNolvarn05, ids::kNolvarn05Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn05(usb2); }},
    {ids::kNolvarn06, ids::kNolvarn06Usb2, ids::kNolvarn06Variant, ids::kNolvarn06Usb2Variant, MakeNolvarn06},
    {ids::kKelvast02, ids::kKelvast02Usb2, 0, 0, [](bool usb2, bool) { return MakeKelvast02(usb2); }},
    {ids::kNolvarn01, ids::kNolvarn01Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn01(usb2); }},
    {ids::kNolvarn02, ids::kNolvarn02Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn02(usb2); }},
    {ids::kBrannoc01, 0, 0, 0, [](bool, bool) { return MakeBrannoc01(); }},
    {ids::kBrannoc16, 0, 0, 0, [](bool, bool) { return MakeBrannoc16(); }},
    {ids::kHestrim04, 0, 0, 0, [](bool, bool) { return MakeHestrim04(); }},
    {ids::kBrannoc09, 0, 0, 0, [](bool, bool) { return MakeBrannoc09(); }},
    {ids::kBrannoc10, 0, 0, 0, [](bool, bool) { return MakeBrannoc10(); }},
    {ids::kBrannoc11, 0, 0, 0, [](bool, bool) { return MakeBrannoc11(); }},
    {ids::kBrannoc12, 0, 0, 0, [](bool, bool) { return MakeBrannoc12(); }},
    {ids::kDervale05, 0, 0, 0, [](bool, bool) { return MakeDervale05(); }},
    {ids::kDervale06, 0, 0, 0, [](bool, bool) { return MakeDervale06(); }},
    {ids::kNolvarn07, ids::kNolvarn07Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn07(usb2); }},
    {ids::kNolvarn09, ids::kNolvarn09Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn09(usb2); }},
    {ids::kSarvex01, ids::kSarvex01Usb2, 0, 0, [](bool usb2, bool) { return MakeSarvex01(usb2); }},
    {ids::kBrannoc14, 0, 0, 0, [](bool, bool) { return MakeBrannoc14(); }},
    {ids::kDervale08, 0, 0, 0, [](bool, bool) { return MakeDervale08(); }},
    {ids::kFyllane03, 0, 0, 0, [](bool, bool) { return MakeFyllane03(); }},
    {ids::kBrannoc02, 0, 0, 0, [](bool, bool) { return MakeBrannoc02(); }},
    {ids::kFyllane01, 0, 0, 0, [](bool, bool) { return MakeFyllane01(); }},
    {ids::kBrannoc03, 0, 0, 0, [](bool, bool) { return MakeBrannoc03(); }},
    {ids::kBrannoc04, 0, 0, 0, [](bool, bool) { return MakeBrannoc04(); }},
    {ids::kDervale01, 0, 0, 0, [](bool, bool) { return MakeDervale01(); }},
    {ids::kBrannoc05, 0, 0, 0, [](bool, bool) { return MakeBrannoc05(); }},
    {ids::kBrannoc08, 0, ids::kBrannoc08Second, 0,
     [](bool, bool second) { return MakeFiveMpCamera(second ? ids::kBrannoc08Second : ids::kBrannoc08); }},
    {ids::kBrannoc15, 0, 0, 0, [](bool, bool) { return MakeFiveMpCamera(ids::kBrannoc15); }},
    {ids::kDervale04, 0, 0, 0, [](bool, bool) { return MakeFiveMpCamera(ids::kDervale04); }},
    {ids::kBrannoc20, 0, 0, 0, [](bool, bool) { return MakeFiveMpCamera(ids::kBrannoc20); }},
    {ids::kVastri02, 0, 0, 0, [](bool, bool) { return MakeFiveMpCamera(ids::kVastri02); }},
    {ids::kKelvast06, ids::kKelvast06Usb2, 0, 0, [](bool usb2, bool) { return MakeKelvast06(usb2); }},
    {ids::kNolvarn08, ids::kNolvarn08Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn08(usb2); }},
    {ids::kPavrel01, ids::kPavrel01Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel01(usb2); }},
    {ids::kPavrel05, ids::kPavrel05Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel05(usb2); }},
    {ids::kNolvarn10, ids::kNolvarn10Usb2, 0, 0, [](bool usb2, bool) { return MakeNolvarn10(usb2); }},
    {ids::kPavrel02, ids::kPavrel02Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel02(usb2); }},
    {ids::kPavrel03, ids::kPavrel03Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel03(usb2); }},
    {ids::kDervale10, 0, 0, 0, [](bool, bool) { return MakeDervale10(); }},
    {ids::kWyrdane01, 0, 0, 0, [](bool, bool) { return MakeWyrdane01(); }},
    {ids::kWyrdane10, 0, 0, 0, [](bool, bool) { return MakeWyrdane10(); }},
    {ids::kWyrdane15, 0, 0, 0, [](bool, bool) { return MakeWyrdane15(); }},
    {ids::kWyrdane06, 0, 0, 0, [](bool, bool) { return MakeWyrdane06(); }},
    {ids::kWyrdane07, 0, 0, 0, [](bool, bool) { return MakeWyrdane07(); }},
    {ids::kAmbrel01, 0, 0, 0, [](bool, bool) { return MakeAmbrel01(); }},
    {ids::kWyrdane02, 0, 0, 0, [](bool, bool) { return MakeWyrdane02(); }},
    {ids::kWyrdane03, 0, 0, 0, [](bool, bool) { return MakeWyrdane03(); }},
    {ids::kYvarin01, 0, 0, 0, [](bool, bool) { return MakeYvarin01(); }},
    {ids::kYvarin02, 0, 0, 0, [](bool, bool) { return MakeYvarin02(); }},
    {ids::kZorvell07, 0, 0, 0, [](bool, bool) { return MakeZorvell07(); }},
    {ids::kZorvell08, 0, 0, 0, [](bool, bool) { return MakeZorvell08(); }},
    {ids::kZorvell09, 0, 0, 0, [](bool, bool) { return MakeZorvell09(); }},
    {ids::kZorvell10, 0, 0, 0, [](bool, bool) { return MakeZorvell10(); }},
    {ids::kZorvell11, 0, 0, 0, [](bool, bool) { return MakeZorvell11(); }},
    {ids::kZorvell15, 0, 0, 0, [](bool, bool) { return MakeZorvell15(); }},
    {ids::kZorvell16, 0, 0, 0, [](bool, bool) { return MakeZorvell16(); }},
    {ids::kZorvell17, 0, 0, 0, [](bool, bool) { return MakeZorvell17(); }},
    {ids::kZorvell18, 0, 0, 0, [](bool, bool) { return MakeZorvell18(); }},
    {ids::kYvarin04, 0, 0, 0, [](bool, bool) { return MakeYvarin04(); }},
    {ids::kWyrdane04, 0, 0, 0, [](bool, bool) { return MakeWyrdane04(); }},
    {ids::kWyrdane05, 0, 0, 0, [](bool, bool) { return MakeWyrdane05(); }},
    {ids::kZorvell01, 0, 0, 0, [](bool, bool) { return MakeZorvell01Camera().controller; }},
    {ids::kZorvell06, 0, 0, 0, [](bool, bool) { return MakeZorvell06Camera(1).controller; }},
    {ids::kZorvell12, 0, 0, 0, [](bool, bool) { return MakeZorvell12Camera().controller; }},
    {ids::kZorvell13, 0, 0, 0, [](bool, bool) { return MakeZorvell13Camera().controller; }},
    {ids::kZorvell14, 0, 0, 0, [](bool, bool) { return MakeZorvell14Camera().controller; }},
    {ids::kWyrdane08, 0, 0, 0, [](bool, bool) { return MakeWyrdane08Camera().controller; }},
    {ids::kWyrdane09, 0, 0, 0, [](bool, bool) { return MakeWyrdane09Camera().controller; }},
    {ids::kWyrdane11, 0, 0, 0, [](bool, bool) { return MakeWyrdane11Camera().controller; }},
    {ids::kWyrdane12, 0, 0, 0, [](bool, bool) { return MakeWyrdane12Camera().controller; }},
    {ids::kWyrdane13, 0, 0, 0, [](bool, bool) { return MakeWyrdane13Camera().controller; }},
    {ids::kWyrdane14, 0, 0, 0, [](bool, bool) { return MakeWyrdane14Camera().controller; }},
    {ids::kYvarin03, 0, 0, 0, [](bool, bool) { return MakeYvarin03(); }},
    {ids::kZorvell02, 0, 0, 0, [](bool, bool) { return MakeZorvell02(); }},
    {ids::kZorvell03, 0, 0, 0, [](bool, bool) { return MakeZorvell03(); }},
    {ids::kZorvell04, 0, 0, 0, [](bool, bool) { return MakeZorvell04(); }},
    {ids::kZorvell05, 0, 0, 0, [](bool, bool) { return MakeZorvell05(); }},
    {ids::kYvarin05, 0, 0, 0, [](bool, bool) { return MakeYvarin05(); }},
    {ids::kDeskorn01, ids::kDeskorn01Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(1, usb2); }},
    {ids::kDeskorn02, ids::kDeskorn02Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(2, usb2); }},
    {ids::kDeskorn03, ids::kDeskorn03Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(3, usb2); }},
    {ids::kDeskorn04, ids::kDeskorn04Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(4, usb2); }},
    {ids::kDeskorn05, ids::kDeskorn05Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(5, usb2); }},
    {ids::kDeskorn06, ids::kDeskorn06Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(6, usb2); }},
    {ids::kEbbrin01, ids::kEbbrin01Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(7, usb2); }},
    {ids::kEbbrin02, ids::kEbbrin02Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(8, usb2); }},
    {ids::kCestrel01, ids::kCestrel01Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(9, usb2); }},
    {ids::kCestrel02, ids::kCestrel02Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(10, usb2); }},
    {ids::kCestrel03, ids::kCestrel03Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(11, usb2); }},
    {ids::kCestrel04, ids::kCestrel04Usb2, 0, 0, [](bool usb2, bool) { return MakeDeskorn(12, usb2); }},
    {ids::kBrannoc06, 0, 0, 0, [](bool, bool) { return MakeQxgaCamera(ids::kBrannoc06); }},
    {ids::kBrannoc07, 0, 0, 0, [](bool, bool) { return MakeQxgaCamera(ids::kBrannoc07); }},
    {ids::kBrannoc17, 0, 0, 0, [](bool, bool) { return MakeQxgaCamera(ids::kBrannoc17); }},
    {ids::kBrannoc18, 0, 0, 0, [](bool, bool) { return MakeQxgaCamera(ids::kBrannoc18); }},
    {ids::kBrannoc19, 0, 0, 0, [](bool, bool) { return MakeQxgaCamera(ids::kBrannoc19); }},
    {ids::kKelvast03, ids::kKelvast03Usb2, 0, 0, [](bool usb2, bool) { return MakeKelvast03(usb2); }},
    {ids::kNolvarn03, ids::kNolvarn03Usb2, ids::kNolvarn03Third, ids::kNolvarn03Usb2Third, MakeNolvarn03},
    {ids::kFyllane02, 0, 0, 0, [](bool, bool) { return MakeFyllane02(); }},
    {ids::kDervale03, 0, 0, 0, [](bool, bool) { return MakeDervale03(); }},
    {ids::kFyllane06, 0, 0, 0, [](bool, bool) { return MakeFyllane06(); }},
    {ids::kDervale02, 0, 0, 0, [](bool, bool) { return MakeDervale02(); }},
    {ids::kPavrel07, ids::kPavrel07Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel07(usb2); }},
    {ids::kPavrel04, ids::kPavrel04Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel04(usb2); }},
    {ids::kQestra01, ids::kQestra01Usb2, 0, 0, [](bool usb2, bool) { return MakeQestra01(usb2); }},
    {ids::kDervale09, 0, 0, 0, [](bool, bool) { return MakeDervale09(); }},
    {ids::kHestrim01, 0, 0, 0, [](bool, bool) { return MakeHestrim01(); }},
    {ids::kBrannoc13, 0, 0, 0, [](bool, bool) { return MakeBrannoc13(); }},
    {ids::kDervale07, 0, 0, 0, [](bool, bool) { return MakeDervale07(); }},
    {ids::kFyllane04, 0, 0, 0, [](bool, bool) { return MakeFyllane04(); }},
    {ids::kJorvane01, 0, 0, 0, [](bool, bool) { return MakeJorvane01(); }},
    {ids::kFyllane05, 0, 0, 0, [](bool, bool) { return MakeFyllane05(); }},
    {ids::kRovask01, ids::kRovask01Usb2, 0, 0, [](bool usb2, bool) { return MakeRovask01(usb2); }},
    {ids::kRovask02, ids::kRovask02Usb2, 0, 0, [](bool usb2, bool) { return MakeRovask02(usb2); }},
    {ids::kRovask03, ids::kRovask03Usb2, 0, 0, [](bool usb2, bool) { return MakeRovask03(usb2); }},
    {ids::kHestrim02, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kHestrim02); }},
    {ids::kHestrim03, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kHestrim03); }},
    {ids::kHestrim05, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kHestrim05); }},
    {ids::kHestrim06, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kHestrim06); }},
    {ids::kHestrim07, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kHestrim07); }},
    {ids::kHestrim08, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kHestrim08); }},
    {ids::kVastri01, 0, 0, 0, [](bool, bool) { return MakeHestrim12Bit(ids::kVastri01); }},
    {ids::kTervash01, 0, 0, 0, [](bool, bool) { return MakeTervash01(); }},
    {ids::kRovask04, ids::kRovask04Usb2, 0, 0, [](bool usb2, bool) { return MakeRovask04(usb2); }},
    {ids::kPavrel06, ids::kPavrel06Usb2, 0, 0, [](bool usb2, bool) { return MakePavrel06(usb2); }},
};

// A linear scan over kSimModels, returning a pointer into the static array or nullptr.
const SimModel *FindSimModel(uint16_t vendorId, uint16_t productId)
{
    // A product ID of 0 is refused first. Without this check it would match the first row with any
    // empty slot.
    if (vendorId != ids::kVendorId || productId == 0)
        return nullptr;
    for (const SimModel &m : kSimModels)
        if (productId == m.usb3 || productId == m.usb2 || productId == m.usb3Variant || productId == m.usb2Variant)
            return &m;
    return nullptr;
}

}  // namespace

bool IsSimulatedCamera(uint16_t vendorId, uint16_t productId)
{
    // True exactly when some row of kSimModels holds this product ID under the simulated vendor
    // ID.
    return FindSimModel(vendorId, productId) != nullptr;
}

std::shared_ptr<SimCamera> MakeSimulatedCamera(uint16_t vendorId, uint16_t productId)
{
    const SimModel *m = FindSimModel(vendorId, productId);
    // An unknown pair still gets a camera, namely a bare SimCamera carrying the given IDs, so
    // callers never receive null.
    if (m == nullptr)
        return std::make_shared<SimCamera>(vendorId, productId);
    // The matched slot decides both flags. For example, a productId equal to kKelvast05Usb2Variant
    // gives usb2 = true and variant = true, so the call becomes MakeKelvast05(true, true).
    const bool usb2 = productId == m->usb2 || productId == m->usb2Variant;
    const bool variant = productId == m->usb3Variant || productId == m->usb2Variant;
    return m->make(usb2, variant);
}

}  // namespace kestrio::sim
