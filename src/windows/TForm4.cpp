#include "windows/TForm4.h"

#include "catalogue/conversion.h"
#include "log/eventlog.h"
#include "log/mail_log.h"
#include "platform/strtoint.h"
#include "settings/settings.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QValidator>
#include <algorithm>
#include <optional>
#include <utility>

namespace kodrel {

namespace {

// Up to `most` of the ten ASCII digits and nothing else.
class AsciiDigits final : public QValidator {
public:
    AsciiDigits(int most, QObject* parent) : QValidator(parent), most_(most) {}

    State validate(QString& input, int& /*position*/) const override
    {
        if (input.size() > most_)
            return Invalid;
        for (const QChar character : input) {
            if (character < u'0' || character > u'9')
                return Invalid;
        }
        return Acceptable;
    }

private:
    int most_;
};

// The interval field holds at most this many characters.
constexpr int kIntervalLength = 10;

QFrame* GrayRule(QWidget* parent, QRect geometry)
{
    auto* rule = new QFrame(parent);
    rule->setGeometry(geometry);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, Qt::gray);
    rule->setPalette(palette);
    return rule;
}

} // namespace

TForm4::TForm4(Inputs inputs)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), inputs_(std::move(inputs))
{
    inputs_.targets.setSettingsOpacity = [this](int opacity) { SetShownOpacity(this, opacity); };
    DesignWindow(this, QStringLiteral("setup"), {292, 158}, DesignFont(13));
    PaintBlackAndLime(this);
    borderless_ = new Borderless(this, inputs_.grabPoint, inputs_.screen);
    move(268, 155);
    CreateControls();
    BindHandlers();
    RunGuarded([this] { FormCreate(); });
}

QString TForm4::NoteText()
{
    return QStringLiteral(
        "* ПРИМЕЧАНИЕ: при выборе неподходящего движка\rпрограмма может работать нестабильно!");
}

QString TForm4::OpacityHint()
{
    return QStringLiteral(
        "Значению 255 соответствует абсолютная непро-\rзрачность, уровень прозрачности ограничен 20");
}

void TForm4::CreateControls()
{
    const QFont small = DesignFont(11);
    const QFont big = DesignFont(16, true);

    Label1 = new TLabel(this, QStringLiteral("Назад"), {224, 136, 55, 20}, big);
    Label2 = new TLabel(this, QStringLiteral("Сохранить..."), {0, 136, 106, 20}, big);
    // As designed, the note runs on one line; the filling breaks it in two.
    Label3 = new TLabel(this, NoteText().replace(u'\r', u' '), {8, 112, 280, 13}, small);
    GroupBox2 = new QGroupBox(QStringLiteral("Другое"), this);
    GroupBox2->setGeometry(0, 0, 289, 105);
    GroupBox2->setFont(small);
    GroupBox2->setMouseTracking(true);

    Label6 = new TLabel(GroupBox2, QStringLiteral("Авто-обновление"), {8, 16, 50, 26}, small);
    CheckBox1 = new QCheckBox(GroupBox2);
    CheckBox1->setGeometry(64, 16, 17, 17);
    Label7 = new TLabel(GroupBox2, QStringLiteral("Интервал"), {18, 64, 50, 13}, small);
    Edit2 = new TEdit(GroupBox2, {16, 80, 57, 21});
    Edit2->setContextMenuPolicy(Qt::NoContextMenu); // typed digits only: nothing is pasted in
    Edit2->setAcceptDrops(false);
    // However text comes in (a key that types an invisible character such as
    // a soft hyphen, an input method), it takes at most ten ASCII digits.
    // The file's own text is shown as it is.
    Edit2->setValidator(new AsciiDigits(kIntervalLength, Edit2));
    Label8 = new TLabel(GroupBox2, QStringLiteral("Вести лог:"), {90, 16, 55, 13}, small);
    RadioButton3 = new QRadioButton(QStringLiteral("Да"), GroupBox2);
    RadioButton3->setGeometry(96, 32, 40, 17);
    RadioButton4 = new QRadioButton(QStringLiteral("Нет"), GroupBox2);
    RadioButton4->setGeometry(96, 48, 40, 17);
    Label9 = GrayRule(GroupBox2, {84, 10, 1, 90});
    Label11 = GrayRule(GroupBox2, {152, 10, 1, 90});
    Label12 = GrayRule(GroupBox2, {155, 87, 131, 1});
    CheckBox2 = new QCheckBox(QStringLiteral("Прозрачные окна"), GroupBox2);
    CheckBox2->setGeometry(168, 16, 113, 17);
    CheckBox2->setMouseTracking(true);
    Label13 = new TLabel(GroupBox2, QStringLiteral("Уровень прозрачности"), {160, 40, 120, 13}, small);
    ScrollBar1 = new QScrollBar(Qt::Vertical, GroupBox2);
    ScrollBar1->setGeometry(264, 56, 17, 25);
    ScrollBar1->setRange(kLowestOpacity, kOpaque);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(1);
    ScrollBar1->setValue(50);
    Edit3 = new TEdit(GroupBox2, {216, 58, 41, 21});
    QPalette black = Edit3->palette();
    black.setColor(QPalette::Base, Qt::black);
    Edit3->setPalette(black);
    Label10 = new TLabel(GroupBox2, QStringLiteral("Конвертировать базу"), {166, 88, 109, 13}, small, true);
    Label10->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label14 = new TLabel(GroupBox2, QStringLiteral("Отправить"), {90, 80, 54, 13}, small, true);
    Label14->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // The names a screen reader gives the controls that have no caption of their own.
    CheckBox1->setAccessibleName(Label6->Caption());
    Edit2->setAccessibleName(Label7->Caption());
    Edit3->setAccessibleName(Label13->Caption());
    ScrollBar1->setAccessibleName(Label13->Caption());
    for (QFrame* rule : {Label9, Label11, Label12})
        rule->setAccessibleName(QStringLiteral("Разделитель"));

    // A move over a control is that control's own: it does not reach the group box or the window.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control != GroupBox2)
            control->setAttribute(Qt::WA_NoMousePropagation);
    }
    GroupBox2->setAttribute(Qt::WA_NoMousePropagation);
}

void TForm4::BindHandlers()
{
    for (TLabel* button : {Label1, Label2, Label10, Label14})
        BindHover({button, nullptr, false});
    Label1->OnClick = Guarded([this] { Label1Click(); });
    Label2->OnClick = Guarded([this] { Label2Click(); });
    Label10->OnClick = Guarded([this] { Label10Click(); });
    Label14->OnClick = Guarded([this] { Label14Click(); });
    Label13->OnMouseEnter = Guarded([this] { Label13MouseEnter(); });
    Edit3->OnMouseMove = Guarded([this] { Edit3MouseMove(); });
    // The background and the plain texts drag the window; the group box does in GroupBox2MouseMove.
    borderless_->BindDrag({this, Label3, Label6, Label8, Label13});
    Edit2->installEventFilter(this);
    CheckBox2->installEventFilter(this);
    GroupBox2->installEventFilter(this);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, Guarded([this] { ScrollBar1Change(); }));
    connect(ScrollBar1, &QScrollBar::actionTriggered, this, Guarded([this] { ScrollBar1Scroll(); }));
}

// Fills the controls from config.cfg as it is, without checking the values.
// A number that does not convert stops the filling with the conversion error;
// the controls not filled yet keep their designed state.
void TForm4::FormCreate()
{
    // Before the first start has written the file, the window shows the
    // defaults that start-up is about to write.
    const SettingsLines line = FileExists(kSettingsFileName) ? ReadSettingsBuffer() : DefaultSettingsLines();

    reservedNumber_ = StrToInt(line[Setting::ReservedNumber]);
    const std::int32_t opacity = StrToInt(line[Setting::AlphaLevel]);
    Edit2->setText(line[Setting::RefreshInterval]);

    // Any text but the word for on switches the refresh off.
    const bool refresh = ReadWord(Setting::AutoRefresh, line[Setting::AutoRefresh]).value_or(false);
    CheckBox1->setChecked(refresh);
    inputs_.targets.setRefreshEnabled(refresh);

    // Any text but the two words selects neither button.
    if (const std::optional<bool> log = ReadWord(Setting::LogEnabled, line[Setting::LogEnabled]))
        (*log ? RadioButton3 : RadioButton4)->setChecked(true);

    // Any text but the two words changes neither the windows nor the box.
    if (const std::optional<bool> translucent = ReadWord(Setting::Transparent, line[Setting::Transparent])) {
        // The splash window draws without blending: an opacity does not show there.
        if (*translucent)
            ApplyOpacity(inputs_.targets, opacity);
        CheckBox2->setChecked(*translucent);
    }

    Label3->SetCaption(NoteText());
    Label6->SetCaption(QStringLiteral("     Авто-\rобновление"));
    Edit3->setText(line[Setting::AlphaLevel]);
}

// Writes the controls to config.cfg as they are. Deleting records stays off
// and unlocked. A file that cannot be written is reported and left as it was.
// The next start converts the interval and the opacity to numbers and stops
// at a text it cannot convert: such a text is not saved, and the user is
// told which field must hold a whole number.
void TForm4::Label2Click()
{
    for (const auto& [field, name] : {std::pair{Edit2, QStringLiteral("Интервал")},
                                      std::pair{Edit3, QStringLiteral("Уровень прозрачности")}}) {
        if (!TryStrToInt(field->text())) {
            inputs_.dialogs.showMessage(
                QStringLiteral("Настройки не сохранены: в поле «%1» должно быть целое число.").arg(name));
            return;
        }
    }
    SettingsLines saved;
    saved[Setting::ReservedNumber] = QString::number(reservedNumber_);
    saved[Setting::DeleteEnabled] = WordFor(Setting::DeleteEnabled, false);
    saved[Setting::DeleteLock] = WordFor(Setting::DeleteLock, false);
    saved[Setting::AutoRefresh] = WordFor(Setting::AutoRefresh, CheckBox1->isChecked());
    saved[Setting::RefreshInterval] = Edit2->text();
    saved[Setting::LogEnabled] = WordFor(Setting::LogEnabled, RadioButton3->isChecked());
    saved[Setting::Transparent] = WordFor(Setting::Transparent, CheckBox2->isChecked());
    saved[Setting::AlphaLevel] = Edit3->text();
    WriteSettingsFile(saved).throwIfFailed();
    // The choice being saved decides, not the log setting of this run.
    if (RadioButton3->isChecked())
        inputs_.log.writeAlways(LogEntry::SettingsChanged, LogMode::AppendQuietly);
}

void TForm4::Label1Click()
{
    inputs_.log.write(LogEntry::SettingsLeftUnchanged, LogMode::AppendQuietly);
    hide();
    inputs_.mainWindow.show();
}

// Closed by the window manager, the window would leave none of the program's
// shown: it goes back to the main window as «Назад» does.
void TForm4::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (isVisible())
        RunGuarded([this] { Label1Click(); });
}

bool TForm4::Edit2KeyPress(QChar key) const
{
    return (key >= u'0' && key <= u'9') || key == u'\b';
}

void TForm4::ScrollBar1Change()
{
    Edit3->setText(QString::number(ScrollBar1->value()));
}

void TForm4::ScrollBar1Scroll()
{
    Label3->SetCaption(OpacityHint());
}

void TForm4::Label13MouseEnter()
{
    Label3->SetCaption(OpacityHint());
}

void TForm4::Edit3MouseMove()
{
    Label3->SetCaption(OpacityHint());
}

void TForm4::CheckBox2MouseMove()
{
    Label3->SetCaption(OpacityHint());
}

void TForm4::GroupBox2MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position)
{
    Label3->SetCaption(OpacityHint());
    borderless_->DragStep(buttons, modifiers, position);
}

void TForm4::Label10Click()
{
    ConvertCdFiles(inputs_.log);
}

void TForm4::Label14Click()
{
    MailLog(inputs_.dialogs, inputs_.mail);
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit2) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste))
                return true;
            const QString text = key->key() == Qt::Key_Backspace ? QStringLiteral("\b") : key->text();
            // Keys that type no character (arrows, Delete, Tab, shortcuts) are not filtered.
            const bool shortcut = (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
            if (shortcut || text.size() != 1 || (!text.front().isPrint() && text.front() != u'\b'))
                return false;
            if (!Edit2KeyPress(text.front()))
                return true;
            const bool grows = text.front() != u'\b';
            return grows && Edit2->text().size() - Edit2->selectedText().size() >= kIntervalLength;
        }
        // The selection is not pasted with the middle button either.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
        return false;
    }
    if (event->type() == QEvent::MouseMove) {
        if (watched == CheckBox2)
            RunGuarded([this] { CheckBox2MouseMove(); });
        else if (watched == GroupBox2) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            RunGuarded([&] {
                GroupBox2MouseMove(mouse->buttons(), mouse->modifiers(), mouse->position().toPoint());
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kodrel
