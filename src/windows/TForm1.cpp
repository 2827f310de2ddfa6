#include "windows/TForm1.h"

#include "app/default_settings.h"
#include "app/indicators.h"
#include "app/switches.h"
#include "build_settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/conversion.h"
#include "gif/gif_image.h"
#include "loans/catalogue_hooks.h"
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/textfile.h"
#include "settings/settings.h"
#include "windows/TForm2.h"
#include "windows/TForm4.h"
#include "windows/borrower_completer.h"
#include "windows/loan_book_window.h"
#include "windows/overdue_reminder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QShortcut>

namespace kodrel {

TForm1::TForm1(Services& services, EventLog& log, SettingsState& settings, QPoint& grabPoint,
               Program& program)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint),
      services_(services), log_(log), settings_(settings), grabPoint_(grabPoint), program_(program)
{
    DesignWindow(this, QStringLiteral("Velnor's greeting"), {422, 335}, DesignFont(13));
    PaintBlackAndLime(this);
    setMouseTracking(true);
    borderless_ = new Borderless(this, grabPoint_, services_.screen);
    CentreOnScreen(this);

    setWindowIcon(ApplicationIcon()); // on its task-bar button

    CreateControls();
    // The tray's menu and icon act on this window.
    TrayIcon::Actions trayActions{
        .showWindow = [this] { N1Click(); },
        .hideWindow = [this] { N2Click(); },
        .exit = [this] { N4Click(); },
        .doubleClick = [this] { ShowMainWindow(true); },
        .openLoanBook = [this] { OpenLoanBook(); },
        .noticeClicked = [this] { OpenLoanBookOnOverdue(); },
    };
    tray_ = std::make_unique<TrayIcon>(services_.screen, std::move(trayActions));
    BindHandlers();
    auto* loanBookKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    connect(loanBookKey, &QShortcut::activated, this, Guarded([this] { OpenLoanBook(); }));
    // The window itself holds the keyboard focus until the user goes to a
    // field, and takes it back at a click on its background.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();
    program_.setMainWindowEnding([this] { EndOfProcess(); });
}

TForm1::~TForm1()
{
    FormDestroy();
    program_.setMainWindowEnding(nullptr);
    // Closing the window, once this part of it is gone, takes the keyboard
    // focus from a field that holds it; the fields must not call back then.
    for (TEdit* edit : {Edit1, Edit2, Edit3})
        edit->OnEnter = nullptr;
    ComboBox1->OnEnter = nullptr;
    ComboBox1->OnExit = nullptr;
}

void TForm1::CreateControls()
{
    const QFont normal = DesignFont(13);
    const QFont bold = DesignFont(13, true);
    const QFont big = DesignFont(16, true);
    const QFont small = DesignFont(11);

    Bevel1 = new QFrame(this);
    Bevel1->setGeometry(8, 8, 233, 65);
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setMouseTracking(true); // its moves reach the window beneath
    Label8 = new TLabel(this, QStringLiteral("Кто взял:"), {16, 16, 60, 16}, normal);
    Edit2 = new TEdit(this, {88, 16, 113, 21});
    new BorrowerCompleter(Edit2); // the names the loan book knows
    Label9 = new TLabel(this, QStringLiteral("Когда:"), {16, 40, 41, 16}, normal);
    Edit3 = new TEdit(this, {88, 40, 113, 21});
    Label15 = new TLabel(this, QStringLiteral("Тип:"), {207, 16, 28, 16}, normal);
    Label14 = new TLabel(this, QString(), {206, 32, 3, 16}, normal);
    Label14->setVisible(false);
    RadioButton2 = new QRadioButton(this);
    RadioButton2->setGeometry(203, 48, 17, 17);
    RadioButton1 = new QRadioButton(this);
    RadioButton1->setGeometry(220, 48, 17, 17);
    for (QRadioButton* radio : {RadioButton1, RadioButton2})
        radio->setMouseTracking(true);
    Label1 = new TLabel(this, QStringLiteral("Название CD или DVD:"), {248, 8, 145, 18},
                        DesignFont(13, false, QStringLiteral("Comic Sans MS")), true);
    Edit1 = new TEdit(this, {248, 32, 121, 21});
    ComboBox1 = new TComboBox(this, {248, 56, 145, 24});
    ComboBox1->setText(kNoRecordChosen);
    Label22 = new TLabel(this, QStringLiteral("__"), {400, 4, 14, 16}, normal);
    Label23 = new TLabel(this, QStringLiteral("Свернуть"), {372, 32, 47, 13}, small);
    Label23->setVisible(false);
    Label17 = new TLabel(this, QString(QChar(0x00AE)), {400, 56, 14, 24}, DesignFont(21));
    Label18 = new TLabel(this, QStringLiteral("Обновить"), {368, 80, 49, 13}, DesignFont(9));
    Label18->setVisible(false);
    Label10 = new TLabel(this, QStringLiteral("Сегодня "), {8, 80, 57, 16}, normal);
    Label11 = new TLabel(this, QString(), {179, 80, 3, 16}, normal);
    Label20 = new TLabel(this, QString(), {184, 80, 49, 16}, normal, true);
    Label20->setVisible(false);
    Image = new TImage(this);
    Image->setGeometry(72, 104, 105, 89);
    Image->setMouseTracking(true);
    Label6 = new TLabel(this, QStringLiteral(" Считать"), {300, 96, 81, 16}, bold, true);
    Label21 = new TLabel(this, QStringLiteral("Считать базу"), {286, 120, 102, 16}, bold);
    Label7 = new TLabel(this, QStringLiteral("Записать"), {296, 144, 81, 17}, bold, true);
    Label7->setAlignment(Qt::AlignCenter);
    Label12 = new TLabel(this, QStringLiteral(" Удалить"), {300, 170, 67, 16}, bold);
    Memo1 = new TMemo(this, {8, 200, 409, 73}, 11);
    Memo1->SetLines({QString()});
    Label16 = new TLabel(this, QStringLiteral("Настройки"), {272, 280, 92, 20}, big);
    Label4 = new TLabel(this, QStringLiteral("Очистить"), {368, 272, 47, 13}, small);
    Label4->setVisible(false);
    Label19 = new TLabel(this, QString(QChar(0x00A9)), {400, 272, 13, 20}, big);
    Label3 = new TLabel(this, QString(), {8, 288, 113, 13}, small, true);
    // The clock, the marquee and the logo change several times a second: they
    // paint their own background, so that the window beneath is not drawn
    // again. The marquee, which shows the same captions over and over, and
    // the logo, which shows the same frames, draw each as one copy of its
    // picture.
    Label11->setAutoFillBackground(true);
    Label3->KeepCaptionPictures();
    Image->KeepDrawnPictures();
    QFont link = bold;
    link.setUnderline(true);
    Label5 = new TLabel(this, QStringLiteral(KODREL_WEB_ADDRESS), {8, 312, 188, 16}, link);
    Label13 = new TLabel(this, QStringLiteral("О программе"), {224, 312, 111, 20}, big);
    Label2 = new TLabel(this, QStringLiteral("Выход"), {352, 312, 55, 20}, big);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // The names a screen reader gives the controls that have no caption of their own.
    Bevel1->setAccessibleName(QStringLiteral("Выдача диска"));
    Edit2->setAccessibleName(Label8->Caption());
    Edit3->setAccessibleName(Label9->Caption());
    Edit1->setAccessibleName(Label1->Caption());
    RadioButton1->setAccessibleName(QStringLiteral("CD"));
    RadioButton2->setAccessibleName(QStringLiteral("DVD"));
    ComboBox1->setAccessibleName(QStringLiteral("Выбор записи"));
    Memo1->setAccessibleName(QStringLiteral("Сообщения"));
    Image->setAccessibleName(QStringLiteral("Логотип"));

    // A move over a control is that control's own; only the background (and
    // the bevel, which is drawn on it) passes moves on to the window.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != Bevel1)
            control->setAttribute(Qt::WA_NoMousePropagation);
    }

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer2 = new QTimer(this);
    Timer2->setTimerType(Qt::PreciseTimer);
    Timer2->setInterval(std::chrono::round<std::chrono::milliseconds>(kSystemTimerPeriod));
    Timer3 = new QTimer(this);
    Timer3->setInterval(10000);
    Timer4 = new QTimer(this);
    Timer4->setInterval(100);
    Timer1->start();
    Timer3->start();
    // The light show starts when the window is in use (FormActivate).
}

void TForm1::BindHandlers()
{
    const Hover hovers[] = {
        {Label2, nullptr, true},   {Label13, nullptr, true},  {Label5, nullptr, true},
        {Label6, nullptr, true},   {Label7, nullptr, true},   {Label12, nullptr, true},
        {Label16, nullptr, false}, {Label21, nullptr, false}, {Label17, Label18, false},
        {Label19, Label4, false},  {Label22, Label23, false},
    };
    for (const Hover& hover : hovers)
        BindHover(hover);

    Label2->OnClick = Guarded([this] { Label2Click(); });
    Label22->OnClick = Guarded([this] { Label22Click(); });
    Label5->OnClick = Guarded([this] { Label5Click(); });
    Label7->OnClick = Guarded([this] { Label7Click(); });
    Label6->OnClick = Guarded([this] { Label6Click(); });
    Label12->OnClick = Guarded([this] { Label12Click(); });
    Label21->OnClick = Guarded([this] { Label21Click(); });
    Label17->OnClick = Guarded([this] { Label17Click(); });
    Label19->OnClick = Guarded([this] { Label19Click(); });
    Label13->OnClick = Guarded([this] { Label13Click(); });
    Label16->OnClick = Guarded([this] { Label16Click(); });
    Edit1->OnMouseMove = Guarded([this] { Edit1MouseMove(); });
    Edit2->OnMouseMove = Guarded([this] { Edit2MouseMove(); });
    Edit3->OnMouseMove = Guarded([this] { Edit3MouseMove(); });
    for (TEdit* edit : {Edit1, Edit2, Edit3}) {
        edit->OnEnter = Guarded([this] { EditEnter(); });
        edit->OnRefused = [this](const QString& why) { FieldRefused(why); };
    }
    ComboBox1->OnRefused = [this](const QString& why) { FieldRefused(why); };
    ComboBox1->OnEnter = Guarded([this] { ComboBox1Enter(); });
    ComboBox1->OnExit = Guarded([this] { ComboBox1Exit(); });
    ComboBox1->OnDropDown = Guarded([this] { ComboBox1DropDown(); });
    ComboBox1->OnChange = Guarded([this] { ComboBox1Change(); });
    ComboBox1->OnClick = Guarded([this] { ComboBox1Click(); });
    // The window's own background drags it from mouseMoveEvent, after the indicator show.
    borderless_->BindDrag({Image, Label1, Label3, Label8, Label9, Label10, Label15, Label20});
    // Hovering a radio button chooses its kind; a click chooses it as well.
    RadioButton1->installEventFilter(this);
    RadioButton2->installEventFilter(this);
    // The clock, the marquee and the logo paint their own background, so the
    // window beneath is not drawn when they change; their drawing is still a
    // repaint of the window, and FormPaint runs with it.
    for (QWidget* ticking : std::initializer_list<QWidget*>{Label11, Label3, Image})
        ticking->installEventFilter(this);
    // The marquee and the logo drawn straight on the window are drawings of the window too.
    Label3->OnDrawnDirectly = Guarded([this] { FormPaint(); });
    Image->OnDrawnDirectly = Guarded([this] { FormPaint(); });

    connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(); }));
    connect(Timer2, &QTimer::timeout, this, Guarded([this] { Timer2Timer(); }));
    connect(Timer3, &QTimer::timeout, this, Guarded([this] { Timer3Timer(); }));
    connect(Timer4, &QTimer::timeout, this, Guarded([this] { Timer4Timer(); }));
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        RunGuarded([this] { isActiveWindow() ? FormActivate() : FormDeactivate(); });
    // Hidden where there is no notification area, the window is minimised:
    // restored from its task-bar button, it is shown again.
    if (event->type() == QEvent::WindowStateChange && hiddenAsMinimised_ && !isMinimized()) {
        hiddenAsMinimised_ = false;
        RunGuarded([this] { FormShow(); });
    }
}

void TForm1::mouseMoveEvent(QMouseEvent* event)
{
    RunGuarded([&] { FormMouseMove(event->buttons(), event->modifiers(), event->position().toPoint()); });
    QWidget::mouseMoveEvent(event);
}

void TForm1::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    RunGuarded([this] { FormMouseLeave(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove ||
        event->type() == QEvent::Enter) {
        if (watched == RadioButton1)
            RunGuarded([this] { RadioButton1MouseMove(); });
        else if (watched == RadioButton2)
            RunGuarded([this] { RadioButton2MouseMove(); });
    }
    if (event->type() == QEvent::Paint && (watched == Label11 || watched == Label3 || watched == Image))
        RunGuarded([this] { FormPaint(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::SetAlphaBlendValue(int value)
{
    alphaBlendValue_ = std::clamp(value, 0, kOpaque);
    setWindowOpacity(WindowOpacity(alphaBlendValue_));
}

SettingsTargets TForm1::settingsTargets()
{
    return {
        [this](int opacity) { SetAlphaBlendValue(ShownOpacity(opacity)); },
        [this](int opacity) { SetShownOpacity(aboutWindow_.get(), opacity); },
        [this](int opacity) { SetShownOpacity(settingsWindow_.get(), opacity); },
        [this](const QString& line) { Memo1->Add(line); },
        [this](bool enabled) { enabled ? EnableTimer(Timer3) : Timer3->stop(); },
        [this](int milliseconds) { Timer3->setInterval(milliseconds); },
        [this](bool on) { log_.setEnabled(on); },
    };
}

// The start-up sequence. A step that fails shows the standard error box and
// the remaining steps are skipped; the program goes on with the window as far
// as it was set up.
void TForm1::FormCreate(const QStringList& arguments)
{
    RunGuarded([&] {
        QCoreApplication::processEvents();

        aboutWindow_ = std::make_unique<TForm2>(grabPoint_, services_.screen, services_.shell, *this);
        // Designed visible, the about window starts its animation at creation,
        // unseen. It is not mapped for that moment: a window shown and hidden
        // again before the window manager has placed it loses its position.
        aboutWindow_->FormShow();
        settingsWindow_ = std::make_unique<TForm4>(TForm4::Inputs{
            .grabPoint = grabPoint_,
            .screen = services_.screen,
            .dialogs = services_.dialogs,
            .mail = services_.mail,
            .log = log_,
            .mainWindow = *this,
            .targets = settingsTargets(),
        });
        settingsWindow_->hide();

        tray_->Create();
        start_ = {services_.clock.dateText(), services_.clock.timeText()};
        tray_->Register(); // shows from now on, before any window does

        SetNumLock(services_.keyboard, false);
        SetCapsLock(services_.keyboard, false);
        SetScrollLock(services_.keyboard, false);

        if (FileSizeByName(kLogFileName) > kLogSizeLimit &&
            services_.dialogs.confirm(
                QStringLiteral("Лог превысил размер в 50 килобайтов. Хотите очистить? "), false))
            ClearLog(start_.date, start_.time);

        Label10->SetCaption(Label10->Caption() + start_.date);

        if (!FileExists(kCatalogueFileName)) {
            Memo1->Add(QStringLiteral("База не найдена. Ошибка 404."));
            // Made empty, unless another copy of the program made it meanwhile.
            AppendOrCreateText(kCatalogueFileName, QString(), QString()).throwIfFailed();
            Memo1->Add(QStringLiteral("База была сгенерирована заново."));
        }

        RunSwitch(MatchSwitch(arguments)); // a switch ends the program here

        Label4->SetCaption(QStringLiteral("        >\rОчистить"));
        Label18->SetCaption(QString(11, u' ') + QStringLiteral("/\\\rОбновить"));

        if (FileExists(kSettingsFileName)) {
            LoadSettings(settings_, settingsTargets(), [this] { ReportBadSettingsFile(program_); });
        } else {
            services_.dialogs.showMessage(
                QStringLiteral("Файл настроек не существует!\rСейчас произойдёт создание файла с настройками "
                               "програмы.\rПосле этого просто перезапустите программу\rПроизойдёт запуск с "
                               "настройками по умолчанию...\rУдачи... =)"));
            RestoreDefaultSettings(program_, false);
        }

        log_.write(start_, LogEntry::ProgramStarted, LogMode::AppendOrCreate);

        // A new GIF image starts still: switching Animate over starts the logo.
        Image->Picture().LoadFromFile("logo.gif");
        if (auto* logo = dynamic_cast<TGIFImage*>(Image->Picture().Graphic()))
            logo->SetAnimate(!logo->Animate());

        FillSelectorWithCdFiles();
        ReconcileLoans();
        // Overdue discs are recalled once the windows are up.
        reminder_ = std::make_unique<OverdueReminder>(OverdueReminder::Actions{
            .notifyAtTray = [this](const QString& title,
                                   const QString& body) { return tray_->ShowNotice(title, body); },
            // Without a tray the box offers what a click on the tray's notice does.
            .showBox =
                [this](const QString& text) {
                    if (services_.dialogs.confirm(text + QStringLiteral("\n\nОткрыть журнал выдачи?"), true))
                        OpenLoanBookOnOverdue();
                },
        });
        QTimer::singleShot(0, reminder_.get(), Guarded([this] { reminder_->Start(); }));
    });
}

// Runs the first matching switch, which ends the program.
void TForm1::RunSwitch(Switch which)
{
    switch (which) {
    case Switch::None:
        return;
    case Switch::Reset:
        RestoreDefaultSettings(program_, false);
        break;
    case Switch::ClearLog:
        ClearLog(start_.date, start_.time);
        break;
    case Switch::Convert:
        ConvertCdFiles(log_); // it only adds records: nothing to back up
        break;
    case Switch::NoDb:
        // The catalogue is not emptied without its backup: the reason
        // instead, and the run ends with 1.
        if (const LoanResult backedUp = BackUpBeforeCatalogueChange(); !backedUp.ok()) {
            services_.dialogs.showMessage(backedUp.text());
            EndProgram(1);
        }
        EmptyCatalogue().throwIfFailed();
        break;
    }
    EndProgram();
}

LoanBookWindow& TForm1::LoanBook()
{
    if (!loanBookWindow_) {
        loanBookWindow_ =
            std::make_unique<LoanBookWindow>(services_.dialogs, services_.mail, [this] { Label17Click(); });
        // New settings of the loan book (the reminder's hour, on or off) take at once.
        loanBookWindow_->SetSettingsChanged([this] {
            if (reminder_)
                reminder_->SettingsChanged();
        });
    }
    return *loanBookWindow_;
}

void TForm1::OpenLoanBook()
{
    LoanBook().Open();
}

void TForm1::OpenLoanBookOnOverdue()
{
    LoanBook().OpenOnOverdue();
}

void TForm1::FillSelectorWithCdFiles()
{
    for (const QString& name : CdFileNames())
        ComboBox1->addItem(name);
}

void TForm1::Label13Click()
{
    log_.refreshStamp();
    log_.write(LogEntry::AboutOpened, LogMode::Append);
    hide();
    aboutWindow_->show();
}

void TForm1::Label16Click()
{
    log_.refreshStamp();
    log_.write(LogEntry::SettingsOpened, LogMode::Append);
    hide();
    settingsWindow_->show();
}

// An exit entry that cannot be written is shown, and the exit goes on: a log
// the program cannot write must not keep the user from leaving.
void TForm1::BeginExit()
{
    Timer4->stop();
    RestoreIndicators(services_.keyboard);
    log_.refreshStamp();
    RunGuarded([this] { log_.write(LogEntry::ExitAttempt, LogMode::Append); });
    Timer2->start();
}

void TForm1::Timer2Timer()
{
    if (alphaBlendValue_ > 0) {
        SetAlphaBlendValue(std::max(alphaBlendValue_ - 5, 0));
        RestoreIndicators(services_.keyboard);
        repaint();
        return;
    }
    EndProgram(); // the lights are restored on the way out
}

void TForm1::EndProgram(int exitCode)
{
    program_.end(exitCode);
}

// Every end of the process passes here first, however it ends: the show
// stops and the lights are restored before the closing entry.
void TForm1::EndOfProcess()
{
    Timer4->stop();
    Timer2->stop();
    program_.restoreLightsAtEnd(services_.keyboard);
    FormDestroy();
}

void TForm1::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    RunGuarded([this] { tray_->Remove(); });
    RunGuarded([this] { log_.write(LogEntry::Finished, LogMode::Append); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

} // namespace kodrel
