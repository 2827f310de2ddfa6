// Message boxes on Qt. The box caption is the application's title.
#pragma once

#include "platform/services.h"

namespace kodrel {

class QtDialogs final : public IDialogs {
public:
    void showMessage(const QString& text) override;
    bool confirm(const QString& text, bool questionIcon) override;
    void showError(const QString& text) override;
};

// Texts of the program use '\r' for a line break; Qt's widgets want '\n'.
QString DisplayText(const QString& text);

} // namespace kodrel
