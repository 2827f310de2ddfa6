// giflib-frames FILE: the work of gif-frames done with giflib, for the
// whole-process benchmark: DGifSlurp reads the file and decodes every frame
// to indices (all frames held at once, as our reader holds them), and the
// same report is printed, with the CRC-32 of each frame's indices.
#include "frame_line.h"

#include <cstdio>
#include <gif_lib.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: giflib-frames FILE\n", stderr);
        return 2;
    }
    int error = 0;
    GifFileType* file = DGifOpenFileName(argv[1], &error);
    if (file == nullptr) {
        std::fprintf(stderr, "%s\n", GifErrorString(error));
        return 1;
    }
    if (DGifSlurp(file) != GIF_OK) {
        std::fprintf(stderr, "%s\n", GifErrorString(file->Error));
        DGifCloseFile(file, &error);
        return 1;
    }
    std::string report = kodrel::ScreenLine(file->SWidth, file->SHeight, file->ImageCount);
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        GraphicsControlBlock control{};
        const int delay = DGifSavedExtensionToGCB(file, i, &control) == GIF_OK ? control.DelayTime : 0;
        const auto size =
            static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
        report += kodrel::FrameLine(i, image.ImageDesc.Width, image.ImageDesc.Height,
                                    delay < 300 ? delay / 10 : 30, kodrel::Crc32(image.RasterBits, size));
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    DGifCloseFile(file, &error);
    return 0;
}
