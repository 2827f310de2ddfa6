// Drawing kept pictures where the display server keeps none: the control
// always repaints through Qt.
#include "platform/direct_pictures.h"

namespace kodrel {

struct DirectPictures::State {};

DirectPictures::DirectPictures(QWidget*) {}

DirectPictures::~DirectPictures() = default;

bool DirectPictures::Draw(const QString&, const QPixmap&)
{
    return false;
}

void DirectPictures::Forget() {}

} // namespace kodrel
