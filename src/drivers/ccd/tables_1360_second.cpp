/*
 * Builds the second group of 1360-series tables. Three of them derive from CcdInitTableShortB by
 * position edits and a register 54 speed entry, so they depend on tables_1360.cpp keeping that
 * list's order. The long table is a separate compile-time list, laid out register for register
 * like CcdInitTableLong but with other values in some rows, and it takes speed entries on register
 * 55.
 */
#include "drivers/ccd/tables_1360_second.h"

#include "drivers/ccd/tables_1360.h"

namespace kestrio::ccd {

namespace tables_1360_second_local {

// The same speed key the first group's tables use.
constexpr uint16_t kSpeedKey = 48;
// The same register 54 entry as kYvarin02SpeedEntries, so the short tables built from
// CcdInitTableShortB take it as the Yvarin02 board's table does.
constexpr CcdSpeedEntry kShortSpeedEntries[] = {{54, 40, 32}};
// Added to the long table on top of key register 48, so register 55 is set by speed too rather
// than written as stored.
constexpr CcdSpeedEntry kLongSpeedEntries[] = {{55, 42, 34}};

// Positions (from 0) in the Yvarin02 board's short table.
constexpr size_t kRegister49 = 74, kRegister81 = 84, kRegister82 = 85, kRegister101 = 90;

// The Yvarin02 board's table with its own register 101.
constexpr CcdInitEdit kShortAEdits[] = {
    {CcdInitEdit::Kind::Replace, kRegister101, {101, 0xD8098}},
};
// The Yvarin02 board's table (whose register 101 it shares) with three values of its own.
constexpr CcdInitEdit kShortZorvell05Edits[] = {
    {CcdInitEdit::Kind::Replace, kRegister49, {49, 0xD01}},
    {CcdInitEdit::Kind::Replace, kRegister81, {81, 0x370320}},
    {CcdInitEdit::Kind::Replace, kRegister82, {82, 0x370320}},
};

// Register, value in walk order; {kInitPauseKey, ms} pauses. The speed entries' stored values
// (48 := 0, 55 := 0x2A) are not written.
constexpr CcdInitEntry kLongEntries[] = {
    {16, 1},
    {kInitPauseKey, 16},
    {144, 2}, {145, 2},
    {1024, 0x130038}, {1025, 0x3FFFFFF}, {1026, 0}, {1027, 0}, {1028, 0x1B0078}, {1029, 0x3FFFFFF}, {1030, 0},
    {1031, 0}, {1032, 0x170058}, {1033, 0x3FFFFFF},
    {1034, 0}, {1035, 0}, {1036, 0}, {1037, 0}, {1038, 0}, {1039, 0}, {1040, 0}, {1041, 0}, {1042, 0}, {1043, 0},
    {1044, 0}, {1045, 0}, {1046, 0}, {1047, 0}, {1048, 0}, {1049, 0}, {1050, 0}, {1051, 0}, {1052, 0}, {1053, 0},
    {1054, 0}, {1055, 0}, {1056, 0}, {1057, 0}, {1058, 0}, {1059, 0}, {1060, 0}, {1061, 0}, {1062, 0}, {1063, 0},
    {1064, 0x130038}, {1065, 0x6440F8}, {1066, 0}, {1067, 0}, {1068, 0x1B0078}, {1069, 0x3FFFFFF}, {1070, 0},
    {1071, 0}, {1072, 0x170058}, {1073, 0x3FFFFFF},
    {1074, 0}, {1075, 0}, {1076, 0}, {1077, 0}, {1078, 0}, {1079, 0}, {1080, 0}, {1081, 0}, {1082, 0}, {1083, 0},
    {1084, 0}, {1085, 0}, {1086, 0}, {1087, 0}, {1088, 0}, {1089, 0}, {1090, 0}, {1091, 0}, {1092, 0}, {1093, 0},
    {1094, 0}, {1095, 0}, {1096, 0}, {1097, 0}, {1098, 0}, {1099, 0}, {1100, 0}, {1101, 0}, {1102, 0}, {1103, 0},
    {1104, 0xE08003}, {1105, 7}, {1106, 0}, {1107, 0}, {1108, 0xE08000}, {1109, 0}, {1110, 1}, {1111, 0},
    {1112, 0}, {1113, 0}, {1114, 0x310038}, {1115, 0x3FFFFFF}, {1116, 0x3FFFFFF}, {1117, 0}, {1118, 0x70010},
    {1119, 0x33C010}, {1120, 0}, {1121, 0}, {1122, 0}, {1123, 0},
    {1124, 0xE08003}, {1125, 7}, {1126, 0x80000}, {1127, 0}, {1128, 0xE08000}, {1129, 0}, {1130, 1}, {1131, 0},
    {1132, 0}, {1133, 0}, {1134, 0x310038}, {1135, 0x3FFFFFF}, {1136, 0x3FFFFFF}, {1137, 0}, {1138, 0x70010},
    {1139, 0x33C010}, {1140, 0}, {1141, 0}, {1142, 0}, {1143, 0},
    {1144, 0x20}, {1145, 0}, {1146, 0}, {1147, 0xC000}, {1148, 7}, {1149, 0}, {1150, 0}, {1151, 0x83C000},
    {1152, 0x3FFE704}, {1153, 0x1E1FE0}, {1154, 0}, {1155, 0xC006},
    {64, 0x1FFEFFF}, {65, 0x1FFEFFF}, {66, 0x1FFEFFF}, {67, 0x1FFEFFF}, {68, 0x1FFEFFF}, {69, 0x1FFEFFF},
    {80, 0xFF}, {81, 0x6E0320}, {82, 0x3FFFFFF}, {83, 0x3FFFFFF}, {84, 0x3FFFFFF}, {85, 0x3FFFFFF}, {86, 0x3FFFFFF},
    {87, 0x3FFFFFF}, {88, 0x3FFFFFF}, {89, 0},
    {96, 0x688}, {97, 0xFF}, {98, 0}, {99, 0}, {100, 0x1F4000}, {101, 0}, {102, 1}, {103, 0x2780FC},
    {104, 0x3FFFFFF},
    {2176, 0},
    {0, 0xF004}, {1, 8},
    {4, 1}, {5, 0xF}, {6, 0},
    {33, 0}, {34, 0x3C1B4},
    {48, 0}, {49, 0x11A00}, {50, 0x11A00}, {51, 0x11A00}, {52, 0x11000}, {53, 3}, {54, 0x111111}, {55, 0x2A},
    {56, 0x426},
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

}  // namespace tables_1360_second_local

// The first group's tables are constant-initialised, so these copies of them, made at load and in
// this order, never see them unset; other files take these only by address.
const CcdInitTable CcdInitShortA = WithEdits(CcdInitTableShortB, tables_1360_second_local::kShortAEdits);
// Takes CcdInitShortA's value, and namespace-scope objects of one file are initialised in the
// order they are defined. This definition must therefore stay below CcdInitShortA.
const CcdInitTable CcdInitShortASpeed =
    WithSpeedEntries(CcdInitShortA, tables_1360_second_local::kShortSpeedEntries);
// The edits are applied to CcdInitTableShortB before the speed entry is added, so their positions
// (74, 84, 85) count in kShortBEntries' own order.
const CcdInitTable CcdInitShortZorvell05 =
    WithSpeedEntries(WithEdits(CcdInitTableShortB, tables_1360_second_local::kShortZorvell05Edits),
                     tables_1360_second_local::kShortSpeedEntries);
// Constant-initialised, unlike the three above, because it reads only this file's own list and
// speed entries.
constexpr CcdInitTable CcdInitLong =
    WithSpeedEntries(MakeInitTable(tables_1360_second_local::kLongEntries, tables_1360_second_local::kSpeedKey, false),
                     tables_1360_second_local::kLongSpeedEntries);

}  // namespace kestrio::ccd
