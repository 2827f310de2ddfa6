#include "windows/controls.h"

#include "catalogue/selector.h"
#include "platform/dialogs_qt.h"
#include "windows/fields.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCompleter>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QTextBlock>
#include <QVariant>
#include <utility>

// The pictures stored with the windows (the splash picture, the icon), inside the program.
static void InitWindowResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace kodrel {

void LoadWindowResources()
{
    InitWindowResources();
}

namespace {

// A label as a screen reader sees it. A label with a click handler is a push
// button; its name is its caption at rest (BindHover keeps it while the label
// is highlighted), blanks included. A label that shows nothing is not shown
// to the reader either.
class LabelAccessibility : public QAccessibleWidget {
public:
    explicit LabelAccessibility(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        return IsButton() ? QAccessible::Button : QAccessible::StaticText;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString kept = widget()->accessibleName();
        return kept.isEmpty() ? DisplayText(Label()->Caption()) : kept;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (!IsButton() && Label()->Caption().isEmpty())
            state.invisible = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (IsButton())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction() || !IsButton()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Clicked from the event loop, as a mouse click is, once the reader's
        // request has its answer: a click that opens a box does not keep the
        // reader waiting. A label gone by then is not called.
        TLabel* label = Label();
        QMetaObject::invokeMethod(
            label,
            [label] {
                if (label->isVisible() && label->isEnabled() && label->OnClick)
                    label->OnClick();
            },
            Qt::QueuedConnection);
    }

private:
    TLabel* Label() const { return static_cast<TLabel*>(widget()); }
    bool IsButton() const { return static_cast<bool>(Label()->OnClick); }
};

QAccessibleInterface* ControlAccessibility(const QString& className, QObject* object)
{
    if (className == QLatin1StringView(TLabel::staticMetaObject.className()))
        return new LabelAccessibility(static_cast<TLabel*>(object));
    if (className == QLatin1StringView(TImage::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<TImage*>(object), QAccessible::Graphic);
    // The program's windows are plain widgets: read as windows, named by their titles.
    if (className == QLatin1StringView("QWidget") && object->isWidgetType() &&
        static_cast<QWidget*>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void InstallControlAccessibility()
{
    QAccessible::installFactory(ControlAccessibility);
}

QString DesignFamily(const QString& face)
{
    static QHash<QString, QString> chosen;
    if (const auto known = chosen.constFind(face); known != chosen.cend())
        return *known;
    // Close relatives of the designed faces first, so that captions keep their designed widths.
    QStringList families{face};
    if (face.startsWith(QLatin1StringView("Comic")))
        families << QStringLiteral("Comic Neue") << QStringLiteral("Comic Relief");
    families << QStringLiteral("Microsoft Sans Serif") << QStringLiteral("Arial")
             << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans");
    QString family = QStringLiteral("Sans Serif"); // the system's choice, where none of them is installed
    for (const QString& candidate : families) {
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(candidate);
        if (systems.contains(QFontDatabase::Latin) && systems.contains(QFontDatabase::Cyrillic)) {
            family = candidate;
            break;
        }
    }
    chosen.insert(face, family);
    return family;
}

QFont DesignFont(int pixelSize, bool bold, const QString& face)
{
    QFont font;
    font.setFamilies({DesignFamily(face)});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void DesignWindow(QWidget* window, const QString& caption, QSize clientSize, const QFont& font)
{
    window->setWindowTitle(caption);
    window->setFixedSize(clientSize);
    window->setFont(font);
}

void PaintBlackAndLime(QWidget* window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, kLime);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void SetShownOpacity(QWidget* window, int opacity)
{
    window->setWindowOpacity(WindowOpacity(ShownOpacity(opacity)));
}

void CentreOnScreen(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->geometry().center() - window->rect().center());
}

QIcon ApplicationIcon()
{
    // Read once for the application: the application, the windows and the
    // tray icon share its pictures.
    static constexpr char kKept[] = "kodrelApplicationIcon";
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr) {
        const QVariant kept = application->property(kKept);
        if (kept.metaType() == QMetaType::fromType<QIcon>())
            return kept.value<QIcon>();
    }
    LoadWindowResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addPixmap(ResourcePicture(QStringLiteral(":/kodrel/icons/kodrel-%1.png").arg(size), "PNG"));
    if (application != nullptr)
        application->setProperty(kKept, QVariant::fromValue(icon));
    return icon;
}

QPixmap ResourcePicture(const QString& path, const char* format)
{
    LoadWindowResources();
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

void SetFontColor(QWidget* control, const QColor& color)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    control->setPalette(palette);
}

QColor FontColorOf(const QWidget* control)
{
    return control->palette().color(QPalette::WindowText);
}

TLabel::TLabel(QWidget* parent, const QString& caption, QRect geometry, const QFont& font, bool fixedSize)
    : QLabel(parent), fixedSize_(fixedSize)
{
    setFont(font);
    setGeometry(geometry);
    if (fixedSize)
        setFixedSize(geometry.size()); // a new caption then asks the window for no new layout
    setMouseTracking(true);
    SetFontColor(this, kLime);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption_ = caption;
    ShowCaption();
}

void TLabel::SetCaption(const QString& caption)
{
    // The clock sets its caption ten times a second; only a change costs work.
    if (caption == caption_)
        return;
    caption_ = caption;
    ShowCaption();
}

void TLabel::ShowCaption()
{
    if (SetTextDirectly(DisplayText(caption_)))
        return;
    setText(DisplayText(caption_));
    if (!fixedSize_) {
        const QSize wanted = sizeHint();
        resize(std::max(wanted.width(), 1), std::max(wanted.height(), height()));
    }
    if (pictures_ != nullptr)
        pictures_->Take(text());
}

void TLabel::MakeRoomFor(const QString& caption)
{
    const int extra = fontMetrics().size(0, DisplayText(caption)).width() - width();
    if (!fixedSize_ || extra <= 0)
        return;
    int left = x();
    if (alignment() & Qt::AlignHCenter)
        left -= (extra + 1) / 2;
    else if (alignment() & Qt::AlignRight)
        left -= extra;
    setFixedWidth(width() + extra);
    move(left, y());
}

void TLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && OnClick)
        OnClick();
}

void TLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
    QLabel::mouseMoveEvent(event);
}

void TLabel::enterEvent(QEnterEvent* event)
{
    if (OnMouseEnter)
        OnMouseEnter();
    QLabel::enterEvent(event);
}

void TLabel::leaveEvent(QEvent* event)
{
    if (OnMouseLeave)
        OnMouseLeave();
    QLabel::leaveEvent(event);
}

namespace {

// The caption at rest and while highlighted.
struct Captions {
    QString atRest;
    QString highlighted;
};

void Highlight(const Hover& hover, const Captions& captions)
{
    SetFontColor(hover.label, kYellow);
    if (hover.companion != nullptr)
        hover.companion->setVisible(true);
    else
        hover.label->SetCaption(captions.highlighted);
}

void EndHighlight(const Hover& hover, const Captions& captions)
{
    SetFontColor(hover.label, kLime);
    if (hover.companion != nullptr)
        hover.companion->setVisible(false);
    else
        hover.label->SetCaption(captions.atRest);
}

} // namespace

void BindHover(const Hover& hover)
{
    const QString caption = hover.label->Caption();
    const Captions captions{caption, QStringLiteral("[") + caption.trimmed() + QStringLiteral("]")};
    // A screen reader reads the caption at rest, and the hint of a label that shows one.
    hover.label->setAccessibleName(caption);
    if (hover.companion != nullptr)
        hover.label->setAccessibleDescription(hover.companion->Caption());
    // A bracketed caption is wider than the caption at rest: none is cut.
    if (hover.companion == nullptr)
        hover.label->MakeRoomFor(captions.highlighted);
    if (hover.startsOnMove)
        hover.label->OnMouseMove = [hover, captions](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint) {
            Highlight(hover, captions);
        };
    else
        hover.label->OnMouseEnter = [hover, captions] { Highlight(hover, captions); };
    hover.label->OnMouseLeave = [hover, captions] { EndHighlight(hover, captions); };
}

TEdit::TEdit(QWidget* parent, QRect geometry, int fontPixels) : QLineEdit(parent)
{
    setGeometry(geometry);
    setFont(DesignFont(fontPixels));
    PaintField(this);
    setMouseTracking(true);
    RefuseWhatTheFieldCannotHold(this, false, false, OnRefused);
}

void TEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
    QLineEdit::mouseMoveEvent(event);
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (OnEnter)
        OnEnter();
}

TMemo::TMemo(QWidget* parent, QRect geometry, int fontPixels) : QPlainTextEdit(parent)
{
    setGeometry(geometry);
    setFont(DesignFont(fontPixels));
    PaintField(this);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TMemo::Add(const QString& line)
{
    AddLines({line});
}

void TMemo::AddUnlessLast(const QString& line)
{
    if (lines_.isEmpty() || lines_.last() != line)
        Add(line);
}

void TMemo::AddLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    lines_.append(lines);
    pending_.append(lines);
    if (updating_ == 0)
        ShowPendingLines();
}

void TMemo::EndUpdate()
{
    if (updating_ > 0 && --updating_ == 0)
        ShowPendingLines();
}

void TMemo::ShowPendingLines()
{
    if (std::exchange(clearPending_, false))
        document()->clear();
    if (pending_.isEmpty())
        return;
    // One edit for all the lines: the panel lays its text out once per call.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QString text = pending_.join(u'\n');
    if (lines_.size() > pending_.size())
        text.prepend(u'\n');
    cursor.insertText(text);
    pending_.clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::Clear()
{
    lines_.clear();
    pending_.clear();
    clearPending_ = true;
    if (updating_ == 0)
        ShowPendingLines();
}

void TMemo::SetLines(const QStringList& lines)
{
    Clear();
    for (const QString& line : lines)
        Add(line);
}

TComboBox::TComboBox(QWidget* parent, QRect geometry) : QComboBox(parent)
{
    setGeometry(geometry);
    // A plain list of texts: inserting among a thousand items stays cheap.
    setModel(new QStringListModel(this));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setFont(DesignFont(13));
    SetFontColor(this, kLime);
    QPalette shadowed = palette(); // drawn in the dark shadow colour
    shadowed.setColor(QPalette::Base, shadowed.color(QPalette::Shadow));
    shadowed.setColor(QPalette::Button, shadowed.color(QPalette::Shadow));
    setPalette(shadowed);
    setFrame(false);
    view()->setStyleSheet(QStringLiteral("QAbstractItemView::item { height: 16px; }"));
    PaintField(view());
    RefuseWhatTheFieldCannotHold(lineEdit(), true, true, OnRefused);
    // The list drops down when the user types into the selector, and the
    // typing goes on in the field. The drop-down list follows the items only
    // while it is in use, so that filling the selector stays cheap.
    dropDown_ = new QCompleter(this);
    dropDown_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    dropDown_->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(dropDown_);
    PaintField(dropDown_->popup());
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (OnChange)
            OnChange();
        if (count() > 0 && !dropDown_->popup()->isVisible()) {
            if (OnDropDown)
                OnDropDown();
            dropDown_->setModel(model());
            WidenList(dropDown_->popup());
            dropDown_->complete();
        }
    });
    // A chosen item shows from its start, its line number first.
    connect(dropDown_, qOverload<const QString&>(&QCompleter::activated), this, [this] {
        lineEdit()->home(false);
        if (OnChange)
            OnChange();
        if (OnClick)
            OnClick();
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
        lineEdit()->home(false);
        if (OnChange)
            OnChange();
        if (OnClick)
            OnClick();
    });
    connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
        if (!showingText_)
            userCursor_ = now;
    });
}

// A text the program puts in the field would show its end, as a new text puts
// the cursor there, and a long item would hide its line number: it shows from
// its start, unless the user is at the field, whose cursor then stays where
// the user left it.
void TComboBox::ShowText(const QString& text)
{
    const QScopedValueRollback<bool> showing(showingText_, true);
    setEditText(text);
    if (lineEdit()->hasFocus())
        lineEdit()->setCursorPosition(std::min<int>(userCursor_, static_cast<int>(text.size())));
    else
        lineEdit()->home(false);
}

QString TComboBox::text() const
{
    return currentText();
}

void TComboBox::setText(const QString& text)
{
    ShowText(SelectorCase(text));
}

void TComboBox::ItemsChanging()
{
    ++itemsChanges_;
    if (dropDown_->model() != nullptr && !dropDown_->popup()->isVisible())
        dropDown_->setModel(nullptr);
}

// Changing the items may put one of them in the field on the way, which moves
// no cursor of the user's; the text is put back afterwards.
void TComboBox::clearItems()
{
    const QScopedValueRollback<bool> showing(showingText_, true);
    ItemsChanging();
    const QString keep = currentText();
    clear();
    ShowText(keep);
}

void TComboBox::addItem(const QString& item)
{
    const QScopedValueRollback<bool> showing(showingText_, true);
    ItemsChanging();
    const QString shown = SelectorCase(item);
    const QString keep = currentText();
    const qsizetype at = SortedPosition(
        count(), [this](qsizetype i) { return itemText(static_cast<int>(i)); }, shown);
    insertItem(static_cast<int>(at), shown);
    // Only an item put in an empty list takes the field; another leaves it as
    // it is, and it is not drawn again for each item added.
    if (currentText() != keep)
        ShowText(keep);
}

QStringList TComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items.append(itemText(i));
    return items;
}

void TComboBox::WidenList(QWidget* list)
{
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const QStyle* style = list->style();
    const int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // Room for the item's margins, the list's frame and its scroll bar.
    const int margins =
        2 * metrics.averageCharWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent) + frame;
    int wanted = std::max(width(), widest + margins);
    // The drop-down list of the box sits in a framed window of its own.
    if (const QScreen* shown = screen())
        wanted = std::min(wanted, shown->availableGeometry().width() - (list->isWindow() ? 0 : frame));
    list->setMinimumWidth(wanted);
}

void TComboBox::showPopup()
{
    if (OnDropDown)
        OnDropDown();
    WidenList(view());
    QComboBox::showPopup();
}

void TComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    if (OnEnter)
        OnEnter();
}

void TComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (OnExit)
        OnExit();
}

} // namespace kodrel
