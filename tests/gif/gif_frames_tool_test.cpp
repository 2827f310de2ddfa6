// gif-frames loads Qt, through its text module, only for a file with plain
// text, and draws that text as the program does.
#include "frame_line.h"
#include "gif/gif_canvas.h"
#include "gif/gif_data.h"
#include "gif_writer.h"
#include "run_tool.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace kodrel;
using giftest::GifBuilder;

namespace {

// The report of the file as read in this process with the program's text renderer.
std::string ReportInProcess(const std::vector<uint8_t>& bytes)
{
    TGIFData data;
    data.SetFileBytes(std::make_unique<TMemoryStream>(bytes));
    data.SetTextRenderer(DrawPlainText);
    std::string report = ScreenLine(data.ScreenWidth(), data.ScreenHeight(), data.FrameCount());
    for (int i = 0; i < data.FrameCount(); ++i) {
        const TFrameBitmap& bitmap = data.FrameBitmap(i);
        report += FrameLine(i, bitmap.Width(), bitmap.Height(), data.FrameDelay(i),
                            Crc32(bitmap.Pixels().data(), bitmap.Pixels().size()));
    }
    return report;
}

TEST(GifFramesTool, LoadsQtOnlyToDrawPlainText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> blank(60 * 20, 0);
    auto file = [&](bool withText) {
        GifBuilder builder;
        builder.Header(60, 20, giftest::TestPalette(4));
        if (withText)
            builder.PlainText(5, 2, 30, 14, 8, 12, 2, 3, {"WWWW"});
        return builder.Image(60, 20, blank).Trailer().Bytes();
    };
    const std::string plainReport = ReportInProcess(file(false));
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "plain text" : "no text");
        const std::vector<uint8_t> bytes = file(withText);
        const std::string path = dir.filePath("frames.gif").toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string libraries = dir.filePath("libraries.txt").toStdString();
        const std::string report =
            test::RunTool("LD_DEBUG=files '" GIF_FRAMES_TOOL "' '" + path + "' 2>'" + libraries + "'");
        EXPECT_EQ(report, ReportInProcess(bytes));
        // The text changes the frame, so the report shows that it was drawn.
        EXPECT_EQ(report != plainReport, withText);
        std::stringstream loaded;
        loaded << std::ifstream(libraries).rdbuf();
        EXPECT_EQ(loaded.str().find("libQt6Gui") != std::string::npos, withText);
    }
}

} // namespace
