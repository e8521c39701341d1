// The row a model registers with the library, against the record its published description gives.
#pragma once

#include <gtest/gtest.h>

#include "drivers/registry.h"

namespace kestrio::test {

inline void ExpectRegisteredRow(uint16_t productId, const ModelRecord &want)
{
    SCOPED_TRACE(want.name);
    const ModelTableRow *row = LibraryModelTable().FindByProductId(productId);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->model, nullptr);
    const ModelRecord &got = *row->model;
    EXPECT_STREQ(got.name, want.name);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.maxSpeed, want.maxSpeed);
    EXPECT_EQ(got.previewCount, want.previewCount);
    EXPECT_EQ(got.stillCount, want.stillCount);
    for (unsigned i = 0; i < 16; i++) {
        EXPECT_EQ(got.resolution[i].width, want.resolution[i].width) << i;
        EXPECT_EQ(got.resolution[i].height, want.resolution[i].height) << i;
    }
}

}  // namespace kestrio::test
