// The 6.3 MP Sony sensor's register tables: the reset table (after its reset write) and the
// initialisation table. Other models on this sensor write them as they stand.
#pragma once

#include "drivers/framework.h"

namespace kestrio::drivers::sony {

constexpr unsigned kSony63ResetTableCount = 39;
constexpr unsigned kSony63InitTableCount = 47;
extern const RegisterWrite kSony63ResetTable[kSony63ResetTableCount];
extern const RegisterWrite kSony63InitTable[kSony63InitTableCount];

}  // namespace kestrio::drivers::sony
