// The text of the error a call ends with, or "" when it ends normally.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kodrel::test {

inline std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace kodrel::test
