// The floor for listing the catalogue in a shown window: a plain Qt program
// with a text panel of the main window's panel's place, size and font and a
// label at the place of «Считать базу». A click on the label reads
// database.db (Windows-1251), puts the same five lines a record into the panel
// in one edit, scrolls to its end and appends «База прочитана» to kodrel.log,
// as the program's listing does, with nothing else: no selector, no table, no
// loan book, no timers. bench/catalogue/listing_shown.py clicks it and times it.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QWidget>

namespace {

QStringList RecordLines(const QString& line)
{
    const QStringList fields = line.split(u':');
    const auto field = [&fields](qsizetype index, const QString& otherwise) {
        const QString value = index < fields.size() ? fields[index] : QString();
        return value.isEmpty() ? otherwise : value;
    };
    return {
        QStringLiteral("Название: ") + field(0, QStringLiteral("Нет названия")),
        QStringLiteral("Когда взят: ") + field(1, QStringLiteral("Дата неизвестна")),
        QStringLiteral("Кем взят: ") + field(2, QStringLiteral("Личность не установлена")),
        QStringLiteral("Тип диска: ") + field(3, QStringLiteral("Тип диска не указан")),
        QString(99, u'-'),
    };
}

void List(QPlainTextEdit* panel)
{
    QFile catalogue(QStringLiteral("database.db"));
    if (!catalogue.open(QIODevice::ReadOnly))
        return;
    QStringDecoder decode("windows-1251");
    const QString text = decode(catalogue.readAll());
    QStringList shown;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (!line.isEmpty())
            shown += RecordLines(line);
    }
    panel->clear();
    QTextCursor cursor(panel->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown.join(u'\n'));
    panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());

    QFile log(QStringLiteral("kodrel.log"));
    if (log.open(QIODevice::Append)) {
        QStringEncoder encode("windows-1251");
        log.write(encode(QStringLiteral("База прочитана\r\n")));
    }
}

class Button : public QLabel {
public:
    using QLabel::QLabel;
    QPlainTextEdit* panel = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        List(panel);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("listing-baseline"));
    window.setFixedSize(422, 335);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::WindowText, QColor(0, 255, 0));
    colours.setColor(QPalette::Text, QColor(0, 255, 0));
    window.setPalette(colours);
    window.setAutoFillBackground(true);

    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    auto* panel = new QPlainTextEdit(&window);
    panel->setGeometry(8, 200, 409, 73);
    panel->setFont(font);
    panel->setReadOnly(true);
    panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    QFont bold = font;
    bold.setPixelSize(13);
    bold.setBold(true);
    auto* button = new Button(QStringLiteral("Считать базу"), &window);
    button->setGeometry(286, 120, 102, 16);
    button->setFont(bold);
    button->panel = panel;

    window.show();
    return QApplication::exec();
}
