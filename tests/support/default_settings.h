// The bytes of a fresh config.cfg, as the program writes it.
#pragma once

#include <QByteArray>

namespace kodrel::test {

inline const QByteArray kDefaultSettingsBytes = "0\r\nno\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n";

} // namespace kodrel::test
