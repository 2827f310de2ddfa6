// Huge fields and damaged catalogues without line breaks: the shown main
// window lists, shows and deletes such records with each field cut to what it
// shows, and the file keeps every byte.
#include "main_window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

const QString kEllipsis(QChar(0x2026));
const QString kSeparator(99, u'-');

// A short account of lines that may be megabytes long: each line's length and ends.
std::string Summary(const QStringList& lines)
{
    QString summary;
    for (const QString& line : lines)
        summary +=
            QStringLiteral("\n  %1 characters: %2 ... %3").arg(line.size()).arg(line.left(20), line.right(5));
    return summary.toStdString();
}

#define EXPECT_LINES(actual, expected)                                                                       \
    EXPECT_TRUE((actual) == (expected)) << "got:" << Summary(actual) << "\nexpected:" << Summary(expected)

class LongLines : public MainWindowTest {
protected:
    // The running main window, shown, with deletion allowed and the log on.
    TForm1& Open(const QByteArray& catalogue)
    {
        WriteConfig({"0", "yes", "disabled", "yes", "10000", "yes", "no", "255"});
        WriteBytes("database.db", catalogue);
        WriteBytes("kodrel.log", "");
        TForm1& window = Start();
        window.Timer1->stop();
        window.Timer4->stop();
        window.show();
        QCoreApplication::processEvents();
        window.Memo1->Clear();
        doubles.dialogs.shown.clear();
        return window;
    }
};

TEST_F(LongLines, TheWindowShowsABoundedPartOfEachField)
{
    const QByteArray megabyte(1 << 20, 'T');
    const QByteArray damaged(10 << 20, 'x'); // ten megabytes, no line break, no colon
    const QString shownTitle = QString(kShownFieldLength, u'T') + kEllipsis;
    const QString exactlyShown(kShownFieldLength, u'w');
    const struct {
        const char* what;
        QByteArray catalogue;
        QStringList shown;
        QStringList items;
    } cases[] = {
        {"a title of 1 MB",
         "\r\n" + megabyte + ":1 May:Ann:CD",
         {QStringLiteral("Название: ") + shownTitle, QStringLiteral("Когда взят: 1 May"),
          QStringLiteral("Кем взят: Ann"), QStringLiteral("Тип диска: CD"), kSeparator},
         {QStringLiteral("2:") + shownTitle}},
        {"a damaged file of 10 MB without line breaks",
         damaged,
         {QStringLiteral("Название: ") + QString(kShownFieldLength, u'x') + kEllipsis,
          QStringLiteral("Когда взят: Дата неизвестна"), QStringLiteral("Кем взят: Личность не установлена"),
          QStringLiteral("Тип диска: Тип диска не указан"), kSeparator},
         {QStringLiteral("1:") + QString(kShownFieldLength, u'X') + kEllipsis}},
        {"fields of exactly the shown length and one character more",
         "\r\nt:" + exactlyShown.toLatin1() + ":" + exactlyShown.toLatin1() + "p:DVD",
         {QStringLiteral("Название: t"), QStringLiteral("Когда взят: ") + exactlyShown,
          QStringLiteral("Кем взят: ") + exactlyShown + kEllipsis, QStringLiteral("Тип диска: DVD"),
          kSeparator},
         {"2:T"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TForm1& window = Open(c.catalogue);
        window.Label21Click();
        QCoreApplication::processEvents(); // the panel and the selector are drawn
        EXPECT_LINES(window.Memo1->Lines(), c.shown);
        EXPECT_LINES(window.ComboBox1->Items(), c.items);

        // Showing the chosen record gives the same block.
        window.Memo1->Clear();
        window.ComboBox1->setText(c.items.front());
        window.Label6Click();
        EXPECT_LINES(window.Memo1->Lines(), c.shown);
        EXPECT_TRUE(ReadBytes("database.db") == c.catalogue) << "the file keeps every byte";
    }
}

TEST_F(LongLines, ARecordWithAHugeTitleIsDeletedByItsShownItem)
{
    const QByteArray title = QByteArray(300000, 'L') + "end";
    TForm1& window = Open("\r\nShort:1:Ann:CD\r\n" + title + ":2:Bob:DVD");
    window.Label17Click();
    const QString item = QStringLiteral("3:") + QString(kShownFieldLength, u'L') + kEllipsis;
    ASSERT_TRUE(window.ComboBox1->Items() == (QStringList{"2:SHORT", item}))
        << Summary(window.ComboBox1->Items());
    window.ComboBox1->setText(item);
    doubles.dialogs.answers = {true};
    window.Label12Click();
    EXPECT_LINES(
        doubles.dialogs.shown,
        (QStringList{QStringLiteral("confirm: Вы уверены, что хотите удалить запись ") +
                         QString(kShownFieldLength, u'L') + kEllipsis + QStringLiteral("?"),
                     QStringLiteral("message: Запись ") + item + QStringLiteral(" была успешно удалена!")}));
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nShort:1:Ann:CD"));
}

} // namespace

namespace {

// A long item in the selector shows from its start, its line number first,
// whenever the program puts it there or the user chooses it; while the user
// is at the field, a refresh leaves the cursor where the user put it.
TEST_F(LongLines, TheSelectorShowsALongItemFromItsStart)
{
    const QString title = QStringLiteral("Очень длинное название диска для проверки");
    TForm1& window =
        Open(QByteArray("\r\n") + EncodeCp1251(title + QStringLiteral(":1:Ann:CD")) + "\r\nShort:1:Ann:CD");
    window.Label17Click();
    TComboBox& selector = *window.ComboBox1;
    const QString item = QStringLiteral("2:") + title.toUpper();
    ASSERT_GT(selector.fontMetrics().horizontalAdvance(item), selector.lineEdit()->width());
    const struct {
        const char* how;
        std::function<void()> act;
    } cases[] = {
        {"put there by the program", [&] { selector.setText(item); }},
        {"kept by a refresh", [&] { window.Label17Click(); }},
        {"kept by the refresh timer", [&] { window.Timer3Timer(); }},
        {"kept by listing the catalogue", [&] { window.Label21Click(); }},
        {"chosen from the list",
         [&] {
             selector.setText(QString());
             selector.showPopup();
             selector.view()->setCurrentIndex(selector.model()->index(0, 0));
             QTest::keyClick(selector.view(), Qt::Key_Return);
         }},
    };
    for (const auto& c : cases) {
        c.act();
        EXPECT_EQ(selector.text(), item) << c.how;
        EXPECT_EQ(selector.lineEdit()->cursorPosition(), 0) << c.how;
    }

    selector.lineEdit()->setFocus();
    ASSERT_TRUE(selector.lineEdit()->hasFocus());
    selector.lineEdit()->setCursorPosition(5);
    window.Timer3Timer();
    EXPECT_EQ(selector.text(), item);
    EXPECT_EQ(selector.lineEdit()->cursorPosition(), 5) << "the user's cursor stays";
}

} // namespace
