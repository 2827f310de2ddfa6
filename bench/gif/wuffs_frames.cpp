// wuffs-frames FILE: the work of gif-frames done with the Wuffs GIF decoder,
// for the whole-process benchmark. Wuffs composes every frame onto one
// canvas of the logical screen's size in palette indices; each frame is
// decoded there without blending (its rectangle takes its indices, whatever
// the transparent index), and the report gets the CRC-32 of that rectangle's
// rows, the same lines as gif-frames prints. The file is read front to back
// through a 64 KB buffer, as gif-frames reads it.
//
// Built a second time as wuffs-frames-kept (KODREL_WUFFS_KEEP_FRAMES): each
// frame's rectangle is then copied into memory of its own and all frames are
// held to the end, as gif-frames holds its frames, so that the cost of
// keeping every frame shows apart from the decoding.
#include "frame_line.h"
#include "wuffs-v0.3.c"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t bufferSize = size_t{64} * 1024;
// Wuffs counts time in flicks, 705 600 000 a second; GIF delays are in
// hundredths of a second.
constexpr uint64_t flicksPerHundredth = 7056000;

struct Freer {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Freer>;

class Input {
public:
    explicit Input(int descriptor)
        : descriptor_(descriptor), memory_(static_cast<uint8_t*>(std::malloc(bufferSize)))
    {
        buffer_ = wuffs_base__ptr_u8__reader(memory_.get(), bufferSize, false);
        buffer_.meta.wi = 0;
    }
    wuffs_base__io_buffer* Buffer() { return &buffer_; }

    // Brings more bytes after a short read; false at the end of the file.
    bool Refill()
    {
        if (buffer_.meta.closed)
            return false;
        wuffs_base__io_buffer__compact(&buffer_);
        ssize_t n;
        do
            n = ::read(descriptor_, buffer_.data.ptr + buffer_.meta.wi, buffer_.data.len - buffer_.meta.wi);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            buffer_.meta.closed = true;
        else
            buffer_.meta.wi += static_cast<size_t>(n);
        return true;
    }

private:
    int descriptor_;
    Owned<uint8_t> memory_;
    wuffs_base__io_buffer buffer_{};
};

[[noreturn]] void Fail(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}

// Runs a decoding step until it no longer waits for bytes.
template <class Step> wuffs_base__status Run(Input& input, Step step)
{
    for (;;) {
        wuffs_base__status status = step();
        if (status.repr != wuffs_base__suspension__short_read)
            return status;
        if (!input.Refill())
            Fail("unexpected end of file");
    }
}

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    int displayTime = 0;
    uint32_t crc = 0;
    Owned<uint8_t> pixels; // wuffs-frames-kept only
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: wuffs-frames FILE\n", stderr);
        return 2;
    }
    const int descriptor = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        Fail("cannot open the file");
    Input input(descriptor);

    Owned<wuffs_gif__decoder> decoder(wuffs_gif__decoder__alloc());
    if (!decoder)
        Fail("out of memory");

    wuffs_base__image_config image{};
    wuffs_base__status status = Run(input, [&] {
        return wuffs_gif__decoder__decode_image_config(decoder.get(), &image, input.Buffer());
    });
    if (!wuffs_base__status__is_ok(&status))
        Fail(wuffs_base__status__message(&status));
    const uint32_t screenWidth = wuffs_base__pixel_config__width(&image.pixcfg);
    const uint32_t screenHeight = wuffs_base__pixel_config__height(&image.pixcfg);
    wuffs_base__pixel_config__set(&image.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, screenWidth, screenHeight);

    const uint64_t canvasLength = wuffs_base__pixel_config__pixbuf_len(&image.pixcfg);
    Owned<uint8_t> canvas(static_cast<uint8_t*>(std::malloc(canvasLength)));
    const uint64_t workLength = wuffs_gif__decoder__workbuf_len(decoder.get()).max_incl;
    Owned<uint8_t> work(static_cast<uint8_t*>(std::malloc(workLength > 0 ? workLength : 1)));
    if (!canvas || !work)
        Fail("out of memory");
    wuffs_base__pixel_buffer pixels{};
    status = wuffs_base__pixel_buffer__set_from_slice(&pixels, &image.pixcfg,
                                                      wuffs_base__make_slice_u8(canvas.get(), canvasLength));
    if (!wuffs_base__status__is_ok(&status))
        Fail(wuffs_base__status__message(&status));
    const wuffs_base__table_u8 plane = wuffs_base__pixel_buffer__plane(&pixels, 0);

    std::vector<Frame> frames;
    for (;;) {
        wuffs_base__frame_config config{};
        status = Run(input, [&] {
            return wuffs_gif__decoder__decode_frame_config(decoder.get(), &config, input.Buffer());
        });
        if (status.repr == wuffs_base__note__end_of_data)
            break;
        if (!wuffs_base__status__is_ok(&status))
            Fail(wuffs_base__status__message(&status));
        status = Run(input, [&] {
            return wuffs_gif__decoder__decode_frame(
                decoder.get(), &pixels, input.Buffer(), WUFFS_BASE__PIXEL_BLEND__SRC,
                wuffs_base__make_slice_u8(work.get(), workLength), nullptr);
        });
        if (!wuffs_base__status__is_ok(&status))
            Fail(wuffs_base__status__message(&status));

        const wuffs_base__rect_ie_u32 bounds = wuffs_base__frame_config__bounds(&config);
        Frame frame;
        frame.width = bounds.max_excl_x - bounds.min_incl_x;
        frame.height = bounds.max_excl_y - bounds.min_incl_y;
        const uint64_t hundredths =
            static_cast<uint64_t>(wuffs_base__frame_config__duration(&config)) / flicksPerHundredth;
        frame.displayTime = hundredths < 300 ? static_cast<int>(hundredths / 10) : 30;
        const uint8_t* first = plane.ptr + bounds.min_incl_y * plane.stride + bounds.min_incl_x;
#ifdef KODREL_WUFFS_KEEP_FRAMES
        frame.pixels.reset(static_cast<uint8_t*>(std::malloc(size_t{frame.width} * frame.height + 1)));
        if (!frame.pixels)
            Fail("out of memory");
        for (uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(frame.pixels.get() + size_t{y} * frame.width, first + y * plane.stride, frame.width);
#else
        for (uint32_t y = 0; y < frame.height; ++y)
            frame.crc = kodrel::Crc32(first + y * plane.stride, frame.width, frame.crc);
#endif
        frames.push_back(std::move(frame));
    }

    std::string report = kodrel::ScreenLine(static_cast<int>(screenWidth), static_cast<int>(screenHeight),
                                            static_cast<int>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        Frame& frame = frames[i];
        if (frame.pixels)
            frame.crc = kodrel::Crc32(frame.pixels.get(), size_t{frame.width} * frame.height);
        report += kodrel::FrameLine(static_cast<int>(i), static_cast<int>(frame.width),
                                    static_cast<int>(frame.height), frame.displayTime, frame.crc);
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    ::close(descriptor);
    return 0;
}
