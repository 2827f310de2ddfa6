// Runs a shell command and returns what it prints on standard output.
#pragma once

#include <cstdio>
#include <string>

namespace kodrel::test {

inline std::string RunTool(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    if (pipe != nullptr)
        pclose(pipe);
    return output;
}

} // namespace kodrel::test
