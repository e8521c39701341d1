// The camera object built on the template with the fake device: construction, the model's
// tables, interfaces and the life cycle through the exported functions.
#include <gtest/gtest.h>

#include "test_camera.h"

namespace kestrio {
namespace {

using test::OpenTestCamera;
using test::TestCameraPtr;
using test::TestModel;

TEST(CameraObject, OpenBuildsTheDeviceAndTheEngineWithoutTouchingTheDevice)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->settings().Engine());
    EXPECT_EQ(camera->fake().opens.load(), 0);
    EXPECT_EQ(camera->fake().ensureOpens.load(), 0);
    EXPECT_EQ(camera->fake().Speed(), 3);  // the model's maximum
    EXPECT_EQ(camera->fake().Mode(), 1);
    EXPECT_EQ(camera->tables().previewCount, 2u);
    EXPECT_EQ(camera->tables().frameBytes, 16u * 8u);
}

TEST(CameraObject, StorePathIsTheRootAndTheClassName)
{
    const ModelRecord model = TestModel();
    struct Case {
        const char *root;
        int whiteBalanceMode;
        const char *key;
    } cases[] = {
        {nullptr, 1, ""},
        {"", 1, ""},
        {"C:\\store", 1, "TestCamera"},
        {"C:\\store", 0, "TestCamera@WBRGB"},
    };
    for (const Case &c : cases) {
        TestCameraPtr camera(OpenTestCamera(model, c.whiteBalanceMode, c.root));
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->settings().key(), c.key) << (c.root ? c.root : "null");
        if (c.key[0] != '\0')
            EXPECT_STREQ(camera->settings().storePath(), "C:\\store\\TestCamera");
        else
            EXPECT_EQ(camera->settings().storePath(), nullptr);
    }
}

}  // namespace
}  // namespace kestrio
