// Decoding speed in one process: our GIF reader against giflib (DGifSlurp,
// which leaves one index buffer per frame, as our reader does) on five inputs
// made at start:
//   photo        1024 x 768, 256 colours, smooth gradients with noise
//   interlaced   800 x 600, the same kind of picture, interlaced
//   screencast   640 x 480, 120 frames of a desktop with a moving window
//   flat         1600 x 1200, 4 colours in large areas
//   noise        1024 x 768, like photo but with noise of 12 steps either way
// After the runs, prints per input the ratio of giflib's processor time to
// ours (the medians when run with --benchmark_repetitions).
#include "gif/gif_data.h"
#include "gif_writer.h"
#include "giflib_memory.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <gif_lib.h>
#include <iostream>
#include <map>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
using kodrel::test::GiflibMemory;
using kodrel::test::ReadGiflibMemory;

// Smooth gradients with dithering-like noise of `noise` palette steps either
// way: 2 gives about 6.5 bits a pixel, as quantised photographs do; 12 is
// close to random data, where the data is larger than the pixels.
Bytes Photo(int width, int height, bool interlaced, uint32_t seed, int noise = 2)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = 128 + 60 * std::sin(x * 0.013 + y * 0.007) +
                             50 * std::cos(y * 0.021 - x * 0.004) +
                             static_cast<double>(random() % static_cast<unsigned>(2 * noise + 1)) - noise;
            pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    giftest::ImageOptions options;
    options.interlaced = interlaced;
    options.codeSize = 8;
    return giftest::GifBuilder()
        .Header(width, height, giftest::TestPalette(256))
        .Image(width, height, pixels, options)
        .Trailer()
        .Bytes();
}

Bytes Screencast(int frames)
{
    const int width = 640, height = 480;
    giftest::GifBuilder builder;
    builder.Header(width, height, giftest::TestPalette(16)).Loop();
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t v = y < 24 ? 3 : (y > 456 ? 5 : 1); // title bar, task bar, desktop
                const int wx = 40 + f * 3, wy = 60 + f;
                if (x >= wx && x < wx + 300 && y >= wy && y < wy + 200) {
                    v = y < wy + 18 ? 7 : 15; // the window and its caption
                    if (y > wy + 30 && (y - wy) % 14 < 8 && ((x - wx) / 6) % 9 < 7 && x < wx + 280)
                        v = 0; // lines of text
                }
                pixels[static_cast<size_t>(y * width + x)] = v;
            }
        builder.Control(10);
        giftest::ImageOptions options;
        options.codeSize = 4;
        builder.Image(width, height, pixels, options);
    }
    return builder.Trailer().Bytes();
}

Bytes Flat(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] =
                static_cast<uint8_t>(((x / 150) + (y / 100)) % 4 == 0 ? 0 : ((x * x + y * 3) / 40000) % 4);
    return giftest::GifBuilder()
        .Header(width, height, giftest::TestPalette(4))
        .Image(width, height, pixels)
        .Trailer()
        .Bytes();
}

const std::map<std::string, Bytes>& Inputs()
{
    static const std::map<std::string, Bytes> inputs = {
        {"photo", Photo(1024, 768, false, 1)},     {"interlaced", Photo(800, 600, true, 2)},
        {"screencast", Screencast(120)},           {"flat", Flat(1600, 1200)},
        {"noise", Photo(1024, 768, false, 3, 12)},
    };
    return inputs;
}

size_t Ours(const Bytes& bytes)
{
    kodrel::TGIFData data;
    data.SetFileBytes(std::make_unique<kodrel::TMemoryStream>(bytes));
    size_t pixels = 0;
    for (int i = 0; i < data.FrameCount(); ++i)
        pixels += data.FrameBitmap(i).Pixels().size();
    return pixels;
}

size_t Giflib(const Bytes& bytes)
{
    GiflibMemory memory{&bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&memory, ReadGiflibMemory, &error);
    if (file == nullptr || DGifSlurp(file) != GIF_OK)
        std::abort();
    // The frames stay where giflib decoded them, as ours stay in their bitmaps.
    size_t pixels = 0;
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        pixels += static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
    }
    DGifCloseFile(file, &error);
    return pixels;
}

void BM_Ours(benchmark::State& state, const std::string& name)
{
    const Bytes& bytes = Inputs().at(name);
    size_t pixels = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pixels = Ours(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels));
}

void BM_Giflib(benchmark::State& state, const std::string& name)
{
    const Bytes& bytes = Inputs().at(name);
    if (Giflib(bytes) != Ours(bytes))
        state.SkipWithError("the readers disagree on the pixel count");
    size_t pixels = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pixels = Giflib(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels));
}

// Keeps each run's time per iteration so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.run_name.str()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    const char* names[] = {"photo", "interlaced", "screencast", "flat", "noise"};
    for (const char* name : names) {
        benchmark::RegisterBenchmark((std::string("ours/") + name).c_str(), BM_Ours, std::string(name))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("giflib/") + name).c_str(), BM_Giflib, std::string(name))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << "\ninput        file bytes   bits/pixel   giflib / ours\n";
    for (const char* name : names) {
        const auto ours = reporter.times.find(std::string("ours/") + name);
        const auto giflib = reporter.times.find(std::string("giflib/") + name);
        if (ours == reporter.times.end() || giflib == reporter.times.end())
            continue;
        const Bytes& bytes = Inputs().at(name);
        std::printf("%-12s %10zu   %10.2f   %.2fx\n", name, bytes.size(),
                    8.0 * static_cast<double>(bytes.size()) / static_cast<double>(Ours(bytes)),
                    giflib->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
