// The main window's looks that no design gives: readable fields, a drop-down
// list wide enough for its items, and Qt's own texts in Russian.
#include "gif/gif_writer.h"
#include "main_window_fixture.h"
#include "platform/dialogs_qt.h"
#include "synthetic_input.h"
#include "windows/TForm2.h"
#include "windows/TForm4.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class Looks : public MainWindowTest {
protected:
    TForm1& Open(const QByteArray& catalogue)
    {
        WriteDefaultConfig();
        WriteBytes("database.db", catalogue);
        TForm1& window = Start();
        window.Timer3->stop();
        return window;
    }
};

// Lime on black, as the settings window's field is designed; the caret is
// drawn in the text colour; a selection shows black on lime.
TEST_F(Looks, FieldsAreLimeOnBlack)
{
    TForm1& window = Open("");
    window.ComboBox1->showPopup(); // the list and the typing list exist from now on
    window.ComboBox1->hidePopup();
    const struct {
        const char* name;
        QWidget* field;
    } cases[] = {
        {"Edit1", window.Edit1},
        {"Edit2", window.Edit2},
        {"Edit3", window.Edit3},
        {"Memo1", window.Memo1},
        {"the selector's list", window.ComboBox1->view()},
        {"the list while typing", window.ComboBox1->completer()->popup()},
    };
    for (const auto& c : cases) {
        const QPalette palette = c.field->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(palette.color(group, QPalette::Base), QColor(Qt::black)) << c.name;
            EXPECT_EQ(palette.color(group, QPalette::Text), kLime) << c.name;
            EXPECT_EQ(palette.color(group, QPalette::Highlight), kLime) << c.name;
            EXPECT_EQ(palette.color(group, QPalette::HighlightedText), QColor(Qt::black)) << c.name;
        }
    }

    // Drawn: a field with text shows black around lime letters.
    window.Edit1->setText("WWW");
    const QImage drawn = window.Edit1->grab().toImage();
    int black = 0;
    int lime = 0; // also the letters' smoothed edges, green on black
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            black += pixel == QColor(Qt::black) ? 1 : 0;
            lime += pixel.green() > 100 && pixel.red() < 60 && pixel.blue() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(black, drawn.width() * drawn.height() / 2);
    EXPECT_GT(lime, 10);
}

// Every text of the windows is drawn in one face that holds both alphabets: a
// face without Cyrillic letters would take them from another one, and a
// caption such as «Название CD или DVD:» would mix two faces.
TEST_F(Looks, EveryTextIsInOneFaceHoldingBothAlphabets)
{
    TForm1& window = Open("");
    for (QWidget* shown : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.AboutWindow()),
                           static_cast<QWidget*>(window.SettingsWindow())}) {
        QList<QWidget*> widgets = shown->findChildren<QWidget*>();
        widgets.prepend(shown);
        for (const QWidget* widget : widgets) {
            const QString family = QFontInfo(widget->font()).family();
            const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
            EXPECT_TRUE(systems.contains(QFontDatabase::Latin) && systems.contains(QFontDatabase::Cyrillic))
                << family.toStdString() << " of " << widget->metaObject()->className() << " "
                << shown->windowTitle().toStdString();
        }
    }
}

// A label button's bracketed caption, shown while the mouse is over it, is
// drawn whole: its label is wide enough and lies within the window.
TEST_F(Looks, BracketedCaptionsFitTheirLabels)
{
    TForm1& window = Open("");
    TForm2& about = *window.AboutWindow();
    TForm4& settings = *window.SettingsWindow();
    for (TLabel* label : {window.Label2, window.Label5, window.Label6, window.Label7, window.Label12,
                          window.Label13, window.Label16, window.Label21, about.Label3, about.Label7,
                          settings.Label1, settings.Label2, settings.Label10, settings.Label14}) {
        const int centre = label->geometry().center().x();
        MoveMouseOver(label);
        Enter(label);
        const QString shown = label->text();
        ASSERT_TRUE(shown.startsWith(u'[') && shown.endsWith(u']')) << shown.toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().size(0, shown).width()) << shown.toStdString();
        const QRect inWindow(label->mapTo(label->window(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(label->window()->rect().contains(inWindow)) << shown.toStdString();
        const bool fixedWidth = label->minimumWidth() == label->maximumWidth();
        if (fixedWidth && (label->alignment() & Qt::AlignHCenter)) { // a centred caption keeps its place
            EXPECT_LE(std::abs(label->geometry().center().x() - centre), 1) << shown.toStdString();
        }
        Leave(label);
    }
}

TEST_F(Looks, TheSelectorsListIsAsWideAsItsLongestItemWithinTheScreen)
{
    TForm1& window = Open(QByteArray("\r\n") +
                          EncodeCp1251(QStringLiteral("Сборник лучших песен 1995:1:p:CD")) + "\r\nX:1:p:CD");
    window.Label17Click();
    const QString longest = QStringLiteral("2:СБОРНИК ЛУЧШИХ ПЕСЕН 1995");
    ASSERT_TRUE(window.ComboBox1->Items().contains(longest));
    window.ComboBox1->showPopup();
    const int needed = QFontMetrics(window.ComboBox1->view()->font()).horizontalAdvance(longest);
    ASSERT_GT(needed, window.ComboBox1->width()) << "the item is wider than the box";
    EXPECT_GT(window.ComboBox1->view()->width(), needed);
    window.ComboBox1->hidePopup();

    // An item wider than the screen: the list stops at the screen's width.
    window.ComboBox1->addItem("3:" + QString(2000, u'W'));
    window.ComboBox1->showPopup();
    const int screenWidth = window.ComboBox1->screen()->availableGeometry().width();
    EXPECT_LE(window.ComboBox1->view()->window()->width(), screenWidth);
    EXPECT_GT(window.ComboBox1->view()->width(), screenWidth / 2);
    window.ComboBox1->hidePopup();
}

// A label that keeps the pictures of its captions (the marquee) looks at every
// step exactly like one that lays its text out each time, also once its
// colour, font or size changed after the pictures were taken.
TEST(CaptionPictures, ALabelDrawnFromItsPicturesLooksAsOneDrawnAnew)
{
    QWidget window;
    PaintBlackAndLime(&window);
    window.resize(300, 100);
    const QRect geometry(8, 8, 113, 13);
    TLabel* kept = new TLabel(&window, QString(), geometry, DesignFont(11), true);
    TLabel* plain = new TLabel(&window, QString(), geometry.translated(0, 40), DesignFont(11), true);
    plain->setAutoFillBackground(true);
    kept->KeepCaptionPictures();
    window.show();

    const std::function<void(TLabel*)> steps[] = {
        [](TLabel* label) { label->SetCaption(QStringLiteral("Заходите к")); },
        [](TLabel* label) { label->SetCaption(QStringLiteral("аходите к ")); },
        [](TLabel* label) { label->SetCaption(QStringLiteral("Заходите к")); }, // shown before
        [](TLabel* label) { SetFontColor(label, kYellow); },
        [](TLabel* label) { label->SetCaption(QStringLiteral("аходите к ")); },
        [](TLabel* label) { label->setFont(DesignFont(11, true)); },
        [](TLabel* label) { label->SetCaption(QStringLiteral("Заходите к")); },
        [](TLabel* label) { label->SetCaption(QString(20, u'W')); }, // wider than the label
        [](TLabel* label) { label->setFixedSize(250, 13); },
    };
    int step = 0;
    for (const auto& change : steps) {
        change(kept);
        change(plain);
        const QImage drawn = kept->grab().toImage();
        EXPECT_EQ(drawn, plain->grab().toImage()) << "step " << step << ": " << kept->Caption().toStdString();
        EXPECT_GT(drawn.size().width(), 0);
        ++step;
    }
}

// The logo draws its own background beneath its frame (Qt::WA_OpaquePaintEvent):
// around a frame smaller than the control, and with no picture at all, it
// looks as a control whose background Qt fills.
TEST_F(Looks, AnImageDrawingItsOwnBackgroundLooksAsOneQtFills)
{
    // One red pixel: a 1 × 1 GIF with a two-colour table.
    static const char dot[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                              ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    WriteBytes("dot.gif", QByteArray(dot, sizeof dot - 1));
    for (const bool withPicture : {false, true}) {
        QWidget window;
        PaintBlackAndLime(&window);
        window.resize(200, 100);
        TImage* own = new TImage(&window);
        TImage* filled = new TImage(&window);
        own->setGeometry(0, 0, 20, 10);
        filled->setGeometry(0, 50, 20, 10);
        own->setAttribute(Qt::WA_OpaquePaintEvent);
        filled->setAutoFillBackground(true);
        if (withPicture) {
            own->Picture().LoadFromFile("dot.gif");
            filled->Picture().LoadFromFile("dot.gif");
        }
        window.show();
        const QImage drawn = own->grab().toImage();
        EXPECT_EQ(drawn, filled->grab().toImage()) << "with picture: " << withPicture;
        EXPECT_EQ(QColor(drawn.pixel(5, 5)), QColor(Qt::black)) << "with picture: " << withPicture;
        if (withPicture) {
            EXPECT_EQ(QColor(drawn.pixel(0, 0)), QColor(Qt::red));
        }
    }
}

// Two frames of 4 x 3 pixels in the colours given (red, green, blue triples).
std::vector<uint8_t> TwoFrames(const std::vector<uint8_t>& colours)
{
    giftest::GifBuilder builder;
    builder.Header(4, 3, colours).Loop();
    for (const uint8_t index : {1, 2})
        builder.Control(10).Image(4, 3, std::vector<uint8_t>(12, index));
    return builder.Trailer().Bytes();
}

// An image that keeps the pictures of its drawings (the logo) looks at every
// step exactly like one that draws its graphic anew: a frame shown before is
// one of the same content, never a frame of the same number from content the
// image held earlier, and a change of palette or size is drawn anew.
TEST_F(Looks, AnImageDrawnFromItsPicturesLooksAsOneDrawnAnew)
{
    const std::vector<uint8_t> first = TwoFrames({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0});
    const std::vector<uint8_t> second = TwoFrames({0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0});
    WriteBytes("first.gif", QByteArray(reinterpret_cast<const char*>(first.data()), std::ssize(first)));
    WriteBytes("second.gif", QByteArray(reinterpret_cast<const char*>(second.data()), std::ssize(second)));
    QWidget window;
    PaintBlackAndLime(&window);
    window.resize(200, 100);
    TImage* kept = new TImage(&window);
    TImage* plain = new TImage(&window);
    kept->setGeometry(0, 0, 10, 5);
    plain->setGeometry(0, 50, 10, 5);
    kept->KeepDrawnPictures();
    plain->setAttribute(Qt::WA_OpaquePaintEvent);
    window.show();

    const auto gif = [](TImage* image) -> TGIFImage& {
        auto* graphic = dynamic_cast<TGIFImage*>(image->Picture().Graphic());
        if (graphic == nullptr)
            throw std::logic_error("the image holds no GIF");
        return *graphic;
    };
    TGIFImage other; // the second file's content, to be assigned
    TMemoryStream secondStream(second);
    other.LoadFromStream(secondStream);
    const std::function<void(TImage*)> steps[] = {
        [](TImage* image) { image->Picture().LoadFromFile("first.gif"); },
        [&](TImage* image) { gif(image).SetFrame(1); },
        [&](TImage* image) { gif(image).SetFrame(0); },                     // shown before
        [](TImage* image) { image->Picture().LoadFromFile("second.gif"); }, // frame 0 of other content
        [&](TImage* image) { gif(image).SetFrame(1); },
        [&](TImage* image) {
            TMemoryStream again(first);
            gif(image).LoadFromStream(again); // the same graphic takes other content
        },
        [&](TImage* image) { gif(image).Assign(&other); },
        [&](TImage* image) { gif(image).SetFrame(1); },
        [](TImage* image) { SetFontColor(image, kYellow); },
        [](TImage* image) {
            QPalette palette = image->palette();
            palette.setColor(QPalette::Window, Qt::darkBlue);
            image->setPalette(palette);
        },
        [&](TImage* image) { gif(image).SetFrame(0); },
        [](TImage* image) { image->resize(12, 6); },
    };
    int step = 0;
    for (const auto& change : steps) {
        change(kept);
        change(plain);
        QCoreApplication::processEvents();
        const QImage drawn = kept->grab().toImage();
        EXPECT_EQ(drawn, plain->grab().toImage()) << "step " << step;
        ASSERT_EQ(drawn.size(), kept->size());
        ++step;
    }
}

TEST(QtTexts, TheBoxButtonsReadInRussian)
{
    QObject owner;
    ASSERT_TRUE(InstallQtTranslation(&owner)) << "Qt's translation qtbase_ru is not installed";
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Нет"));
    QMessageBox ok(QMessageBox::NoIcon, "t", "m", QMessageBox::Ok);
    const QString okText = ok.button(QMessageBox::Ok)->text().remove(u'&');
    EXPECT_TRUE(okText == QStringLiteral("OK") || okText == QStringLiteral("ОК")) << okText.toStdString();
}

} // namespace
