// gif-frames FILE: prints the logical screen size and frame count of a GIF,
// then one line per frame with its size, display time and the CRC-32 of its
// palette indices. On a failure prints the error's text on standard error
// and exits with 1. Links only the GIF core: Qt is loaded, with the text
// module, only when a file has a plain-text extension to draw. The file is
// read through the reader's small buffer, never held whole.
#include "frames_report.h"
#include "gif/gif_data.h"
#include "gif_text_module.h"
#include "platform/errors.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// A regular file read from its start, front to back; a read that fails ends
// the data.
class FileStream : public kodrel::TStream {
public:
    // Fails when the file cannot be opened or is not a regular file.
    bool Open(const char* name)
    {
        descriptor_ = ::open(name, O_RDONLY | O_CLOEXEC);
        struct stat status = {};
        if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        size_ = status.st_size;
        return true;
    }
    ~FileStream() override
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    size_t Read(void* buffer, size_t count) override
    {
        ssize_t n;
        do
            n = ::read(descriptor_, buffer, count);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return 0;
        position_ += n;
        return static_cast<size_t>(n);
    }
    void Write(const void*, size_t) override { throw kodrel::EStreamError("Stream write error"); }
    int64_t Position() const override { return position_; }
    void SetPosition(int64_t) override { throw kodrel::EStreamError("Stream seek error"); }
    int64_t Size() const override { return size_; }

private:
    int descriptor_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: gif-frames FILE\n", stderr);
        return 2;
    }
    FileStream file;
    if (!file.Open(argv[1])) {
        std::fprintf(stderr, "%s\n", kodrel::EInOutError::textFor(kodrel::EInOutError::fileNotFound).c_str());
        return 1;
    }
    TextModule textModule;
    auto* data = new kodrel::TGIFData;
    data->AddRef();
    data->SetTextRenderer([&](kodrel::TFrameBitmap& bitmap, const kodrel::TPlainTextDrawing& drawing) {
        textModule.Draw(bitmap, drawing);
    });
    int status = 0;
    try {
        data->LoadFromStream(file);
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
