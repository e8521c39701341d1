// The FX2 CCD boards on the driver framework: a board class that carries the timing-generator
// writer, and the framework operations of a model whose timing generator is brought up from a
// register table and counts its exposure in frames and lines. A model gives its constants as a
// CcdModel and its device class as CcdBoard<CEzusbCcd<4, transfer bytes, 2>>.
#pragma once

#include "drivers/ccd/exposure.h"
#include "drivers/ccd/fpga_frame.h"
#include "drivers/ccd/init_table.h"
#include "drivers/ccd/interlaced.h"
#include "drivers/ccd/tg_write.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers::ccd {

using namespace kestrio::ccd;

// What every CCD board class adds to its USB device class.
class CcdTimingGeneratorOwner {
public:
    virtual ~CcdTimingGeneratorOwner() = default;
    virtual TgWriter &TimingGenerator() = 0;
};

template <class Base, TgFormRule Rule>
class CcdBoard : public Base, public CcdTimingGeneratorOwner {
public:
    CcdBoard(const ModelRecord *model, const char *identifier) : Base(model, identifier), writer_(*this, Rule) {}
    ~CcdBoard() override
    {
        // A camera closed with its device still open (a version query, no Start) is stopped as
        // the stop does; nothing is sent when the device is closed.
        if (this->Handle() != nullptr) {
            writer_.CcdTgWriteShort(kStopRegister, kStopValue);
            this->SetDeviceState(wire::kStateStopped);
        }
    }
    TgWriter &TimingGenerator() override { return writer_; }

    static constexpr unsigned kStopRegister = 0;
    static constexpr unsigned kStopValue = 3;

private:
    TgWriter writer_;
};

// A board whose frames arrive as two interlaced fields: each read weaves its chunks by a cursor
// of its own (handed over as the read's copy state).
template <class Base, TgFormRule Rule, const InterlacedLayout &Layout>
class InterlacedCcdBoard : public CcdBoard<Base, Rule> {
public:
    using CcdBoard<Base, Rule>::CcdBoard;
    bool CopyTransferChunk(FrameReadState &state, unsigned transfer) const override
    {
        if (state.copyState == nullptr)
            return false;
        return CopyInterlacedChunk(state, transfer, state.Chunk(transfer),
                                   *static_cast<FieldCursor *>(state.copyState), Layout);
    }
    int GetField() override { return 2; }
};

// The writer of a framework driver's board.
TgWriter &TimingGeneratorOf(FamilyDriver &driver);

// What a board programs in one write form: a board that takes either form (its revision,
// read at each device open, tells which) has a bring-up table, exposure registers and line
// length, gain register and Bayer order of its frames for each.
struct CcdForm {
    const CcdInitTable *table;
    const GainCode *gain;
    const FrameLineTiming *timing = nullptr;  // null: the model's FPGA frames the exposure
    int bayerOrder = 0;                       // the engine's: 0 GBRG, 1 RGGB, 2 BGGR, 3 GRBG
};
struct CcdFormVariants {
    CcdForm shortForm, longForm;
};

// A model's constants: its table and gain, and either its frame-and-line exposure (boards
// without an FPGA) or its FPGA and the line conversion of its exposure. A model whose board
// takes either write form gives `forms`, which then replace table, gain, timing and the
// traits' Bayer order by the form of the open board.
struct CcdModel {
    const CcdInitTable *table;
    const GainCode *gain;
    const FrameLineTiming *timing = nullptr;
    const FpgaBoard *fpga = nullptr;
    const LineTiming *lineTiming = nullptr;
    const CcdFormVariants *forms = nullptr;
};

// The model's record of the form the board's writer is in (decided at the device's open; the
// short form before any open), or its one record.
CcdForm FormInForce(FamilyDriver &driver, const CcdModel &model);

// The framework's operations, compiled once and given the model.
bool BringUpCcd(FamilyDriver &driver, const CcdModel &model);
void WriteCcdExposure(FamilyDriver &driver, const CcdModel &model, uint32_t us, uint16_t speed);
void WriteCcdGainOf(FamilyDriver &driver, const CcdModel &model, uint16_t percent);
// The board's write form, decided once per device open: run each time the device is found open.
void OnCcdDeviceOpened(FamilyDriver &driver);
// Streaming 50 ms after the last bring-up write.
void StartCcdStreaming(FamilyDriver &driver);
// A speed is only stored: the next bring-up's table and exposure apply it.
void KeepCcdSpeed(FamilyDriver &driver, uint16_t speed);

// The trigger count of the device's mode, then the DMA cleared, with the board's settling pauses.
HRESULT ApplyCcdTriggerMode(CEzusbBase &device);

// The stop of every CCD board: the generator's stop value, the stopped state, the device closed.
void StopCcdBoard(FamilyDriver &driver);

// The operations of a model M: the board's write form decided when the device opens, the table
// at bring-up, exposure and gain through the generator, streaming 50 ms after the last write,
// and the stop value, stopped state and close at the stop. A model whose forms differ in the
// Bayer order reports the form's.
template <const CcdModel &M>
struct CcdSensorOps {
    static int BayerOrder(FamilyDriver &driver) { return FormInForce(driver, M).bayerOrder; }
    static bool InitSensor(FamilyDriver &driver) { return BringUpCcd(driver, M); }
    static void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
    {
        WriteCcdExposure(driver, M, us, speed);
    }
    static void SetGain(FamilyDriver &driver, uint16_t percent) { WriteCcdGainOf(driver, M, percent); }
    static void ProgramWindow(FamilyDriver &) {}
    static uint32_t NoRows(FamilyDriver &, uint32_t, uint16_t) { return 0; }

    static SensorOps With()
    {
        SensorOps ops{InitSensor, ProgramWindow, KeepCcdSpeed, NoRows, SetGain};
        ops.afterDeviceOpen = OnCcdDeviceOpened;
        ops.afterOpen = StartCcdStreaming;
        ops.writeExposure = WriteExposure;
        ops.stopCamera = StopCcdBoard;
        if (M.forms != nullptr && M.forms->shortForm.bayerOrder != M.forms->longForm.bayerOrder)
            ops.bayerOrder = BayerOrder;
        return ops;
    }
};

// The boards with a trigger-count register: after the bring-up the video mode's free run
// (nothing in a trigger mode), at the stop a count of 0 first.
bool BringUpTriggeredCcd(FamilyDriver &driver, const CcdModel &model);
void StopTriggeredCcdBoard(FamilyDriver &driver);

template <const CcdModel &M>
struct TriggeredCcdSensorOps {
    static bool InitSensor(FamilyDriver &driver) { return BringUpTriggeredCcd(driver, M); }
    static SensorOps With()
    {
        SensorOps ops = CcdSensorOps<M>::With();
        ops.initSensor = InitSensor;
        ops.stopCamera = StopTriggeredCcdBoard;
        return ops;
    }
};

// The framework traits of a model: one resolution, the board's idle cycle at open, frames of
// the resolution's bytes in chunks of transferBytes (the last one short, zero-length for a
// whole number), one read per frame, exposures not rounded to the light period.
ModelTraits CcdTraits(const ResolutionRow *resolutions, const HolderDefaults &holder, uint32_t transferBytes,
                      uint32_t deadlineMs, const SensorOps &ops);

// The framework's device class of a CCD model (see CommUsb in drivers/framework.h), with the
// speed change that restarts the stream on the models that ask for it.
template <class CommUsbMODEL, class CdtusbMODEL, bool RestartsForSpeed>
class CcdCommUsb : public CdtusbMODEL, public FamilyDriver {
public:
    CcdCommUsb(const ModelRecord *model, const char *identifier, const char *storePath, uint8_t whiteBalanceMode,
               uint16_t speed, int mode)
        : CdtusbMODEL(model, identifier),
          FamilyDriver(CommUsbMODEL::Traits(), *this, storePath, whiteBalanceMode, speed, mode)
    {
    }

    // The timing generator has no 16-bit register path of the CMOS sensors.
    bool SensorWrite(uint16_t, uint16_t) override { return false; }
    bool SensorRead(uint16_t, uint16_t *) override { return false; }
    void RecoverFromError(int code) override { FamilyDriver::RecoverFromError(code); }
    bool SpeedNeedsRestart() override { return RestartsForSpeed; }
    // The open applies the stored speed through the table's speed entry and writes the exposure
    // once after the table: its forced re-application of the speed has nothing to send.
    bool SetSpeed(uint16_t speed, bool force) override
    {
        if (force && speed == FamilyDriver::Speed())
            return true;
        return FamilyDriver::SetSpeed(speed, force);
    }
};

// The device class of a model with a software trigger: Trigger(n) lets the board send n frames
// (0xFFFF: run freely, 0: none); a change of trigger mode while streaming sets the board's count
// for the new mode and clears its DMA.
template <class CommUsbMODEL, class CdtusbMODEL>
class TriggeredCcdCommUsb : public CcdCommUsb<CommUsbMODEL, CdtusbMODEL, true> {
public:
    using CcdCommUsb<CommUsbMODEL, CdtusbMODEL, true>::CcdCommUsb;
    HRESULT SendTrigger(unsigned short count) override
    {
        return WriteTriggerCount(*this, count) ? S_OK : E_FAIL;
    }
    HRESULT ApplyTriggerMode() override { return ApplyCcdTriggerMode(*this); }
};

// The device class of an interlaced model: every read starts its own field cursor.
template <class CommUsbMODEL, class CdtusbMODEL>
class InterlacedCcdCommUsb : public CcdCommUsb<CommUsbMODEL, CdtusbMODEL, true> {
public:
    using CcdCommUsb<CommUsbMODEL, CdtusbMODEL, true>::CcdCommUsb;
    int GrabFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                  const std::atomic<uint8_t> &readEnable, bool) override
    {
        FieldCursor cursor;
        const ModelTraits &traits = this->traits();
        const FrameGeometry geometry = FrameGeometry::ForFrameBytes(
            width * height, traits.transferBytes, CdtusbMODEL::FrameDeadline(traits.videoDeadlineMs));
        return CdtusbMODEL::ReadFrame(data, capacity, geometry, &readEnable, &cursor);
    }
};

}  // namespace kestrio::drivers::ccd
