#include "drivers/ccd/tables_second_board.h"

#include <array>
#include <cstddef>

namespace kestrio::ccd {

namespace tables_second_board_local {

// A row a table does not have.
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// What one table has of its own, in table order; the rest of the layout is the same in all six.
struct OwnRows {
    uint32_t firstPauseMs;
    uint32_t register144, register145;
    SecondBoardPattern pattern;
    uint32_t register81, register82;
    uint32_t register99;  // before register 100
    uint32_t register100;
    uint32_t exposureSlot;  // the exposure slot after register 100: its table value
    uint32_t register103;
    CcdInitEntry register2176Or2304;
    uint32_t register4;
    uint32_t register34;  // its low 12 bits: the readout's horizontal blanking
    uint32_t registers49To51;
    uint32_t register53, register54, register55;
};

// Reached only when a table's rows do not make the length it is declared with, which then
// fails to compile.
inline void TableLengthMismatch() {}

template <size_t N>
class Entries {
public:
    constexpr void Add(uint16_t key, uint32_t value)
    {
        if (count_ == N)
            TableLengthMismatch();
        entries_[count_++] = {key, value};
    }
    constexpr void AddUnless(uint16_t key, uint32_t value)
    {
        if (value != kNoEntry)
            Add(key, value);
    }
    constexpr std::array<CcdInitEntry, N> Done() const
    {
        if (count_ != N)
            TableLengthMismatch();
        return entries_;
    }

private:
    std::array<CcdInitEntry, N> entries_{};
    size_t count_ = 0;
};

template <size_t N>
constexpr std::array<CcdInitEntry, N> BuildTable(const OwnRows &own)
{
    Entries<N> t;
    t.Add(16, 1);
    t.Add(kInitPauseKey, own.firstPauseMs);
    t.Add(144, own.register144);
    t.Add(145, own.register145);
    for (uint16_t reg = kSecondBoardPatternFirst; reg <= own.pattern.lastRegister; reg++)
        t.Add(reg, own.pattern.Value(reg));
    for (uint16_t reg = 64; reg <= 69; reg++)
        t.Add(reg, 33550335);
    t.Add(80, 255);
    t.Add(81, own.register81);
    t.Add(82, own.register82);
    for (uint16_t reg = 83; reg <= 88; reg++)
        t.Add(reg, 67108863);
    t.Add(89, 0);
    t.Add(96, 1672);
    t.Add(97, 255);
    t.Add(98, 0);
    t.AddUnless(99, own.register99);
    t.Add(100, own.register100);
    t.AddUnless(kLongExposureSlotKey, own.exposureSlot);
    t.Add(101, 0);
    t.Add(102, 1);
    t.Add(103, own.register103);
    t.Add(104, 67108863);
    t.Add(own.register2176Or2304.key, own.register2176Or2304.value);
    t.Add(0, 0xF004);
    t.Add(1, 8);
    t.AddUnless(4, own.register4);
    t.Add(5, 15);  // the gain code until the first gain is set
    t.Add(6, 0);
    t.Add(33, 0);
    t.Add(34, own.register34);
    t.Add(kSecondBoardSpeedKey, 0);
    for (uint16_t reg = 49; reg <= 51; reg++)
        t.Add(reg, own.registers49To51);
    t.Add(52, 69632);
    t.Add(53, own.register53);
    t.Add(54, own.register54);
    t.Add(55, own.register55);
    t.Add(56, 1054);
    t.Add(234, 96);
    t.Add(22, 1);
    t.Add(kInitPauseKey, 30);
    t.Add(21, 1);
    t.Add(kInitPauseKey, 48);
    t.Add(17, 1);
    return t.Done();
}

// Each table's own rows: the first pause (ms), registers 144 and 145, the pattern block; then
// registers 81, 82, 99, 100, the exposure entry, 103, 2176 or 2304, 4, 34, 49 to 51 (one value),
// 53, 54 and 55, kNoEntry where the table has none. Register 100, the shutter, holds 500 or 100
// lines << 12 until the first exposure is set.
constexpr OwnRows kZorvell15Full{
    16, 6, 6, {1407, PlaceholderBlock::Zorvell15FullPattern},
    9503830, 10732770, 0, 2048000, kNoEntry, 1130566, {2304, 32}, kNoEntry, 409860, 73728, 0, 1118481, 40};
constexpr OwnRows kZorvell15Binned{
    16, 2, 1, {1135, PlaceholderBlock::Zorvell15BinnedPattern},
    10732770, 9503820, 0, 409600, kNoEntry, 1130566, {2176, 0}, 1, 98556, 70451, 3, 7803255, 36};
constexpr OwnRows kZorvell16Full{
    48, 6, 6, {1407, PlaceholderBlock::Zorvell16FullPattern},
    11797860, 13026810, 0, 2048000, kNoEntry, 1917104, {2304, 32}, 2, 655726, 73728, 3, 7340151, 32};
constexpr OwnRows kZorvell16Binned{
    16, 4, 4, {1275, PlaceholderBlock::Zorvell16BinnedPattern},
    11797860, 13026810, 0, 2048000, kNoEntry, 1917104, {2176, 0}, 2, 516462, 73728, 0, 7410039, 32};
// The one-third readout's block is the full readout's up to register 1143.
constexpr OwnRows kZorvell17Full{
    16, 3, 3, {1215, PlaceholderBlock::Zorvell17FullPattern},
    13927600, 14140618, kNoEntry, 409600, 0, 1491045, {2176, 0}, 1, 164652, 73728, 0, 7410039, 36};
constexpr OwnRows kZorvell17Binned{
    16, 5, 5, {1335, PlaceholderBlock::Zorvell17OneThirdPattern, PlaceholderBlock::Zorvell17FullPattern, 1144},
    13927600, 14140618, 0, 409600, kNoEntry, 1491045, {2176, 0}, 1, 1565484, 73728, 0, 7410039, 36};

constexpr auto kZorvell15FullEntries = BuildTable<435>(kZorvell15Full);
constexpr auto kZorvell15BinnedEntries = BuildTable<164>(kZorvell15Binned);
constexpr auto kZorvell16FullEntries = BuildTable<436>(kZorvell16Full);
constexpr auto kZorvell16BinnedEntries = BuildTable<304>(kZorvell16Binned);
constexpr auto kZorvell17FullEntries = BuildTable<244>(kZorvell17Full);
constexpr auto kZorvell17BinnedEntries = BuildTable<364>(kZorvell17Binned);

// Zorvell17's board writes register 55 by the readout speed as well; the others as stored.
constexpr CcdSpeedEntry kZorvell17SpeedEntries[] = {{55, 36, 32}};

template <size_t N>
constexpr SecondBoardReadout Readout(const std::array<CcdInitEntry, N> &entries, const OwnRows &own,
                                     const FpgaBoard &fpga)
{
    return {{entries.data(), N, kSecondBoardSpeedKey, false}, fpga, own.pattern};
}
template <size_t N>
constexpr SecondBoardReadout Zorvell17Readout(const std::array<CcdInitEntry, N> &entries, const OwnRows &own,
                                              const FpgaBoard &fpga)
{
    SecondBoardReadout readout = Readout(entries, own, fpga);
    readout.table = WithSpeedEntries(readout.table, kZorvell17SpeedEntries);
    return readout;
}

}  // namespace tables_second_board_local

// FPGA registers 0..7: frame length low and high, horizontal blanking, line length, vertical
// blanking, registers 0, 2 and 3 again; then the fields per frame.
constexpr SecondBoardReadout kZorvell15Readouts[2] = {
    tables_second_board_local::Readout(tables_second_board_local::kZorvell15FullEntries,
                                       tables_second_board_local::kZorvell15Full,
                                       {818, {818, 0, 260, 2308, 50, 818, 260, 2308}, 2}),
    tables_second_board_local::Readout(tables_second_board_local::kZorvell15BinnedEntries,
                                       tables_second_board_local::kZorvell15Binned,
                                       {252, {252, 0, 252, 2300, 12, 252, 252, 2300}, 1}),
};
constexpr SecondBoardReadout kZorvell16Readouts[2] = {
    tables_second_board_local::Readout(tables_second_board_local::kZorvell16FullEntries,
                                       tables_second_board_local::kZorvell16Full,
                                       {1040, {1040, 0, 366, 2926, 80, 1040, 366, 2926}, 2}),
    tables_second_board_local::Readout(tables_second_board_local::kZorvell16BinnedEntries,
                                       tables_second_board_local::kZorvell16Binned,
                                       {1023, {1023, 0, 366, 2926, 63, 1023, 366, 2926}, 1}),
};
constexpr SecondBoardReadout kZorvell17Readouts[2] = {
    tables_second_board_local::Zorvell17Readout(tables_second_board_local::kZorvell17FullEntries,
                                                tables_second_board_local::kZorvell17Full,
                                                {2060, {2060, 0, 812, 3260, 20, 2060, 812, 3260}, 1}),
    tables_second_board_local::Zorvell17Readout(tables_second_board_local::kZorvell17BinnedEntries,
                                                tables_second_board_local::kZorvell17Binned,
                                                {1066, {1066, 0, 812, 3260, 191, 1066, 812, 3260}, 1}),
};

}  // namespace kestrio::ccd
