// The plain-text painter of gif-frames as a module of its own: the tool loads
// it, and with it Qt, only when a file has a plain-text extension. Plain
// text needs fonts, not a display: the application object runs offscreen
// unless QT_QPA_PLATFORM says otherwise.
#include "gif_text_module.h"

#include "gif/text_mask_painter.h"

#include <QGuiApplication>
#include <memory>

namespace {
int argumentCount = 1;
char programName[] = "gif-frames";
char* arguments[] = {programName, nullptr};
std::unique_ptr<QGuiApplication> application;
} // namespace

extern "C" __attribute__((visibility("default"))) void
kodrelPaintTextMask(const kodrel::TPlainTextDrawing& drawing, int width, int height, uint8_t* mask)
{
    if (!application) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Only the report and the errors belong on the tool's output.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        application = std::make_unique<QGuiApplication>(argumentCount, arguments);
    }
    kodrel::PaintTextMask(drawing, width, height, mask);
}

extern "C" __attribute__((visibility("default"))) void kodrelEndTextPainting()
{
    application.reset();
}
