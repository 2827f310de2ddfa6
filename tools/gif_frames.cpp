// gif-frames FILE: prints the logical screen size and frame count of a GIF,
// then one line per frame with its size, display time and the CRC-32 of its
// palette indices. On a failure prints the error's text on standard error
// and exits with 1. Links only the GIF core: Qt is loaded, with the text
// module, only when a file has a plain-text extension to draw.
#include "frames_report.h"
#include "gif/gif_data.h"
#include "gif_text_module.h"
#include "platform/errors.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <memory>

namespace {

// The text module, loaded on first use and unloaded at the end.
class TextModule {
public:
    TextModule() = default;
    TextModule(const TextModule&) = delete;
    TextModule& operator=(const TextModule&) = delete;
    ~TextModule()
    {
        if (end_ != nullptr)
            end_();
        if (handle_ != nullptr)
            dlclose(handle_);
    }

    void Draw(kodrel::TFrameBitmap& bitmap, const kodrel::TPlainTextDrawing& drawing)
    {
        if (paint_ == nullptr)
            Load();
        kodrel::DrawThroughMask(bitmap, drawing, paint_);
    }

private:
    void Load()
    {
        std::error_code error;
        const std::filesystem::path path =
            std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / KODREL_GIF_TEXT_MODULE;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            throw kodrel::Exception(std::string("Cannot load the text module: ") + dlerror());
        auto paint = reinterpret_cast<KodrelPaintTextMask>(dlsym(handle_, "kodrelPaintTextMask"));
        end_ = reinterpret_cast<KodrelEndTextPainting>(dlsym(handle_, "kodrelEndTextPainting"));
        if (paint == nullptr || end_ == nullptr)
            throw kodrel::Exception("Cannot load the text module: entry points missing");
        paint_ = paint;
    }

    void* handle_ = nullptr;
    KodrelPaintTextMask paint_ = nullptr;
    KodrelEndTextPainting end_ = nullptr;
};

// The whole file in memory of its final size, read in one pass.
bool ReadFile(const char* name, std::vector<uint8_t>& bytes)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name, "rb"), std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: gif-frames FILE\n", stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFile(argv[1], bytes)) {
        std::fprintf(stderr, "%s\n", kodrel::EInOutError::textFor(kodrel::EInOutError::fileNotFound).c_str());
        return 1;
    }
    TextModule textModule;
    auto* data = new kodrel::TGIFData;
    data->AddRef();
    data->SetFileBytes(std::make_unique<kodrel::TMemoryStream>(std::move(bytes)));
    data->SetTextRenderer([&](kodrel::TFrameBitmap& bitmap, const kodrel::TPlainTextDrawing& drawing) {
        textModule.Draw(bitmap, drawing);
    });
    int status = 0;
    try {
        const std::string report = kodrel::FramesReport(*data);
        std::fwrite(report.data(), 1, report.size(), stdout);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    kodrel::TGIFData::Release(data);
    return status;
}
