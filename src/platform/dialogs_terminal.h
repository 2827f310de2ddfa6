// Message boxes where nobody can see a window (a switch run without a
// display): their texts go to the terminal, and a question is answered No.
#pragma once

#include "platform/services.h"

#include <cstdio>

namespace kodrel {

class TerminalDialogs final : public IDialogs {
public:
    // Writes to the given stream; the process's standard error by default.
    explicit TerminalDialogs(std::FILE* out = stderr) : out_(out) {}

    void showMessage(const QString& text) override;
    bool confirm(const QString& text, bool questionIcon) override;
    void showError(const QString& text) override;

private:
    void write(const QString& text);
    std::FILE* out_;
};

} // namespace kodrel
