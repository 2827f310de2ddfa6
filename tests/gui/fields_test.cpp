// What the main window's fields take: a record's fields hold no colon, no
// field holds a line break or a character the code page cannot store.
#include "main_window_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Typed or pasted text that a field cannot hold is refused whole, and the
// panel says why: a colon would shift the record's fields, a line break would
// split its line (or forge a log line from the selector), and a character
// outside the code page would change on disk.
TEST_F(MainWindowTest, FieldsRefuseWhatWouldDamageTheRecordAndSayWhy)
{
    const QString colon = QStringLiteral("Поле не может содержать двоеточие: оно разделяет поля записи.");
    const QString lineBreak = QStringLiteral("Поле не может содержать перевод строки.");
    const QString codePage = QStringLiteral("Такой символ нельзя сохранить в базе.");
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    TForm1& window = Start();
    QLineEdit* selector = window.ComboBox1->lineEdit();
    const struct {
        QLineEdit* field;
        bool typed; // else pasted
        QString input;
        QString kept;
        QString panel; // empty: accepted, nothing said
    } cases[] = {
        {window.Edit1, true, "Star: Wars", "Star Wars", colon},
        {window.Edit1, false, QStringLiteral("Звёздные войны: Эпизод IV"), "", colon},
        {window.Edit3, false, "May\r\n1", "", lineBreak},
        {window.Edit2, false, "Ann\nBob", "", lineBreak},
        {window.Edit2, false, QStringLiteral("Пётр 日本"), "", codePage},
        {window.Edit2, false, QStringLiteral("Пётр Ивлев"), QStringLiteral("Пётр Ивлев"), ""},
        {selector, false, "2:X\r\nforged", "", lineBreak},
        {selector, false, "2:X\nforged", "", lineBreak},
        {selector, true, "2:x", "2:X", ""},
    };
    for (const auto& c : cases) {
        const auto what = c.input.toStdString();
        c.field->clear();
        window.Memo1->Clear();
        c.field->setFocus();
        if (c.typed) {
            QTest::keyClicks(c.field, c.input);
        } else {
            QGuiApplication::clipboard()->setText(c.input);
            c.field->paste();
        }
        EXPECT_EQ(c.field->text(), c.kept) << what;
        EXPECT_EQ(window.Memo1->Lines(), c.panel.isEmpty() ? QStringList{} : QStringList{c.panel}) << what;
    }

    // A repeated refusal does not fill the panel with the same line.
    window.Memo1->Clear();
    QTest::keyClicks(window.Edit1, "::");
    EXPECT_EQ(window.Memo1->Lines(), QStringList{colon});

    // What the fields kept stores as four fields.
    window.Edit1->setText("Star Wars");
    window.Edit3->setText("May");
    window.Edit2->setText(QStringLiteral("Пётр Ивлев"));
    window.Label7Click();
    EXPECT_EQ(ReadBytes("database.db"),
              QByteArray("\r\nStar Wars:May:\xCF\xB8\xF2\xF0 \xC8\xE2\xEB\xE5\xE2:CD"));
}

} // namespace
