// The fields of the windows: what they refuse, and how they look.
#include "windows/fields.h"

#include "catalogue/catalogue.h"
#include "catalogue/selector.h"
#include "windows/controls.h"

#include <QValidator>

namespace kodrel {

QString FieldRefusal(const QString& text, bool colonAllowed)
{
    switch (FieldProblemOf(text, colonAllowed)) {
    case FieldProblem::None:
        break;
    case FieldProblem::LineBreak:
        return QStringLiteral("Поле не может содержать перевод строки.");
    case FieldProblem::Colon:
        return QStringLiteral("Поле не может содержать двоеточие: оно разделяет поля записи.");
    case FieldProblem::NotInCodePage:
        return QStringLiteral("Такой символ нельзя сохранить в базе.");
    }
    return {};
}

void PaintField(QWidget* field)
{
    QPalette palette = field->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::black);
        palette.setColor(group, QPalette::Window, Qt::black);
        palette.setColor(group, QPalette::Text, kLime);
        palette.setColor(group, QPalette::WindowText, kLime);
        palette.setColor(group, QPalette::Highlight, kLime);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    field->setPalette(palette);
    field->setAutoFillBackground(true);
    // A lime frame shows where a black field lies on a black window.
    // (A class in a namespace is named with "--" in a style sheet.)
    const QString type = QString::fromLatin1(field->metaObject()->className())
                             .replace(QStringLiteral("::"), QStringLiteral("--"));
    field->setStyleSheet(field->styleSheet() + type +
                         QStringLiteral(" { border: 1px solid rgb(0, 255, 0); background-color: black; }"));
}

namespace {

// Keeps out what a field cannot hold and remembers why; the selector's field
// shows what is typed in upper case.
class FieldValidator final : public QValidator {
public:
    FieldValidator(QObject* parent, bool colonAllowed, bool upperCase)
        : QValidator(parent), colonAllowed_(colonAllowed), upperCase_(upperCase)
    {
    }
    State validate(QString& input, int&) const override
    {
        refusal_ = FieldRefusal(input, colonAllowed_);
        if (!refusal_.isEmpty())
            return Invalid;
        if (upperCase_)
            input = SelectorCase(input);
        return Acceptable;
    }
    const QString& refusal() const { return refusal_; }

private:
    bool colonAllowed_;
    bool upperCase_;
    mutable QString refusal_;
};

} // namespace

void RefuseWhatTheFieldCannotHold(QLineEdit* field, bool colonAllowed, bool upperCase,
                                  const std::function<void(const QString&)>& report)
{
    auto* validator = new FieldValidator(field, colonAllowed, upperCase);
    field->setValidator(validator);
    QObject::connect(field, &QLineEdit::inputRejected, field, [validator, &report] {
        if (report && !validator->refusal().isEmpty())
            report(validator->refusal());
    });
}

} // namespace kodrel
