// Message boxes on Qt. The box caption is the application's title.
#pragma once

#include "platform/services.h"

#include <QObject>

namespace kodrel {

class QtDialogs final : public IDialogs {
public:
    void showMessage(const QString& text) override;
    bool confirm(const QString& text, bool questionIcon) override;
    void showError(const QString& text) override;
};

// Qt's own texts, the box buttons among them, in Russian as on the desktop
// the program was designed for (Qt's translation qtbase_ru from its
// translations folder). False when that translation is not installed.
bool InstallQtTranslation(QObject* owner);

} // namespace kodrel
