#include "ccd_models.h"

#include <stdexcept>

#include "camera/device_data_builder.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

namespace {

// What tells the boards apart: their frames, their transfer buffers, the generator's write
// form, whether an FPGA frames the read-out (and with two fields), whether it counts triggered
// frames.
struct CcdBoardSpec {
    uint32_t frameBytes;
    uint32_t transferBuffer;
    TgForms forms;
    bool fpga = false, interlaced = false, triggerCount = false;
};

CcdCamera MakeCcdCamera(uint16_t productId, const CcdBoardSpec &board,
                        const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    CcdCamera camera{std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Ccd, false,
                                                     SimCamera::kEndpointIn2),
                     std::make_shared<CcdTimingGenerator>(board.forms)};
    camera.controller->setTimingGenerator(camera.timingGenerator);
    camera.controller->setFrameBytes(board.frameBytes);
    camera.controller->setTransferBuffer(board.transferBuffer);
    camera.controller->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    if (board.fpga)
        camera.controller->setFpgaFramed(board.interlaced);
    if (board.triggerCount)
        camera.controller->setTriggerCounting();
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera.controller->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

const std::vector<std::vector<DeadPixel>> &Wyrdane01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{320, 240}, {100, 400}, {639, 0}}};
    return tables;
}

CcdCamera MakeWyrdane01Camera()
{
    return MakeCcdCamera(ids::kWyrdane01, {640 * 480, 20480, TgForms::ShortOnly}, Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane01()
{
    return MakeWyrdane01Camera().controller;
}

uint32_t PalFields::RowOfLine(uint32_t n, uint32_t fieldLines)
{
    return n < fieldLines ? 2 * n + 1 : 2 * (n - fieldLines);
}

uint8_t PalFields::RowByte(uint32_t row, uint32_t column)
{
    if (column == 0)
        return static_cast<uint8_t>(row >> 8);
    if (column == 1)
        return static_cast<uint8_t>(row);
    return static_cast<uint8_t>(row * 7 + column);
}

uint8_t PalFields::frameByte(uint32_t offset) const
{
    return RowByte(RowOfLine(offset / kWidth, fieldLines_), offset % kWidth);
}

// 128 lines of 748 bytes per transfer.
const CcdBoardSpec kPalBoard = {PalFields::kWidth * 2 * PalFields::kFieldLines, 95744, TgForms::LongOnly, true,
                                 true};

const std::vector<std::vector<DeadPixel>> &Wyrdane07DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{374, 289}, {747, 0}}};
    return tables;
}

CcdCamera MakeWyrdane07Camera()
{
    CcdCamera camera = MakeCcdCamera(ids::kWyrdane07, kPalBoard, Wyrdane07DeadPixels());
    camera.controller->setSensor(std::make_shared<PalFields>());
    return camera;
}

std::shared_ptr<SimController> MakeWyrdane07()
{
    return MakeWyrdane07Camera().controller;
}

CcdCamera MakeWyrdane06Camera()
{
    CcdCamera camera = MakeCcdCamera(ids::kWyrdane06, kPalBoard, Wyrdane07DeadPixels());
    camera.controller->setSensor(std::make_shared<PalFields>());
    return camera;
}

std::shared_ptr<SimController> MakeWyrdane06()
{
    return MakeWyrdane06Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Zorvell01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{512, 384}, {1023, 0}}};
    return tables;
}

CcdCamera MakeZorvell01Camera()
{
    return MakeCcdCamera(ids::kZorvell01, {1024 * 768, 65536, TgForms::ShortOnly}, Zorvell01DeadPixels());
}

CcdCamera MakeZorvell06Camera(uint8_t revision)
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{800, 600}, {1599, 0}}};
    CcdCamera camera =
        MakeCcdCamera(ids::kZorvell06, {1600 * 1200, 102400, revision == 1 ? TgForms::LongOnly : TgForms::ShortOnly},
                      tables);
    camera.controller->setStatusByte(revision);
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Zorvell12DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{680, 512}, {1359, 1023}}};
    return tables;
}

CcdCamera MakeZorvell12Camera()
{
    return MakeCcdCamera(ids::kZorvell12, {1360 * 1024, 87040, TgForms::LongOnly, true}, Zorvell12DeadPixels());
}

CcdCamera MakeZorvell13Camera()
{
    return MakeCcdCamera(ids::kZorvell13, {1360 * 1024, 87040, TgForms::LongOnly, true}, Zorvell12DeadPixels());
}

CcdCamera MakeZorvell14Camera()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{800, 600}, {0, 1199}}};
    return MakeCcdCamera(ids::kZorvell14, {1600 * 1200, 102400, TgForms::LongOnly, true}, tables);
}

namespace {

// The PAL board of 288-line fields, the triggered one, and its camera with fields of fieldLines.
const CcdBoardSpec kPal576Board = {PalFields::kWidth * 2 * 288, 95744, TgForms::LongOnly, true, true};
const CcdBoardSpec kPal576TriggerBoard = {PalFields::kWidth * 2 * 288, 95744, TgForms::LongOnly, true, true, true};

CcdCamera MakePalCamera(uint16_t productId, const CcdBoardSpec &board, uint32_t fieldLines)
{
    CcdCamera camera = MakeCcdCamera(productId, board, Wyrdane07DeadPixels());
    camera.controller->setSensor(std::make_shared<PalFields>(fieldLines));
    return camera;
}

}  // namespace

CcdCamera MakeWyrdane08Camera()
{
    return MakePalCamera(ids::kWyrdane08, kPal576Board, 288);
}

CcdCamera MakeWyrdane09Camera()
{
    return MakePalCamera(ids::kWyrdane09, kPalBoard, PalFields::kFieldLines);
}

CcdCamera MakeWyrdane11Camera()
{
    return MakePalCamera(ids::kWyrdane11, kPal576TriggerBoard, 288);
}

const std::vector<std::vector<DeadPixel>> &Ambrel01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{640, 480}, {1279, 959}}};
    return tables;
}

CcdCamera MakeAmbrel01Camera()
{
    return MakeCcdCamera(ids::kAmbrel01, {1280 * 960, 327680, TgForms::LongOnly}, Ambrel01DeadPixels());
}

std::shared_ptr<SimController> MakeAmbrel01()
{
    return MakeAmbrel01Camera().controller;
}

CcdCamera MakeWyrdane10Camera()
{
    return MakeCcdCamera(ids::kWyrdane10, {640 * 480, 40960, TgForms::LongOnly, true}, Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane10()
{
    return MakeWyrdane10Camera().controller;
}

CcdCamera MakeWyrdane15Camera()
{
    return MakeCcdCamera(ids::kWyrdane15, {640 * 480, 40960, TgForms::LongOnly, true, false, true},
                         Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane15()
{
    return MakeWyrdane15Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Ccd1360DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{680, 512}, {1, 700}, {1360, 3}, {20, 1022}}};
    return tables;
}

namespace {

constexpr uint32_t kCcd1360Frame = 1360 * 1024, kCcd1360Transfer = 87040;
constexpr uint8_t kLongFormRevision = 1;

CcdCamera MakeRevisionCamera(uint16_t productId, uint8_t revision)
{
    CcdCamera camera = MakeCcdCamera(
        productId,
        {kCcd1360Frame, kCcd1360Transfer, revision == kLongFormRevision ? TgForms::LongOnly : TgForms::ShortOnly},
        Ccd1360DeadPixels());
    camera.controller->setStatusByte(revision);
    return camera;
}

}  // namespace

CcdCamera MakeWyrdane02Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kWyrdane02, revision);
}

CcdCamera MakeWyrdane03Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kWyrdane03, revision);
}

CcdCamera MakeYvarin01Camera()
{
    return MakeCcdCamera(ids::kYvarin01, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeYvarin02Camera()
{
    return MakeCcdCamera(ids::kYvarin02, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeWyrdane04Camera()
{
    return MakeCcdCamera(ids::kWyrdane04, {kCcd1360Frame, kCcd1360Transfer, TgForms::LongOnly, true},
                         Ccd1360DeadPixels());
}

CcdCamera MakeWyrdane05Camera()
{
    return MakeCcdCamera(ids::kWyrdane05, {kCcd1360Frame, kCcd1360Transfer, TgForms::LongOnly, true},
                         Ccd1360DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane02()
{
    return MakeWyrdane02Camera(0).controller;
}

std::shared_ptr<SimController> MakeWyrdane03()
{
    return MakeWyrdane03Camera(kLongFormRevision).controller;
}

std::shared_ptr<SimController> MakeYvarin01()
{
    return MakeYvarin01Camera().controller;
}

std::shared_ptr<SimController> MakeYvarin02()
{
    return MakeYvarin02Camera().controller;
}

std::shared_ptr<SimController> MakeWyrdane04()
{
    return MakeWyrdane04Camera().controller;
}

std::shared_ptr<SimController> MakeWyrdane05()
{
    return MakeWyrdane05Camera().controller;
}

CcdCamera MakeYvarin03Camera()
{
    return MakeCcdCamera(ids::kYvarin03, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeZorvell02Camera()
{
    return MakeCcdCamera(ids::kZorvell02, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeZorvell03Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kZorvell03, revision);
}

CcdCamera MakeZorvell04Camera()
{
    return MakeCcdCamera(ids::kZorvell04, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeZorvell05Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kZorvell05, revision);
}

CcdCamera MakeYvarin05Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kYvarin05, revision);
}

std::shared_ptr<SimController> MakeYvarin03()
{
    return MakeYvarin03Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell02()
{
    return MakeZorvell02Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell03()
{
    return MakeZorvell03Camera(kLongFormRevision).controller;
}

std::shared_ptr<SimController> MakeZorvell04()
{
    return MakeZorvell04Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell05()
{
    return MakeZorvell05Camera(kLongFormRevision).controller;
}

std::shared_ptr<SimController> MakeYvarin05()
{
    return MakeYvarin05Camera(0).controller;
}

namespace {

struct FrameSize {
    uint32_t width, height;
};
struct DeskornBoard {
    uint16_t usb3, usb2;
    uint32_t transferBytes;
    std::vector<FrameSize> sizes;
    const wire::Ad9928Handshake *handshake;  // the sensor's
    bool cooled;
};

const DeskornBoard &DeskornOf(int model)
{
    static const std::vector<FrameSize> k6Mp{{2748, 2200}, {2748, 1092}}, k14Mp{{1360, 1024}},
        k28Mp{{1938, 1460}, {1610, 1212}, {1930, 1092}};
    static const DeskornBoard kBoards[kAd9928Models] = {
        {ids::kDeskorn01, ids::kDeskorn01Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kDeskorn02, ids::kDeskorn02Usb2, 87040, k14Mp, &wire::kAd9928Handshake14Mp, true},
        {ids::kDeskorn03, ids::kDeskorn03Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kDeskorn04, ids::kDeskorn04Usb2, 87040, k14Mp, &wire::kAd9928Handshake14Mp, true},
        {ids::kDeskorn05, ids::kDeskorn05Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, true},
        {ids::kDeskorn06, ids::kDeskorn06Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, true},
        {ids::kEbbrin01, ids::kEbbrin01Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kEbbrin02, ids::kEbbrin02Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kCestrel01, ids::kCestrel01Usb2, 131072, k6Mp, &wire::kAd9928Handshake6Mp, false},
        {ids::kCestrel02, ids::kCestrel02Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, false},
        {ids::kCestrel03, ids::kCestrel03Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, false},
        {ids::kCestrel04, ids::kCestrel04Usb2, 131072, k6Mp, &wire::kAd9928Handshake6Mp, false},
    };
    if (model < 1 || model > kAd9928Models)
        throw std::invalid_argument("no such AD9928 CCD model");
    return kBoards[model - 1];
}

}  // namespace

const wire::Ad9928Handshake &DeskornHandshake(int model)
{
    return *DeskornOf(model).handshake;
}

bool Ad9928Cooled(int model)
{
    return DeskornOf(model).cooled;
}

Ad9928Camera MakeDeskornCamera(int model, bool usb2Port, Ad9928Board::Config config)
{
    const DeskornBoard &board = DeskornOf(model);
    Ad9928Camera camera{std::make_shared<SimController>(ids::kVendorId, usb2Port ? board.usb2 : board.usb3,
                                                        BoardKind::CcdAd9928, !usb2Port, SimCamera::kEndpointIn1),
                        std::make_shared<Ad9928Board>(config)};
    camera.controller->setAd9928Board(camera.board);
    camera.controller->setTransferBuffer(board.transferBytes);
    camera.controller->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    std::vector<std::vector<DeadPixel>> tables;
    for (const FrameSize &size : board.sizes)
        tables.push_back({{size.width / 2, size.height / 2}, {size.width - 1, 0}});
    std::vector<uint8_t> block = BuildDeviceDataBlock(tables);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera.controller->setDataBlock(std::move(block));
    return camera;
}

Ad9928Camera MakeDeskornCamera(int model, bool usb2Port)
{
    Ad9928Board::Config config;
    config.handshake = DeskornHandshake(model);
    config.cooled = Ad9928Cooled(model);
    return MakeDeskornCamera(model, usb2Port, config);
}

std::shared_ptr<SimController> MakeDeskorn(int model, bool usb2Port)
{
    return MakeDeskornCamera(model, usb2Port).controller;
}

}  // namespace kestrio::sim
