/*
 * Reads the text once from left to right: blanks, sign, base marker, digits. The value grows in 64
 * bits and is checked after each digit, so the range is settled before it is narrowed to 32.
 * StrToInt is the same conversion with an empty result turned into an exception.
 */
#include "platform/strtoint.h"

#include "platform/errors.h"

namespace kodrel {

namespace {

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int32_t> TryStrToInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Stops "", "-", "$" and "0x", which would otherwise come out as 0.
    if (i >= n)
        return std::nullopt; // no digits at all

    std::uint64_t value = 0;
    for (; i < n; ++i) {
        if (hex) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Checking at each digit keeps the next multiplication within 64 bits, however long
            // the text is.
            if (value > 0xFFFFFFFFull)
                return std::nullopt;
        } else {
            const char16_t u = text[i].unicode();
            if (u < '0' || u > '9')
                return std::nullopt;
            value = value * 10 + (u - '0');
            // Lets 2147483648 through for the sake of -2147483648; without the minus it is refused
            // after the loop.
            if (value > 0x80000000ull)
                return std::nullopt;
        }
    }
    if (hex) {
        const auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        // Negated unsigned, where wrapping is defined: -$FFFFFFFF gives 1 and -$80000000 stays
        // -2147483648.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
    }
    if (!negative && value > 0x7FFFFFFFull)
        return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t StrToInt(const QString& text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw EConvertError::invalidInteger(text.toStdString());
}

} // namespace kodrel
