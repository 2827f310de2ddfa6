// The one whole-number conversion of the program: leading blanks, an optional
// sign, then decimal digits or a hexadecimal value marked by '$', 'x' or '0x'.
// Decimal values must fit a signed 32-bit integer; hexadecimal values of up to
// 32 bits are taken as a bit pattern ($FFFFFFFF is -1). Anything else, the
// empty text and a trailing blank included, raises
// "'<text>' is not a valid integer value".
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kodrel {

std::optional<std::int32_t> TryStrToInt(const QString& text);
std::int32_t StrToInt(const QString& text);

} // namespace kodrel
