// What the windows' fields refuse, and their looks: lime on black.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

namespace kodrel {

// Why a text cannot stand in a field (FieldProblemOf), in the user's words;
// empty when it can. So nothing typed is changed on disk or moves a field.
QString FieldRefusal(const QString& text, bool colonAllowed);

// Keeps out of the field, typed or pasted, whatever FieldRefusal refuses, and
// tells `report` why (it must outlive the field). A field with upperCase
// shows what is typed in the selector's case.
void RefuseWhatTheFieldCannotHold(QLineEdit* field, bool colonAllowed, bool upperCase,
                                  const std::function<void(const QString&)>& report);

// Black fields in a lime frame with lime text, a lime caret, and a
// selection in reverse.
void PaintField(QWidget* field);

} // namespace kodrel
