// The loan book's dialogs: the note as the keyboard drives it, the merge's
// choice of the likely other spelling.
#include "windows/loan_book_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kodrel;

namespace {

// Runs `keys` on the note dialog once it is open, then returns what it gave.
std::optional<QString> AnswerNote(const QString& note,
                                  const std::function<void(QDialog&, QPlainTextEdit&)>& keys)
{
    QWidget parent;
    QTimer::singleShot(0, [&keys] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* text = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        keys(*dialog, *text);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the keys left the dialog open";
            dialog->reject();
        }
    });
    return AskNote(&parent, note);
}

TEST(NoteDialog, EnterStartsALineTabLeavesTheTextAndCtrlEnterSaves)
{
    const auto saved = AnswerNote(QStringLiteral("в коробке"), [](QDialog& dialog, QPlainTextEdit& text) {
        EXPECT_TRUE(text.hasFocus());
        text.moveCursor(QTextCursor::End);
        QTest::keyClick(&text, Qt::Key_Return);
        QTest::keyClicks(&text, "no booklet");
        QTest::keyClick(&text, Qt::Key_Tab);
        EXPECT_FALSE(text.hasFocus()) << "Tab stayed in the text";
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(saved, QStringLiteral("в коробке\nno booklet"));

    const auto fromTheKeypad = AnswerNote(QString(), [](QDialog&, QPlainTextEdit& text) {
        QTest::keyClicks(&text, "scratched");
        QTest::keyClick(&text, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    });
    EXPECT_EQ(fromTheKeypad, QStringLiteral("scratched"));

    const auto cancelled = AnswerNote(QStringLiteral("в коробке"), [](QDialog&, QPlainTextEdit& text) {
        QTest::keyClicks(&text, "more");
        QTest::keyClick(&text, Qt::Key_Escape);
    });
    EXPECT_EQ(cancelled, std::nullopt);
}

TEST(MergeDialog, TheLikelyOtherSpellingComesChosen)
{
    const QStringList people{"Анна", "Пётр Иванов", "Bob", "Вера"};
    const struct {
        const char* name;
        int chosen;
    } cases[] = {
        {"Петр Иванов", 1},   // «ё» written as «е»
        {"петр  иванов.", 1}, // case, spaces, punctuation
        {"Ана", 0},           // a letter missed
        {"Bobb", 2},          // a letter doubled
        {"Всеволод", -1},     // no one alike: nothing chosen for the user
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookAlikeIndex(QString::fromUtf8(c.name), people), c.chosen) << c.name;
}

} // namespace
