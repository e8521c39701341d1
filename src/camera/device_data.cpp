/*
 * Decodes the camera's factory data block once per object into a serial trailer and a set of
 * dead-pixel tables, then fits one table to a frame and makes it the active one. Load checks the
 * header, takes the trailer at offset L when it fits, and passes the bzip2 stream to DecodeTables.
 * DecodeTables reads the payload through PayloadReader and sorts each table with lessPOINT.
 * SelectActiveTable maps a resolution and mode to a table through TableIndex, clamps it to the
 * frame and publishes its entries and count. ClearDeadposTables resets both the tables and the
 * active pointer; it runs before decoding and after any failure.
 */
#include "camera/device_data.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>


namespace kestrio {

namespace {

// Header layout: u32 L at offset 0, the tag byte at 4, u32 P at 5; the compressed stream starts at
// offset 9.
constexpr size_t kBlockHeaderBytes = 9;  // L, tag, P
constexpr uint8_t kFormatTag = '2';

uint32_t Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpperHexDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}

// Reads a payload front to back; every read checks that the bytes are there.
class PayloadReader {
public:
    PayloadReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // The caller sees the next `bytes` bytes through `at` only when they all lie inside the
    // payload. position_ never exceeds size_, so the subtraction cannot wrap.
    bool Take(size_t bytes, const uint8_t **at)
    {
        if (size_ - position_ < bytes)
            return false;
        *at = data_ + position_;
        position_ += bytes;
        return true;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace

bool lessPOINT(const TDeadpos &a, const TDeadpos &b)
{
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// For example, resolution 1 gives 1 in mode 0 and 2 in any other mode, and resolution 2 gives 3 or
// 4. Resolution 0 gives 0 whatever the mode.
int DeadposTableIndex(int resolution, int mode)
{
    if (resolution < 0)
        return -1;
    if (resolution == 0)
        return 0;
    // Computed in 64 bits and capped at INT_MAX, so a huge resolution index cannot overflow into a
    // negative table index.
    const long long index = 2LL * resolution - 1 + (mode != 0 ? 1 : 0);
    return index > INT_MAX ? INT_MAX : static_cast<int>(index);
}

DeviceData::DeviceData(unsigned tableCount, bool tablesByMode) : tablesByMode_(tablesByMode), tables_(tableCount) {}

int DeviceData::TableIndex(int resolution, int mode) const
{
    // Without per-mode tables the resolution is used directly, so a negative resolution still
    // comes back negative for SelectActiveTable to reject.
    return tablesByMode_ ? DeadposTableIndex(resolution, mode) : resolution;
}

void DeviceData::Load(const uint8_t *block, size_t length) noexcept
{
    if (loaded_)
        return;
    // Set before the input is checked, so a null or empty block also counts as the one load.
    loaded_ = true;
    if (block == nullptr || length == 0)
        return;

    // Clearing first means that every early return below leaves no tables.
    ClearDeadposTables();
    if (length < kBlockHeaderBytes)
        return;
    const uint32_t streamEnd = Le32(block);  // L: header plus stream; the trailer follows
    if (streamEnd < kBlockHeaderBytes || block[4] != kFormatTag)
        return;

    // A block of the full capacity cuts the trailer off; the tables may still be whole.
    const uint64_t trailerEnd = uint64_t{streamEnd} + kSerialBytes;
    // The trailer must end inside both the bytes received and the block capacity, and its last
    // byte must be the NUL. L = 100 needs at least 132 bytes.
    if (trailerEnd <= std::min(length, kBlockCapacity) && block[trailerEnd - 1] == 0)
        AcceptTrailer(reinterpret_cast<const char *>(block + streamEnd));

    bool valid = false;
    try {
        valid = DecodeTables(block, length, streamEnd);
    } catch (...) {
        // An allocation failure is treated like a bad block.
        valid = false;
    }
    if (!valid)
        ClearDeadposTables();
}

bool DeviceData::DecodeTables(const uint8_t *block, size_t length, uint32_t streamEnd)
{
    const uint32_t payloadSize = Le32(block + 5);
    // streamEnd is at least 9 here (Load checked it), so the stream length computed below cannot
    // wrap.
    if (payloadSize > kMaxPayloadBytes || streamEnd > length)
        return false;
    // Tag and table count at least; also keeps a zero-sized buffer away from libbz2.
    if (payloadSize < 3)
        return false;

    std::vector<uint8_t> payload(payloadSize);
    unsigned decompressed = payloadSize;
    // libbz2 only reads the source, though its interface is not const.
    char *stream = const_cast<char *>(reinterpret_cast<const char *>(block + kBlockHeaderBytes));
    // A stream that inflates to more than P bytes fails with an error from libbz2. A shorter one
    // is caught by comparing `decompressed` with P.
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(payload.data()), &decompressed, stream,
                                   streamEnd - static_cast<unsigned>(kBlockHeaderBytes), 0, 0) != BZ_OK ||
        decompressed != payloadSize)
        return false;

    PayloadReader reader(payload.data(), payload.size());
    const uint8_t *at = nullptr;
    // The payload must begin with the format tag and announce exactly the table count this object
    // was built with.
    if (!reader.Take(3, &at) || at[0] != kFormatTag || Le16(at + 1) != tables_.size())
        return false;

    for (Table &table : tables_) {
        if (!reader.Take(4, &at))
            return false;
        const uint32_t count = Le32(at);
        if (count > kMaxTableEntries)
            return false;
        // Entries are preallocated at the announced count; the runs must fill exactly that many.
        table.entries.assign(count, TDeadpos{0, 0, 0});
        uint32_t filled = 0;
        while (filled < count) {
            if (!reader.Take(4, &at))
                return false;
            const int32_t xHigh = at[0], yHigh = at[1];
            const uint32_t runLength = Le16(at + 2);
            // A run longer than the entries still missing is rejected. A zero-length run fills
            // nothing but consumes four bytes, so the loop still ends when the payload runs out.
            if (runLength > count - filled)
                return false;
            const uint8_t *yLow = nullptr, *xLow = nullptr;
            if (!reader.Take(runLength, &yLow) || !reader.Take(runLength, &xLow))
                return false;
            for (uint32_t i = 0; i < runLength; i++, filled++) {
                // The high byte scales by 255, matching the builder: xHigh 1 with xLow 45 gives x
                // = 300.
                table.entries[filled].x = xLow[i] + 255 * xHigh;
                table.entries[filled].y = yLow[i] + 255 * yHigh;
            }
        }
        // A table with a count of zero is still present, so deadposCount reports 0 for it and not
        // -1.
        table.present = true;
    }

    // Sorting waits until every table has decoded, because a failure anywhere discards them all.
    for (Table &table : tables_)
        std::sort(table.entries.begin(), table.entries.end(), lessPOINT);
    return true;
}

void DeviceData::AcceptTrailer(const char *trailer)
{
    if (trailer[0] != 'K' || trailer[1] != 'X')
        return;
    int field[6];
    for (int i = 0; i < 6; i++) {
        const char high = trailer[2 + 2 * i], low = trailer[3 + 2 * i];
        if (!IsDigit(high) || !IsDigit(low))
            return;
        // Six two-digit fields follow "KX": YY, MM, DD, hh, mm, ss. For "0314" at offsets 4..7 the
        // month is 3 and the day is 14.
        field[i] = (high - '0') * 10 + (low - '0');
    }
    const int year = field[0], month = field[1], day = field[2];
    const int hour = field[3], minute = field[4], second = field[5];
    // No lower bound is needed for the hour, minute or second, since two digits cannot be
    // negative.
    if (year < 11 || year > 38 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return;
    // Offsets 14..30 are the seventeen upper-case hexadecimal digits; offset 31 holds the NUL that
    // Load already checked.
    for (int i = 14; i <= 30; i++)
        if (!IsUpperHexDigit(trailer[i]))
            return;
    std::memcpy(serial_, trailer, kSerialBytes);
    serialValid_ = true;
}

bool DeviceData::ProductionDate(char date[10]) const
{
    if (!serialValid_)
        return false;
    // YYMMDD sits at offsets 2..7 of the stored trailer.
    std::memcpy(date, serial_ + 2, 6);
    date[6] = '\0';
    return true;
}

int DeviceData::deadposCount(unsigned t) const
{
    if (t >= tables_.size() || !tables_[t].present)
        return -1;
    return static_cast<int>(tables_[t].entries.size());
}

const TDeadpos *DeviceData::deadpos(unsigned t) const
{
    if (t >= tables_.size() || tables_[t].entries.empty())
        return nullptr;
    return tables_[t].entries.data();
}

void DeviceData::ClearDeadposTables()
{
    activeCount_ = 0;
    active_ = nullptr;
    for (Table &table : tables_) {
        table.present = false;
        table.clamped = false;
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<TDeadpos>().swap(table.entries);
    }
}

void DeviceData::ClampDeadposTable(unsigned t, uint32_t width, uint32_t height)
{
    if (t >= tables_.size() || tables_[t].clamped)
        return;
    Table &table = tables_[t];
    // Marked clamped before filtering, so a second call for the same table returns at once, even
    // with another frame size.
    table.clamped = true;
    // The correction averages the neighbours two pixels away: only 2 <= x <= width - 3 (and
    // likewise y) can be corrected. An entry outside the frame is dropped rather than moved,
    // so that no good pixel is ever rewritten.
    const auto inside = [](int32_t v, uint32_t size) { return v >= 0 && static_cast<uint32_t>(v) < size; };
    const auto correctable = [](int32_t v, uint32_t size) {
        // Widened to 64 bits so that v + 2 cannot wrap. With width 100, x from 2 to 97 is
        // correctable; x = 98 stays in the table but is disabled.
        return v >= 2 && uint64_t{static_cast<uint32_t>(v)} + 2 < size;
    };
    // std::remove_if keeps the retained entries in their original order, so the row-major sort
    // survives.
    auto kept = std::remove_if(table.entries.begin(), table.entries.end(), [&](const TDeadpos &p) {
        return !inside(p.x, width) || !inside(p.y, height);
    });
    table.entries.erase(kept, table.entries.end());
    for (TDeadpos &p : table.entries)
        p.enabled = correctable(p.x, width) && correctable(p.y, height) ? 1 : 0;
}

void DeviceData::SelectActiveTable(int resolution, int mode, uint32_t width, uint32_t height)
{
    // Reset first, so an invalid index or an absent table leaves the read thread with no
    // correction.
    activeCount_ = 0;
    active_ = nullptr;
    const int t = TableIndex(resolution, mode);
    if (t < 0 || deadposCount(static_cast<unsigned>(t)) < 0)
        return;
    ClampDeadposTable(static_cast<unsigned>(t), width, height);
    // A present but empty table gives a count of 0 and a null pointer.
    activeCount_ = deadposCount(static_cast<unsigned>(t));
    active_ = deadpos(static_cast<unsigned>(t));
}

}  // namespace kestrio
