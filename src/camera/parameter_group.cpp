/*
 * Keeps the host's parameter groups in memory and moves them to and from a tagged, CRC-checked
 * blob. A save or update builds a record with MakeParameterGroupRecord, stores it in groups_ and
 * then calls Persist. An import runs each record through SanitiseParameterGroup before it replaces
 * the whole list. ParameterGroupToApply clamps a copy to the engine's ranges and the model's
 * limits, and leaves the list alone. ReadParameterGroupBlob finds the record format from the tag,
 * then checks the key, the size and the CRC, and only then converts the records.
 */
#include "camera/parameter_group.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kestrio {

namespace {

// Appended to the key in RGB-gain mode, so the two white-balance modes get different keys for the
// same store path.
constexpr char kRgbGainKeySuffix[] = "@WBRGB";
// The frequency sits in the low seven bits; bit 7 is carried through the sanitising unchanged.
constexpr uint8_t kLightFrequencyValueMask = 0x7F;
constexpr int32_t kMaxLightFrequency = 2;
constexpr int32_t kCoolerTargetLimit = 300;
// 264 bytes, as the header's static_assert fixes.
constexpr size_t kCurrentRecordBytes = sizeof(ParameterGroupV4T);
// Older records carry over the name, this much of the settings block and the three bytes
// of speed, mode and light frequency.
constexpr size_t kOldSettingsBytes = 108;

// A signed 32-bit field of the settings block at offset, with inclusive bounds.
struct Range {
    size_t offset;
    int32_t low, high;
};
// What the engine accepts; a group is clamped to it before it is applied.
constexpr Range kApplyRanges[] = {
    {settings_offset::kGamma, 20, 180},
    {settings_offset::kLightFrequency, 0, kMaxLightFrequency},
    {settings_offset::kHue, -180, 180},
    {settings_offset::kSaturation, 0, 255},
    {settings_offset::kBrightness, -64, 64},
    {settings_offset::kContrast, -100, 100},
};
// Clamped only in temperature/tint mode; in RGB-gain mode these offsets hold packed gains.
constexpr Range kTempTintRanges[] = {
    {settings_offset::kTemp, 2000, 15000},
    {settings_offset::kTint, 200, 2500},
};
// The auto-exposure target byte is clamped to 16..235 only when a group is applied.
constexpr uint8_t kMinAutoExpoTarget = 16, kMaxAutoExpoTarget = 235;
// These replace a vignetting double that is NaN or infinite.
constexpr double kDefaultVignetAmount = 0.0, kDefaultVignetMidPoint = 0.125;

// The settings block is the engine's structure in memory, so its fields are in host order.
int32_t GetInt(const uint8_t *settings, size_t offset)
{
    // memcpy reads a field at any byte offset without alignment or aliasing trouble.
    int32_t value;
    std::memcpy(&value, settings + offset, sizeof value);
    return value;
}

void PutInt(uint8_t *settings, size_t offset, int32_t value)
{
    std::memcpy(settings + offset, &value, sizeof value);
}

void ClampInt(uint8_t *settings, const Range &range)
{
    // For example, gamma 250 becomes 180 and gamma 5 becomes 20.
    PutInt(settings, range.offset, std::clamp(GetInt(settings, range.offset), range.low, range.high));
}

void ReplaceNonFinite(uint8_t *settings, size_t offset, double replacement)
{
    double value;
    std::memcpy(&value, settings + offset, sizeof value);
    if (!std::isfinite(value))
        std::memcpy(settings + offset, &replacement, sizeof replacement);
}

// Describes one stored format: its tag, the size of each record and where the speed, mode and
// light frequency bytes sit in it.
struct BlobFormat {
    const uint8_t *tag;
    size_t recordBytes;
    size_t tripleOffset;  // speed, mode and light frequency
};

// Writes little-endian whatever the host order; for example, 0x11223344 becomes 44 33 22 11.
void PutLe32(uint8_t *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t *in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

// The tags are this library's own; only their being distinct matters.
const uint8_t ParameterGroupsTag1[kParameterGroupTagBytes] = {'k', 'e', 's', 't', 'r', 'i', 'o', '-',
                                                              'p', 'g', 'r', 'o', 'u', 'p', '-', '1'};
const uint8_t ParameterGroupsTag2[kParameterGroupTagBytes] = {'k', 'e', 's', 't', 'r', 'i', 'o', '-',
                                                              'p', 'g', 'r', 'o', 'u', 'p', '-', '2'};
const uint8_t ParameterGroupsTag3[kParameterGroupTagBytes] = {'k', 'e', 's', 't', 'r', 'i', 'o', '-',
                                                              'p', 'g', 'r', 'o', 'u', 'p', '-', '3'};
const uint8_t ParameterGroupsTag4[kParameterGroupTagBytes] = {'k', 'e', 's', 't', 'r', 'i', 'o', '-',
                                                              'p', 'g', 'r', 'o', 'u', 'p', '-', '4'};

namespace {

// Older records: the settings block was shorter in the first format, so the three bytes follow
// it directly there; later formats kept today's offsets for them.
const BlobFormat kBlobFormats[] = {
    {ParameterGroupsTag1, 240, kParameterGroupNameBytes + kOldSettingsBytes},
    {ParameterGroupsTag2, 248, offsetof(ParameterGroupV4T, speed)},
    {ParameterGroupsTag3, 256, offsetof(ParameterGroupV4T, speed)},
    {ParameterGroupsTag4, kCurrentRecordBytes, offsetof(ParameterGroupV4T, speed)},
};

}  // namespace

// Zeroing first leaves the name empty and the reserved bytes zero. With null settings the block
// stays all zero.
ParameterGroupV4T MakeParameterGroupRecord(const ParameterGroupCapture &capture)
{
    ParameterGroupV4T group;
    std::memset(&group, 0, sizeof group);
    if (capture.settings != nullptr)
        std::memcpy(group.settings, capture.settings, kEngineSettingsBytes);
    group.speed = static_cast<uint8_t>(capture.speed);
    group.mode = capture.mode != 0 ? 1 : 0;
    // Takes the low byte of the block's 32-bit value: a block value of 1 gives 1, and 258 gives 2.
    group.lightFrequency = static_cast<uint8_t>(GetInt(group.settings, settings_offset::kLightFrequency));
    group.fanSpeed = capture.fanSpeed;
    group.coolerState = capture.coolerState;
    // A target of 450 is stored as 300, and -500 as -300.
    group.coolerTarget = std::clamp<int32_t>(capture.coolerTarget, -kCoolerTargetLimit, kCoolerTargetLimit);
    group.triggerExpoTime = capture.triggerExpoTime;
    group.videoExpoTime = capture.videoExpoTime;
    return group;
}

void SanitiseParameterGroup(ParameterGroupV4T &group, const ParameterGroupLimits &limits)
{
    // Forces termination even when all 128 name bytes are filled.
    group.name[kParameterGroupNameBytes - 1] = '\0';
    // A negative maxSpeed counts as 0; speed 9 with maxSpeed 4 becomes 4.
    group.speed = static_cast<uint8_t>(std::min(int{group.speed}, std::max(limits.maxSpeed, 0)));

    // The light frequency indexes the engine's flicker tables: 0..2 only.
    uint8_t *settings = group.settings;
    ClampInt(settings, {settings_offset::kLightFrequency, 0, kMaxLightFrequency});
    // For example, byte 0x85 has frequency 5, which is cut to 2; bit 7 is kept, so the byte
    // becomes 0x82.
    const uint8_t frequency = group.lightFrequency & kLightFrequencyValueMask;
    group.lightFrequency = static_cast<uint8_t>((group.lightFrequency & ~kLightFrequencyValueMask) |
                                                std::min<uint8_t>(frequency, kMaxLightFrequency));

    // The level tables divide by high - low.
    for (size_t i = 0; i < 4; i++) {
        // One low/high pair per channel for four channels; a pair such as 200/100 or 50/50 becomes
        // 0/255.
        uint8_t &low = settings[settings_offset::kLevelLow + i];
        uint8_t &high = settings[settings_offset::kLevelHigh + i];
        if (low >= high) {
            low = 0;
            high = 255;
        }
    }

    // In RGB-gain mode these two hold packed gains, which a temperature range would destroy.
    if (limits.tempTintMode)
        for (const Range &range : kTempTintRanges)
            ClampInt(settings, range);

    ReplaceNonFinite(settings, settings_offset::kVignetAmount, kDefaultVignetAmount);
    ReplaceNonFinite(settings, settings_offset::kVignetMidPoint, kDefaultVignetMidPoint);
}

uint32_t Crc32(const uint8_t *data, size_t size)
{
    // The table is built once, on the first call; C++11 makes this initialisation of a local
    // static thread-safe.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    // Starts from all ones and inverts at the end, so an empty input gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> BuildParameterGroupBlob(const char key[kParameterGroupKeyBytes],
                                             const std::vector<ParameterGroupV4T> &groups)
{
    // 52 bytes of tag, key and CRC plus 264 per group; two groups give 580 bytes.
    std::vector<uint8_t> blob(kParameterGroupBlobOverhead + kCurrentRecordBytes * groups.size());
    uint8_t *out = blob.data();
    std::memcpy(out, ParameterGroupsTag4, kParameterGroupTagBytes);
    std::memcpy(out + kParameterGroupTagBytes, key, kParameterGroupKeyBytes);
    // Skipped for an empty list because memcpy needs a valid pointer even for zero bytes.
    if (!groups.empty())
        std::memcpy(out + kParameterGroupTagBytes + kParameterGroupKeyBytes, groups.data(),
                    kCurrentRecordBytes * groups.size());
    // The CRC covers every byte before its own four.
    const size_t covered = blob.size() - 4;
    PutLe32(out + covered, Crc32(out, covered));
    return blob;
}

int ReadParameterGroupBlob(const uint8_t *blob, size_t size, const char key[kParameterGroupKeyBytes],
                           std::vector<ParameterGroupV4T> *groups)
{
    // Anything shorter than 52 bytes cannot hold a tag, a key and a CRC.
    if (blob == nullptr || size < kParameterGroupBlobOverhead)
        return kBlobMalformed;
    const BlobFormat *format = nullptr;
    for (const BlobFormat &candidate : kBlobFormats)
        if (std::memcmp(blob, candidate.tag, kParameterGroupTagBytes) == 0)
            format = &candidate;
    if (format == nullptr)
        return kBlobMalformed;
    // All 32 key bytes are compared, including the zeros after the terminator, so the caller must
    // pass a zero-padded key.
    if (std::memcmp(blob + kParameterGroupTagBytes, key, kParameterGroupKeyBytes) != 0)
        return kBlobWrongKey;
    // For example, tag 2 with size 548 leaves 496 bytes, which is two 248-byte records. 52 bytes
    // with a valid CRC reads as an empty list.
    const size_t recordBytes = size - kParameterGroupBlobOverhead;
    if (recordBytes % format->recordBytes != 0)
        return kBlobMalformed;
    // The CRC is checked last, after the cheaper structural checks.
    if (GetLe32(blob + size - 4) != Crc32(blob, size - 4))
        return kBlobMalformed;

    const size_t count = recordBytes / format->recordBytes;
    std::vector<ParameterGroupV4T> read(count);
    const uint8_t *record = blob + kParameterGroupTagBytes + kParameterGroupKeyBytes;
    for (ParameterGroupV4T &group : read) {
        if (format->recordBytes == kCurrentRecordBytes) {
            std::memcpy(&group, record, kCurrentRecordBytes);
        } else {
            // The 108 settings bytes end just before offset 108, so an older record's block light
            // frequency stays 0. Its value arrives only in the lightFrequency byte, read at 236
            // for tag 1 and at 244+2 otherwise.
            std::memset(&group, 0, sizeof group);
            std::memcpy(group.name, record, kParameterGroupNameBytes);
            std::memcpy(group.settings, record + kParameterGroupNameBytes, kOldSettingsBytes);
            group.speed = record[format->tripleOffset];
            group.mode = record[format->tripleOffset + 1];
            group.lightFrequency = record[format->tripleOffset + 2];
        }
        group.name[kParameterGroupNameBytes - 1] = '\0';
        record += format->recordBytes;
    }
    // With null groups the call only validates. The caller's list is swapped only when every check
    // has passed.
    if (groups != nullptr)
        groups->swap(read);
    return kBlobOk;
}

ParameterGroup::ParameterGroup(const char *storePath, uint8_t whiteBalanceMode)
    : storePath_(storePath), whiteBalanceMode_(whiteBalanceMode)
{
    if (storePath == nullptr)
        return;
    // Without a backslash the key stays all zero.
    const char *separator = std::strrchr(storePath, '\\');
    if (separator == nullptr)
        return;
    // A long model name must not run past the 32-byte key.
    size_t length = std::min(std::strlen(separator + 1), kParameterGroupKeyBytes - 1);
    std::memcpy(key_, separator + 1, length);
    if (whiteBalanceMode == 0) {
        // The suffix is cut to fit the room left: a 28-character name gets three suffix
        // characters, and a 31-character name gets none.
        const size_t suffix = std::min(sizeof kRgbGainKeySuffix - 1, kParameterGroupKeyBytes - 1 - length);
        std::memcpy(key_ + length, kRgbGainKeySuffix, suffix);
        length += suffix;
    }
    // length is at most 31, so the terminator stays inside the 32 bytes.
    key_[length] = '\0';
}

HRESULT ParameterGroup::get_ParameterGroupKey(char *key) const
{
    if (key == nullptr)
        return E_POINTER;
    // Copies all 32 bytes, so the caller's buffer must hold 32.
    std::memcpy(key, key_, kParameterGroupKeyBytes);
    return S_OK;
}

HRESULT ParameterGroup::get_ParameterGroup(unsigned index, ParameterGroupV4T *group) const
{
    if (group == nullptr)
        return E_POINTER;
    // An index past the list still answers S_OK, with a zero record.
    if (index < groups_.size())
        *group = groups_[index];
    else
        std::memset(group, 0, sizeof *group);
    return S_OK;
}

HRESULT ParameterGroup::SaveParameterGroup(const char *name, const ParameterGroupCapture &capture)
{
    if (name == nullptr)
        return E_POINTER;
    // Without an engine there are no settings to keep: nothing is saved, and the caller is told.
    if (capture.settings == nullptr)
        return E_UNEXPECTED;
    ParameterGroupV4T group = MakeParameterGroupRecord(capture);
    // Names are kept to 127 characters; a longer one is cut, and compared cut.
    const size_t length = strnlen(name, kParameterGroupNameBytes - 1);
    std::memcpy(group.name, name, length);
    // Checked after the copy. Nothing is stored and Persist is not called.
    if (length == 0)
        return kEmptyName;
    for (const ParameterGroupV4T &existing : groups_)
        if (std::strncmp(existing.name, group.name, kParameterGroupNameBytes) == 0)
            return kDuplicateName;
    // If push_back throws, the list stays as it was.
    try {
        groups_.push_back(group);
    } catch (...) {
        return E_FAIL;
    }
    Persist();
    return kChanged;
}

HRESULT ParameterGroup::UpdateParameterGroup(unsigned index, const ParameterGroupCapture &capture)
{
    // The new record keeps the old name, and every other field is replaced.
    ParameterGroupV4T group = MakeParameterGroupRecord(capture);
    if (index >= groups_.size())
        return kChanged;
    std::memcpy(group.name, groups_[index].name, kParameterGroupNameBytes);
    groups_[index] = group;
    Persist();
    return kChanged;
}

HRESULT ParameterGroup::ImportParameterGroups(const ParameterGroupV4T *groups, unsigned count,
                                              const ParameterGroupLimits &limits)
{
    if (groups == nullptr && count > 0)
        return E_POINTER;
    // For example, 2000 records import as the first 1024.
    count = std::min(count, kMaxImportedGroups);
    try {
        // The copy is built and sanitised before the swap, so a failed allocation leaves the old
        // list in place.
        std::vector<ParameterGroupV4T> imported(groups, groups + count);
        for (ParameterGroupV4T &group : imported)
            SanitiseParameterGroup(group, limits);
        groups_.swap(imported);
    } catch (...) {
        return E_FAIL;
    }
    Persist();
    return kChanged;
}

bool ParameterGroup::ParameterGroupToApply(unsigned index, const ParameterGroupLimits &limits,
                                           ParameterGroupV4T *group) const
{
    // A group with an empty name counts as nothing to apply.
    if (group == nullptr || index >= groups_.size() || groups_[index].name[0] == '\0')
        return false;
    *group = groups_[index];
    uint8_t *settings = group->settings;
    // The engine's ranges come first and the model's limits after them. The light frequency
    // written last wins over the block's own value: group byte 1 with block value 2 applies 1.
    settings[settings_offset::kAutoExpoTarget] =
        std::clamp(settings[settings_offset::kAutoExpoTarget], kMinAutoExpoTarget, kMaxAutoExpoTarget);
    for (const Range &range : kApplyRanges)
        ClampInt(settings, range);
    SanitiseParameterGroup(*group, limits);
    // The light frequency applied is the group's own byte, not the one inside the block.
    PutInt(settings, settings_offset::kLightFrequency, group->lightFrequency & kLightFrequencyValueMask);
    return true;
}

// Also called by Save, Update and Import after each change; it returns nothing, so their results
// do not depend on it.
void ParameterGroup::Persist() const
{
    // No parameter store on this platform: the blob is built, as a store would need it, and
    // dropped. Failing to build it loses nothing.
    try {
        (void)BuildParameterGroupBlob(key_, groups_);
    } catch (...) {
    }
}

}  // namespace kestrio
