// The Windows-1251 code page, both ways, from our own table. Every one of the
// 256 bytes has its own character (the one unassigned byte, 0x98, maps to
// U+0098), so reading a file and writing it back gives the same bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kodrel {

// The character of one byte.
char16_t Cp1251Character(unsigned char byte);

QString DecodeCp1251(QByteArrayView bytes);

// Characters that the code page cannot hold become '?'.
QByteArray EncodeCp1251(QStringView text);

bool IsCp1251Character(QChar character);

} // namespace kodrel
