// Where the display server cannot be asked for a window's position: Qt's own stands.
#include "platform/window_position.h"

namespace kodrel {

std::optional<QPoint> PlacedPosition(QWindow*)
{
    return std::nullopt;
}

} // namespace kodrel
