/*
 * Holds the 1360 x 1024 boards' timing-generator bring-up tables as ordered (register, value)
 * lists and wraps them into CcdInitTable objects at compile time. There are three hand-written
 * lists: two short-form ones, whose registers all stay at or below 215 so their low byte carries
 * them, and one long-form one, whose registers reach 2176. The FPGA table is the long list with
 * positional edits. The two board tables add a speed entry for register 54 to a short table. Edits
 * name entries by position, so adding or removing a row before an edited position moves the edit
 * onto another register.
 */
#include "drivers/ccd/tables_1360.h"

namespace kestrio::ccd {

namespace tables_1360_local {

// The register whose entry carries the readout speed. Each of the three lists holds it exactly
// once, as {48, 0}, among its later writes. In kShortEntries, registers 0 to 11 and 96 to 110 are
// written after 127 := 1, and registers 1 to 3 and 96 to 113 again after 127 := 0. Sorting or
// merging the entries would therefore drop writes.
constexpr uint16_t kSpeedKey = 48;

// Register, value in walk order, a line for each run of consecutive registers; {kInitPauseKey,
// ms} pauses. The speed entry's stored 0 is not written. Registers written twice with other
// values are meant: every entry is written.
constexpr CcdInitEntry kShortEntries[] = {
    {127, 0},
    {16, 1},
    {kInitPauseKey, 48},
    {0, 4},
    {kInitPauseKey, 1},
    {127, 1},
    {0, 0x6FE009}, {1, 0x15E08C}, {2, 0x62000}, {3, 0xE0}, {4, 0x1340B6}, {5, 0x38000}, {6, 0x10A}, {7, 0}, {8, 0},
    {9, 0}, {10, 0}, {11, 0},
    {96, 0x6FE009}, {97, 0x32208C}, {98, 0}, {99, 0xE0062}, {100, 0}, {101, 0x1340B6}, {102, 0}, {103, 0x10A038},
    {104, 0}, {105, 0}, {106, 0}, {107, 0}, {108, 0}, {109, 0}, {110, 0},
    {128, 0xC}, {129, 0x1001}, {130, 0x6FE000}, {131, 0x188038}, {132, 0x188038}, {133, 0}, {134, 0}, {135, 0x2801E},
    {136, 0x8C}, {137, 0x1001}, {138, 0x6FE000}, {139, 0x188038}, {140, 0x188038}, {141, 0}, {142, 0},
    {143, 0x2801E},
    {208, 0x40}, {209, 0}, {210, 0x19018}, {211, 0}, {212, 0x6FE42C}, {213, 0x391C0}, {214, 0x18018}, {215, 0},
    {127, 0},
    {21, 1},
    {1, 0}, {2, 0x80}, {3, 4},
    {18, 1},
    {20, 0},
    {22, 1}, {23, 0}, {24, 0}, {25, 1}, {26, 0}, {27, 0x200000}, {28, 0},
    {48, 0}, {49, 0x1001},
    {51, 0x801}, {52, 3}, {53, 0x1249}, {54, 0x20}, {55, 0x100},
    {64, 0}, {65, 0xFFFFFF}, {66, 0xFFFFFF},
    {80, 0xF}, {81, 0x384320}, {82, 0x384320}, {83, 0xFFFFFF}, {84, 0xFFFFFF},
    {96, 0}, {97, 1}, {98, 1}, {99, 0x3FC000}, {100, 1}, {101, 0x11F0A1}, {102, 0xFFFFFF}, {103, 0}, {104, 0x1000},
    {105, 1}, {106, 0}, {107, 0}, {108, 0}, {109, 1}, {110, 0}, {111, 0}, {112, 0}, {113, 0},
    {33, 0}, {34, 0x2C1AE},
    {32, 1},
    {17, 1},
    {19, 1},
    {kInitPauseKey, 48},
    {19, 0},
    {21, 1},
};
// Same outline as kShortEntries, with three differences: no 1 ms pause after 0 := 4, its block
// after registers 0 to 11 at 112 to 126 instead of 96 to 110, and a 1 ms pause after 21 := 1.
// tables_1360_second.cpp edits this list by position. Register 48 sits at 73, so 49 is at 74, 81
// at 84, 82 at 85 and 101 at 90. A row added or removed above position 91 needs those positions
// moved.
constexpr CcdInitEntry kShortBEntries[] = {
    {127, 0},
    {16, 1},
    {kInitPauseKey, 48},
    {0, 4},
    {127, 1},
    {0, 0x712005}, {1, 0x98038}, {2, 0x58000}, {3, 0xB8}, {4, 0xD8078}, {5, 0x58000}, {6, 0xB8}, {7, 0}, {8, 0},
    {9, 0}, {10, 0}, {11, 0},
    {112, 0x712005}, {113, 0x98038}, {114, 0x3220F8}, {115, 0xB8058}, {116, 0}, {117, 0xD8078}, {118, 0},
    {119, 0xB8058}, {120, 0}, {121, 0}, {122, 0}, {123, 0}, {124, 0}, {125, 0}, {126, 0},
    {128, 0xC}, {129, 0x1001}, {130, 0x712000}, {131, 0}, {132, 0x188038}, {133, 0}, {134, 0}, {135, 0x38011},
    {136, 0x9C}, {137, 0x1001}, {138, 0x712000}, {139, 0}, {140, 0x188038}, {141, 0}, {142, 0}, {143, 0x38011},
    {208, 0x40}, {209, 0}, {210, 0x7006}, {211, 0}, {212, 0x71241C}, {213, 0x391C0}, {214, 0x6006}, {215, 0},
    {127, 0},
    {21, 1},
    {kInitPauseKey, 1},
    {1, 0x9F}, {2, 0}, {3, 4},
    {17, 1}, {18, 1},
    {20, 0},
    {22, 1},
    {24, 0}, {25, 0}, {26, 0}, {27, 0x200000}, {28, 0},
    {33, 0}, {34, 0x1C1C2},
    {48, 0}, {49, 0x1001},
    {51, 0x801}, {52, 0}, {53, 0x1249}, {54, 0x20}, {55, 0x140},
    {64, 0}, {65, 0xFFFFFF}, {66, 0xFFFFFF},
    {80, 0xF}, {81, 0x352320}, {82, 0x352320}, {83, 0xFFFFFF}, {84, 0xFFFFFF},
    {98, 0x1002},
    {100, 1}, {101, 0x13C0FC},
    {103, 0}, {104, 0x1000}, {105, 1}, {106, 0}, {107, 0}, {108, 0}, {109, 1}, {110, 0}, {111, 0}, {112, 0},
    {113, 0},
    {32, 1},
    {17, 1},
    {19, 1},
    {kInitPauseKey, 48},
    {19, 0},
    {21, 1},
};
// Register 1024 sits at position 4, so register 1024 + k sits at 4 + k, up to 1155 at 135. Further
// on, 34 is at 168, 56 at 177 and the closing 32 := 1 at 183. kLongFpgaEdits relies on these
// positions.
constexpr CcdInitEntry kLongEntries[] = {
    {16, 1},
    {kInitPauseKey, 16},
    {144, 2}, {145, 2},
    {1024, 0}, {1025, 0}, {1026, 0}, {1027, 0}, {1028, 0}, {1029, 0}, {1030, 0}, {1031, 0}, {1032, 0x2BC08C},
    {1033, 0}, {1034, 0}, {1035, 0}, {1036, 0x1C0062}, {1037, 0}, {1038, 0x214038}, {1039, 0}, {1040, 0x2680B6},
    {1041, 0}, {1042, 0}, {1043, 0},
    {1044, 0}, {1045, 0}, {1046, 0}, {1047, 0}, {1048, 0}, {1049, 0}, {1050, 0}, {1051, 0}, {1052, 0}, {1053, 0},
    {1054, 0}, {1055, 0}, {1056, 0}, {1057, 0}, {1058, 0}, {1059, 0}, {1060, 0}, {1061, 0}, {1062, 0}, {1063, 0},
    {1064, 0}, {1065, 0}, {1066, 0}, {1067, 0}, {1068, 0}, {1069, 0}, {1070, 0}, {1071, 0}, {1072, 0x64408C},
    {1073, 0}, {1074, 0}, {1075, 0}, {1076, 0x1C0062}, {1077, 0}, {1078, 0x214038}, {1079, 0}, {1080, 0x2680B6},
    {1081, 0}, {1082, 0}, {1083, 0},
    {1084, 0}, {1085, 0}, {1086, 0}, {1087, 0}, {1088, 0}, {1089, 0}, {1090, 0}, {1091, 0}, {1092, 0}, {1093, 0},
    {1094, 0}, {1095, 0}, {1096, 0}, {1097, 0}, {1098, 0}, {1099, 0}, {1100, 0}, {1101, 0}, {1102, 0}, {1103, 0},
    {1104, 0xE08003}, {1105, 0x90}, {1106, 0}, {1107, 0}, {1108, 0xE08000}, {1109, 0}, {1110, 1}, {1111, 0},
    {1112, 0}, {1113, 0}, {1114, 0x310038}, {1115, 0x3FFFFFF}, {1116, 0x3FFFFFF}, {1117, 0}, {1118, 0x70010},
    {1119, 0x33C010}, {1120, 0}, {1121, 0}, {1122, 0}, {1123, 0},
    {1124, 0xE08003}, {1125, 0x90}, {1126, 0x80000}, {1127, 0}, {1128, 0xDFC000}, {1129, 0}, {1130, 1}, {1131, 0},
    {1132, 0}, {1133, 0}, {1134, 0x310038}, {1135, 0x3FFFFFF}, {1136, 0x3FFFFFF}, {1137, 0}, {1138, 0x70010},
    {1139, 0x33C010}, {1140, 0}, {1141, 0}, {1142, 0}, {1143, 0},
    {1144, 0x20}, {1145, 0}, {1146, 0}, {1147, 0xC000}, {1148, 7}, {1149, 0}, {1150, 0}, {1151, 0x83C000},
    {1152, 0x3FFE704}, {1153, 0x1FFE0}, {1154, 0}, {1155, 0xC006},
    {64, 0x1FFEFFF}, {65, 0x1FFEFFF}, {66, 0x1FFEFFF}, {67, 0x1FFEFFF}, {68, 0x1FFEFFF}, {69, 0x1FFEFFF},
    {80, 0xFF}, {81, 0x708320}, {82, 0x3FFFFFF}, {83, 0x3FFFFFF}, {84, 0x3FFFFFF}, {85, 0x3FFFFFF}, {86, 0x3FFFFFF},
    {87, 0x3FFFFFF}, {88, 0x3FFFFFF}, {89, 0},
    {96, 0x688}, {97, 0xFF}, {98, 0}, {99, 0}, {100, 0x1F4000}, {101, 0}, {102, 1}, {103, 0x23E0A1},
    {104, 0x3FFFFFF},
    {2176, 0},
    {0, 0xF004}, {1, 8},
    {4, 1}, {5, 0xF}, {6, 0},
    {33, 0}, {34, 0x3C1B4},
    {48, 0}, {49, 0x12000}, {50, 0x12000}, {51, 0x12000}, {52, 0x11000}, {53, 3}, {54, 0x711177}, {55, 0x20},
    {56, 0x400},
    {234, 0x60},
    {22, 1},
    {kInitPauseKey, 30},
    {21, 1},
    {kInitPauseKey, 48},
    {32, 1},
    {17, 1},
    {19, 0},
    {kInitPauseKey, 48},
    {19, 1},
    {21, 1},
};

// The FPGA boards' table: the long one (positions counted from 0) with seven values of their
// own, ending after 17 := 1, without the long table's 32 := 1, 19 := 0, pause, 19 := 1 and
// 21 := 1.
constexpr CcdInitEdit kLongFpgaEdits[] = {
    {CcdInitEdit::Kind::Replace, 84, {1104, 0xE54003}},  {CcdInitEdit::Kind::Replace, 88, {1108, 0xE54000}},
    {CcdInitEdit::Kind::Replace, 104, {1124, 0xE54003}}, {CcdInitEdit::Kind::Replace, 108, {1128, 0xE54000}},
    {CcdInitEdit::Kind::Replace, 132, {1152, 0x3FFE72A}}, {CcdInitEdit::Kind::Replace, 168, {34, 0x3C1DA}},
    {CcdInitEdit::Kind::Replace, 177, {56, 0x41E}},      {CcdInitEdit::Kind::Remove, 183, {}},
    {CcdInitEdit::Kind::Remove, 185, {}},                {CcdInitEdit::Kind::Remove, 186, {}},
    {CcdInitEdit::Kind::Remove, 187, {}},                {CcdInitEdit::Kind::Remove, 188, {}},
};

}  // namespace tables_1360_local

// Written with only each register's low byte, which loses nothing here since no register in
// kShortEntries passes 215.
constexpr CcdInitTable CcdInitTableShort =
    MakeInitTable(tables_1360_local::kShortEntries, tables_1360_local::kSpeedKey, true);
// The same form and speed key as the table above, over the second short list.
constexpr CcdInitTable CcdInitTableShortB =
    MakeInitTable(tables_1360_local::kShortBEntries, tables_1360_local::kSpeedKey, true);
// Registers go out whole, because this list writes registers up to 2176 that a byte cannot carry.
constexpr CcdInitTable CcdInitTableLong =
    MakeInitTable(tables_1360_local::kLongEntries, tables_1360_local::kSpeedKey, false);
// Made at compile time from the unedited long list. Replacements land at 84, 88, 104 and 108
// (registers 1104, 1108, 1124, 1128), 132 (1152), 168 (34) and 177 (56). Removals at 183 and 185
// to 188 leave 17 := 1, at 184, as the last entry.
constexpr CcdInitTable CcdInitTableLongFpga = WithEdits(CcdInitTableLong, tables_1360_local::kLongFpgaEdits);
// kShortEntries' table with the register 54 entry for speed added on top.
constexpr CcdInitTable kYvarin01InitTable = WithSpeedEntries(CcdInitTableShort, kYvarin01SpeedEntries);
// The same wrapping over kShortBEntries' table, with its own register 54 entry.
constexpr CcdInitTable kYvarin02InitTable = WithSpeedEntries(CcdInitTableShortB, kYvarin02SpeedEntries);

}  // namespace kestrio::ccd
