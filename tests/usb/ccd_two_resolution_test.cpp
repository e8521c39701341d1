// The two-resolution CCD arithmetic and wire layouts against the worked values: each board
// form's exposure registers at the range ends and across the frame period, the still's trade of
// exposure for gain, and every readout's chunk lengths and weave, each row once and in order.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "../table_digest.h"
#include "drivers/ccd/zorvell07.h"
#include "drivers/ccd/zorvell08.h"
#include "drivers/ccd/zorvell09.h"
#include "drivers/ccd/zorvell10.h"
#include "drivers/ccd/zorvell11.h"

namespace kestrio::test {
namespace ccd_two_resolution_test {

using drivers::ccd::kLongForm;
using drivers::ccd::kShortForm;

// One exposure request and the register values it should yield, for one readout and one board form
// of a model.
struct ExposureCase {
    const char *what;
    // Indexes the model's readouts array.
    unsigned readout;  // 0 full, 1 binned
    // Indexes each readout's exposure array, either kShortForm or kLongForm.
    unsigned form;
    uint32_t us;
    uint16_t speed;
    // Signed and 64 bits wide, so that -1 can mark a form with no frame register while any 32-bit
    // frame value still fits.
    int64_t frames;  // -1: no frame register
    // Expected line register value; the line count sits in bit 12 and up, so 816u << 12 is 816
    // lines.
    uint32_t lines;
};

// Zorvell07's four register sets: the long-form board's whole frames (from 4096) and lines left
// of 817 or 251, the short-form board's lines left of 871 or 259; the period boundaries are
// those of 126,714.53 and 40,479.95 us at speed 0, halved at speed 1.
const ExposureCase kZorvell07Cases[] = {
    {"long full", 0, kLongForm, 200, 1, 4096, 816u << 12},
    {"long full", 0, kLongForm, 50000, 1, 4096, 192u << 12},
    {"long full", 0, kLongForm, 63357, 1, 4096, 25u << 12},
    {"long full", 0, kLongForm, 63358, 1, 4097, 816u << 12},
    {"long full", 0, kLongForm, 126714, 1, 4097, 25u << 12},
    {"long full", 0, kLongForm, 126715, 1, 4098, 816u << 12},
    {"long full", 0, kLongForm, 60000000, 1, 5043, 810u << 12},
    {"long binned", 1, kLongForm, 200, 1, 4096, 250u << 12},
    {"long binned", 1, kLongForm, 20239, 1, 4096, 0u << 12},
    {"long binned", 1, kLongForm, 20240, 1, 4097, 250u << 12},
    {"long binned", 1, kLongForm, 40479, 1, 4097, 0u << 12},
    {"long binned", 1, kLongForm, 40480, 1, 4098, 250u << 12},
    {"long binned", 1, kLongForm, 50000, 1, 4098, 134u << 12},
    {"long binned", 1, kLongForm, 60000000, 1, 7060, 144u << 12},
    {"short full", 0, kShortForm, 0, 1, -1, 869u << 12},
    {"short full", 0, kShortForm, 178, 1, -1, 869u << 12},
    {"short full", 0, kShortForm, 77376, 1, -1, 1u << 12},
    {"short full", 0, kShortForm, 77377, 1, -1, 1u << 12},
    {"short binned", 1, kShortForm, 0, 1, -1, 258u << 12},
    {"short binned", 1, kShortForm, 184, 1, -1, 258u << 12},
    {"short binned", 1, kShortForm, 23000, 1, -1, 134u << 12},
    {"short binned", 1, kShortForm, 60000, 1, -1, 134u << 12},
    {"long full", 0, kLongForm, 200, 0, 4096, 817u << 12},
    {"long full", 0, kLongForm, 50000, 0, 4096, 505u << 12},
    {"long full", 0, kLongForm, 63357, 0, 4096, 422u << 12},
    {"long full", 0, kLongForm, 63358, 0, 4096, 422u << 12},
    {"long full", 0, kLongForm, 126714, 0, 4096, 25u << 12},
    {"long full", 0, kLongForm, 126715, 0, 4097, 817u << 12},
    {"long full", 0, kLongForm, 60000000, 0, 4569, 417u << 12},
    {"long binned", 1, kLongForm, 200, 0, 4096, 251u << 12},
    {"long binned", 1, kLongForm, 20239, 0, 4096, 126u << 12},
    {"long binned", 1, kLongForm, 20240, 0, 4096, 126u << 12},
    {"long binned", 1, kLongForm, 40479, 0, 4096, 0u << 12},
    {"long binned", 1, kLongForm, 40480, 0, 4097, 251u << 12},
    {"long binned", 1, kLongForm, 50000, 0, 4097, 193u << 12},
    {"long binned", 1, kLongForm, 60000000, 0, 5578, 198u << 12},
    {"short full", 0, kShortForm, 0, 0, -1, 870u << 12},
    {"short full", 0, kShortForm, 178, 0, -1, 870u << 12},
    {"short full", 0, kShortForm, 77376, 0, -1, 436u << 12},
    {"short full", 0, kShortForm, 77377, 0, -1, 436u << 12},
    {"short binned", 1, kShortForm, 0, 0, -1, 259u << 12},
    {"short binned", 1, kShortForm, 184, 0, -1, 259u << 12},
    {"short binned", 1, kShortForm, 23000, 0, -1, 197u << 12},
    {"short binned", 1, kShortForm, 60000, 0, -1, 197u << 12},
};

// Zorvell08's: both boards in frames and lines (the long-form board's frames from 4096 in 99 and
// its lines after 1530 clocks in 100, the short-form board's in 98 and 99), lines left of 1048 or
// 1022; no exposure of the range reaches a frame (212,024.28 or 206,769.15 us at speed 0, halved
// at speed 1). 50,000 us at speed 1 is 1,431,820 clocks exactly (the Part's 1,431,819 comes from
// rounding), 494 lines either way.
const ExposureCase kZorvell08Cases[] = {
    {"long full", 0, kLongForm, 203, 1, 4096, 1047u << 12},
    {"long full", 0, kLongForm, 50000, 1, 4096, 554u << 12},
    {"long full", 0, kLongForm, 103000, 1, 4096, 30u << 12},
    {"long binned", 1, kLongForm, 203, 1, 4096, 1021u << 12},
    {"long binned", 1, kLongForm, 50000, 1, 4096, 528u << 12},
    {"long binned", 1, kLongForm, 103000, 1, 4096, 4u << 12},
    {"long full", 0, kLongForm, 203, 0, 4096, 1048u << 12},
    {"long full", 0, kLongForm, 50000, 0, 4096, 802u << 12},
    {"long full", 0, kLongForm, 103000, 0, 4096, 539u << 12},
    {"long binned", 1, kLongForm, 203, 0, 4096, 1022u << 12},
    {"long binned", 1, kLongForm, 50000, 0, 4096, 776u << 12},
    {"long binned", 1, kLongForm, 103000, 0, 4096, 513u << 12},
    {"short full", 0, kShortForm, 203, 1, 0, 1046u << 12},
    {"short full", 0, kShortForm, 50000, 1, 0, 554u << 12},
    {"short full", 0, kShortForm, 103000, 1, 0, 29u << 12},
    {"short binned", 1, kShortForm, 203, 1, 0, 1020u << 12},
    {"short binned", 1, kShortForm, 50000, 1, 0, 528u << 12},
    {"short binned", 1, kShortForm, 103000, 1, 0, 3u << 12},
    {"short full", 0, kShortForm, 203, 0, 0, 1047u << 12},
    {"short full", 0, kShortForm, 50000, 0, 0, 801u << 12},
    {"short full", 0, kShortForm, 103000, 0, 0, 539u << 12},
    {"short binned", 1, kShortForm, 203, 0, 0, 1021u << 12},
    {"short binned", 1, kShortForm, 50000, 0, 0, 775u << 12},
    {"short binned", 1, kShortForm, 103000, 0, 0, 513u << 12},
};

// Zorvell09's: lines of one field only (no frame register), 3032 clocks in full and 3632 binned,
// the line register 99 on the short-form board and 100 on the long-form one, lines left of 733 in
// full and of 219 (short form) or 250 (long form) binned.
const ExposureCase kZorvell09Cases[] = {
    {"short full", 0, kShortForm, 100, 1, -1, 731u << 12},
    {"short full", 0, kShortForm, 212, 1, -1, 731u << 12},
    {"short full", 0, kShortForm, 40000, 1, -1, 356u << 12},
    {"short full", 0, kShortForm, 77503, 1, -1, 2u << 12},
    {"short full", 0, kShortForm, 90000, 1, -1, 2u << 12},
    {"short binned", 1, kShortForm, 100, 1, -1, 217u << 12},
    {"short binned", 1, kShortForm, 254, 1, -1, 217u << 12},
    {"short binned", 1, kShortForm, 27649, 1, -1, 2u << 12},
    {"short binned", 1, kShortForm, 30000, 1, -1, 2u << 12},
    {"short full", 0, kShortForm, 100, 0, -1, 732u << 12},
    {"short full", 0, kShortForm, 212, 0, -1, 732u << 12},
    {"short full", 0, kShortForm, 40000, 0, -1, 545u << 12},
    {"short full", 0, kShortForm, 77503, 0, -1, 368u << 12},
    {"short full", 0, kShortForm, 90000, 0, -1, 368u << 12},
    {"short binned", 1, kShortForm, 100, 0, -1, 218u << 12},
    {"short binned", 1, kShortForm, 254, 0, -1, 218u << 12},
    {"short binned", 1, kShortForm, 27649, 0, -1, 111u << 12},
    {"short binned", 1, kShortForm, 30000, 0, -1, 111u << 12},
    {"long full", 0, kLongForm, 100, 1, -1, 731u << 12},
    {"long full", 0, kLongForm, 212, 1, -1, 731u << 12},
    {"long full", 0, kLongForm, 40000, 1, -1, 356u << 12},
    {"long full", 0, kLongForm, 77503, 1, -1, 2u << 12},
    {"long full", 0, kLongForm, 90000, 1, -1, 2u << 12},
    {"long binned", 1, kLongForm, 100, 1, -1, 248u << 12},
    {"long binned", 1, kLongForm, 254, 1, -1, 248u << 12},
    {"long binned", 1, kLongForm, 27649, 1, -1, 33u << 12},
    {"long binned", 1, kLongForm, 30000, 1, -1, 33u << 12},
    {"long full", 0, kLongForm, 100, 0, -1, 732u << 12},
    {"long full", 0, kLongForm, 212, 0, -1, 732u << 12},
    {"long full", 0, kLongForm, 40000, 0, -1, 545u << 12},
    {"long full", 0, kLongForm, 77503, 0, -1, 368u << 12},
    {"long full", 0, kLongForm, 90000, 0, -1, 368u << 12},
    {"long binned", 1, kLongForm, 100, 0, -1, 249u << 12},
    {"long binned", 1, kLongForm, 254, 0, -1, 249u << 12},
    {"long binned", 1, kLongForm, 27649, 0, -1, 142u << 12},
    {"long binned", 1, kLongForm, 30000, 0, -1, 142u << 12},
};

// Zorvell11's: frames of 2060 lines in full and 938 (short-form board) or 1066 (long-form board)
// binned, lines of 3196 or 3226 clocks, the rest counted from 0 and held at 230 us at least.
const ExposureCase kZorvell11Cases[] = {
    {"short full", 0, kShortForm, 230, 1, 0, 2057u << 12},
    {"short full", 0, kShortForm, 229908, 1, 0, 0u << 12},
    {"short full", 0, kShortForm, 229909, 1, 1, 2057u << 12},
    {"short full", 0, kShortForm, 100000, 1, 0, 1163u << 12},
    {"short full", 0, kShortForm, 60000000, 1, 260, 55u << 12},
    {"short binned", 1, kShortForm, 230, 1, 0, 935u << 12},
    {"short binned", 1, kShortForm, 229908, 1, 2, 754u << 12},
    {"short binned", 1, kShortForm, 229909, 1, 2, 753u << 12},
    {"short binned", 1, kShortForm, 100000, 1, 0, 41u << 12},
    {"short binned", 1, kShortForm, 60000000, 1, 573, 807u << 12},
    {"short full", 0, kShortForm, 230, 0, 0, 2058u << 12},
    {"short full", 0, kShortForm, 229908, 0, 0, 1030u << 12},
    {"short full", 0, kShortForm, 229909, 0, 0, 1029u << 12},
    {"short full", 0, kShortForm, 100000, 0, 0, 1611u << 12},
    {"short full", 0, kShortForm, 60000000, 0, 130, 1057u << 12},
    {"short binned", 1, kShortForm, 230, 0, 0, 936u << 12},
    {"short binned", 1, kShortForm, 229908, 0, 1, 846u << 12},
    {"short binned", 1, kShortForm, 229909, 0, 1, 845u << 12},
    {"short binned", 1, kShortForm, 100000, 0, 0, 489u << 12},
    {"short binned", 1, kShortForm, 60000000, 0, 286, 403u << 12},
    {"long full", 0, kLongForm, 230, 1, 4096, 2057u << 12},
    {"long full", 0, kLongForm, 229908, 1, 4096, 19u << 12},
    {"long full", 0, kLongForm, 229909, 1, 4096, 19u << 12},
    {"long full", 0, kLongForm, 100000, 1, 4096, 1172u << 12},
    {"long full", 0, kLongForm, 60000000, 1, 4354, 934u << 12},
    {"long binned", 1, kLongForm, 230, 1, 4096, 1063u << 12},
    {"long binned", 1, kLongForm, 229908, 1, 4097, 91u << 12},
    {"long binned", 1, kLongForm, 229909, 1, 4097, 91u << 12},
    {"long binned", 1, kLongForm, 100000, 1, 4096, 178u << 12},
    {"long binned", 1, kLongForm, 60000000, 1, 4595, 394u << 12},
    {"long full", 0, kLongForm, 230, 0, 4096, 2058u << 12},
    {"long full", 0, kLongForm, 229908, 0, 4096, 1039u << 12},
    {"long full", 0, kLongForm, 229909, 0, 4096, 1039u << 12},
    {"long full", 0, kLongForm, 100000, 0, 4096, 1616u << 12},
    {"long full", 0, kLongForm, 60000000, 0, 4225, 1497u << 12},
    {"long binned", 1, kLongForm, 230, 0, 4096, 1064u << 12},
    {"long binned", 1, kLongForm, 229908, 0, 4096, 45u << 12},
    {"long binned", 1, kLongForm, 229909, 0, 4096, 45u << 12},
    {"long binned", 1, kLongForm, 100000, 0, 4096, 622u << 12},
    {"long binned", 1, kLongForm, 60000000, 0, 4345, 197u << 12},
};

// Each model's case table is run through ReadoutExposureOf with the record for the case's readout
// and board form. The frame value is compared only when the case expects one, and hasFrameValue
// must match that expectation.
TEST(CcdTwoResolution, ExposureRegistersOfEachReadoutAndBoard)
{
    // Each entry binds a model name to its exposure record and its case table; Zorvell10 has no
    // entry here.
    const struct {
        const char *model;
        const drivers::ccd::TwoResolutionModel &record;
        const ExposureCase *cases;
        size_t count;
    } kModels[] = {
        {"Zorvell07", drivers::ccd::kZorvell07, kZorvell07Cases, std::size(kZorvell07Cases)},
        {"Zorvell08", drivers::ccd::kZorvell08, kZorvell08Cases, std::size(kZorvell08Cases)},
        {"Zorvell09", drivers::ccd::kZorvell09, kZorvell09Cases, std::size(kZorvell09Cases)},
        {"Zorvell11", drivers::ccd::kZorvell11, kZorvell11Cases, std::size(kZorvell11Cases)},
    };
    // Worked example, Zorvell07 long full at speed 1: the frame period is 126,714.53 / 2 =
    // 63,357.27 us. At 63,357 us the frame value stays at 4096 and the lines run down to 25; at
    // 63,358 us the frame value is 4097 and the lines restart at 816.
    for (const auto &model : kModels)
    for (const ExposureCase &c : std::vector<ExposureCase>(model.cases, model.cases + model.count)) {
        SCOPED_TRACE(testing::Message() << model.model << " " << c.what << " " << c.us << " us at speed " << c.speed);
        const ccd::ReadoutExposureValues values =
            ccd::ReadoutExposureOf(model.record.readouts[c.readout].exposure[c.form], c.us, c.speed);
        EXPECT_EQ(values.hasFrameValue, c.frames >= 0);
        if (c.frames >= 0) {
            EXPECT_EQ(values.frameValue, static_cast<uint32_t>(c.frames));
        }
        EXPECT_EQ(values.lineValue, c.lines);
    }
}

// Each model gives the frame and line register numbers of both board forms, read from each
// readout's exposure record.
TEST(CcdTwoResolution, ExposureRegisterNumbersOfEachBoard)
{
    // {frame register, line register} of the short-form and the long-form board; 0: none.
    const struct {
        const char *model;
        const drivers::ccd::TwoResolutionModel &record;
        unsigned shortForm[2], longForm[2];
    } kModels[] = {
        {"Zorvell07", drivers::ccd::kZorvell07, {0, 99}, {99, 100}},
        {"Zorvell08", drivers::ccd::kZorvell08, {98, 99}, {99, 100}},
        {"Zorvell09", drivers::ccd::kZorvell09, {0, 99}, {0, 100}},
        {"Zorvell11", drivers::ccd::kZorvell11, {98, 99}, {99, 100}},
    };
    for (const auto &m : kModels)
        for (unsigned readout = 0; readout < 2; readout++) {
            SCOPED_TRACE(testing::Message() << m.model << " readout " << readout);
            const ccd::ReadoutExposure &s = m.record.readouts[readout].exposure[kShortForm];
            const ccd::ReadoutExposure &l = m.record.readouts[readout].exposure[kLongForm];
            // A form whose frameClocks is 0 has no frame register, so it counts as 0 whatever
            // frameRegister holds. This matches the -1 frame cases in the exposure tables.
            EXPECT_EQ(s.frameClocks != 0 ? s.frameRegister : 0, m.shortForm[0]);
            EXPECT_EQ(s.lineRegister, m.shortForm[1]);
            EXPECT_EQ(l.frameClocks != 0 ? l.frameRegister : 0, m.longForm[0]);
            EXPECT_EQ(l.lineRegister, m.longForm[1]);
        }
}

// The gain register of each board form and the code each gain percent yields under both forms.
TEST(CcdTwoResolution, GainCodesAndRegistersOfEachBoard)
{
    using Codes = std::vector<std::pair<uint16_t, uint16_t>>;
    const struct {
        const char *model;
        const drivers::ccd::TwoResolutionModel &record;
        // Gains of 99 and 501 lie just outside the 100..500 range. On both sides they give a
        // single code that is neither end's code: 225 for Zorvell07 against 224 at 100 and 623 at
        // 500.
        Codes codes;  // gain percent, code
    } kModels[] = {
        {"Zorvell07", drivers::ccd::kZorvell07, {{100, 224}, {500, 623}, {99, 225}, {501, 225}}},
        {"Zorvell08", drivers::ccd::kZorvell08, {{100, 224}, {500, 623}, {99, 273}, {501, 273}}},
        {"Zorvell09", drivers::ccd::kZorvell09, {{100, 224}, {200, 396}, {500, 623}, {99, 225}, {501, 225}}},
        {"Zorvell10", drivers::ccd::kZorvell10,
         {{100, 224}, {150, 325}, {200, 396}, {300, 496}, {400, 567}, {500, 623}, {99, 225}, {501, 225}}},
        {"Zorvell11", drivers::ccd::kZorvell11,
         {{100, 410}, {150, 511}, {200, 582}, {300, 682}, {500, 809}, {99, 308}, {501, 308}}},
    };
    for (const auto &m : kModels) {
        SCOPED_TRACE(m.model);
        // The second board has the long form only.
        EXPECT_EQ(m.record.gain[kShortForm].reg, &m.record == &drivers::ccd::kZorvell10 ? 5u : 1u);
        EXPECT_EQ(m.record.gain[kLongForm].reg, 5u);
        // The same percent must give the same code under both forms, since one expected list
        // serves both.
        for (const unsigned form : {kShortForm, kLongForm})
            for (const auto &[gain, code] : m.codes)
                EXPECT_EQ(ccd::CcdGainCode(m.record.gain[form], gain), code) << gain;
    }
}

// Each model's colour constants as its documentation gives them: the colour matrix as stored,
// the white-balance pre-gains, and the raw curve by order-sensitive digest (worked out from the
// documented table; the second 2592 x 1944 board has the first one's curve, the 2448 x 2040
// camera none).
TEST(CcdTwoResolution, ColourConstantsOfEachModel)
{
    // One model's expected colour constants: a 3 x 3 colour matrix, three white-balance pre-gains,
    // and the digest of a 256-entry raw curve.
    struct Model {
        const char *name;
        const drivers::ModelTraits &traits;
        // Compared with exact equality, so the stored doubles must be these literals exactly.
        double matrix[9];
        int preGains[3];
        // Zorvell09 and Zorvell10 share one digest, which checks that they carry the same curve.
        uint32_t curveDigest;  // 0: no raw curve
    };
    const Model kModels[] = {
        {"Zorvell07", drivers::CommUsbZorvell07::Traits(),
         {1.34701, -0.322637, -0.031562, -0.103847, 1.356682, -0.277828, 0.087038, -0.516015, 1.340615},
         {368, 256, 371}, 0xF8711C5F},
        {"Zorvell08", drivers::CommUsbZorvell08::Traits(),
         {1.65185, -0.591291, -0.0605603, -0.194473, 1.6106, -0.416127, -0.00247032, -0.797703, 1.80017},
         {379, 256, 343}, 0x7962A60C},
        {"Zorvell09", drivers::CommUsbZorvell09::Traits(),
         {1.493814, -0.469627, -0.066095, -0.185461, 1.452483, -0.345314, 0.060192, -0.581342, 1.465509},
         {397, 256, 371}, 0x528AFFA7},
        {"Zorvell10", drivers::CommUsbZorvell10::Traits(),
         {1.493814, -0.469627, -0.066095, -0.185461, 1.452483, -0.345314, 0.060192, -0.581342, 1.465509},
         {397, 256, 371}, 0x528AFFA7},
        {"Zorvell11", drivers::CommUsbZorvell11::Traits(),
         {1.035416, -0.201492, 0.166076, -0.241309, 1.310634, -0.069325, -0.048737, -0.257595, 1.306332},
         {78, 50, 87}, 0},
    };
    // Each model's traits supply the holder defaults checked here. Every model must have
    // pre-gains; a zero digest requires a null curve, and the loop skips the digest for that
    // model.
    for (const Model &m : kModels) {
        SCOPED_TRACE(m.name);
        const HolderDefaults &holder = m.traits.holder;
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(holder.colorMatrix[i], m.matrix[i]) << i;
        EXPECT_TRUE(holder.hasWbPreGain);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(holder.wbPreGain[i], m.preGains[i]) << i;
        if (m.curveDigest == 0) {
            EXPECT_EQ(holder.rawLut, nullptr);
            continue;
        }
        ASSERT_NE(holder.rawLut, nullptr);
        // The 256 curve entries go one per row, in order, so an entry that is moved or altered
        // changes the digest.
        TableRows curve;
        for (int i = 0; i < 256; i++)
            curve.push_back({holder.rawLut[i]});
        EXPECT_EQ(TableDigest(curve), m.curveDigest);
    }
}

// When time × gain fits within the longest exposure at gain 100, the still uses that product as
// its time at gain 100. Otherwise the time is held at the longest and the gain becomes the product
// divided by it, truncated and capped at the gain limit.
TEST(CcdTwoResolution, AStillBeyondTheFullReadoutsLongestIsTradedForGainHeldAtTheTop)
{
    // Each case gives the requested time and gain, then the time and gain the trade should
    // produce.
    const struct {
        uint32_t us;
        uint16_t gain;
        uint32_t expectedUs;
        uint16_t expectedGain;
    } kCases[] = {
        {46000, 100, 46000, 100},    // within 77,376 us: gain 100, the time as it is
        {10000, 250, 25000, 100},    // the gain becomes time
        {40000, 300, 77376, 155},    // 7,737,600 / 40,000 = 193 < 300
        {77376, 100, 77376, 100},    // at the longest
        {77377, 100, 77376, 100},    // just past it: 77,377 x 100 / 77,376
        {200000, 500, 77376, 500},   // 1,292 held at the range's 500
    };
    // Worked example: 40,000 us at 300 is 12,000,000; that exceeds 77,376 us at gain 100, so the
    // time is held at 77,376 and the gain is 12,000,000 / 77,376 = 155.08, truncated to 155.
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.us << " us at " << c.gain);
        // The two limits are the longest full-readout exposure of 77,376 us and a gain ceiling of
        // 500. For 200,000 us at 500 the quotient is 1,292, so the gain is held at 500.
        const ccd::StillExposure still = ccd::TradeStillExposure(c.us, c.gain, 77376, 500);
        EXPECT_EQ(still.us, c.expectedUs);
        EXPECT_EQ(still.gain, c.expectedGain);
    }
    // Up to 60 s (the FPGA board's stills, the product of time and gain kept).
    const struct {
        uint32_t us;
        uint16_t gain;
        uint32_t expectedUs;
        uint16_t expectedGain;
    } kMinuteCases[] = {
        {50000, 400, 200000, 100},      {20000000, 100, 20000000, 100}, {60000000, 100, 60000000, 100},
        {30000000, 300, 60000000, 150}, {60000000, 500, 60000000, 500},
    };
    // Worked example: 50,000 us at 400 is 20,000,000, which fits within 60 s at gain 100, so the
    // still becomes 200,000 us at 100. For 30 s at 300, 9,000,000,000 / 60,000,000 = 150.
    for (const auto &c : kMinuteCases) {
        SCOPED_TRACE(testing::Message() << c.us << " us at " << c.gain);
        // The same trade, run with a 60,000,000 us ceiling in place of 77,376.
        const ccd::StillExposure still = ccd::TradeStillExposure(c.us, c.gain, 60000000, 500);
        EXPECT_EQ(still.us, c.expectedUs);
        EXPECT_EQ(still.gain, c.expectedGain);
    }
}

}  // namespace ccd_two_resolution_test
}  // namespace kestrio::test
