// What the loan book gives out: the page of the discs out and the calendar
// of their due dates, each read back as a reader of that format would.
#include "loans/csv.h"
#include "loans/loan_export.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kodrel;

namespace {

// Noon on 1 May 2026 three hours ahead of UTC.
const QDateTime kMadeAt(QDate(2026, 5, 1), QTime(12, 0), Qt::OffsetFromUTC, 3 * 3600);

// The time is in the machine's own zone, but the expected texts show no more than the day, and
// 10:30 is far from midnight. The moment of making, kMadeAt, has a fixed offset instead, because
// the tests do compare its hour.
QDateTime Day(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(10, 30));
}

// Overdue; due today; out without a due date; returned.
QList<LoanRow> Loans()
{
    // These rows do not come from a loan book, so daysOut is set by hand: 1 April to 1 May is 30
    // days. The title carries angle brackets, an ampersand and quotes, which HTML has to escape
    // and a calendar leaves as they are.
    LoanRow overdue;
    overdue.id = 7;
    overdue.record = {QStringLiteral("<Сказка> & \"быль\""), QStringLiteral("1 апреля"),
                      QStringLiteral("Аня"), QStringLiteral("DVD")};
    overdue.lentAt = Day(4, 1);
    overdue.dueOn = QDate(2026, 4, 20);
    overdue.daysOut = 30;

    // lentAt stays unset here, which the page and the calendar both have to show as unknown. The
    // title and the note hold the characters that a calendar's TEXT value escapes: semicolon,
    // comma, backslash and line break.
    LoanRow dueToday;
    dueToday.id = 8;
    dueToday.record = {QStringLiteral("Диск; второй, \\ с чертой"), QStringLiteral("давно"),
                       QStringLiteral("Боря"), QStringLiteral("CD")};
    dueToday.dueOn = QDate(2026, 5, 1);
    dueToday.note = QStringLiteral("Первая строка\nвторая, с запятой");

    LoanRow noDue;
    noDue.id = 9;
    noDue.record = {QStringLiteral("Без срока"), QStringLiteral("вчера"), QStringLiteral("Вера"),
                    QStringLiteral("CD")};
    noDue.lentAt = Day(4, 30);
    noDue.daysOut = 1;

    // Its due date has passed too, so a row taken by its due date alone would show up as overdue;
    // returnedAt is what must keep it out.
    LoanRow returned;
    returned.id = 10;
    returned.record = {QStringLiteral("Вернули"), QStringLiteral("март"), QStringLiteral("Гена"),
                       QStringLiteral("DVD")};
    returned.lentAt = Day(3, 1);
    returned.dueOn = QDate(2026, 3, 10);
    returned.returnedAt = Day(3, 20);
    returned.daysOut = 19;
    // The order matters: other tests cut this list by position. From index 2 on there is nothing
    // with a due date still out, and from index 3 on nothing is out at all.
    return {overdue, dueToday, noDue, returned};
}

// The page

QStringList TableRows(const QString& page)
{
    QStringList rows;
    // The lazy match ends at the nearest closing tag, so neighbouring rows are not run together.
    // The dot does not match a line break, so a row spread over several lines would not be found
    // and the count of rows would fail.
    const QRegularExpression row(QStringLiteral("<tr[^>]*>.*?</tr>"));
    for (const QRegularExpressionMatch& match : row.globalMatch(page))
        rows.append(match.captured());
    return rows;
}

TEST(LoansOutPage, ListsTheLoansOutEscapedWithOverdueOnesMarkedInWords)
{
    const QByteArray bytes = LoansOutPage(Loans(), kMadeAt);
    const QString page = QString::fromUtf8(bytes);
    // Decoding replaces a malformed sequence with U+FFFD, which encodes to other bytes. Getting
    // the same bytes back therefore shows that the page was valid UTF-8.
    EXPECT_EQ(page.toUtf8(), bytes);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Диски на руках на 01.05.2026</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>Диски на руках</h1>")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("Составлено 01.05.2026 в 12:00. На руках: 3, из них просрочено: 1.")));
    // The colour is matched as a pattern, so the shade may change freely while the rule for
    // overdue rows has to stay.
    EXPECT_TRUE(
        page.contains(QRegularExpression(QStringLiteral("tr\\.overdue td \\{ color: #[0-9a-f]{6};"))));

    const QStringList rows = TableRows(page);
    ASSERT_EQ(rows.size(), 4); // the header and the three loans out
    EXPECT_EQ(rows[0], QStringLiteral("<tr><th>Название</th><th>Тип</th><th>Кто взял</th><th>Когда</th>"
                                      "<th>Выдан</th><th>Срок</th><th>Просрочка</th></tr>"));
    // 20 April to 1 May is 11 days late. The row says so in words as well as by its class, so the
    // mark survives without the colour.
    EXPECT_EQ(rows[1], QStringLiteral("<tr class=\"overdue\"><td>&lt;Сказка&gt; &amp; &quot;быль&quot;</td>"
                                      "<td>DVD</td><td>Аня</td><td>1 апреля</td><td>01.04.2026</td>"
                                      "<td>20.04.2026</td><td>⚠ просрочен на 11 дн.</td></tr>"));
    // A disc due on the very day the page is made is not late yet: the row has no class and its
    // last cell is empty.
    EXPECT_EQ(rows[2], QStringLiteral("<tr><td>Диск; второй, \\ с чертой</td><td>CD</td><td>Боря</td>"
                                      "<td>давно</td><td>неизвестно</td><td>01.05.2026</td><td></td></tr>"));
    EXPECT_EQ(rows[3], QStringLiteral("<tr><td>Без срока</td><td>CD</td><td>Вера</td><td>вчера</td>"
                                      "<td>30.04.2026</td><td></td><td></td></tr>"));
    EXPECT_FALSE(page.contains(QStringLiteral("Вернули")));
}

TEST(LoansOutPage, SaysSoWhenNothingIsOut)
{
    // Only the returned loan is left, so the list passed in is not empty while the list of discs
    // out is. The sentence has to replace the table, not stand above an empty one.
    const QString page = QString::fromUtf8(LoansOutPage(Loans().mid(3), kMadeAt));
    EXPECT_TRUE(page.contains(QStringLiteral("На руках: 0, из них просрочено: 0.")));
    EXPECT_TRUE(page.contains(QStringLiteral("<p>Все диски на месте.</p>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<table")));
}

// The calendar, read back: physical lines checked, then unfolded into
// properties with their TEXT values unescaped.

struct Property {
    QString name; // with its parameters
    QString value;
};

// A TEXT value's characters; false at a separator or escape that may not stand there.
bool Unescape(const QString& value, QString& text)
{
    text.clear();
    // An escape takes two characters, so the index moves once more inside the loop. For example, a
    // backslash and a comma give one comma, and a backslash and an n give a line break. On false,
    // text holds what was read up to the fault.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u',' || c == u';')
            return false;
        if (c != u'\\') {
            text += c;
            continue;
        }
        // The step onto the escaped character comes before the bounds check, so a backslash at the
        // very end is refused instead of reading past the value.
        if (++i == value.size())
            return false;
        const QChar escaped = value[i];
        if (escaped == u'n' || escaped == u'N')
            text += u'\n';
        else if (escaped == u'\\' || escaped == u';' || escaped == u',')
            text += escaped;
        else
            return false;
    }
    return true;
}

// It returns a value, so it can use EXPECT_ but not ASSERT_, which needs a void function. A
// malformed line is therefore recorded as a failure and reading goes on with the rest.
QList<Property> ReadCalendar(const QByteArray& bytes)
{
    QList<Property> properties;
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> physical = bytes.split('\n');
    physical.removeLast(); // after the last line end
    QList<QByteArray> unfolded;
    // The line is taken by value because its CR is cut off below. The limit of 75 octets is then
    // checked without the line end, which does not count towards it.
    for (QByteArray line : physical) {
        EXPECT_TRUE(line.endsWith('\r')) << "a bare LF";
        line.chop(1);
        EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        EXPECT_LE(line.size(), 75) << line.toStdString();
        // This has to be checked before unfolding: a character cut in two by a fold would be whole
        // again once the pieces are joined, and the fault would be hidden.
        EXPECT_TRUE(IsUtf8(line)) << "a character cut: " << line.toStdString();
        if (line.startsWith(' ')) {
            if (unfolded.isEmpty()) {
                ADD_FAILURE() << "a continuation line first";
                continue;
            }
            // Exactly one space belongs to the fold. A second one would be part of the value, so
            // the line must not be trimmed.
            unfolded.back() += line.mid(1);
        } else {
            unfolded.append(line);
        }
    }
    for (const QByteArray& line : unfolded) {
        const QString text = QString::fromUtf8(line);
        // The first colon ends the name; later ones belong to the value, as in the summaries,
        // which have a colon after their first word. Parameters stay in the name, so a date is
        // looked up as "DTSTART;VALUE=DATE".
        const qsizetype colon = text.indexOf(u':');
        EXPECT_GT(colon, 0) << line.toStdString();
        properties.append({text.left(colon), text.mid(colon + 1)});
    }
    return properties;
}

// Each physical line that is followed by a continuation holds at least 72
// octets: a fold comes only where the line is full, less a cut character.
void ExpectFoldedOnlyWhenFull(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i + 1].startsWith(' ')) {
            // Splitting at LF leaves the CR on the line, hence the minus one. With 72 octets a
            // four-octet character would make 76 and has to move on; with 71 it would make 75 and
            // still fit, so a fold there comes too early.
            EXPECT_GE(lines[i].size() - 1, 72) << lines[i].toStdString();
        }
    }
}

// The two sets are kept apart because an event and its alarm both have a DESCRIPTION, and in one
// hash the later would replace the earlier.
struct Event {
    QHash<QString, QString> properties; // of the event itself
    QHash<QString, QString> alarm;
};

// Properties before the first event belong to the calendar and are dropped, since there is no
// event to take them yet. END lines are not stored, so the calendar's own END does not land in the
// last event.
QList<Event> Events(const QList<Property>& properties)
{
    QList<Event> events;
    bool inAlarm = false;
    for (const Property& property : properties) {
        if (property.name == u"BEGIN" && property.value == u"VEVENT")
            events.append(Event{});
        else if (property.name == u"BEGIN" && property.value == u"VALARM")
            inAlarm = true;
        else if (property.name == u"END" && property.value == u"VALARM")
            inAlarm = false;
        else if (property.name != u"END" && !events.isEmpty())
            (inAlarm ? events.back().alarm : events.back().properties).insert(property.name, property.value);
    }
    return events;
}

// A missing property reads as an empty value, which unescapes without a failure; it is the
// caller's comparison with the expected text that reports it.
QString TextOf(const QHash<QString, QString>& properties, const QString& name)
{
    QString text;
    EXPECT_TRUE(Unescape(properties.value(name), text))
        << name.toStdString() << ": " << properties.value(name).toStdString();
    return text;
}

TEST(LoansCalendar, HoldsAnAllDayEventWithAReminderForEachLoanOutThatIsDue)
{
    const QByteArray bytes = LoansCalendar(Loans(), kMadeAt);
    const QList<Property> properties = ReadCalendar(bytes);
    // The checks below use the front, the back and fixed positions, so a shorter list has to end
    // the test here.
    ASSERT_GE(properties.size(), 6);
    EXPECT_EQ(properties.front().name + u':' + properties.front().value, QStringLiteral("BEGIN:VCALENDAR"));
    EXPECT_EQ(properties.back().name + u':' + properties.back().value, QStringLiteral("END:VCALENDAR"));
    EXPECT_EQ(properties[1].name + u':' + properties[1].value, QStringLiteral("VERSION:2.0"));
    EXPECT_EQ(properties[2].name, QStringLiteral("PRODID"));
    EXPECT_FALSE(properties[2].value.isEmpty());

    const QList<Event> events = Events(properties);
    ASSERT_EQ(events.size(), 2); // no event without a due date or for a disc back
    struct Expected {
        QString uid, start, end, summary, description;
    };
    // The end of an all-day event is the first day after it, so a disc due on 20 April ends on 21
    // April. The expected texts are unescaped, with real line breaks, as TextOf returns them.
    const Expected expected[] = {
        {"loan-7@kodrel", "20260420", "20260421", "Вернуть: <Сказка> & \"быль\" (Аня)",
         "Выдан: 01.04.2026\nКогда: 1 апреля"},
        {"loan-8@kodrel", "20260501", "20260502", "Вернуть: Диск; второй, \\ с чертой (Боря)",
         "Выдан: неизвестно\nКогда: давно\nЗаметка: Первая строка\nвторая, с запятой"},
    };
    for (qsizetype i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(expected[i].uid.toStdString());
        const Event& event = events[i];
        EXPECT_EQ(event.properties.value("UID"), expected[i].uid);
        // Noon at three hours ahead of UTC is 09:00 UTC. A stamp written in the local hour would
        // read 120000 here.
        EXPECT_EQ(event.properties.value("DTSTAMP"), QStringLiteral("20260501T090000Z"));
        EXPECT_EQ(event.properties.value("DTSTART;VALUE=DATE"), expected[i].start);
        EXPECT_EQ(event.properties.value("DTEND;VALUE=DATE"), expected[i].end);
        EXPECT_EQ(TextOf(event.properties, "SUMMARY"), expected[i].summary);
        EXPECT_EQ(TextOf(event.properties, "DESCRIPTION"), expected[i].description);
        EXPECT_EQ(event.alarm.value("ACTION"), QStringLiteral("DISPLAY"));
        // The event starts with its day, so nine hours after the start is nine in the morning of
        // the due day. A negative duration would ring the day before.
        EXPECT_EQ(event.alarm.value("TRIGGER;RELATED=START"), QStringLiteral("PT9H"));
        // The alarm's text repeats the event's summary, not its description.
        EXPECT_EQ(TextOf(event.alarm, "DESCRIPTION"), expected[i].summary);
    }
}

TEST(LoansCalendar, FoldsLongLinesAtSeventyFiveOctetsBetweenCharacters)
{
    // Characters of one to four octets, shifted by one to three so that each
    // of them meets a fold at every place.
    const QString mixed = QStringLiteral("aЖ€😀").repeated(40);
    QList<LoanRow> loans;
    for (int shift = 0; shift < 4; ++shift) {
        LoanRow loan = Loans().front();
        // The loans are copies of one row, so they need ids of their own. All keep its due date,
        // without which they would have no event.
        loan.id = 100 + shift;
        loan.record.title =
            QString(shift, u'x') + QStringLiteral("Длинное название, очень длинное; ") + QString(shift, u'y');
        loan.note = QString(shift, u'z') + mixed;
        loans.append(loan);
    }
    const QByteArray bytes = LoansCalendar(loans, kMadeAt);
    // This works on the raw bytes, because ReadCalendar joins the folds and their places are gone
    // from its result.
    ExpectFoldedOnlyWhenFull(bytes);
    const QList<Event> events = Events(ReadCalendar(bytes));
    ASSERT_EQ(events.size(), 4);
    for (int shift = 0; shift < 4; ++shift) {
        EXPECT_EQ(TextOf(events[shift].properties, "DESCRIPTION"),
                  QStringLiteral("Выдан: 01.04.2026\nКогда: 1 апреля\nЗаметка: ") + loans[shift].note);
        EXPECT_EQ(TextOf(events[shift].properties, "SUMMARY"),
                  QStringLiteral("Вернуть: ") + loans[shift].record.title + QStringLiteral(" (Аня)"));
    }
}

// Control characters leave no trace in a page or a calendar but a tab, and a
// line break of any kind (CR LF, LF, a lone CR) is one break; a due day is
// written while a calendar date can name it.
TEST(LoansCalendar, DropsControlCharactersTakesEachLineBreakOnceAndStopsAtTheYear9999)
{
    // The characters are appended as QChar, so the NUL counts as part of the string and does not
    // end it. The tab is the one control character expected to stay.
    const QString controls = QStringLiteral("a") + QChar(0) + QChar(0x1b) + QChar(0x0b) + QChar(0x0c) +
                             QChar(0x7f) + QChar(0x85) + QStringLiteral("b\tc");
    LoanRow loan = Loans().front();
    loan.record.title = controls;
    // Six breaks are written in three ways. CR LF has to give one break and not two, and the two
    // at the end have to stay, so the text read back ends in two line feeds.
    loan.note = QStringLiteral("CR LF\r\nLF\nCR\rend\r\n\r\n");
    QList<LoanRow> loans{loan};
    // The list already holds one loan, so the ids run 21, 22, 23. The dates are one whose
    // following day still has a four-digit year, the last such day, and one beyond it.
    for (const QDate due : {QDate(9999, 12, 30), QDate(9999, 12, 31), QDate(10000, 1, 8)}) {
        loan.id = static_cast<qint64>(loans.size()) + 20;
        loan.dueOn = due;
        loans.append(loan);
    }

    const QByteArray page = LoansOutPage(loans, kMadeAt);
    for (const char c : {'\0', '\x1b', '\x0b', '\x0c', '\x7f'})
        EXPECT_FALSE(page.contains(c)) << int(c);
    // U+0085 is searched for as its two octets. The octet 85 alone also ends ordinary letters,
    // such as the Cyrillic х (D1 85), and would give a false failure.
    EXPECT_FALSE(page.contains("\xC2\x85"));
    EXPECT_TRUE(page.contains("<td>ab\tc</td>"));

    const QByteArray bytes = LoansCalendar(loans, kMadeAt);
    for (const char c : {'\0', '\x1b', '\x0b', '\x0c', '\x7f'})
        EXPECT_FALSE(bytes.contains(c)) << int(c);
    const QList<Event> events = Events(ReadCalendar(bytes));
    // Four loans go in and the one due in the year 10000 gets no event. The loan due in April
    // comes first, so the late dates are at 1 and 2.
    ASSERT_EQ(events.size(), 3) << "no event past 31.12.9999";
    for (const Event& event : events) {
        EXPECT_EQ(TextOf(event.properties, "SUMMARY"), QStringLiteral("Вернуть: ab\tc (Аня)"));
        EXPECT_EQ(TextOf(event.properties, "DESCRIPTION"),
                  QStringLiteral("Выдан: 01.04.2026\nКогда: 1 апреля\nЗаметка: CR LF\nLF\nCR\nend\n\n"));
    }
    EXPECT_EQ(events[1].properties.value("DTSTART;VALUE=DATE"), QStringLiteral("99991230"));
    EXPECT_EQ(events[1].properties.value("DTEND;VALUE=DATE"), QStringLiteral("99991231"));
    // The last day: an all-day event without its end lasts that day.
    EXPECT_EQ(events[2].properties.value("DTSTART;VALUE=DATE"), QStringLiteral("99991231"));
    EXPECT_FALSE(events[2].properties.contains("DTEND;VALUE=DATE"));
    for (const Event& event : events) {
        for (const QString& name :
             {QStringLiteral("DTSTART;VALUE=DATE"), QStringLiteral("DTEND;VALUE=DATE")}) {
            if (event.properties.contains(name)) {
                // A calendar date is eight digits; a five-digit year would make nine.
                EXPECT_EQ(event.properties.value(name).size(), 8)
                    << event.properties.value(name).toStdString();
            }
        }
    }
}

TEST(LoansCalendar, IsEmptyButValidWithoutLoansDue)
{
    // What is left is a loan without a due date and a returned one, so neither gives an event. The
    // comparison is byte for byte, which also fixes the order of the header lines and their CR LF
    // ends.
    EXPECT_EQ(LoansCalendar(Loans().mid(2), kMadeAt), QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                                                 "PRODID:-//Kodrel//Loan book//RU\r\n"
                                                                 "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n"
                                                                 "END:VCALENDAR\r\n"));
}

} // namespace
