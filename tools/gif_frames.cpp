// gif-frames FILE: prints the logical screen size and frame count of a GIF,
// then one line per frame with its size, display time and the CRC-32 of its
// palette indices. On a failure prints the error's text on standard error
// and exits with 1.
#include "gif/frames_report.h"
#include "gif/gif_canvas.h"
#include "gif/gif_data.h"
#include "platform/errors.h"

#include <QGuiApplication>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: gif-frames FILE\n";
        return 2;
    }
    // Plain-text extensions need fonts, not a display: the application object
    // is made only when one is drawn.
    std::unique_ptr<QGuiApplication> application;
    auto drawText = [&](kodrel::TFrameBitmap& bitmap, const kodrel::TPlainTextDrawing& drawing) {
        if (!application) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // Only the report and the errors belong on the tool's output.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            application = std::make_unique<QGuiApplication>(argc, argv);
        }
        kodrel::DrawPlainText(bitmap, drawing);
    };

    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << kodrel::EInOutError::textFor(kodrel::EInOutError::fileNotFound) << '\n';
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto* data = new kodrel::TGIFData;
    data->AddRef();
    data->SetFileBytes(std::make_unique<kodrel::TMemoryStream>(std::move(bytes)));
    data->SetTextRenderer(drawText);
    int status = 0;
    try {
        std::cout << kodrel::FramesReport(*data);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << error.what() << '\n';
        status = 1;
    }
    kodrel::TGIFData::Release(data);
    return status;
}
