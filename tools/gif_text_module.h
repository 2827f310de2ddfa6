// The entry points of gif-frames' text module (gif_text_module.cpp), looked
// up by name when the module is loaded.
#pragma once

#include "gif/plain_text.h"

#include <cstdint>

// The module's file name, beside the gif-frames executable.
#define KODREL_GIF_TEXT_MODULE "kodrel-gif-text.so"

extern "C" {
// Paints as kodrel::PaintTextMask does; makes the application object first.
using KodrelPaintTextMask = void (*)(const kodrel::TPlainTextDrawing& drawing, int width, int height,
                                     uint8_t* mask);
// Frees the application object before the module is unloaded.
using KodrelEndTextPainting = void (*)();
}
