// The frames report of gif-frames (see frame_line.h) made from our reader.
#pragma once

#include "gif/gif_data.h"

#include <string>

namespace kodrel {

std::string FramesReport(TGIFData& data);

} // namespace kodrel
