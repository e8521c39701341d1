/*
 * Fills five 256-entry tables in file-local storage, which are read through LibraryYuvTables;
 * BuildYuvTables must run before any reader uses them.
 */
#include "engine/yuv_tables.h"

namespace kestrio {

namespace {
YuvTables tables;
}

void BuildYuvTables()
{
    // Every product truncates toward zero, as the conversions expect.
    for (int i = 0; i < 256; ++i) {
        // Truncation gives luma[235] = ⌊1.164 · 219⌋ = 254 and k391[0] = -50.
        tables.luma[i] = static_cast<int32_t>(1.164 * (i - 16));
        tables.k391[i] = static_cast<int32_t>(0.391 * (i - 128));
        tables.k813[i] = static_cast<int32_t>(0.813 * (i - 128));
        tables.k1596[i] = static_cast<int32_t>(1.596 * (i - 128));
        tables.k2018[i] = static_cast<int32_t>(2.018 * (i - 128));
    }
}

const YuvTables &LibraryYuvTables()
{
    return tables;
}

}  // namespace kestrio
