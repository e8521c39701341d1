// Parameter groups: named snapshots of the image settings (engine settings block, speed,
// bin/skip mode, light frequency, cooler target, trigger exposure times) that the host saves,
// lists, reads, overwrites, imports and applies. Held in memory by the settings holder's base
// `ParameterGroup`; the serialised form `ParameterGroupBlob` is tagged and CRC-32 protected.
//
// Applying a group needs the engine and the driver: the camera object does it with what
// `ParameterGroupToApply` hands it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrio.h"

namespace kestrio {

// The engine's settings block (`ImgEngineSettings`) is carried as bytes: the engine owns its
// layout. These are the offsets a group reads or clamps; they must follow the engine's.
constexpr size_t kEngineSettingsBytes = 116;
namespace settings_offset {
constexpr size_t kAutoExpoTarget = 1;  // unsigned 8-bit
constexpr size_t kHue = 12;            // the rest signed 32-bit unless noted
constexpr size_t kSaturation = 16;
constexpr size_t kBrightness = 20;
constexpr size_t kContrast = 24;
constexpr size_t kGamma = 28;
constexpr size_t kTemp = 40;  // in RGB-gain mode the packed gains, not a temperature
constexpr size_t kTint = 44;
constexpr size_t kLevelLow = 48;   // 4 x unsigned 8-bit
constexpr size_t kLevelHigh = 52;  // 4 x unsigned 8-bit
constexpr size_t kVignetEnable = 88;
constexpr size_t kVignetAmount = 92;    // double
constexpr size_t kVignetMidPoint = 100;  // double
constexpr size_t kLightFrequency = 108;  // 0 60 Hz, 1 50 Hz, 2 no flicker rounding
}  // namespace settings_offset

constexpr size_t kParameterGroupNameBytes = 128;
constexpr size_t kParameterGroupKeyBytes = 32;

// One group, 264 bytes, the same on 32- and 64-bit builds.
struct ParameterGroupV4T {
    char name[kParameterGroupNameBytes];  // NUL-terminated, not empty
    uint8_t settings[kEngineSettingsBytes];
    uint8_t speed;           // low 8 bits of the speed index
    uint8_t mode;            // bin/skip mode: 1 when non-zero
    uint8_t lightFrequency;  // low byte of the settings' light frequency; bit 7 is not part of it
    uint8_t fanSpeed;        // models with a fan, else 0
    uint8_t coolerState;     // models with a cooler, else 0
    uint8_t reserved[3];
    int32_t coolerTarget;  // tenths of a degree Celsius
    uint32_t triggerExpoTime;
    uint32_t videoExpoTime;
};
static_assert(sizeof(ParameterGroupV4T) == 264, "ParameterGroupV4T is exchanged with the host as 264 bytes");
static_assert(offsetof(ParameterGroupV4T, settings) == 128, "ParameterGroupV4T layout");
static_assert(offsetof(ParameterGroupV4T, speed) == 244, "ParameterGroupV4T layout");
static_assert(offsetof(ParameterGroupV4T, fanSpeed) == 247, "ParameterGroupV4T layout");
static_assert(offsetof(ParameterGroupV4T, coolerTarget) == 252, "ParameterGroupV4T layout");
static_assert(offsetof(ParameterGroupV4T, videoExpoTime) == 260, "ParameterGroupV4T layout");

// What the holder hands over when it saves or updates a group.
struct ParameterGroupCapture {
    const uint8_t *settings = nullptr;  // the engine's settings snapshot; null without an engine
    int speed = 0;
    int mode = 0;
    int32_t coolerTarget = 0;
    uint32_t triggerExpoTime = 0;
    uint32_t videoExpoTime = 0;
    uint8_t fanSpeed = 0;
    uint8_t coolerState = 0;
};

// What the model and the holder's state allow in a group.
struct ParameterGroupLimits {
    int maxSpeed = 0;
    bool tempTintMode = true;  // false: the settings carry packed white-balance gains at 40/44
};

// The record a save or update stores: a zero record with the capture's values, the cooler
// target clamped to -300..300. The name is left empty.
ParameterGroupV4T MakeParameterGroupRecord(const ParameterGroupCapture &capture);

// Makes a record from outside safe to keep and to apply: name terminated, speed at most the
// model's, light frequency 0..2, each level range low < high (else the full range),
// temperature and tint clamped in temperature/tint mode, vignetting numbers finite.
void SanitiseParameterGroup(ParameterGroupV4T &group, const ParameterGroupLimits &limits);

// CRC-32 of ISO 3309 / ITU-T V.42 (reflected polynomial 0xEDB88320, as zlib's crc32).
uint32_t Crc32(const uint8_t *data, size_t size);

// The format identifiers of the serialised list, 16 bytes each; the oldest three carry records
// of 240, 248 and 256 bytes, ParameterGroupsTag4 the 264-byte records written today.
constexpr size_t kParameterGroupTagBytes = 16;
extern const uint8_t ParameterGroupsTag1[kParameterGroupTagBytes];
extern const uint8_t ParameterGroupsTag2[kParameterGroupTagBytes];
extern const uint8_t ParameterGroupsTag3[kParameterGroupTagBytes];
extern const uint8_t ParameterGroupsTag4[kParameterGroupTagBytes];

// ParameterGroupBlob: tag (16), key (32), the records, CRC-32 of everything before it.
constexpr size_t kParameterGroupBlobOverhead = kParameterGroupTagBytes + kParameterGroupKeyBytes + 4;
std::vector<uint8_t> BuildParameterGroupBlob(const char key[kParameterGroupKeyBytes],
                                             const std::vector<ParameterGroupV4T> &groups);

// Results of reading a blob.
constexpr int kBlobOk = 0;
constexpr int kBlobMalformed = -5;  // short, unknown tag, ragged size or CRC mismatch
constexpr int kBlobWrongKey = -6;
// Checks in the format's order and, when valid, fills groups (older records converted: name,
// the first 108 settings bytes, speed, mode and light frequency; the rest zero).
int ReadParameterGroupBlob(const uint8_t *blob, size_t size, const char key[kParameterGroupKeyBytes],
                           std::vector<ParameterGroupV4T> *groups);

// The list behind IKestrioPgt. Host thread only, no lock. No operation throws.
class ParameterGroup {
public:
    // The result of a save, update or import that changed the list.
    static constexpr HRESULT kChanged = -1;
    static constexpr HRESULT kEmptyName = -2;
    static constexpr HRESULT kDuplicateName = -3;
    // An import brings at most this many groups; the rest are ignored.
    static constexpr unsigned kMaxImportedGroups = 1024;

    // storePath: the camera's parameter-store path or null; the key is its last '\'-separated
    // component, with "@WBRGB" appended in RGB-gain mode (whiteBalanceMode 0), cut to 31
    // characters.
    ParameterGroup(const char *storePath, uint8_t whiteBalanceMode);

    const char *storePath() const { return storePath_; }
    uint8_t whiteBalanceMode() const { return whiteBalanceMode_; }
    const char *key() const { return key_; }
    const std::vector<ParameterGroupV4T> &groups() const { return groups_; }

    unsigned get_ParameterGroupNumber() const { return static_cast<unsigned>(groups_.size()); }
    HRESULT get_ParameterGroupKey(char *key) const;
    HRESULT get_ParameterGroup(unsigned index, ParameterGroupV4T *group) const;

    // capture.settings null: no engine, nothing saved (kChanged, as the interface has it).
    // A null name is E_POINTER; a name longer than 127 characters is cut to 127.
    HRESULT SaveParameterGroup(const char *name, const ParameterGroupCapture &capture);
    // An index past the list changes nothing and still answers kChanged.
    HRESULT UpdateParameterGroup(unsigned index, const ParameterGroupCapture &capture);
    // Replaces the list with the caller's records, sanitised; count 0 empties it.
    HRESULT ImportParameterGroups(const ParameterGroupV4T *groups, unsigned count,
                                  const ParameterGroupLimits &limits);

    // Group index as it is to be applied, clamped to what the engine and the model accept;
    // its settings block goes to the engine with the light frequency taken from byte 246.
    // False (nothing to apply) for an index past the list or a group without a name.
    bool ParameterGroupToApply(unsigned index, const ParameterGroupLimits &limits,
                               ParameterGroupV4T *group) const;

private:
    void Persist() const;

    const char *storePath_;
    uint8_t whiteBalanceMode_;
    char key_[kParameterGroupKeyBytes] = {};
    std::vector<ParameterGroupV4T> groups_;
};

}  // namespace kestrio
