// YCbCr to RGB tables for packed 4:2:2 conversion, built once at load.
#pragma once

#include <cstdint>

namespace kestrio {

struct YuvTables {
    int32_t luma[256];   // 1.164 (i - 16)
    int32_t k391[256];   // 0.391 (i - 128)
    int32_t k813[256];   // 0.813 (i - 128)
    int32_t k1596[256];  // 1.596 (i - 128)
    int32_t k2018[256];  // 2.018 (i - 128)
};

void BuildYuvTables();
const YuvTables &LibraryYuvTables();

}  // namespace kestrio
