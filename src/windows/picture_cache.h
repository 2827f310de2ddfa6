// Pictures of the drawings a control shows over and over (the marquee's
// captions, the logo's frames): each is taken once, as the control draws
// itself with its background, and from then on drawn as one copy of it,
// through Qt in a paint event or straight on the window where the display
// server keeps pictures (platform/direct_pictures.h).
#pragma once

#include "platform/direct_pictures.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <cstdint>

class QWidget;

namespace kodrel {

// A picture is named by the drawing it shows (a caption, a frame). The
// pictures kept are out of date, and forgotten, when
//   - the control's looks change: its palette, font, style, enabled state
//     or direction;
//   - its size changes;
//   - it shows other content (ShowContent: a graphic that took other data).
// A picture taken at another device pixel ratio than the control's now is
// not drawn from; the control draws itself through Qt instead.
//
// Once the display server holds a picture, the program lets its own copy go
// (and the memory allocator gives the freed pages back to the system soon
// after): a paint through Qt, such as after the window was uncovered, then
// draws the control itself, the same pixels. A picture the server cannot be
// drawn from now (the control partly covered, its window made anew) is taken
// again, so that drawing through Qt stays one copy.
//
// The control should paint its own background (Qt::WA_OpaquePaintEvent):
// each picture covers the whole control.
class PictureCache : public QObject {
public:
    // The pictures of one control take at most this many bytes (as many
    // again on the display server); drawings beyond are drawn through Qt.
    static constexpr qint64 kBytesLimit = qint64{16} * 1024 * 1024;

    explicit PictureCache(QWidget* control);

    // The content the control shows from now on; the pictures of other
    // content are forgotten. A control whose drawings are named by their
    // text alone never calls it.
    void ShowContent(std::uint64_t content);

    bool Has(const QString& drawing) const { return pictures_.contains(drawing); }
    // The control paints itself into a picture now.
    bool Taking() const { return taking_; }
    // Keeps a picture of what the control draws now under the name, unless
    // one is kept already: the control paints itself into it. False when
    // none is kept, since it would take the pictures beyond kBytesLimit.
    bool Take(const QString& drawing);
    // In the control's paint event: paints the picture kept under the name,
    // true if it did. Nothing is painted while the control draws itself into
    // a picture, nor from a picture of another device pixel ratio, nor from
    // one only the display server holds.
    bool Paint(const QString& drawing);
    // Draws the picture kept under the name straight on the window: true when
    // it was drawn; false when it cannot be drawn there now (or none is kept),
    // and the control repaints through Qt.
    bool DrawDirectly(const QString& drawing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Forget();
    QPixmap Grab();

    QWidget* control_;
    QHash<QString, QPixmap> pictures_; // null: only the display server holds it
    qint64 keptBytes_ = 0;
    std::uint64_t content_ = 0;
    bool taking_ = false; // the control paints itself into a picture now
    DirectPictures direct_;
};

} // namespace kodrel
