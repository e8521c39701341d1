// Simulated cameras of the registered models: a controller that answers as the model's board
// does, with the model's sensor and factory data. kestrio-sim and the driver tests use them.
#pragma once

#include <cstdint>
#include <memory>

#include "five_mp_sensor.h"
#include "qxga_sensor.h"
#include "triggered_window_sensor.h"
#include "processor_sensor.h"
#include "sim_controller.h"
#include "window_sensor.h"

namespace kestrio::sim {

// The output-size registers of the 16-bit-register CMOS sensors (standard mobile-imaging map).
constexpr SensorFrameRegisters kCmos16FrameRegisters{0x034C, 0x034E};

// The dead pixels a simulated Kelvast01 stores: per table (full resolution, half resolution
// binned, half resolution skipped), a few inside the frame and one at each edge.
const std::vector<std::vector<DeadPixel>> &Kelvast01DeadPixels();

// A Kelvast01 on a USB3 port (its own row) or on a USB2 port (the "(USB2.0)" row): CMOS board,
// images on 0x81, frames as the sensor's output size says, the factory block above.
std::shared_ptr<SimController> MakeKelvast01(bool usb2Port = false);
// Nolvarn04: the same camera and factory block under its own IDs.
std::shared_ptr<SimController> MakeNolvarn04(bool usb2Port = false);

// The dead pixels of a simulated Kelvast04 and Kelvast05: five tables (full resolution; half
// binned, half skipped; quarter binned, quarter skipped), a few inside the frame and one at an
// edge each.
const std::vector<std::vector<DeadPixel>> &Kelvast04DeadPixels();
const std::vector<std::vector<DeadPixel>> &Kelvast05DeadPixels();

// Kelvast04 on either port: frames as the sensor's output size says on both.
std::shared_ptr<SimController> MakeKelvast04(bool usb2Port = false);
// Kelvast05 on either port, as the first board or as the variant board (the row's second
// product ID), whose FPGA trims the sensor's four extra columns to the width in its register 0.
std::shared_ptr<SimController> MakeKelvast05(bool usb2Port = false, bool variant = false);
// Nolvarn05: Kelvast04's camera and factory block under its own IDs.
std::shared_ptr<SimController> MakeNolvarn05(bool usb2Port = false);
// Nolvarn06: Kelvast05's camera, boards and factory block under its own IDs.
std::shared_ptr<SimController> MakeNolvarn06(bool usb2Port = false, bool variant = false);

// The 0x30xx-register sensors' window: first and last column and row, column and row increments.
constexpr SensorWindowRegisters kCmos30xxWindowRegisters{0x3004, 0x3008, 0x3002, 0x3006, 0x30A2, 0x30A6};

// Brannoc16's window, without increments, and its reduction register.
constexpr SensorWindowRegisters kBrannoc16WindowRegisters{0x3004, 0x3008, 0x3002, 0x3006, 0, 0, 0x3032};

// The dead pixels of a simulated Kelvast02: two tables, one per resolution.
const std::vector<std::vector<DeadPixel>> &Kelvast02DeadPixels();

// Kelvast02 and Nolvarn01 on either port: frames as the sensor's window says.
std::shared_ptr<SimController> MakeKelvast02(bool usb2Port = false);
std::shared_ptr<SimController> MakeNolvarn01(bool usb2Port = false);
// Nolvarn02 on either port: frames as the sensor's window says, two dead-pixel tables.
std::shared_ptr<SimController> MakeNolvarn02(bool usb2Port = false);

// The dead pixels of a simulated Brannoc01: its one table.
const std::vector<std::vector<DeadPixel>> &Brannoc01DeadPixels();

// Brannoc01: an FX2 CMOS board on 0x82 streaming whole 1280 x 960 frames.
std::shared_ptr<SimController> MakeBrannoc01();
// Brannoc16: an FX2 CMOS board on 0x82 whose sensor answers its chip identifier and sizes its
// frames from its window and reduction; Kelvast02's two dead-pixel tables.
std::shared_ptr<SimController> MakeBrannoc16();
// Hestrim04 ("Fostrel03 "): a USB2 CMOS board on 0x82 whose 0x30xx sensor sizes its frames from
// its window; two dead-pixel tables.
std::shared_ptr<SimController> MakeHestrim04();

// The dead pixels of the simulated 8 MP and 9 MP FX2 cameras: five tables (full resolution; half
// binned, half skipped; quarter binned, quarter skipped).
const std::vector<std::vector<DeadPixel>> &Fx2StandardDeadPixels();
// The 8 MP and 9 MP standard-map cameras on FX2 boards over USB2 (0x82): sensors that identify
// themselves (Brannoc09 in register 0x3000, the hardware-window models in register 0x0000's high
// byte), take window and gain groups at the hold's release and send frames of exactly their
// output size from the scene at their array window. sensor: where the test gets the sensor.
std::shared_ptr<SimController> MakeBrannoc09(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeBrannoc10(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeBrannoc11(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeBrannoc12(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeDervale05(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeDervale06(std::shared_ptr<WindowSensor> *sensor = nullptr);
// The 10 MP models with the hardware region of interest: the same window sensor on the board of
// 114,688-byte transfers.
std::shared_ptr<SimController> MakeBrannoc13(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeDervale07(std::shared_ptr<WindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeFyllane04(std::shared_ptr<WindowSensor> *sensor = nullptr);
// Jorvane01: the same board and sensor, read whole.
std::shared_ptr<SimController> MakeJorvane01(std::shared_ptr<WindowSensor> *sensor = nullptr);
// Brannoc14 and its twins Dervale08 and Fyllane03: the FX2 CMOS board on 0x82 with transfers of
// 131,072 bytes, frames as the sensor's output size says, Kelvast05's five dead-pixel tables. The
// alternative sensor variant answers 1 to request 0x2E, reads four more columns and has the
// board trim its lines to the width of the resolution index given by request 0x2F.
std::shared_ptr<SimController> MakeBrannoc14(bool variant = false);
std::shared_ptr<SimController> MakeDervale08(bool variant = false);
std::shared_ptr<SimController> MakeFyllane03(bool variant = false);

// Nolvarn07 on either port: the USB3 board whose FPGA trims the sensor's four extra columns to
// the width of its line code (register 0); Kelvast05's five dead-pixel tables.
std::shared_ptr<SimController> MakeNolvarn07(bool usb2Port = false);

// Nolvarn09 on either port: the USB3 board whose FPGA trims the sensor's lines to its line code
// (register 0) and its frames to the height in register 1, and sends 4 bytes more after each
// frame. Its sensor answers the variant bit (0x2000 of register 0x3064) as asked, and the raw
// value of its temperature register for tenthsOfDegree; Kelvast05's five dead-pixel tables.
std::shared_ptr<SimController> MakeNolvarn09(bool usb2Port = false, bool variant = true, int tenthsOfDegree = 245);
// The raw value the sensor's temperature register holds at a temperature (tenths of a degree).
uint16_t Nolvarn09TemperatureRaw(int tenthsOfDegree);

// Sarvex01 on either port: the USB3 board whose FPGA trims the sensor's lines to its line code
// (register 0) and sends 12-bit samples, two bytes each, little-endian, while its register 0x200
// is 1; Kelvast05's five dead-pixel tables.
std::shared_ptr<SimController> MakeSarvex01(bool usb2Port = false);

// Brannoc02: a USB2 CMOS board on 0x82 whose VGA sensor answers its chip version and reads
// 640 x 480 or 320 x 240 as its read-mode register says; two dead-pixel tables.
std::shared_ptr<SimController> MakeBrannoc02();
// Fyllane01 and Brannoc03: USB2 CMOS boards on 0x82 with the sensor requests 0x12 and 0x13,
// streaming whole 1280 x 1024 frames; one dead-pixel table.
std::shared_ptr<SimController> MakeFyllane01();
std::shared_ptr<SimController> MakeBrannoc03();
// Brannoc04 and Dervale01: USB2 CMOS boards on 0x82 with the sensor requests 0x12 and 0x13,
// whose paged sensor reads 1280 x 1024, 640 x 512 or 320 x 256 as its read mode says; three
// dead-pixel tables.
std::shared_ptr<SimController> MakeBrannoc04();
std::shared_ptr<SimController> MakeDervale01();

// Brannoc05: a USB2 CMOS board on 0x82 whose sensor processor (the one given, else a fresh
// one) streams 4:2:2 frames of its colour scene at the output size it is configured for; two
// dead-pixel tables.
std::shared_ptr<SimController> MakeBrannoc05(std::shared_ptr<ProcessorSensor> sensor = nullptr);
// The dead pixels of the simulated 5 MP cameras: five tables (full resolution; 1280 x 960
// binned, skipped; 640 x 480 binned, skipped), a few inside each frame and one at an edge.
const std::vector<std::vector<DeadPixel>> &FiveMpDeadPixels();
// The 5 MP cameras on their FX2 board (8-bit sensor registers, images on 0x82 in transfers of
// up to 82,944 bytes), whose sensor sizes each frame from its window and address modes:
// Brannoc08 under either of its row's product IDs, Brannoc15, Dervale04, Brannoc20, Vastri02.
std::shared_ptr<SimController> MakeFiveMpCamera(uint16_t productId);

// The readout modes of the 3.1 MP Sony sensor: 2048 x 1536 whole, 1024 x 768 in its second
// readout, as the board's last readout-mode command says.
extern const SensorModeFrames kSony31FrameModes;
// The dead pixels of a simulated Kelvast06: two tables, one per readout.
const std::vector<std::vector<DeadPixel>> &Kelvast06DeadPixels();
// Kelvast06 on either port: a Sony FX2 board on 0x81.
std::shared_ptr<SimController> MakeKelvast06(bool usb2Port = false);
// Nolvarn08: the same camera and factory block under its own IDs.
std::shared_ptr<SimController> MakeNolvarn08(bool usb2Port = false);
// Dervale10: the sensor's three readouts (684 x 512 the third) on a USB2 Sony FX2 board on 0x82;
// three dead-pixel tables.
const std::vector<std::vector<DeadPixel>> &Dervale10DeadPixels();
std::shared_ptr<SimController> MakeDervale10();
// Pavrel01 on either port: Kelvast06's board whose full readout has a 12-bit mode (0x10), with
// two-byte 12-bit samples while the bit-depth command says so.
std::shared_ptr<SimController> MakePavrel01(bool usb2Port = false);
// Pavrel05 on either port: the board's I2C relay with the sensor's identification pair (none
// when identifies is false), mode 0 the full and mode 1 the 1920 x 1080 readout, 14-bit samples
// in two bytes on the bit-depth command, and a four-byte trailer behind each frame.
std::shared_ptr<SimController> MakePavrel05(bool usb2Port = false, bool identifies = true);
// Pavrel02 (2.3 MP, 12 bits, 122,880-byte transfers) and Pavrel03 (6.3 MP, 14 bits, 196,608-byte
// transfers, opened with the idle cycle) on either port: the FX3 board's I2C relay with the
// sensor's identification register (0x3010, 0x3037; never the value when `identifies` is
// false), frames ending in the four trailer bytes. Both have two defect tables. Their sensors'
// line and frame timing follow the line length, frame length and shutter offset programmed
// (SimController::lineTiming); on a USB2 port a frame read out faster than the port carries
// counts as a violation.
std::shared_ptr<SimController> MakePavrel02(bool usb2Port = false, bool identifies = true);
std::shared_ptr<SimController> MakePavrel03(bool usb2Port = false, bool identifies = true);
// The 6.3 MP sensor's board under a product ID (Pavrel03's), and Pavrel07, the grey camera on it.
std::shared_ptr<SimController> MakeSony63Camera(uint16_t productId, bool usb2Port, bool identifies);
std::shared_ptr<SimController> MakePavrel07(bool usb2Port = false, bool identifies = true);
// Pavrel04 on either port: the FPGA relay board (setFpgaRelayBoard; no identification word when
// `identifies` is false), 1920 x 1200 frames of 8-bit or two-byte 12-bit samples as FPGA
// register 0x0200 says, a four-byte trailer after each; one defect table.
std::shared_ptr<SimController> MakePavrel04(bool usb2Port = false, bool identifies = true);
const std::vector<std::vector<DeadPixel>> &Pavrel04DeadPixels();
// Qestra01 on either port: Pavrel02's sensor on the I2C relay (never identifying when
// `identifies` is false) behind the FPGA relay board, whose register 0x0A00 counts the frames it
// lets out (0xFFFF: without end); 8-bit or two-byte 12-bit samples, a four-byte trailer.
std::shared_ptr<SimController> MakeQestra01(bool usb2Port = false, bool identifies = true);
// The Rovask cameras on either port: FPGA relay boards that count the frames they let out and
// switch a fan (Rovask01 with Qestra01's two readouts, Rovask02 with Pavrel04's one); no
// identification word when `identifies` is false.
std::shared_ptr<SimController> MakeRovask01(bool usb2Port = false, bool identifies = true);
std::shared_ptr<SimController> MakeRovask02(bool usb2Port = false, bool identifies = true);
// Rovask02's grey twin, on its own board word.
std::shared_ptr<SimController> MakeRovask03(bool usb2Port = false, bool identifies = true);
// Rovask02's board under a product ID, answering `boardId` (0: never identifying).
std::shared_ptr<SimController> MakeRovask02Board(uint16_t productId, bool usb2Port, uint16_t boardId);
const std::vector<std::vector<DeadPixel>> &Pavrel02DeadPixels();
// Rovask04 on either port: the 6.3 MP sensor on the I2C relay (its ready register 0x3037 never
// shows the code when `identifies` is false) behind an FPGA relay board that counts the frames
// it lets out, switches a fan and cuts its output window out of the sensor's crop
// (setFpgaOutputWindow); 8-bit or two-byte 14-bit samples, a four-byte trailer; two defect
// tables.
std::shared_ptr<SimController> MakeRovask04(bool usb2Port = false, bool identifies = true);
// Nolvarn10 on either port: the FPGA and SPI board (setSpiFpgaBoard), whose identification word
// is 0 when it does not identify; 8-bit or two-byte 12-bit samples as FPGA register 0x0200
// says, the readout as FPGA register 0x2000 says, a four-byte trailer after each frame.
std::shared_ptr<SimController> MakeNolvarn10(bool usb2Port = false, bool identifies = true);
const std::vector<std::vector<DeadPixel>> &Nolvarn10DeadPixels();
// The 5.1 MP cameras on the USB3 board (images on 0x81, opened with a pause and a self-check),
// whose sensor sizes its frames from its window and address modes: Kelvast03 with transfer
// buffers of 81,920 bytes, Nolvarn03 with 122,880 (`third`: the board of the row's third ID).
// Their five dead-pixel tables.
const std::vector<std::vector<DeadPixel>> &FiveMpUsb3DeadPixels();
std::shared_ptr<SimController> MakeKelvast03(bool usb2Port = false);
std::shared_ptr<SimController> MakeNolvarn03(bool usb2Port = false, bool third = false);
// The 3.1 MP cameras on FX2 boards (images on 0x82, opened with the self-check and the idle
// cycle), whose sensor sends frames of its window and address modes: Fyllane02 and Fyllane06
// with transfer buffers of 65,536 bytes, Dervale03 with 131,072, Dervale02 with 102,400.
// Fyllane06's sensor holds its frames back in its trigger read mode (sensor: where the test
// gets it). Three dead-pixel tables, one per resolution; Dervale02's two.
const std::vector<std::vector<DeadPixel>> &Fx2ThreeMpDeadPixels();
const std::vector<std::vector<DeadPixel>> &Dervale02DeadPixels();
std::shared_ptr<SimController> MakeFyllane02();
std::shared_ptr<SimController> MakeDervale03();
std::shared_ptr<SimController> MakeFyllane06(std::shared_ptr<TriggeredWindowSensor> *sensor = nullptr);
std::shared_ptr<SimController> MakeDervale02();

// The dead pixels of the simulated 3.1 MP cameras: one table per resolution of the 2048 x 1536
// models (Brannoc06 takes the first two), a few inside each frame and one at an edge.
const std::vector<std::vector<DeadPixel>> &QxgaDeadPixels();
// The 3.1 MP cameras on their FX2 boards (8-bit sensor registers, images on 0x82): Brannoc06,
// Brannoc07, Brannoc17, Brannoc18 and Brannoc19 by their product IDs, each with its model's
// transfer buffers and number of dead-pixel tables, whose sensor sizes each frame from its
// window and address modes (the one given, else a fresh one). With `tables` not negative, the
// factory block declares that many tables instead.
std::shared_ptr<SimController> MakeQxgaCamera(uint16_t productId, int tables = -1,
                                              std::shared_ptr<QxgaSensor> sensor = nullptr);
// Dervale09 (opened with the idle cycle) and Hestrim01 (self-check only): the 1.2 MP 0x30xx
// sensor on the 81,920-byte FX2 board, its frames sized by its window (kBrannoc16WindowRegisters),
// identified in register 0x3000; two defect tables.
std::shared_ptr<SimController> MakeDervale09();
std::shared_ptr<SimController> MakeHestrim01();
// Hestrim02, Hestrim03 and Hestrim05 by their product IDs: Hestrim01's camera whose board
// sends packed two-byte 12-bit samples after request 0x22 asks for them; Hestrim06, Hestrim07
// and Hestrim08, whose later board lets frames through only while that request's frame gate
// is open; Vastri01, Hestrim02's camera.
std::shared_ptr<SimController> MakeHestrim12Bit(uint16_t productId);
const std::vector<std::vector<DeadPixel>> &Sensor960DeadPixels();
// Fyllane05: the 14 MP sensor on the 81,920-byte FX2 board, frames as the sensor's output size
// says with the lines cut to the width of the board mode given by request 0x2F (1280, 1100,
// 1024); eight dead-pixel tables, table n of n + 1 pixels.
std::shared_ptr<SimController> MakeFyllane05();
const std::vector<std::vector<DeadPixel>> &Fyllane05DeadPixels();

// Tervash01: the 1.2 MP sensor behind the FPGA that sizes its frames by its output registers,
// sends 12-bit samples while its register 0x0200 is 1 and counts the frames it lets out in its
// register 0x0A00; three defect tables (the data block declares `tables` of them when that is
// not negative).
std::shared_ptr<SimController> MakeTervash01(int tables = -1);
const std::vector<std::vector<DeadPixel>> &Tervash01DeadPixels();

// Pavrel06 on either port: the 12 MP board whose request 0x0B carries the sensor's Sony-form
// SPI writes and the FPGA's registers (setSonySpiForm), its identification word 0 when it does
// not identify; 8-bit or two-byte 12-bit samples as FPGA register 0x0200 says, the resolution as
// FPGA register 0x2000 says, a four-byte trailer; two defect tables.
std::shared_ptr<SimController> MakePavrel06(bool usb2Port = false, bool identifies = true);
const std::vector<std::vector<DeadPixel>> &Pavrel06DeadPixels();

// Whether the IDs name one of the models above.
bool IsSimulatedCamera(uint16_t vendorId, uint16_t productId);
// The simulated camera for a vendor and product ID: a model above when the IDs are one of
// them, else a bare device that stalls every vendor request.
std::shared_ptr<SimCamera> MakeSimulatedCamera(uint16_t vendorId, uint16_t productId);

}  // namespace kestrio::sim
