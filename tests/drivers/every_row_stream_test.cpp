// Every registered model row against its simulated camera through the exported functions:
// enumerated under its own name, opened, and streamed at each of its resolutions in push mode
// and in pull mode; a model with a high-bit-depth mode pulls its images in that mode. What the
// families' own tests check in depth, this checks for every row, each under its own IDs and port.
// Under the sanitizers each row streams at its smallest resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/registry.h"
#include "camera_fixture.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace every_row_stream_test {

std::vector<size_t> RegisteredRows()
{
    std::vector<size_t> rows;
    const ModelTable &table = LibraryModelTable();
    for (size_t i = 0; i < table.count; i++)
        if (table.rows[i].productId[0] != 0 && table.rows[i].model != nullptr)
            rows.push_back(i);
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<size_t> &info)
{
    const ModelTableRow &row = LibraryModelTable().rows[info.param];
    std::string name = row.model->name;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + std::to_string(row.productId[0]);
}

class EveryRow : public SimCameraTest, public ::testing::WithParamInterface<size_t> {
protected:
    const ModelTableRow &row() const { return LibraryModelTable().rows[GetParam()]; }

    // Opens the row's simulated camera under the row's first product ID; the exposure at its
    // shortest, so a long default (the cooled cameras') does not set the pace.
    CameraHandle OpenRowCamera()
    {
        std::shared_ptr<sim::SimCamera> camera = sim::MakeSimulatedCamera(ids::kVendorId, row().productId[0]);
        auto controller = std::dynamic_pointer_cast<sim::SimController>(camera);
        if (controller == nullptr) {
            ADD_FAILURE() << row().model->name << ": no simulated camera";
            return nullptr;
        }
        CameraHandle h = OpenPresented(controller, row().model->name, row().model->flags);
        if (h == nullptr)
            return nullptr;
        EXPECT_EQ(Kestrio_put_AutoExpoEnable(h.get(), 0), S_OK);
        unsigned expo[3] = {};
        EXPECT_EQ(Kestrio_get_ExpTimeRange(h.get(), &expo[0], &expo[1], &expo[2]), S_OK);
        EXPECT_EQ(Kestrio_put_ExpoTime(h.get(), expo[0]), S_OK);
        return h;
    }

    // Streams in push mode until an image has come and expects every delivery at the size.
    void ExpectPushModeImage(HKestrio h, int width, int height)
    {
        Recorder host;
        host.keepBytes = false;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.FramesLocked() >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        // Stopped: no callback touches the deliveries any more.
        for (const Delivery &d : host.images) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biWidth, width);
            EXPECT_EQ(d.header.biHeight, height);
        }
    }
};

TEST_P(EveryRow, StreamsEachResolutionInPushAndPullMode)
{
    CameraHandle camera = OpenRowCamera();
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    const ModelRecord &model = *row().model;
    ASSERT_EQ(Kestrio_get_ResolutionNumber(h), static_cast<HRESULT>(model.previewCount));
    // A model with a high-bit-depth mode takes the option; the others refuse it.
    const bool highBitDepth = Kestrio_get_MaxBitDepth(h) > 8;
    EXPECT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), highBitDepth ? S_OK : E_NOTIMPL);
    // The sanitized build streams each row at its smallest resolution: its large frames through
    // the engine cost most of a minute a row there, and the resolutions' paths are the native
    // build's to cover.
#ifdef KESTRIO_EVERY_ROW_SMALLEST_RESOLUTION
    const unsigned first = model.previewCount - 1;
#else
    const unsigned first = 0;
#endif
    for (unsigned index = first; index < model.previewCount; index++) {
        SCOPED_TRACE(std::string(model.name) + " resolution " + std::to_string(index));
        const KestrioResolution &size = model.resolution[index];
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        ExpectPushModeImage(h, static_cast<int>(size.width), static_cast<int>(size.height));
        if (highBitDepth) {
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        }
        ExpectPullModeImage(h, size.width, size.height);
        if (highBitDepth) {
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EveryRow, ::testing::ValuesIn(RegisteredRows()), RowName);

}  // namespace every_row_stream_test
}  // namespace kestrio::test
