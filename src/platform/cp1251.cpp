/*
 * Converts between Windows-1251 bytes and UTF-16 text. Cp1251Character defines the mapping:
 * decoding calls it for each byte, and the reverse table behind encoding and the membership test
 * is built from it, so a change there reaches both directions.
 */
#include "platform/cp1251.h"

#include <array>
#include <unordered_map>

namespace kodrel {

namespace {

// Characters of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

const std::unordered_map<char16_t, char>& ByteOfCharacter()
{
    // Built once, on the first call, and only read afterwards.
    static const std::unordered_map<char16_t, char> table = [] {
        std::unordered_map<char16_t, char> map;
        // The counter is an int because an unsigned char would wrap from 0xFF to 0 and never end
        // the loop. Bytes below 0x80 are left out, so callers must handle them before a lookup.
        for (int byte = 0x80; byte < 0x100; ++byte)
            map.emplace(Cp1251Character(static_cast<unsigned char>(byte)), static_cast<char>(byte));
        return map;
    }();
    return table;
}

} // namespace

char16_t Cp1251Character(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    if (byte < 0xC0)
        return kUpperHalf[byte - 0x80];
    // Byte 0xE0 gives 0x0410 + 0x20 = U+0430.
    return static_cast<char16_t>(0x0410 + (byte - 0xC0));
}

QString DecodeCp1251(QByteArrayView bytes)
{
    // One byte makes exactly one UTF-16 unit, so the loop fills the whole uninitialized buffer.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(Cp1251Character(static_cast<unsigned char>(bytes[i])));
    return text;
}

QByteArray EncodeCp1251(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    const auto& table = ByteOfCharacter();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes[i] = static_cast<char>(unit);
        } else {
            const auto found = table.find(unit);
            // The lookup goes unit by unit, so a character stored as a surrogate pair becomes two
            // question marks.
            bytes[i] = found != table.end() ? found->second : '?';
        }
    }
    return bytes;
}

bool IsCp1251Character(QChar character)
{
    return character.unicode() < 0x80 || ByteOfCharacter().contains(character.unicode());
}

} // namespace kodrel
