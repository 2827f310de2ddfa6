#include "windows/TForm2.h"

#include "build_settings.h"

#include <QCloseEvent>
#include <QUrl>

namespace kodrel {

TForm2::TForm2(QPoint& grabPoint, IScreen& screen, IShell& shell, QWidget& mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), shell_(shell), mainWindow_(mainWindow)
{
    const QFont font = DesignFont(13, true);
    DesignWindow(this, QStringLiteral("О программе..."), {394, 165}, font);
    // Black as the other windows: lime and yellow on the default window colour
    // could hardly be read.
    PaintBlackAndLime(this);
    borderless_ = new Borderless(this, grabPoint, screen);
    CentreOnScreen(this);

    Label1 = new TLabel(this, QString(), {13, 8, 371, 65}, font, true);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    Label2 = new TLabel(this, QString(), {24, 136, 5, 16}, font);
    Label3 = new TLabel(this, QStringLiteral("Закрыть"), {320, 136, 63, 16}, font);
    Label4 = new TLabel(this, QStringLiteral(KODREL_MAKER_NOTICE), {85, 88, 237, 24}, DesignFont(20, true));
    Label5 = new TLabel(this, QStringLiteral(KODREL_MAKER_NOTICE_LINE), {120, 120, 160, 16}, font);
    Label6 = new TLabel(this, QString(), {8, 104, 5, 16}, font);
    Label7 = new TLabel(this, QStringLiteral("Послать Е-mail"), {144, 144, 113, 16}, font);
    for (TLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
        label->setAttribute(Qt::WA_NoMousePropagation);

    Tim = new QTimer(this);
    Tim->setInterval(100);

    // The background and the plain texts drag the window.
    borderless_->BindDrag({this, Label1, Label4, Label5});
    BindHover({Label3, nullptr, false});
    BindHover({Label7, nullptr, false});
    Label3->OnClick = Guarded([this] { Label3Click(); });
    Label7->OnClick = Guarded([this] { Label7Click(); });
    connect(Tim, &QTimer::timeout, this, Guarded([this] { TimTimer(); }));
}

QString TForm2::FirstText()
{
    return QStringLiteral(KODREL_ABOUT_AUTHORSHIP);
}

QString TForm2::SecondText()
{
    return QStringLiteral(KODREL_ABOUT_THANKS);
}

QString TForm2::MailLink()
{
    // Subject and body percent-encoded, so that every desktop's handler takes the link.
    return QStringLiteral("mailto:") + QStringLiteral(KODREL_MAIL_ADDRESS) + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Kodrel v2.4.0"))) +
           QStringLiteral("&body=") +
           QString::fromLatin1(
               QUrl::toPercentEncoding(QStringLiteral("Здорово, [Velnor]! Вот чего хочу тебе написать:")));
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RunGuarded([this] { FormShow(); });
}

void TForm2::FormShow()
{
    Label1->SetCaption(QString());
    Label2->setEnabled(true);
    Label6->setEnabled(true);
    EnableTimer(Tim);
}

// One character a tick: the first text, then the second text in its place.
void TForm2::TimTimer()
{
    static const QString first = FirstText();
    static const QString second = SecondText();
    if (Label2->isEnabled()) {
        firstPosition_ = 0;
        secondPosition_ = 0;
        Label2->setEnabled(false);
    }
    if (firstPosition_ < first.size()) {
        Label1->SetCaption(Label1->Caption() + first.at(firstPosition_++));
        return;
    }
    if (secondPosition_ < second.size()) {
        if (Label6->isEnabled()) {
            Label1->SetCaption(QString());
            Label6->setEnabled(false);
        }
        Label1->SetCaption(Label1->Caption() + second.at(secondPosition_++));
        return;
    }
    Tim->stop();
}

void TForm2::Label3Click()
{
    hide(); // a running animation goes on unseen
    mainWindow_.show();
}

// Closed by the window manager, the window would leave none of the program's
// shown: it closes as «Закрыть» does, showing the main window.
void TForm2::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (isVisible())
        RunGuarded([this] { Label3Click(); });
}

void TForm2::Label7Click()
{
    shell_.open(MailLink());
}

} // namespace kodrel
