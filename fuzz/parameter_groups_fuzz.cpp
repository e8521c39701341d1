// Feeds ImportParameterGroups with whatever a host might pass, then checks that every group
// as kept and as it would be applied is inside what the engine and the model accept; the same
// bytes are also read as a serialised list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/parameter_group.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

int32_t IntAt(const kestrio::ParameterGroupV4T &group, size_t offset)
{
    int32_t value;
    std::memcpy(&value, group.settings + offset, sizeof value);
    return value;
}

double DoubleAt(const kestrio::ParameterGroupV4T &group, size_t offset)
{
    double value;
    std::memcpy(&value, group.settings + offset, sizeof value);
    return value;
}

void CheckKept(const kestrio::ParameterGroupV4T &group, const kestrio::ParameterGroupLimits &limits)
{
    namespace o = kestrio::settings_offset;
    Check(std::memchr(group.name, '\0', sizeof group.name) != nullptr);
    Check(group.speed <= (limits.maxSpeed < 0 ? 0 : limits.maxSpeed));
    Check((group.lightFrequency & 0x7F) <= 2);
    const int32_t frequency = IntAt(group, o::kLightFrequency);
    Check(frequency >= 0 && frequency <= 2);
    for (size_t i = 0; i < 4; i++)
        Check(group.settings[o::kLevelLow + i] < group.settings[o::kLevelHigh + i]);
    Check(std::isfinite(DoubleAt(group, o::kVignetAmount)) && std::isfinite(DoubleAt(group, o::kVignetMidPoint)));
    if (limits.tempTintMode) {
        Check(IntAt(group, o::kTemp) >= 2000 && IntAt(group, o::kTemp) <= 15000);
        Check(IntAt(group, o::kTint) >= 200 && IntAt(group, o::kTint) <= 2500);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const kestrio::ParameterGroupLimits limits{static_cast<int8_t>(data[0]), (data[1] & 1) != 0};
    const uint8_t *records = data + 2;
    const size_t recordBytes = size - 2;

    // The host's array, copied so that a read past it is caught.
    const unsigned count = static_cast<unsigned>(recordBytes / sizeof(kestrio::ParameterGroupV4T));
    std::vector<kestrio::ParameterGroupV4T> groups(count);
    if (count > 0)
        std::memcpy(groups.data(), records, count * sizeof(kestrio::ParameterGroupV4T));

    kestrio::ParameterGroup list(nullptr, limits.tempTintMode ? 1 : 0);
    Check(list.ImportParameterGroups(count > 0 ? groups.data() : nullptr, count, limits) == -1);
    Check(list.get_ParameterGroupNumber() == count);
    for (unsigned i = 0; i <= count; i++) {
        kestrio::ParameterGroupV4T group;
        Check(list.get_ParameterGroup(i, &group) == S_OK);
        if (i < count)
            CheckKept(group, limits);
        kestrio::ParameterGroupV4T applied;
        if (list.ParameterGroupToApply(i, limits, &applied)) {
            CheckKept(applied, limits);
            namespace o = kestrio::settings_offset;
            Check(applied.settings[o::kAutoExpoTarget] >= 16 && applied.settings[o::kAutoExpoTarget] <= 235);
            Check(IntAt(applied, o::kGamma) >= 20 && IntAt(applied, o::kGamma) <= 180);
            Check(IntAt(applied, o::kLightFrequency) == (applied.lightFrequency & 0x7F));
        }
    }

    // The list serialised and read back is the same list.
    const auto blob = kestrio::BuildParameterGroupBlob(list.key(), list.groups());
    std::vector<kestrio::ParameterGroupV4T> read;
    Check(kestrio::ReadParameterGroupBlob(blob.data(), blob.size(), list.key(), &read) == 0);
    Check(read.size() == list.groups().size() &&
          (read.empty() || std::memcmp(read.data(), list.groups().data(), blob.size() - 52) == 0));

    // The raw bytes as a blob: any answer, no fault.
    std::vector<uint8_t> raw(data, data + size);
    const int result = kestrio::ReadParameterGroupBlob(raw.data(), raw.size(), list.key(), &read);
    Check(result == 0 || result == -5 || result == -6);
    return 0;
}
