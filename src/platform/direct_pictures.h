// Drawing a control's kept pictures straight on its window, past the window's
// backing store: one copy on the display server per drawing.
#pragma once

#include <QString>
#include <memory>

class QPixmap;
class QWidget;

namespace kodrel {

// Where the display server keeps pictures (X11), each picture is sent to it
// once and drawn from then on with one copy to the control's place on its
// window. Elsewhere, or with KODREL_QT_DRAWING set, nothing is drawn here and
// the control repaints through Qt.
//
// Whenever the window is exposed (uncovered, shown, restored) the control is
// marked for a repaint through Qt first, so that what Qt puts back on screen
// from its backing store is the current picture.
class DirectPictures {
public:
    explicit DirectPictures(QWidget* control);
    ~DirectPictures();
    DirectPictures(const DirectPictures&) = delete;
    DirectPictures& operator=(const DirectPictures&) = delete;

    // Draws the picture kept under key at the control's place: true when it
    // was drawn; false when it cannot be drawn here now (not this platform,
    // window not exposed, control partly covered, picture not of the
    // control's size), and the caller repaints through Qt. The picture is
    // sent to the display server when it holds none under key yet; once it
    // does, the caller may let its own copy go and pass a null picture: the
    // drawing is then false only when the server lost its copy too (the
    // window was made anew) or it cannot be drawn here now.
    bool Draw(const QString& key, const QPixmap& picture);
    // Frees the pictures kept for the control.
    void Forget();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kodrel
