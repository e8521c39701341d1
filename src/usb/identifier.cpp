#include "usb/identifier.h"

#include <cstring>

namespace kestrio {

namespace {

constexpr char kIdentifierLead[] = "kx-";

// Parses one decimal number of at most 65535 at *text, moving past it.
bool ParseDecimal16(const char *&text, uint16_t *value)
{
    if (*text < '0' || *text > '9')
        return false;
    uint32_t number = 0;
    while (*text >= '0' && *text <= '9') {
        number = number * 10 + static_cast<uint32_t>(*text++ - '0');
        if (number > 0xFFFF)
            return false;  // a larger value names no device; it must not wrap onto one
    }
    *value = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

bool ParseIdentifier(const char *text, DeviceIdentifier *out)
{
    if (std::strncmp(text, kIdentifierLead, sizeof kIdentifierLead - 1) != 0)
        return false;
    text += sizeof kIdentifierLead - 1;
    uint16_t numbers[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *text++ != '-')
            return false;
        if (!ParseDecimal16(text, &numbers[i]))
            return false;
    }
    // Nothing may follow the fourth number: no dash, no newline, no space.
    if (*text != '\0')
        return false;
    *out = DeviceIdentifier{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

}  // namespace kestrio
