/*
 * Turns rows of text fields into CSV bytes and CSV bytes back into rows. Writing sends the header
 * and the rows through one row writer, which guards formula-like fields first and decides on
 * quotes after. Reading settles the encoding, decodes the whole text, tells the separator from the
 * first row and then parses; a failure in decoding or parsing gives a table with an error and no
 * rows. One test for formula-like fields decides both where writing adds an apostrophe and where
 * parsing removes one.
 */
#include "loans/csv.h"

#include "platform/cp1251.h"

#include <QStringDecoder>

namespace kodrel {

namespace {

constexpr QByteArrayView kUtf8Mark("\xEF\xBB\xBF");
constexpr QChar kQuote = u'"';

// Commas and semicolons both call for quotes, whichever separates the fields, because
// DetectSeparator passes over what stands inside quotes and would otherwise count them.
bool NeedsQuotes(const QString& field)
{
    for (const QChar c : field) {
        if (c == u',' || c == u';' || c == kQuote || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// Whether a field, less its leading apostrophes, begins with a character
// that makes a spreadsheet read it as a formula.
bool LooksLikeFormula(const QString& field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == u'\'')
        ++i;
    // An empty field, or one of apostrophes alone, is no formula; returning here also keeps
    // field[i] within range.
    if (i == field.size())
        return false;
    const QChar c = field[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString QuotedField(const QString& field)
{
    QString quoted = field;
    quoted.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + quoted + kQuote;
}

void WriteRow(QString& text, const QStringList& row, QChar separator)
{
    // A row of one empty field would be an empty line, which a reader passes over.
    if (row.size() == 1 && row.front().isEmpty()) {
        text += QStringLiteral("\"\"\r\n");
        return;
    }
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            text += separator;
        // The apostrophe goes on before the check for quotes, so it ends up inside them: =A,B is
        // written as "'=A,B".
        const QString field = LooksLikeFormula(row[i]) ? u'\'' + row[i] : row[i];
        text += NeedsQuotes(field) ? QuotedField(field) : field;
    }
    text += QStringLiteral("\r\n");
}

bool IsLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The separator of the first row: a semicolon when it holds more of them than
// commas outside quotes, else a comma.
QChar DetectSeparator(const QString& text)
{
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == kQuote)
            quoted = !quoted; // a doubled quote toggles twice
        else if (!quoted && IsLineEnd(c))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
    }
    // A first row a;b,c;d has two semicolons to one comma and gives a semicolon; a tie, or a row
    // with neither, gives a comma.
    return semicolons > commas ? u';' : u',';
}

// Walks the text once: i_ is the next character to read and line_ the line it stands on. The text
// is held by reference and must outlive the parser.
class CsvParser {
public:
    CsvParser(const QString& text, QChar separator) : text_(text), separator_(separator) {}

    // False, with error() saying why, when a quote is broken.
    bool parse(CsvTable& table)
    {
        while (i_ < text_.size()) {
            if (IsLineEnd(text_[i_])) { // an empty line holds no row
                skipLineEnd();
                continue;
            }
            // Kept before the fields are read, since a line break inside a quoted field moves
            // line_ on.
            const int firstLine = line_;
            QStringList row;
            for (;;) {
                QString field;
                if (!readField(field))
                    return false;
                // '=1 becomes =1 and ''=1 becomes '=1, while 'abc stays whole.
                if (field.startsWith(u'\'') && LooksLikeFormula(field))
                    field.remove(0, 1);
                row.append(field);
                if (i_ < text_.size() && text_[i_] == separator_) {
                    ++i_;
                    continue;
                }
                break;
            }
            skipLineEnd();
            table.rows.append(row);
            table.rowLines.append(firstLine);
        }
        return true;
    }
    const QString& error() const { return error_; }

private:
    bool readField(QString& field)
    {
        if (i_ >= text_.size() || text_[i_] != kQuote) {
            while (i_ < text_.size() && text_[i_] != separator_ && !IsLineEnd(text_[i_]))
                field += text_[i_++];
            return true;
        }
        // An unclosed quote is noticed only at the end of the text, so the line it opened on is
        // remembered for the message.
        const int quoteLine = line_;
        ++i_;
        for (;;) {
            if (i_ >= text_.size()) {
                error_ = QStringLiteral("Строка %1: кавычка не закрыта до конца файла.").arg(quoteLine);
                return false;
            }
            const QChar c = text_[i_];
            if (c == kQuote) {
                if (i_ + 1 < text_.size() && text_[i_ + 1] == kQuote) {
                    field += kQuote;
                    i_ += 2;
                    continue;
                }
                ++i_;
                break;
            }
            // CR LF counts as one line, at its LF; a CR counts by itself only when no LF follows.
            if (c == u'\n' || (c == u'\r' && (i_ + 1 >= text_.size() || text_[i_ + 1] != u'\n')))
                ++line_;
            field += c;
            ++i_;
        }
        if (i_ < text_.size() && text_[i_] != separator_ && !IsLineEnd(text_[i_])) {
            error_ = QStringLiteral("Строка %1: после закрывающей кавычки стоит «%2»; кавычка внутри поля "
                                    "в кавычках пишется дважды.")
                         .arg(line_)
                         .arg(text_[i_]);
            return false;
        }
        return true;
    }

    void skipLineEnd()
    {
        if (i_ >= text_.size())
            return;
        if (text_[i_] == u'\r') {
            ++i_;
            if (i_ < text_.size() && text_[i_] == u'\n')
                ++i_;
        } else if (text_[i_] == u'\n') {
            ++i_;
        } else {
            return;
        }
        ++line_;
    }

    const QString& text_;
    QChar separator_;
    qsizetype i_ = 0;
    int line_ = 1;
    QString error_;
};

} // namespace

QByteArray WriteCsv(const QStringList& header, const QList<QStringList>& rows, const CsvWriteOptions& options)
{
    QString text;
    WriteRow(text, header, options.separator);
    for (const QStringList& row : rows)
        WriteRow(text, row, options.separator);
    QByteArray bytes;
    if (options.byteOrderMark)
        bytes = kUtf8Mark.toByteArray();
    bytes += text.toUtf8();
    return bytes;
}

bool IsUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() returns a lazy result, and turning it into a QString is what runs the decoder;
    // without this variable hasError() would have nothing to report.
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

CsvTable ReadCsv(QByteArrayView bytes, CsvEncoding encoding)
{
    CsvTable table;
    const bool marked = bytes.startsWith(kUtf8Mark);
    // UTF-8 is tried first because Windows-1251 Cyrillic rarely passes for it: «Да» is C4 E0
    // there, and E0 cannot follow C4 in UTF-8.
    if (encoding == CsvEncoding::Detect)
        encoding = marked || IsUtf8(bytes) ? CsvEncoding::Utf8 : CsvEncoding::Windows1251;
    table.encoding = encoding;

    QString text;
    if (encoding == CsvEncoding::Utf8) {
        const QByteArrayView body = marked ? bytes.sliced(kUtf8Mark.size()) : bytes;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        text = decoder.decode(body);
        if (decoder.hasError()) {
            table.error = QStringLiteral("Файл не в кодировке UTF-8: выберите кодировку Windows-1251.");
            return table;
        }
    } else {
        text = DecodeCp1251(bytes);
    }

    table.separator = DetectSeparator(text);
    CsvParser parser(text, table.separator);
    if (!parser.parse(table)) {
        // parse() appends each row as it finishes, so the rows before the broken quote are already
        // in the table.
        table.rows.clear();
        table.rowLines.clear();
        table.error = parser.error();
    }
    return table;
}

} // namespace kodrel
