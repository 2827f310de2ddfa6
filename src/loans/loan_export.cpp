#include "loans/loan_export.h"

namespace kodrel {

namespace {

// A tab and line breaks stay; every other control character (NUL, ESC, VT,
// FF, DEL, …) is dropped: neither a page nor a calendar may hold them.
bool IsDroppedControl(QChar c)
{
    return c.category() == QChar::Other_Control && c != u'\t' && c != u'\r' && c != u'\n';
}

QString WithoutControls(QString text)
{
    text.removeIf(IsDroppedControl);
    return text;
}

// The page

QString Cell(const QString& text, const char* tag = "td")
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1StringView(tag), WithoutControls(text).toHtmlEscaped());
}

const char* const kPageStyle = "body { font-family: sans-serif; }\n"
                               "table { border-collapse: collapse; }\n"
                               "th, td { border: 1px solid #808080; padding: 2px 6px; text-align: left; }\n"
                               "tr.overdue td { color: #b00000; font-weight: bold; }\n";

// Calendar

QString CalendarDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

// The last day a calendar date (four digits of year) can name.
const QDate kLastCalendarDay(9999, 12, 31);

// TEXT values: backslash, semicolon and comma escaped, every line break (CR
// LF, LF or a lone CR) as \n, other control characters dropped.
QString CalendarText(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (IsDroppedControl(c))
            continue;
        if (c == u'\\' || c == u';' || c == u',') {
            escaped += u'\\';
            escaped += c;
        } else if (c == u'\r') {
            escaped += QStringLiteral("\\n");
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            escaped += QStringLiteral("\\n");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A content line in UTF-8, folded: at most 75 octets a line, a continuation
// line beginning with a space, never cut inside a character.
QByteArray FoldedLine(const QString& line)
{
    constexpr qsizetype kLineOctets = 75;
    const QByteArray bytes = line.toUtf8();
    QByteArray folded;
    qsizetype start = 0;
    qsizetype room = kLineOctets;
    while (bytes.size() - start > room) {
        qsizetype cut = start + room;
        while (cut > start && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut; // back to the first byte of the character
        folded += bytes.mid(start, cut - start);
        folded += "\r\n ";
        start = cut;
        room = kLineOctets - 1; // the leading space counts
    }
    folded += bytes.mid(start);
    folded += "\r\n";
    return folded;
}

QString ReturnSummary(const LoanRow& loan)
{
    return QStringLiteral("Вернуть: %1 (%2)").arg(loan.record.title, loan.record.who);
}

} // namespace

QByteArray LoansOutPage(const QList<LoanRow>& loans, const QDateTime& madeAt)
{
    const QDate today = madeAt.date();
    QString body;
    int out = 0;
    int overdue = 0;
    for (const LoanRow& loan : loans) {
        if (loan.returnedAt)
            continue;
        ++out;
        const std::optional<int> late = DaysOverdue(loan, today);
        if (late)
            ++overdue;
        body += late ? QStringLiteral("<tr class=\"overdue\">") : QStringLiteral("<tr>");
        body += Cell(loan.record.title) + Cell(loan.record.kind) + Cell(loan.record.who) +
                Cell(loan.record.taken) + Cell(LoanDateText(loan.lentAt)) + Cell(LoanDayText(loan.dueOn)) +
                Cell(late ? QStringLiteral("⚠ просрочен на %1 дн.").arg(*late) : QString());
        body += QStringLiteral("</tr>\n");
    }

    const QString date = today.toString(kLoanDateFormat);
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n");
    page += QStringLiteral("<title>Диски на руках на %1</title>\n").arg(date);
    page += QStringLiteral("<style>\n") + QLatin1StringView(kPageStyle) + QStringLiteral("</style>\n");
    page += QStringLiteral("</head>\n<body>\n<h1>Диски на руках</h1>\n");
    page += QStringLiteral("<p>Составлено %1 в %2. На руках: %3, из них просрочено: %4.</p>\n")
                .arg(date, madeAt.toString(QStringLiteral("HH:mm")))
                .arg(out)
                .arg(overdue);
    if (out == 0) {
        page += QStringLiteral("<p>Все диски на месте.</p>\n");
    } else {
        page += QStringLiteral("<table>\n<thead><tr>");
        for (const char* header : {"Название", "Тип", "Кто взял", "Когда", "Выдан", "Срок", "Просрочка"})
            page += Cell(QString::fromUtf8(header), "th");
        page += QStringLiteral("</tr></thead>\n<tbody>\n") + body + QStringLiteral("</tbody>\n</table>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page.toUtf8();
}

QByteArray LoansCalendar(const QList<LoanRow>& loans, const QDateTime& madeAt)
{
    const QString stamp = madeAt.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Kodrel//Loan book//RU"), QStringLiteral("CALSCALE:GREGORIAN"),
                      QStringLiteral("METHOD:PUBLISH")};
    for (const LoanRow& loan : loans) {
        // A due day past what a calendar date can name has no event.
        if (loan.returnedAt || !loan.dueOn || *loan.dueOn > kLastCalendarDay)
            continue;
        const QDate due = *loan.dueOn;
        QString description =
            QStringLiteral("Выдан: %1\nКогда: %2").arg(LoanDateText(loan.lentAt), loan.record.taken);
        if (!loan.note.isEmpty())
            description += QStringLiteral("\nЗаметка: ") + loan.note;
        const QString summary = CalendarText(ReturnSummary(loan));
        lines << QStringLiteral("BEGIN:VEVENT") << QStringLiteral("UID:loan-%1@kodrel").arg(loan.id)
              << QStringLiteral("DTSTAMP:") + stamp
              << QStringLiteral("DTSTART;VALUE=DATE:") + CalendarDate(due);
        // An all-day event without its end lasts the day; the last day has no day after it.
        if (due < kLastCalendarDay)
            lines << QStringLiteral("DTEND;VALUE=DATE:") + CalendarDate(due.addDays(1));
        lines << QStringLiteral("SUMMARY:") + summary
              << QStringLiteral("DESCRIPTION:") + CalendarText(description)
              << QStringLiteral("TRANSP:TRANSPARENT") << QStringLiteral("BEGIN:VALARM")
              << QStringLiteral("ACTION:DISPLAY") << QStringLiteral("DESCRIPTION:") + summary
              << QStringLiteral("TRIGGER;RELATED=START:PT9H") << QStringLiteral("END:VALARM")
              << QStringLiteral("END:VEVENT");
    }
    lines << QStringLiteral("END:VCALENDAR");

    QByteArray calendar;
    for (const QString& line : lines)
        calendar += FoldedLine(line);
    return calendar;
}

} // namespace kodrel
