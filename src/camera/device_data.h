// The camera's factory data block: serial trailer (serial number and production time) and the
// dead-pixel tables, decoded once per device object and kept by the settings holder. The USB
// read is the device object's; this class takes the bytes it returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/deadpos.h"

namespace kestrio {

// Row-major order: by y, then x. The correction walks the frame in this order.
bool lessPOINT(const TDeadpos &a, const TDeadpos &b);

// Which table corrects frames at resolution index `resolution` in bin/skip mode `mode`: table 0
// for the full resolution, then two per reduced resolution (mode 0 and any other mode).
// Negative for a negative resolution index.
int DeadposTableIndex(int resolution, int mode);

class DeviceData {
public:
    // The camera holds at most this much; the serial trailer follows the compressed part and
    // is lost when it would end past it.
    static constexpr size_t kBlockCapacity = 8192;
    static constexpr size_t kSerialBytes = 32;
    static constexpr uint32_t kMaxTableEntries = 2047;
    static constexpr uint32_t kMaxPayloadBytes = 131072;

    // tableCount: the model's number of dead-pixel tables; a block announcing another count
    // is rejected. tablesByMode: the reduced resolutions have a table per bin/skip mode (else
    // one table per resolution).
    explicit DeviceData(unsigned tableCount, bool tablesByMode = true);

    DeviceData(const DeviceData &) = delete;
    DeviceData &operator=(const DeviceData &) = delete;

    // Decodes the block the device returned (length 0: the read failed). Acts only on its
    // first call: a failed read is not retried, and the tables are never replaced while the
    // read thread may use them. Never throws; a bad block leaves no tables (and no serial when
    // the trailer is bad too), with no report: the camera then runs without correction.
    void Load(const uint8_t *block, size_t length) noexcept;
    bool loaded() const { return loaded_; }

    bool serialValid() const { return serialValid_; }
    // The 32-byte trailer: "KX", YYMMDDhhmmss, seventeen hexadecimal digits, NUL. All zero
    // while the serial is not valid.
    const char *serialTrailer() const { return serial_; }
    // Writes YYMMDD and a NUL (date[0..6]); false, writing nothing, without a valid serial.
    bool ProductionDate(char date[10]) const;

    unsigned tableCount() const { return static_cast<unsigned>(tables_.size()); }
    // Entries of table t, -1 when it has none (no block, a bad block, or t out of range).
    int deadposCount(unsigned t) const;
    const TDeadpos *deadpos(unsigned t) const;
    bool clamped(unsigned t) const { return t < tables_.size() && tables_[t].clamped; }

    // Drops every table and the active one; the serial stays.
    void ClearDeadposTables();

    // Fits table t to a width x height frame, once per load: entries outside the frame are
    // dropped, entries within two pixels of an edge are kept with their coordinates but
    // disabled (their neighbours would lie outside), the rest enabled. The surviving entries
    // keep their order.
    void ClampDeadposTable(unsigned t, uint32_t width, uint32_t height);

    // The table of a resolution read in a bin/skip mode; -1 for a negative resolution.
    int TableIndex(int resolution, int mode) const;

    // Makes the table for this resolution and mode (clamped to its frame) the one the read
    // thread corrects with; an index with no table means no correction.
    void SelectActiveTable(int resolution, int mode, uint32_t width, uint32_t height);
    int activeCount() const { return activeCount_; }
    const TDeadpos *activeTable() const { return active_; }

private:
    const bool tablesByMode_;
    struct Table {
        bool present = false;
        bool clamped = false;
        std::vector<TDeadpos> entries;
    };

    bool DecodeTables(const uint8_t *block, size_t length, uint32_t streamEnd);
    void AcceptTrailer(const char *trailer);

    bool loaded_ = false;
    bool serialValid_ = false;
    char serial_[kSerialBytes] = {};
    std::vector<Table> tables_;
    int activeCount_ = 0;
    const TDeadpos *active_ = nullptr;
};

}  // namespace kestrio
