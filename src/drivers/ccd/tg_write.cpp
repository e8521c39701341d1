#include "drivers/ccd/tg_write.h"

#include "base/log.h"
#include "usb/device_ids.h"
#include "usb/ezusb_base.h"

namespace kestrio::ccd {

namespace {

constexpr const char kControlErrorLine[] = "kestrio: control error, ret = %d, line = %d\n";
// The numbers that tell the two forms apart in the log.
constexpr int kLineShortForm = 874;
constexpr int kLineLongForm = 910;
constexpr uint8_t kRevisionWithLongForm = 1;

}  // namespace

TgShortFields TgShortForm(unsigned reg, unsigned value, uint16_t mask)
{
    const auto high = static_cast<uint16_t>(value >> 8);
    const auto low = static_cast<uint16_t>((reg & 0xFFu) << 8 | (value & 0xFFu));
    return {static_cast<uint16_t>(high ^ mask), static_cast<uint16_t>(low ^ mask)};
}

TgLongBytes TgLongForm(unsigned reg, unsigned value, uint16_t mask)
{
    const uint64_t word = uint64_t{reg & 0xFFFu} | uint64_t{value & 0xFFFFFFFu} << 12;
    TgLongBytes bytes{};
    for (size_t k = 0; k < bytes.size(); k++)
        bytes[k] = static_cast<uint8_t>((word >> (8 * k)) ^ mask);
    return bytes;
}

TgWriter::TgWriter(CEzusbBase &device, TgFormRule rule)
    : device_(device), rule_(rule), longForm_(rule == TgFormRule::AlwaysLong)
{
}

void TgWriter::OnDeviceOpened()
{
    CEzusbBase::RequestGroup group(device_);
    DecideForThisOpen();
}

void TgWriter::DecideForThisOpen()
{
    if (decided_.load() || !device_.Handle())
        return;
    switch (rule_) {
    case TgFormRule::AlwaysShort:
    case TgFormRule::AlwaysLong:
        break;
    case TgFormRule::LongAfterOpen:
        longForm_.store(true);
        break;
    case TgFormRule::LongOnRevisionOne:
        // A failed read answers 0: the short form.
        longForm_.store(device_.ReadStatusByte() == kRevisionWithLongForm);
        break;
    }
    decided_.store(true);
}

bool TgWriter::CcdTgWriteShort(unsigned reg, unsigned value)
{
    // A write from another thread can come between the open and its decision: it decides
    // first rather than go out in the form of the previous open.
    if (!decided_.load()) {
        CEzusbBase::RequestGroup group(device_);
        DecideForThisOpen();
    }
    if (longForm_.load())
        return CcdTgWrite(reg, value);
    if (!device_.Handle())
        return false;
    const TgShortFields fields = TgShortForm(reg, value, wire::WireMask(device_.RandomValue()));
    const int result = device_.VendorOut(wire::kCcdTgWrite, fields.value, fields.index, nullptr, 0);
    if (result < 0) {
        WriteLog(kControlErrorLine, result, kLineShortForm);
        return false;
    }
    return true;
}

bool TgWriter::CcdTgWrite(unsigned reg, unsigned value)
{
    if (!device_.Handle())
        return false;
    const TgLongBytes bytes = TgLongForm(reg, value, wire::WireMask(device_.RandomValue()));
    const int result =
        device_.VendorOut(wire::kCcdTgWrite, 0, 0, bytes.data(), static_cast<uint16_t>(bytes.size()));
    // A data stage the board took only in part wrote no register.
    if (result < static_cast<int>(bytes.size())) {
        WriteLog(kControlErrorLine, result, kLineLongForm);
        return false;
    }
    return true;
}

}  // namespace kestrio::ccd
