// kestrio-sim presents a camera by its IDs alone: every product ID of a registered row must
// bring up that model's simulation on the row's port, the variant board under a variant ID.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "drivers/registry.h"
#include "sim_models.h"
#include "usb/device_ids.h"

namespace kestrio {
namespace sim_models_test {

TEST(SimModels, EveryRegisteredProductIdHasItsModelOnItsPort)
{
    const ModelTable &table = LibraryModelTable();
    for (size_t i = 0; i < table.count; ++i) {
        const ModelTableRow &row = table.rows[i];
        const bool usb3 = (row.model->flags & ModelFlagUsb3) != 0;
        for (int k = 0; k < 3 && row.productId[k] != 0; ++k) {
            SCOPED_TRACE(testing::Message() << row.model->name << " id " << k);
            const std::shared_ptr<sim::SimCamera> camera = sim::MakeSimulatedCamera(ids::kVendorId, row.productId[k]);
            auto *controller = dynamic_cast<sim::SimController *>(camera.get());
            ASSERT_NE(controller, nullptr);
            EXPECT_TRUE(sim::IsSimulatedCamera(ids::kVendorId, row.productId[k]));
            EXPECT_EQ(controller->productId(), row.productId[k]);
            EXPECT_EQ(controller->usb3(), usb3);
            // A row's second ID names its board variant (Brannoc08's row names one board twice);
            // the USB3 board of the 14 and 18 MP sensors trims every line by its FPGA.
            const uint16_t id = row.productId[k];
            const bool trimsAlways = id == ids::kNolvarn07 || id == ids::kNolvarn07Usb2 || id == ids::kNolvarn09 ||
                                     id == ids::kNolvarn09Usb2 || id == ids::kSarvex01 || id == ids::kSarvex01Usb2;
            EXPECT_EQ(controller->fpgaSetsLineWidth(), (k == 1 && row.productId[0] != ids::kBrannoc08) || trimsAlways);
        }
    }
}

TEST(SimModels, OtherIdsGetABareDevice)
{
    for (uint16_t vendor : {ids::kVendorId, uint16_t{0x1234}}) {
        const std::shared_ptr<sim::SimCamera> camera = sim::MakeSimulatedCamera(vendor, 0x10FF);
        EXPECT_EQ(dynamic_cast<sim::SimController *>(camera.get()), nullptr) << vendor;
        EXPECT_FALSE(sim::IsSimulatedCamera(vendor, 0x10FF)) << vendor;
    }
    EXPECT_EQ(dynamic_cast<sim::SimController *>(sim::MakeSimulatedCamera(0x1234, ids::kKelvast01).get()), nullptr);
    // Vendor 0, which enumeration accepts from an unprogrammed board, and product 0 are not simulated.
    for (const auto &[vendor, product] : {std::pair<uint16_t, uint16_t>{0x1234, ids::kKelvast01}, {0, ids::kKelvast01},
                                          {ids::kVendorId, 0}})
        EXPECT_FALSE(sim::IsSimulatedCamera(vendor, product)) << vendor << ":" << product;
}

}  // namespace sim_models_test
}  // namespace kestrio
