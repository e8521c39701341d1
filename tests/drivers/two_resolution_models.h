// The two-resolution CCD cameras as their device and end-to-end tests build them: each model's
// row as the registry records it, its simulated board (of either write form where the model has
// two) and its device object. A model's table rows in the shared tests point at its entry here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccd_models.h"
#include "drivers/ccd/yvarin04.h"
#include "drivers/ccd/zorvell07.h"
#include "drivers/ccd/zorvell08.h"
#include "drivers/ccd/zorvell09.h"
#include "drivers/ccd/zorvell10.h"
#include "drivers/ccd/zorvell11.h"
#include "drivers/ccd/zorvell15.h"
#include "drivers/ccd/zorvell16.h"
#include "drivers/ccd/zorvell17.h"
#include "driver_fixture.h"

namespace kestrio::test {

struct TwoResolutionModel {
    const char *name;         // the model (several show another model's name)
    const char *displayName;  // what its row shows
    uint32_t flags;
    uint32_t stillCount;
    KestrioResolution resolution[2];
    sim::CcdCamera (*board)(uint8_t revision);  // the revision byte picks the write form
    std::unique_ptr<drivers::FamilyDriver> (*device)(const ModelRecord *record, const char *id, uint16_t speed);
    // Run by the representative builds (the 32-bit emulator and ThreadSanitizer) too.
    bool representative;
};

// The write forms of the boards that answer the revision request.
constexpr uint8_t kLongForm = 1, kShortForm = 0;

template <class CommUsbMODEL>
std::unique_ptr<drivers::FamilyDriver> NewTwoResolutionDevice(const ModelRecord *record, const char *id,
                                                               uint16_t speed)
{
    return std::make_unique<CommUsbMODEL>(record, id, nullptr, 1, speed, 0);
}

inline ModelRecord TwoResolutionRecord(const TwoResolutionModel &model)
{
    ModelRecord record{};
    record.name = model.displayName;
    record.flags = model.flags;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = model.stillCount;
    record.resolution[0] = model.resolution[0];
    record.resolution[1] = model.resolution[1];
    return record;
}

// clang-format off
inline const TwoResolutionModel kZorvell07 = {
    "Zorvell07", "Zorvell07", ModelFlagCcdInterlaced, 1, {{2048, 1536}, {640, 480}},
    [](uint8_t revision) { return sim::MakeZorvell07Camera(revision); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell07>, true};
inline const TwoResolutionModel kZorvell08 = {
    "Zorvell08", "Zorvell08", ModelFlagCcdInterlaced, 1, {{2560, 1920}, {1280, 960}},
    [](uint8_t revision) { return sim::MakeZorvell08Camera(revision); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell08>, false};
inline const TwoResolutionModel kZorvell09 = {
    "Zorvell09", "Zorvell09", ModelFlagCcdInterlaced, 1, {{2592, 1944}, {560, 420}},
    [](uint8_t revision) { return sim::MakeZorvell09Camera(revision); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell09>, false};
inline const TwoResolutionModel kZorvell10 = {
    "Zorvell10", "Zorvell09", ModelFlagCcdInterlaced, 2, {{2592, 1944}, {560, 420}},
    [](uint8_t) { return sim::MakeZorvell10Camera(); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell10>, false};
inline const TwoResolutionModel kZorvell11 = {
    "Zorvell11", "Zorvell11", ModelFlagCcdProgressive, 1, {{2448, 2040}, {816, 680}},
    [](uint8_t revision) { return sim::MakeZorvell11Camera(revision); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell11>, false};
inline const TwoResolutionModel kZorvell15 = {
    "Zorvell15", "Zorvell07", ModelFlagCcdInterlaced, 2, {{2048, 1536}, {640, 480}},
    [](uint8_t) { return sim::MakeZorvell15Camera(); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell15>, false};
inline const TwoResolutionModel kZorvell16 = {
    "Zorvell16", "Zorvell08", ModelFlagCcdInterlaced, 2, {{2560, 1920}, {1280, 960}},
    [](uint8_t) { return sim::MakeZorvell16Camera(); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell16>, false};
inline const TwoResolutionModel kZorvell17 = {
    "Zorvell17", "Zorvell11", ModelFlagCcdProgressive, 2, {{2448, 2040}, {816, 680}},
    [](uint8_t) { return sim::MakeZorvell17Camera(); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell17>, false};
inline const TwoResolutionModel kZorvell18 = {
    "Zorvell18", "Zorvell19", ModelFlagCcdProgressive | ModelFlagMono, 2, {{2448, 2040}, {816, 680}},
    [](uint8_t) { return sim::MakeZorvell18Camera(); },
    NewTwoResolutionDevice<drivers::CommUsbZorvell18>, false};
inline const TwoResolutionModel kYvarin04 = {
    "Yvarin04", "Yvarin04", ModelFlagCcdProgressive | ModelFlagCooledSensor, 1, {{2448, 2040}, {816, 680}},
    [](uint8_t revision) { return sim::MakeYvarin04Camera(revision); },
    NewTwoResolutionDevice<drivers::CommUsbYvarin04>, false};
// clang-format on

// A model's board in one write form (the form is ignored where the model has one board).
struct TwoResolutionBoard {
    const TwoResolutionModel *model;
    uint8_t revision;
    const char *form;  // "" where the model has one board

    std::string Name() const { return std::string(model->name) + form; }
};

// A test's name for a row of a table whose rows start with their board.
// Reads a frame of width x rows into a buffer of bufferBytes (0: exactly the frame); row r of
// the image must be row r + top of the readout from column left on, its first two bytes the
// row's number.
inline void ExpectReadoutFrame(drivers::FamilyDriver &device, unsigned width, unsigned rows, uint32_t left = 0,
                               uint32_t top = 0, size_t bufferBytes = 0)
{
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(bufferBytes != 0 ? bufferBytes : size_t{width} * rows, 0x11);
    {
        // Up to a few frames of megabytes, which the simulated board takes real time to send.
        ClockSpeedScope patient(kPatientClock);
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), width, rows, readEnable, true), 1);
    }
    for (uint32_t row = 0; row < rows; row++) {
        const uint8_t *line = &frame[size_t{row} * width];
        for (const uint32_t column : {0u, 1u, 2u, width - 1})
            ASSERT_EQ(line[column], sim::WovenFrames::RowByte(row + top, column + left)) << row << " " << column;
    }
}

template <class Row>
std::string BoardName(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.board.Name();
}

}  // namespace kestrio::test
