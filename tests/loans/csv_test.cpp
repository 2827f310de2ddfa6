// CSV files both ways: what the writer quotes, what the reader takes (line
// ends, quotes, separators, encodings) and where it stops.
#include "loans/csv.h"
#include "platform/cp1251.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kodrel;

namespace {

// Flattens rows into one line for failure messages: {{"a","b"},{"c"}} becomes "[a|b][c]". Bars and
// line ends inside a field are not escaped, so two different tables can look alike here; the
// checks therefore compare the lists themselves and print this text only as a help.
std::string Shown(const QList<QStringList>& rows)
{
    std::string text;
    for (const QStringList& row : rows)
        text += "[" + row.join(QStringLiteral("|")).toStdString() + "]";
    return text;
}

// Every character Windows-1251 holds (all 256 bytes decoded), cut into fields
// of 16, with the characters a CSV file treats specially among them.
QList<QStringList> EveryCodePageCharacter()
{
    QByteArray bytes;
    // The counter is an int because an 8-bit one would wrap round before reaching 256 and the loop
    // would not end.
    for (int b = 0; b < 256; ++b)
        bytes.append(static_cast<char>(b));
    const QString all = DecodeCp1251(bytes);
    QList<QStringList> rows;
    QStringList row;
    // With one character to a byte, 256 characters make 16 fields, that is 4 rows of 4. The cut at
    // 64 makes one field begin with "@", so the round trip also passes through the apostrophe put
    // before formulas.
    for (qsizetype i = 0; i < all.size(); i += 16) {
        row.append(all.mid(i, 16));
        // Four fields match the four-column header of the round trip test. A row still short of
        // four when the loop ends would be dropped, so a change of the field size has to keep the
        // count a multiple of four.
        if (row.size() == 4) {
            rows.append(row);
            row.clear();
        }
    }
    // Quotes alone, both separators, the three kinds of line end and outer spaces: what a reader
    // could trim, split or normalise by mistake.
    rows.append({QStringLiteral("\"\""), QStringLiteral("a,b;c"), QStringLiteral("line\r\nbreak\nand\rmore"),
                 QStringLiteral(" spaced ")});
    rows.append({QString(), QString(), QString(), QString()});
    // A row of one empty field is the hard case: written bare it would be an empty line, which the
    // reader passes over, and the row would be lost.
    rows.append({QString()});
    return rows;
}

TEST(CsvWrite, QuotesOnlyTheFieldsThatNeedItEndsRowsWithCrLfAndMarksUtf8)
{
    const QByteArray written = WriteCsv({QStringLiteral("Название"), QStringLiteral("Кто")},
                                        {{QStringLiteral("Диск, второй"), QStringLiteral("Аня")},
                                         {QStringLiteral("Сказал \"да\""), QStringLiteral("a;b")},
                                         {QStringLiteral("две\nстроки"), QString()}});
    // "a;b" is quoted although the comma separates here, so either separator inside a field leads
    // to quotes. The empty last field stays bare, because the comma before it already shows that
    // it is there.
    EXPECT_EQ(written, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Название,Кто\r\n"
                                                                   "\"Диск, второй\",Аня\r\n"
                                                                   "\"Сказал \"\"да\"\"\",\"a;b\"\r\n"
                                                                   "\"две\nстроки\",\r\n")
                                                        .toUtf8());

    // The options are the mark and then the separator. The single empty field goes out as two
    // quotes, unlike the empty field above, since nothing else on its line would tell the row from
    // an empty line.
    const QByteArray plain = WriteCsv({QStringLiteral("a")}, {{QString()}}, {false, u';'});
    EXPECT_EQ(plain, QByteArray("a\r\n\"\"\r\n"));
}

// A spreadsheet runs a cell beginning with =, +, -, @ (a tab or a CR too):
// such a field goes out behind an apostrophe, shown as text, and comes back
// as it was; a field of apostrophes before one of them gets one more. A lone
// CR inside a field is a line break, so the field is quoted.
TEST(CsvWrite, WritesFormulasAsTextAndReadsThemBackAsTheyWere)
{
    const struct {
        QString field;
        QByteArray written; // with a comma as the separator
    } cases[] = {
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"=HYPERLINK(\"http://x.example\",\"y\")", "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\""},
        {"+7 900 123", "'+7 900 123"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"'=1", "''=1"},
        {"''-1", "'''-1"},
        {"'Round Midnight", "'Round Midnight"},
        {"'", "'"},
        {"a=b", "a=b"},
        {"Диск@2", "Диск@2"},
        {"a\rb", "\"a\rb\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(WriteCsv({"h"}, {{c.field}}, {false, u','}), "h\r\n" + c.written + "\r\n");
        for (const QChar separator : {QChar(u','), QChar(u';')}) {
            // The field stands in both columns, so it is tried at the start of a line and after a
            // separator.
            const QStringList row{c.field, c.field};
            const CsvTable read = ReadCsv(WriteCsv({"a", "b"}, {row}, {true, separator}));
            // An assertion that stops the test, since a failed read gives no rows and comparing
            // them would only add noise.
            ASSERT_TRUE(read.ok()) << read.error.toStdString();
            EXPECT_EQ(read.rows, QList<QStringList>({{"a", "b"}, row})) << Shown(read.rows);
        }
    }
    // What another program wrote with an apostrophe before text stays as it is.
    EXPECT_EQ(ReadCsv("'Round Midnight,'42,'\r\n").rows,
              QList<QStringList>({{"'Round Midnight", "'42", "'"}}));
}

TEST(CsvRoundTrip, EveryCodePageCharacterComesBackWithEitherSeparatorMarkAndEncoding)
{
    const QList<QStringList> rows = EveryCodePageCharacter();
    const QStringList header{QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три"),
                             QStringLiteral("Четыре")};
    // The reader does not set the header apart: it comes back as the first row, so the expected
    // table begins with it.
    QList<QStringList> expected{header};
    expected.append(rows);
    for (const bool mark : {true, false}) {
        for (const QChar separator : {QChar(u','), QChar(u';')}) {
            SCOPED_TRACE(std::string("mark ") + (mark ? "yes" : "no") + ", separator " +
                         char(separator.unicode()));
            const QByteArray utf8 = WriteCsv(header, rows, {mark, separator});
            const CsvTable read = ReadCsv(utf8);
            ASSERT_TRUE(read.ok()) << read.error.toStdString();
            EXPECT_EQ(read.encoding, CsvEncoding::Utf8);
            EXPECT_EQ(read.separator, separator);
            EXPECT_EQ(read.rows, expected);

            // The same text in the code page: told apart from UTF-8, and read when chosen.
            const QByteArray cp1251 =
                EncodeCp1251(QString::fromUtf8(WriteCsv(header, rows, {false, separator})));
            // Detection has to see that these bytes are not UTF-8. The header's "Од" is CE E4 in
            // the code page: CE opens a two-byte sequence, but E4 cannot continue one.
            for (const CsvEncoding encoding : {CsvEncoding::Detect, CsvEncoding::Windows1251}) {
                const CsvTable fromCodePage = ReadCsv(cp1251, encoding);
                ASSERT_TRUE(fromCodePage.ok()) << fromCodePage.error.toStdString();
                EXPECT_EQ(fromCodePage.encoding, CsvEncoding::Windows1251);
                EXPECT_EQ(fromCodePage.rows, expected);
            }
        }
    }
}

TEST(CsvRead, TakesQuotesLineEndsAndSeparatorsAsWritten)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QStringList> rows;
        QList<int> lines;
        // The separator the reader is expected to find by itself from the header. "Название;Кто
        // взял, когда;Тип" has two semicolons against one comma and gives the semicolon; in
        // "\"a;b;c\",d" the semicolons are quoted, which leaves the comma. An empty file reports
        // the comma.
        QChar separator;
    };
    // Rows keep the width they were written with: "a,," gives three fields and ",b" two, with no
    // padding to the header.
    const Case cases[] = {
        {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}, u','},
        {"LF, last line without its end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}, u','},
        {"lone CR", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}, {1, 2}, u','},
        {"empty fields, one after the last separator", "a,,\r\n,b", {{"a", "", ""}, {"", "b"}}, {1, 2}, u','},
        {"empty lines passed over", "\r\na\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, {2, 5}, u','},
        {"doubled quotes, separators and line ends in quotes",
         "\"say \"\"hi\"\"\",\"x,y;z\"\r\n\"two\r\nlines\",\"three\nmore\nlines\"\r\nend,\"\"",
         {{"say \"hi\"", "x,y;z"}, {"two\r\nlines", "three\nmore\nlines"}, {"end", ""}},
         {1, 2, 6},
         u','},
        {"a quote inside an unquoted field is kept", "12\" single,x\r\n", {{"12\" single", "x"}}, {1}, u','},
        {"semicolons in the header",
         "Название;Кто взял, когда;Тип\r\nДиск;\"А;Б\";CD",
         {{"Название", "Кто взял, когда", "Тип"}, {"Диск", "А;Б", "CD"}},
         {1, 2},
         u';'},
        {"quoted semicolons do not count",
         "\"a;b;c\",d\r\n1;2,3",
         {{"a;b;c", "d"}, {"1;2", "3"}},
         {1, 2},
         u','},
        {"nothing at all", "", {}, {}, u','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvTable read = ReadCsv(c.bytes);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.rows, c.rows) << Shown(read.rows);
        EXPECT_EQ(read.rowLines, c.lines);
        EXPECT_EQ(read.separator, c.separator);
    }
}

TEST(CsvRead, ABrokenQuoteIsAnErrorNamingItsLine)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString error;
    };
    const Case cases[] = {
        {"never closed", "a,b\r\nc,\"d\r\ne\r\nf",
         QStringLiteral("Строка 2: кавычка не закрыта до конца файла.")},
        {"text after the closing quote", "a\r\n\"x\r\ny\"z,w\r\n",
         QStringLiteral("Строка 3: после закрывающей кавычки стоит «z»; кавычка внутри поля в кавычках "
                        "пишется дважды.")},
        {"a lone quote at the end", "a,\"", QStringLiteral("Строка 1: кавычка не закрыта до конца файла.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvTable read = ReadCsv(c.bytes);
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error, c.error);
        // An error leaves no rows at all, not even the good ones read before it, so a caller
        // cannot take half a file for the whole.
        EXPECT_TRUE(read.rows.isEmpty());
    }
}

// A UTF-8 text read as Windows-1251.
QString Misread(const char* utf8)
{
    // Each byte becomes a character of its own, so the three letters of "Кто", six bytes in UTF-8,
    // come out as six characters.
    return DecodeCp1251(QByteArray(utf8));
}

TEST(CsvRead, TellsUtf8FromTheCodePageOrTakesTheOneChosen)
{
    // Ё lies apart from the unbroken run А to я in Windows-1251, so a conversion by a plain offset
    // would fail on it.
    const QString text = QStringLiteral("Название,Кто\r\nЁлка,Щука\r\n");
    const QList<QStringList> rows{{"Название", "Кто"}, {"Ёлка", "Щука"}};
    const QByteArray marked = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    struct Case {
        const char* name;
        QByteArray bytes;
        CsvEncoding chosen;
        // The encoding the table reports after reading; it differs from the chosen one only under
        // Detect.
        CsvEncoding used;
        QList<QStringList> rows;
    };
    // The marked cases expect a first field of plain "Название", so the mark must not stay in the
    // text. The last case shows that a choice overrules detection: UTF-8 bytes read as
    // Windows-1251 give garbled text, not an error.
    const Case cases[] = {
        {"UTF-8 with its mark", marked, CsvEncoding::Detect, CsvEncoding::Utf8, rows},
        {"UTF-8 without", text.toUtf8(), CsvEncoding::Detect, CsvEncoding::Utf8, rows},
        {"Windows-1251", EncodeCp1251(text), CsvEncoding::Detect, CsvEncoding::Windows1251, rows},
        {"UTF-8 chosen", marked, CsvEncoding::Utf8, CsvEncoding::Utf8, rows},
        {"Windows-1251 chosen", EncodeCp1251(text), CsvEncoding::Windows1251, CsvEncoding::Windows1251, rows},
        {"Windows-1251 chosen for UTF-8 bytes",
         text.toUtf8(),
         CsvEncoding::Windows1251,
         CsvEncoding::Windows1251,
         {{Misread("Название"), Misread("Кто")}, {Misread("Ёлка"), Misread("Щука")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvTable read = ReadCsv(c.bytes, c.chosen);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.encoding, c.used);
        EXPECT_EQ(read.rows, c.rows) << Shown(read.rows);
    }
    // The opposite mistake can be noticed: "На" is CD E0 in the code page, which is not valid
    // UTF-8. The reader then reports an error and neither falls back to the other encoding nor
    // returns replacement characters.
    const CsvTable wrong = ReadCsv(EncodeCp1251(text), CsvEncoding::Utf8);
    EXPECT_EQ(wrong.error, QStringLiteral("Файл не в кодировке UTF-8: выберите кодировку Windows-1251."));
    EXPECT_TRUE(wrong.rows.isEmpty());
}

} // namespace
