// The X server that tests run against: scripts/test starts Xvfb and names
// it in KODREL_TEST_X11_DISPLAY.
#pragma once

#include <cstdlib>
#include <string>

namespace kodrel::test {

inline constexpr const char* kNoTestX11Display =
    "KODREL_TEST_X11_DISPLAY is not set: no X server to test against (scripts/test starts Xvfb and sets it)";

// The server's display name; empty where there is none.
inline std::string TestX11Display()
{
    const char* name = std::getenv("KODREL_TEST_X11_DISPLAY");
    return name != nullptr ? name : "";
}

} // namespace kodrel::test
