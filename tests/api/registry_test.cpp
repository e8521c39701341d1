/*
 * Checks the library's camera model table against a literal copy of every row, in order: display
 * name, flags, speed, preview and still counts, up to three product IDs and the resolution list.
 * Further tests pin the rows whose index the drivers rely on, require each USB3 row to be followed
 * by its USB2-port twin, and require product IDs to be unique and findable. They also check what a
 * row's registration callback writes into ID slots and records. A private one-row spec shows how
 * RegisterModelRow picks a record within a capacity, and a last test samples the integer YUV
 * tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drivers/registry.h"
#include "engine/yuv_tables.h"
#include "usb/device_ids.h"

namespace kestrio {
namespace registry_test {

// One registered row as the table should hold it; kExpectedRows lists these in the library table's
// order.
struct ExpectedRow {
    const char *name;
    uint32_t flags;
    // Slot 0 always holds an ID and unused slots are 0. An ID may sit in slot 2 with slot 1 empty,
    // as for Nolvarn03.
    uint16_t productIds[3];
    // These fill the record's resolution array and set previewCount; slots past them must read 0
    // by 0.
    std::vector<KestrioResolution> resolutions;
    // Applies when a row lists no speed.
    uint32_t maxSpeed = 3;
    // Kelvast01 leaves this at -1, so its expected still count is 2.
    int stillCount = -1;  // -1: every resolution
};

// Entry i is compared with table row i, so order matters. Each "(USB2.0)" row follows its USB3
// row, and its flags differ by taking 0x40 out and putting 0x100 in (0x61 becomes 0x121, 0x1B4CC2
// becomes 0x1B4D82). Names are kept byte for byte, trailing blanks included. Several rows share a
// name but differ in IDs and flags, such as the two Hestrim03 rows with 0x2219 and 0x282219.
const std::vector<ExpectedRow> kExpectedRows = {
    {"Brannoc02", 0x01, {ids::kBrannoc02, 0, 0}, {{640, 480}, {320, 240}}, 2, 0},
    {"Kelvast01", 0x61, {ids::kKelvast01, 0, 0}, {{3328, 2548}, {1664, 1272}}},
    {"Kelvast01(USB2.0)", 0x121, {ids::kKelvast01Usb2, 0, 0}, {{3328, 2548}, {1664, 1272}}},
    {"Fostrel01 ", 0x2209, {ids::kHestrim02, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Hestrim03", 0x2219, {ids::kHestrim03, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Hestrim03", 0x282219, {ids::kHestrim07, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Fostrel02", 0x2219, {ids::kHestrim05, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Fostrel02", 0x282219, {ids::kHestrim08, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Fostrel03 ", 0x201, {ids::kHestrim04, 0, 0}, {{2048, 1536}, {1024, 768}}, 2, 0},
    {"Nolvarn04", 0x61, {ids::kNolvarn04, 0, 0}, {{3328, 2548}, {1664, 1272}}},
    {"Nolvarn04(USB2.0)", 0x121, {ids::kNolvarn04Usb2, 0, 0}, {{3328, 2548}, {1664, 1272}}},
    {"Kelvast04", 0x61, {ids::kKelvast04, 0, 0}, {{3584, 2746}, {1792, 1372}, {896, 680}}},
    {"Kelvast04(USB2.0)", 0x121, {ids::kKelvast04Usb2, 0, 0}, {{3584, 2746}, {1792, 1372}, {896, 680}}},
    {"Kelvast05", 0x61, {ids::kKelvast05, ids::kKelvast05Variant, 0}, {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Kelvast05(USB2.0)", 0x121, {ids::kKelvast05Usb2, ids::kKelvast05Usb2Variant, 0},
     {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Nolvarn05", 0x61, {ids::kNolvarn05, 0, 0}, {{3584, 2746}, {1792, 1372}, {896, 680}}},
    {"Nolvarn05(USB2.0)", 0x121, {ids::kNolvarn05Usb2, 0, 0}, {{3584, 2746}, {1792, 1372}, {896, 680}}},
    {"Nolvarn06", 0x61, {ids::kNolvarn06, ids::kNolvarn06Variant, 0}, {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Nolvarn06(USB2.0)", 0x121, {ids::kNolvarn06Usb2, ids::kNolvarn06Usb2Variant, 0},
     {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Brannoc01", 0x11, {ids::kBrannoc01, 0, 0}, {{1280, 960}}, 1, 0},
    {"Holvane02    ", 0x80004, {ids::kWyrdane11, 0, 0}, {{748, 576}}, 1, 0},
    {"Nolvarn07", 0x61, {ids::kNolvarn07, 0, 0}, {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Nolvarn07(USB2.0)", 0x121, {ids::kNolvarn07Usb2, 0, 0}, {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Nolvarn09", 0x461, {ids::kNolvarn09, 0, 0}, {{4912, 3684}, {2456, 1842}, {1228, 922}}},
    {"Nolvarn09(USB2.0)", 0x521, {ids::kNolvarn09Usb2, 0, 0}, {{4912, 3684}, {2456, 1842}, {1228, 922}}},
    {"Sarvex01", 0x42061, {ids::kSarvex01, 0, 0}, {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Sarvex01(USB2.0)", 0x42121, {ids::kSarvex01Usb2, 0, 0}, {{4096, 3286}, {2048, 1644}, {1024, 822}}},
    {"Kelvast02", 0x41, {ids::kKelvast02, 0, 0}, {{2048, 1534}, {1024, 770}}, 2},
    {"Kelvast02(USB2.0)", 0x101, {ids::kKelvast02Usb2, 0, 0}, {{2048, 1534}, {1024, 770}}, 2},
    {"Nolvarn01", 0x41, {ids::kNolvarn01, 0, 0}, {{2048, 1534}, {1024, 770}}, 2},
    {"Nolvarn01(USB2.0)", 0x101, {ids::kNolvarn01Usb2, 0, 0}, {{2048, 1534}, {1024, 770}}, 2},
    {"Nolvarn02", 0x41, {ids::kNolvarn02, 0, 0}, {{1920, 1080}, {1280, 720}}, 2},
    {"Nolvarn02(USB2.0)", 0x101, {ids::kNolvarn02Usb2, 0, 0}, {{1920, 1080}, {1280, 720}}, 2},
    {"Brannoc16", 0x01, {ids::kBrannoc16, 0, 0}, {{1280, 960}, {640, 480}}, 4},
    {"Brannoc14", 0x21, {ids::kBrannoc14, 0, 0}, {{4096, 3288}, {2048, 1644}, {1024, 822}}, 5},
    {"Dervale08", 0x21, {ids::kDervale08, 0, 0}, {{4096, 3288}, {2048, 1644}, {1024, 822}}, 5},
    {"Fyllane03", 0x21, {ids::kFyllane03, 0, 0}, {{4096, 3288}, {2048, 1644}, {1024, 822}}, 5},
    {"Fostrel01 ", 0x282209, {ids::kHestrim06, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Brannoc09", 0x21, {ids::kBrannoc09, 0, 0}, {{3264, 2448}, {1600, 1200}, {800, 600}}, 6},
    {"Brannoc10", 0x29, {ids::kBrannoc10, 0, 0}, {{3264, 2448}, {1600, 1200}, {800, 600}}, 5},
    {"Brannoc11", 0x21, {ids::kBrannoc11, 0, 0}, {{3488, 2616}, {1744, 1308}, {872, 654}}, 6},
    {"Brannoc12", 0x29, {ids::kBrannoc12, 0, 0}, {{3488, 2616}, {1744, 1308}, {872, 654}}, 5},
    {"Dervale05", 0x29, {ids::kDervale05, 0, 0}, {{3264, 2448}, {1600, 1200}, {800, 600}}, 5},
    {"Dervale06", 0x29, {ids::kDervale06, 0, 0}, {{3488, 2616}, {1744, 1308}, {872, 654}}, 5},
    {"Brannoc08", 0x29, {ids::kBrannoc08, ids::kBrannoc08Second, 0}, {{2592, 1944}, {1280, 960}, {640, 480}}, 6},
    {"Brannoc20", 0x29, {ids::kBrannoc20, 0, 0}, {{2592, 1944}, {1280, 960}, {640, 480}}, 6},
    {"Dervale09", 0x01, {ids::kDervale09, 0, 0}, {{1280, 960}, {640, 480}}, 5},
    {"Fostrel01 ", 0x209, {ids::kHestrim01, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Brannoc13", 0x29, {ids::kBrannoc13, 0, 0}, {{3584, 2748}, {1792, 1374}, {896, 684}}, 5},
    {"Dervale07", 0x29, {ids::kDervale07, 0, 0}, {{3584, 2748}, {1792, 1374}, {896, 684}}, 5},
    {"Fyllane04", 0x29, {ids::kFyllane04, 0, 0}, {{3584, 2748}, {1792, 1374}, {896, 684}}, 5},
    {"Jorvane01", 0x21, {ids::kJorvane01, 0, 0}, {{3584, 2748}, {1792, 1374}, {896, 684}}, 5},
    {"Fyllane05", 0x21, {ids::kFyllane05, 0, 0},
     {{1280, 720}, {1280, 720}, {1100, 800}, {1100, 800}, {1100, 800}, {1024, 768}, {1024, 768}, {1024, 768}}, 1, 0},
    {"Brannoc04", 0x01, {ids::kBrannoc04, 0, 0}, {{1280, 1024}, {640, 512}, {320, 256}}, 1, 0},
    {"Brannoc05", 0x01, {ids::kBrannoc05, 0, 0}, {{1600, 1200}, {800, 600}}, 6, 0},
    {"Brannoc06", 0x1, {ids::kBrannoc06, 0, 0}, {{1600, 1200}, {800, 600}}, 5},
    {"Brannoc07", 0x9, {ids::kBrannoc07, 0, 0}, {{2048, 1536}, {1024, 768}, {680, 510}}, 5},
    {"Brannoc17", 0x1, {ids::kBrannoc17, 0, 0}, {{2048, 1536}, {1024, 768}, {512, 384}}, 5},
    {"Brannoc18", 0x1, {ids::kBrannoc18, 0, 0}, {{1600, 1200}, {800, 600}, {400, 300}}, 5},
    {"Brannoc19", 0x1, {ids::kBrannoc19, 0, 0}, {{1280, 1024}, {640, 512}, {320, 256}}, 5},
    {"Vastri02", 0x29, {ids::kVastri02, 0, 0}, {{2592, 1944}, {1280, 960}, {640, 480}}, 6},
    {"Vastri01", 0x2209, {ids::kVastri01, 0, 0}, {{1280, 960}, {640, 480}}, 4, 0},
    {"Gavrin01  ", 0x82229, {ids::kTervash01, 0, 0}, {{1280, 960}, {640, 480}}, 2, 0},
    {"Kelvast03", 0x61, {ids::kKelvast03, 0, 0}, {{2560, 1922}, {1280, 960}, {640, 480}}, 6},
    {"Kelvast03(USB2.0)", 0x121, {ids::kKelvast03Usb2, 0, 0}, {{2560, 1922}, {1280, 960}, {640, 480}}, 6},
    {"Nolvarn03", 0x61, {ids::kNolvarn03, 0, ids::kNolvarn03Third}, {{2560, 1922}, {1280, 960}, {640, 480}}, 6},
    {"Nolvarn03(USB2.0)", 0x121, {ids::kNolvarn03Usb2, 0, ids::kNolvarn03Usb2Third},
     {{2560, 1922}, {1280, 960}, {640, 480}}, 6},
    {"Fyllane02", 0x9, {ids::kFyllane02, 0, 0}, {{2048, 1536}, {1024, 768}, {680, 510}}, 5},
    {"Dervale03", 0x9, {ids::kDervale03, 0, 0}, {{2048, 1536}, {1024, 768}, {680, 510}}, 5},
    // Fyllane06 shows Fyllane02's name; it has no still resolutions.
    {"Fyllane02", 0x380009, {ids::kFyllane06, 0, 0}, {{2048, 1536}, {1024, 768}, {680, 510}}, 5, 0},
    {"Dervale02", 0x1, {ids::kDervale02, 0, 0}, {{1600, 1200}, {800, 600}}, 5},
    {"Kelvast06", 0x41, {ids::kKelvast06, 0, 0}, {{2048, 1536}, {1024, 768}}, 2},
    {"Kelvast06(USB2.0)", 0x101, {ids::kKelvast06Usb2, 0, 0}, {{2048, 1536}, {1024, 768}}, 2},
    {"Nolvarn08", 0x41, {ids::kNolvarn08, 0, 0}, {{2048, 1536}, {1024, 768}}, 2},
    {"Nolvarn08(USB2.0)", 0x101, {ids::kNolvarn08Usb2, 0, 0}, {{2048, 1536}, {1024, 768}}, 2},
    {"Dervale10", 0x01, {ids::kDervale10, 0, 0}, {{2048, 1536}, {1024, 768}, {684, 512}}, 2},
    {"Pavrel01", 0x2041, {ids::kPavrel01, 0, 0}, {{2048, 1536}, {1024, 768}}, 2},
    {"Pavrel01(USB2.0)", 0x2101, {ids::kPavrel01Usb2, 0, 0}, {{2048, 1536}, {1024, 768}}, 2},
    {"Pavrel05", 0x4041, {ids::kPavrel05, 0, 0}, {{2048, 1536}, {1920, 1080}}, 2, 0},
    {"Pavrel05(USB2.0)", 0x4101, {ids::kPavrel05Usb2, 0, 0}, {{2048, 1536}, {1920, 1080}}, 2, 0},
    {"Nolvarn10", 0x2041, {ids::kNolvarn10, 0, 0}, {{4632, 3488}, {2320, 1740}, {1536, 1160}}, 2},
    {"Nolvarn10(USB2.0)", 0x2101, {ids::kNolvarn10Usb2, 0, 0}, {{4632, 3488}, {2320, 1740}, {1536, 1160}}, 2},
    {"Holvane02    ", 0x04, {ids::kWyrdane08, 0, 0}, {{748, 576}}, 1, 0},
    {"Holvane04    ", 0x14, {ids::kWyrdane09, 0, 0}, {{748, 578}}, 1, 0},
    {"Pavrel02", 0x2041, {ids::kPavrel02, 0, 0}, {{1920, 1200}, {960, 600}}, 2},
    {"Holvane08     (USB2.0)", 0x2101, {ids::kPavrel02Usb2, 0, 0}, {{1920, 1200}, {960, 600}}, 2},
    {"Pavrel03", 0x4041, {ids::kPavrel03, 0, 0}, {{3072, 2048}, {1536, 1024}}, 2},
    {"Holvane06     (USB2.0)", 0x4101, {ids::kPavrel03Usb2, 0, 0}, {{3072, 2048}, {1536, 1024}}, 2},
    {"Pavrel07", 0x4051, {ids::kPavrel07, 0, 0}, {{3072, 2048}, {1536, 1024}}, 2},
    {"Pavrel07(USB2.0)", 0x4111, {ids::kPavrel07Usb2, 0, 0}, {{3072, 2048}, {1536, 1024}}, 2},
    {"Pavrel04", 0x2041, {ids::kPavrel04, 0, 0}, {{1920, 1200}}, 2, 0},
    {"Holvane01     (USB2.0)", 0x2101, {ids::kPavrel04Usb2, 0, 0}, {{1920, 1200}}, 2, 0},
    {"Holvane07    ", 0x12, {ids::kWyrdane01, 0, 0}, {{640, 480}}, 1, 0},
    {"Brannoc15", 0x39, {ids::kBrannoc15, 0, 0}, {{2592, 1944}, {1280, 960}, {640, 480}}, 6},
    {"Qestra01", 0x82041, {ids::kQestra01, 0, 0}, {{1920, 1200}, {960, 600}}, 2, 0},
    {"Qestra01(USB2.0)", 0x82101, {ids::kQestra01Usb2, 0, 0}, {{1920, 1200}, {960, 600}}, 2, 0},
    {"Rovask01", 0x92241, {ids::kRovask01, 0, 0}, {{1920, 1200}, {960, 600}}, 2, 0},
    {"Istrel01   (USB2.0)", 0x92301, {ids::kRovask01Usb2, 0, 0}, {{1920, 1200}, {960, 600}}, 2, 0},
    {"Rovask02", 0x92241, {ids::kRovask02, 0, 0}, {{1920, 1200}}, 2, 0},
    {"Istrel01   (USB2.0)", 0x92301, {ids::kRovask02Usb2, 0, 0}, {{1920, 1200}}, 2, 0},
    {"Dervale01", 0x01, {ids::kDervale01, 0, 0}, {{1280, 1024}, {640, 512}, {320, 256}}, 2, 0},
    {"Rovask03", 0x92251, {ids::kRovask03, 0, 0}, {{1920, 1200}}, 2, 0},
    {"Rovask03(USB2.0)", 0x92311, {ids::kRovask03Usb2, 0, 0}, {{1920, 1200}}, 2, 0},
    {"Holvane07    ", 0x12, {ids::kWyrdane10, 0, 0}, {{640, 480}}, 1, 0},
    {"Dervale04", 0x29, {ids::kDervale04, 0, 0}, {{2592, 1944}, {1280, 960}, {640, 480}}, 6},
    {"Rovask04", 0x94249, {ids::kRovask04, 0, 0}, {{3072, 2048}, {1536, 1024}}, 2, 0},
    {"Rovask04(USB2.0)", 0x94309, {ids::kRovask04Usb2, 0, 0}, {{3072, 2048}, {1536, 1024}}, 2, 0},
    {"Pavrel06", 0x2041, {ids::kPavrel06, 0, 0}, {{4000, 3000}, {2048, 1080}}, 2, 2},
    {"Pavrel06(USB2.0)", 0x2101, {ids::kPavrel06Usb2, 0, 0}, {{4000, 3000}, {2048, 1080}}, 2, 2},
    {"Holvane07    ", 0x80012, {ids::kWyrdane15, 0, 0}, {{640, 480}}, 1, 0},
    {"Holvane05    ", 0x04, {ids::kWyrdane06, 0, 0}, {{748, 578}}, 1, 0},
    {"Holvane03    ", 0x14, {ids::kWyrdane07, 0, 0}, {{748, 578}}, 1, 0},
    {"Zorvell05", 0x02, {ids::kZorvell05, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Zorvell05", 0x02, {ids::kZorvell13, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Ambrel01", 0x02, {ids::kAmbrel01, 0, 0}, {{1280, 960}}, 1, 0},
    {"Wyrdane02", 0x12, {ids::kWyrdane02, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Zorvell03", 0x12, {ids::kZorvell12, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Zorvell06", 0x02, {ids::kZorvell06, 0, 0}, {{1600, 1200}}, 1, 0},
    {"Zorvell06", 0x02, {ids::kZorvell14, 0, 0}, {{1600, 1200}}, 1, 0},
    {"Deskorn01", 0x1B4CC2, {ids::kDeskorn01, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Deskorn01(USB2.0)", 0x1B4D82, {ids::kDeskorn01Usb2, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Deskorn02", 0x1B4CC2, {ids::kDeskorn02, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Deskorn02(USB2.0)", 0x1B4D82, {ids::kDeskorn02Usb2, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Deskorn03", 0x1B4CD2, {ids::kDeskorn03, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Deskorn03(USB2.0)", 0x1B4D92, {ids::kDeskorn03Usb2, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Deskorn04", 0x1B4CD2, {ids::kDeskorn04, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Deskorn04(USB2.0)", 0x1B4D92, {ids::kDeskorn04Usb2, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Deskorn05", 0x1B4CC2, {ids::kDeskorn05, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Deskorn05(USB2.0)", 0x1B4D82, {ids::kDeskorn05Usb2, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Wyrdane03", 0x02, {ids::kWyrdane03, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Yvarin01", 0x82, {ids::kYvarin01, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Yvarin02", 0x82, {ids::kYvarin02, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Wyrdane02", 0x12, {ids::kWyrdane04, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Brannoc03", 0x11, {ids::kBrannoc03, 0, 0}, {{1280, 1024}}, 1, 0},
    {"Wyrdane03", 0x02, {ids::kWyrdane05, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Yvarin03", 0x92, {ids::kYvarin03, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Zorvell02", 0x12, {ids::kZorvell02, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Zorvell03", 0x12, {ids::kZorvell03, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Zorvell04", 0x02, {ids::kZorvell04, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Yvarin05", 0x92, {ids::kYvarin05, 0, 0}, {{1360, 1024}}, 1, 0},
    {"Fyllane01", 0x11, {ids::kFyllane01, 0, 0}, {{1280, 1024}}, 1, 0},
    {"Deskorn06", 0x1B4CD2, {ids::kDeskorn06, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Deskorn06(USB2.0)", 0x1B4D92, {ids::kDeskorn06Usb2, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Ebbrin01", 0x1B4CD2, {ids::kEbbrin01, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Ebbrin01(USB2.0)", 0x1B4D92, {ids::kEbbrin01Usb2, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Ebbrin02", 0x1B4CC2, {ids::kEbbrin02, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Ebbrin02(USB2.0)", 0x1B4D82, {ids::kEbbrin02Usb2, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Cestrel01", 0x84042, {ids::kCestrel01, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Cestrel01(USB2.0)", 0x84102, {ids::kCestrel01Usb2, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Cestrel02", 0x84042, {ids::kCestrel02, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Cestrel02(USB2.0)", 0x84102, {ids::kCestrel02Usb2, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Cestrel03", 0x84052, {ids::kCestrel03, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Cestrel03(USB2.0)", 0x84112, {ids::kCestrel03Usb2, 0, 0}, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, 1, 0},
    {"Cestrel04", 0x84052, {ids::kCestrel04, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Cestrel04(USB2.0)", 0x84112, {ids::kCestrel04Usb2, 0, 0}, {{2748, 2200}, {2748, 1092}}, 1, 0},
    {"Zorvell01", 0x02, {ids::kZorvell01, 0, 0}, {{1024, 768}}, 1, 0},
    {"Holvane03    ", 0x80014, {ids::kWyrdane12, 0, 0}, {{748, 578}}, 1, 0},
    {"Holvane04    ", 0x80014, {ids::kWyrdane13, 0, 0}, {{748, 578}}, 1, 0},
    {"Holvane05    ", 0x80004, {ids::kWyrdane14, 0, 0}, {{748, 576}}, 1, 0},
    {"Zorvell07", 0x04, {ids::kZorvell07, 0, 0}, {{2048, 1536}, {640, 480}}, 1, 1},
    {"Zorvell08", 0x04, {ids::kZorvell08, 0, 0}, {{2560, 1920}, {1280, 960}}, 1, 1},
    {"Zorvell09", 0x04, {ids::kZorvell09, 0, 0}, {{2592, 1944}, {560, 420}}, 1, 1},
    {"Zorvell09", 0x04, {ids::kZorvell10, 0, 0}, {{2592, 1944}, {560, 420}}, 1, 2},
    {"Zorvell11", 0x02, {ids::kZorvell11, 0, 0}, {{2448, 2040}, {816, 680}}, 1, 1},
    {"Zorvell07", 0x04, {ids::kZorvell15, 0, 0}, {{2048, 1536}, {640, 480}}, 1},
    {"Zorvell08", 0x04, {ids::kZorvell16, 0, 0}, {{2560, 1920}, {1280, 960}}, 1},
    {"Zorvell11", 0x02, {ids::kZorvell17, 0, 0}, {{2448, 2040}, {816, 680}}, 1},
    {"Zorvell19", 0x12, {ids::kZorvell18, 0, 0}, {{2448, 2040}, {816, 680}}, 1},
    {"Yvarin04", 0x82, {ids::kYvarin04, 0, 0}, {{2448, 2040}, {816, 680}}, 1, 1},
};

TEST(ModelRegistry, EveryRowIsRegisteredWithItsOwnRecord)
{
    const ModelTable &table = LibraryModelTable();
    // The table holds exactly these rows, 169 of them, as the next test also requires.
    ASSERT_EQ(table.count, kExpectedRows.size());
    for (size_t i = 0; i < table.count; ++i) {
        SCOPED_TRACE(i);
        const ModelTableRow &row = table.rows[i];
        const ExpectedRow &expected = kExpectedRows[i];
        // Each callback took the first free record, so record i describes row i.
        ASSERT_EQ(row.model, &table.records[i]);
        const ModelRecord &record = *row.model;
        // STREQ compares the text, so "Fostrel01 " must keep its trailing blank.
        EXPECT_STREQ(record.name, expected.name);
        EXPECT_EQ(record.flags, expected.flags);
        EXPECT_EQ(record.maxSpeed, expected.maxSpeed);
        EXPECT_EQ(record.previewCount, expected.resolutions.size());
        // An expectation of -1 means the still count equals the resolution count, for example 3
        // for Kelvast04.
        EXPECT_EQ(record.stillCount,
                  expected.stillCount < 0 ? expected.resolutions.size() : static_cast<size_t>(expected.stillCount));
        // All three slots are compared, zeros included.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(row.productId[k], expected.productIds[k]) << "id " << k;
        // Indexes 0 to 15 are read, and every slot past the listed resolutions must be 0 by 0, so
        // a stale entry left behind fails.
        for (size_t r = 0; r < 16; ++r) {
            KestrioResolution want = r < expected.resolutions.size() ? expected.resolutions[r] : KestrioResolution{0, 0};
            EXPECT_EQ(record.resolution[r].width, want.width) << "resolution " << r;
            EXPECT_EQ(record.resolution[r].height, want.height) << "resolution " << r;
        }
    }
}

// The rows whose place their drivers fix, counted from 0, as the drivers' own descriptions give
// them: a reordered table, or a row moved by an insertion above it, fails.
TEST(ModelRegistry, FixedRowsSitWhereTheirDriversPlaceThem)
{
    struct Fixed {
        size_t row;
        // This name appears only in the trace and can differ from the row's display name; row 3 is
        // registered as "Fostrel01 ".
        const char *model;
        uint16_t productId;
    } const fixedRows[] = {
        {0, "Brannoc02", ids::kBrannoc02},   {3, "Hestrim02", ids::kHestrim02},   {4, "Hestrim03", ids::kHestrim03},
        {5, "Hestrim07", ids::kHestrim07},   {6, "Hestrim05", ids::kHestrim05},   {7, "Hestrim08", ids::kHestrim08},
        {8, "Hestrim04", ids::kHestrim04},   {20, "Wyrdane11", ids::kWyrdane11},  {37, "Hestrim06", ids::kHestrim06},
        {60, "Vastri02", ids::kVastri02},    {82, "Wyrdane08", ids::kWyrdane08},  {83, "Wyrdane09", ids::kWyrdane09},
        {93, "Brannoc15", ids::kBrannoc15},  {100, "Dervale01", ids::kDervale01}, {104, "Dervale04", ids::kDervale04},
        {112, "Zorvell05", ids::kZorvell05}, {113, "Zorvell13", ids::kZorvell13}, {116, "Zorvell12", ids::kZorvell12},
        {117, "Zorvell06", ids::kZorvell06}, {118, "Zorvell14", ids::kZorvell14}, {133, "Brannoc03", ids::kBrannoc03},
        {140, "Fyllane01", ids::kFyllane01},
    };
    const ModelTable &table = LibraryModelTable();
    // Any row added or removed changes this count.
    ASSERT_EQ(table.count, 169u);
    std::set<size_t> places;
    for (const Fixed &f : fixedRows) {
        SCOPED_TRACE(f.model);
        // No two entries may claim the same index.
        EXPECT_TRUE(places.insert(f.row).second);
        // The row is found by its ID, and its pointer distance from the first row gives its index.
        const ModelTableRow *row = table.FindByProductId(f.productId);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(static_cast<size_t>(row - table.rows), f.row);
        // Each fixed row carries its single ID in slot 0 and leaves the other two slots empty.
        EXPECT_EQ(row->productId[0], f.productId);
        EXPECT_EQ(row->productId[1], 0);
        EXPECT_EQ(row->productId[2], 0);
    }
    // There are 22 distinct indexes, one for each entry in fixedRows.
    EXPECT_EQ(places.size(), 22u);
}

TEST(ModelRegistry, Usb2TwinIsTheSameCameraOnAUsb2Port)
{
    // Every USB3 row is followed by its twin.
    const ModelTable &table = LibraryModelTable();
    for (size_t i = 0; i < table.count; i++) {
        // Only USB3 rows start a pair; the twin rows are visited too but skipped here.
        if (!(table.rows[i].model->flags & ModelFlagUsb3))
            continue;
        // A USB3 row in the last place would have no twin.
        ASSERT_LT(i + 1, table.count);
        const ModelRecord &usb3 = *table.rows[i].model;
        const ModelRecord &usb2 = *table.rows[i + 1].model;
        SCOPED_TRACE(usb3.name);
        // Both rows of a pair share one open callback.
        EXPECT_EQ(table.rows[i].open, table.rows[i + 1].open);
        // Five models show their USB2-port row under another display name (the rows table holds
        // those names).
        const std::string name = usb3.name;
        // For these five the twin shows another name, for example Pavrel02's twin is "Holvane08
        // (USB2.0)", so only the suffix is checked.
        if (name != "Pavrel02" && name != "Pavrel03" && name != "Pavrel04" && name != "Rovask01" &&
            name != "Rovask02")
            EXPECT_EQ(std::string(usb2.name), name + "(USB2.0)");
        else
            EXPECT_EQ(std::string(usb2.name).substr(std::string(usb2.name).size() - 8), "(USB2.0)");
        EXPECT_TRUE(usb3.flags & ModelFlagUsb3);
        EXPECT_FALSE(usb3.flags & ModelFlagUsb2Port);
        EXPECT_TRUE(usb2.flags & ModelFlagUsb2Port);
        EXPECT_FALSE(usb2.flags & ModelFlagUsb3);
        // Apart from the two port flags, both rows carry identical flags.
        EXPECT_EQ(usb2.flags & ~(ModelFlagUsb3 | ModelFlagUsb2Port), usb3.flags & ~(ModelFlagUsb3 | ModelFlagUsb2Port));
        // The whole resolution array is compared byte for byte, unused zero slots included.
        EXPECT_EQ(0, std::memcmp(usb2.resolution, usb3.resolution, sizeof usb3.resolution));
    }
}

TEST(ModelRegistry, ProductIdsAreUniqueAndZeroNeverMatches)
{
    const ModelTable &table = LibraryModelTable();
    std::set<uint16_t> seen;
    for (size_t i = 0; i < table.count; ++i) {
        // Slot 0 is never empty.
        EXPECT_NE(table.rows[i].productId[0], 0);
        for (uint16_t id : table.rows[i].productId) {
            if (id == 0)
                continue;
            // One set spans all rows, so an ID repeated in another row or slot fails.
            EXPECT_TRUE(seen.insert(id).second) << "product ID " << id << " in two rows";
            // Lookup matches an ID in any slot, such as Kelvast05's variant ID in slot 1, and must
            // return the row that holds it.
            EXPECT_EQ(table.FindByProductId(id), &table.rows[i]);
        }
    }
    EXPECT_EQ(table.FindByProductId(0), nullptr);  // empty entries hold 0
    // An ID held by no row yields null.
    EXPECT_EQ(table.FindByProductId(0xFFFF), nullptr);
}

// Every row's registration writes 0 into the product-ID slots the row does not use, whatever they
// held before (the table's own slots start as 0, which would hide a slot left unwritten).
TEST(ModelRegistry, UnusedProductIdSlotsAreWrittenAsZero)
{
    const ModelTable &table = LibraryModelTable();
    for (size_t i = 0; i < table.count; ++i) {
        SCOPED_TRACE(i);
        // 0xBEEF marks a slot that the callback left unwritten.
        uint16_t ids[3] = {0xBEEF, 0xBEEF, 0xBEEF};
        // The callback runs with a scratch record and capacity 1, so the library's own records
        // stay as they are.
        ModelRecord record{};
        ModelRecord *model = nullptr;
        table.rows[i].registerModel(ids, &model, &record, 1);
        // The row's first ID is always written.
        EXPECT_NE(ids[0], 0);
        for (int k = 1; k < 3; ++k) {
            // Slots 1 and 2 must be overwritten with the row's own value, which is 0 where the
            // slot is unused.
            EXPECT_NE(ids[k], 0xBEEF) << "id " << k;
            EXPECT_EQ(ids[k], table.rows[i].productId[k]) << "id " << k;
        }
    }
}

// A table of its own shows how registration treats the record array.
constexpr KestrioResolution kTestResolutions[] = {{640, 480}};
// One 640 by 480 resolution and two IDs, 0x0042 and 0x0043, with the third slot empty.
constexpr ModelRowSpec kTestRow{"Test", ModelFlagSensorCmos, 1, 1, 0, kTestResolutions, {0x0042, 0x0043, 0}};

// This has the signature of a row's registration callback, so it can sit in a ModelTableRow.
void RegisterTestRow(uint16_t ids[3], ModelRecord **model, ModelRecord *records, unsigned capacity)
{
    RegisterModelRow(kTestRow, ids, model, records, capacity);
}

TEST(ModelRegistry, RegistrationTakesTheFirstFreeRecordWithinCapacity)
{
    struct Case {
        // The number of leading records that registration may use.
        unsigned capacity;
        unsigned takenBefore;  // records already named
        int expectedRecord;    // -1: none stored
    } const cases[] = {
        {3, 0, 0},
        {3, 2, 2},
        {3, 3, -1},  // no free record: the row keeps no model
        {2, 2, -1},  // the free record lies beyond capacity
        {0, 0, -1},  // capacity 0: IDs only
    };
    // Worked cases: with capacity 3 and two records named, record 2 is the first free one. With
    // capacity 2 that same free record lies out of range, so no model is stored. Capacity 0 still
    // writes the IDs.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " taken " << c.takenBefore);
        ModelRecord records[3] = {};
        // A record that has a name counts as taken.
        for (unsigned i = 0; i < c.takenBefore; ++i)
            records[i].name = "taken";
        // Only record 2 gets a stale entry; when record 2 is chosen, its resolution 5 must come
        // back as 0, so registration clears the whole record.
        records[2].resolution[5] = {1, 1};  // stale content is cleared
        // The row starts with empty IDs and no model.
        ModelTableRow row{{}, nullptr, RegisterTestRow, nullptr};
        RegisterTestRow(row.productId, &row.model, records, c.capacity);
        // IDs are written in every case, including those that store no record.
        EXPECT_EQ(row.productId[0], 0x0042);
        EXPECT_EQ(row.productId[1], 0x0043);
        if (c.expectedRecord < 0) {
            EXPECT_EQ(row.model, nullptr);
            continue;
        }
        ASSERT_EQ(row.model, &records[c.expectedRecord]);
        EXPECT_STREQ(row.model->name, "Test");
        EXPECT_EQ(row.model->resolution[0].width, 640u);
        // This slot is cleared even in record 2, where it held 1 by 1.
        EXPECT_EQ(row.model->resolution[5].width, 0u);
    }
}

TEST(YuvTables, ValuesTruncateTowardZero)
{
    const YuvTables &t = LibraryYuvTables();
    // Each value is trunc(coefficient * (index - offset)). For luma, 1.164 * (0 - 16) = -18.6
    // gives -18 rather than -19, and 1.164 * 239 = 278.2 gives 278. Likewise 2.018 * 127 = 256.3
    // gives 256, and 0.391 * 127 = 49.7 gives 49.
    struct Case {
        const int32_t *table;
        int index;
        int32_t value;
    } const cases[] = {
        {t.luma, 16, 0},    {t.luma, 235, 254}, {t.luma, 0, -18},   {t.luma, 255, 278},  {t.k1596, 0, -204},
        {t.k2018, 255, 256}, {t.k2018, 0, -258}, {t.k391, 128, 0},   {t.k391, 255, 49},   {t.k813, 0, -104},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.table[c.index], c.value) << "index " << c.index;
}

}  // namespace registry_test
}  // namespace kestrio
