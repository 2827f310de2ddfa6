// The controls of the program's windows on Qt: label buttons that report
// clicks and mouse moves, the image control, edits that hold only what the
// code page can store, the text panel and the record selector.
#pragma once

#include "catalogue/catalogue.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "windows/picture_cache.h"

#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace kodrel {

// Switches a timer on; one that runs already keeps its rhythm.
inline void EnableTimer(QTimer* timer)
{
    if (!timer->isActive())
        timer->start();
}

// Runs a handler of a window; an escaping error goes to the standard error box.
template <typename Handler> auto Guarded(Handler handler)
{
    return [handler](auto&&...) { RunGuarded(handler); };
}

inline const QColor kLime(0, 255, 0);
inline const QColor kYellow(255, 255, 0);

// The face a design names, or where it is missing, its nearest installed
// relative. It holds both the Latin and the Cyrillic alphabet, so that a text
// is drawn in one face: Comic Neue, the relative of Comic Sans MS, has no
// Cyrillic letters, and «Название CD или DVD:» would take them from another face.
QString DesignFamily(const QString& face = QStringLiteral("MS Sans Serif"));
// A font of the design, in the face DesignFamily gives.
QFont DesignFont(int pixelSize, bool bold = false, const QString& face = QStringLiteral("MS Sans Serif"));

// A window's own looks as designed: caption, client size, font.
void DesignWindow(QWidget* window, const QString& caption, QSize clientSize, const QFont& font);
// Lime text on black.
void PaintBlackAndLime(QWidget* window);

// Opacity levels run from 0 (invisible) to 255 (opaque).
inline constexpr int kOpaque = 255;
// The opacity Qt gives a window, 0.0 to 1.0, for an opacity level.
inline double WindowOpacity(int level)
{
    return level / static_cast<double>(kOpaque);
}
// The lowest opacity the settings give a window, where the settings window's
// chooser stops: a window shown at 0 would be invisible, with no way back to it.
inline constexpr int kLowestOpacity = 20;
// An opacity of the settings as the windows take it, 20 to 255.
inline int ShownOpacity(int opacity)
{
    return std::clamp(opacity, kLowestOpacity, kOpaque);
}
// Gives a window (other than the main one, which keeps its own value) the opacity of the settings.
void SetShownOpacity(QWidget* window, int opacity);
void CentreOnScreen(QWidget* window);
// Lets screen readers (AT-SPI on Linux) read and use the program's own
// controls: a label with a click handler is a push button named by its caption
// at rest, which the accessibility interface's press action clicks; any other
// label is static text; an image control is a graphic; a window is a window.
// The names of the other controls are set where the windows make them. Once,
// after the application object is made.
void InstallControlAccessibility();
// Makes the pictures stored with the windows available under ":/kodrel/".
void LoadWindowResources();
// The program's icon: in the notification area and on the task-bar button.
QIcon ApplicationIcon();
// A picture of the windows' resources in the format named. Read by Qt's own
// reader of that format alone: a picture read otherwise is first offered to
// every image plug-in, which loads them all.
QPixmap ResourcePicture(const QString& path, const char* format);

using MouseMoveHandler = std::function<void(Qt::MouseButtons, Qt::KeyboardModifiers, QPoint)>;

// Sets the text colour of any control.
void SetFontColor(QWidget* control, const QColor& color);
QColor FontColorOf(const QWidget* control);

// A text label that also serves as a button. Captions may hold '\r' for a
// line break. A label that is not of fixed size grows and shrinks with its
// caption from its top-left corner.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(QWidget* parent, const QString& caption, QRect geometry, const QFont& font,
           bool fixedSize = false);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    // A label of fixed size narrower than this caption grows to hold it: about
    // its centre when its text is centred, else away from the side it is
    // aligned to. Other labels grow with each caption already.
    void MakeRoomFor(const QString& caption);

    // For a label whose captions come back again and again (the marquee): it
    // keeps a picture of each caption as drawn, background included, and
    // draws a caption it has shown before as one copy of that picture,
    // without laying out its text again (windows/picture_cache.h). On a label
    // of fixed size, where the display server can keep the pictures, a
    // caption shown before is drawn straight on the window from there, and
    // OnDrawnDirectly runs after each such drawing in place of a paint event.
    void KeepCaptionPictures();
    std::function<void()> OnDrawnDirectly;

    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    MouseMoveHandler OnMouseMove;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowCaption();
    // Shows the text, drawn straight on the window when it can be; true if it was.
    bool SetTextDirectly(const QString& text);

    QString caption_;
    bool fixedSize_;
    bool pressed_ = false;
    std::unique_ptr<PictureCache> pictures_; // by the text shown; none unless kept
};

// An image control: it draws its picture at its natural size at the top left
// and repaints on every change of the graphic. When opaque
// (Qt::WA_OpaquePaintEvent), it draws its own background beneath the picture
// with the same painter.
//
// The main window's logo:
//   Image->Picture().LoadFromFile("logo.gif");
//   if (auto* gif = dynamic_cast<kodrel::TGIFImage*>(Image->Picture().Graphic()))
//       gif->SetAnimate(!gif->Animate());
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    TPicture& Picture() { return picture_; }
    QSize sizeHint() const override;

    // For an image whose graphic shows the same few drawings over and over
    // (the animated logo): it becomes opaque, keeps a picture of each drawing
    // as shown, background included, by the graphic's DrawingKey, and draws a
    // drawing it has shown before as one copy of that picture
    // (windows/picture_cache.h). Where the display server can keep the
    // pictures, a change is drawn straight on the window, and OnDrawnDirectly
    // runs after each such drawing in place of a paint event.
    void KeepDrawnPictures();
    std::function<void()> OnDrawnDirectly;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowChange();
    // Draws the graphic's drawing straight on the window; true if it was.
    bool DrawChangeDirectly();
    // What the graphic draws now; content 0 when there is no graphic or it cannot tell.
    TDrawingKey DrawingShown() const;

    TPicture picture_;
    std::unique_ptr<PictureCache> pictures_; // none unless kept
};

// A label button's highlight while the mouse is over it: yellow text, and
// either its caption in square brackets ("[Считать]" for " Считать") or a
// companion hint shown; lime and the caption at rest again when the mouse
// leaves.
struct Hover {
    TLabel* label;
    TLabel* companion; // the hint shown while highlighted; none for a bracketed caption
    bool startsOnMove; // highlight on every move, else on entering
};

// Binds the label's enter (or move) and leave handlers to the highlight; the
// caption at rest is the label's caption now.
void BindHover(const Hover& hover);

// A record field. What a record's field cannot hold (windows/fields.h)
// cannot be typed or pasted in; OnRefused then tells why.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    TEdit(QWidget* parent, QRect geometry, int fontPixels = 11);
    MouseMoveHandler OnMouseMove;
    std::function<void()> OnEnter; // gains the focus
    std::function<void(const QString& why)> OnRefused;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

// The read-only text panel with its list of lines. It starts with the lines
// given (the main window's panel with one empty line).
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    TMemo(QWidget* parent, QRect geometry, int fontPixels);

    const QStringList& Lines() const { return lines_; }
    void Add(const QString& line);
    // Adds the line unless it is the last line already: a message that comes
    // again and again stands once.
    void AddUnlessLast(const QString& line);
    void AddLines(const QStringList& lines);
    void Clear();
    void SetLines(const QStringList& lines);

    // Between BeginUpdate and EndUpdate (they nest) the panel's text stays as
    // it is: a clearing and the lines added meanwhile reach it, laid out and
    // drawn, all at once at the end; Lines() stays current meanwhile.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

private:
    void ShowPendingLines();

    QStringList lines_;
    QStringList pending_;       // added, not yet in the panel's text
    bool clearPending_ = false; // cleared, the panel's text not yet
    int updating_ = 0;
};

// The record selector: an editable drop-down list that keeps its items sorted
// as text and shows items and text in upper case.
class TComboBox : public QComboBox, public RecordSelector {
    Q_OBJECT
public:
    TComboBox(QWidget* parent, QRect geometry);

    QString text() const override;
    void setText(const QString& text) override;
    void clearItems() override;
    void addItem(const QString& item) override;
    std::optional<std::uint64_t> itemsVersion() const override { return itemsChanges_; }
    QStringList Items() const;

    std::function<void()> OnEnter;                     // gains the focus
    std::function<void()> OnExit;                      // loses the focus
    std::function<void()> OnDropDown;                  // the list opens
    std::function<void()> OnChange;                    // the user changed the text, typing or choosing
    std::function<void()> OnClick;                     // the user chose an item
    std::function<void(const QString& why)> OnRefused; // typed or pasted text refused

    void showPopup() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Every change of the items goes through here.
    void ItemsChanging();
    std::uint64_t itemsChanges_ = 0;
    // Shows a text the program puts in the field.
    void ShowText(const QString& text);
    // The drop-down list as wide as its longest item, within the screen.
    void WidenList(QWidget* list);
    QCompleter* dropDown_ = nullptr;
    bool showingText_ = false; // the program is putting a text in the field
    int userCursor_ = 0;       // where the user's typing or clicking left the cursor
};

} // namespace kodrel
