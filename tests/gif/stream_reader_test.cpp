// The reader on a stream, taken through a small buffer, gives the frames and
// the errors that the same file gives in memory, wherever the buffer's and
// the stream's pieces end, and on files cut at every length.
#include "gif/gif_data.h"
#include "gif_writer.h"
#include "platform/errors.h"
#include "support/error_of.h"

#include <gtest/gtest.h>

using namespace kodrel;
using giftest::GifBuilder;

namespace {

// Hands out at most `piece` bytes a read, and notes the most asked of it.
class TrickleStream : public TStream {
public:
    // The pair of `bytes` and `piece` fixes every answer the stream can give, so a run can be
    // repeated exactly.
    TrickleStream(const std::vector<uint8_t>& bytes, size_t piece) : bytes_(bytes), piece_(piece) {}

    // Gives the smallest of what is asked, the piece size and what is left, so a short read
    // doesn't mean the end; only 0 does. With 16 bytes, a piece of 7 and requests for 64, the
    // reads return 7, 7, 2 and then 0.
    size_t Read(void* buffer, size_t count) override
    {
        // Notes the request before it is clipped, so the tests see what the reader asked for and
        // not what it got.
        largestRead = std::max(largestRead, count);
        const size_t n = std::min({count, piece_, bytes_.size() - position_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n,
                    static_cast<uint8_t*>(buffer));
        position_ += n;
        return n;
    }
    void Write(const void*, size_t) override { throw EStreamError("read only"); }
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    // Reading may only go forward. A reader that moved the position would end with this error, and
    // its outcome would no longer match the one from memory.
    void SetPosition(int64_t) override { throw EStreamError("read only"); }
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

    size_t largestRead = 0;

private:
    // A reference, not a copy: the vector must outlive the stream, so the tests never pass a
    // temporary.
    const std::vector<uint8_t>& bytes_;
    size_t piece_;
    size_t position_ = 0;
};

// What a parse shows: its error, the screen, and every frame kept.
std::string Outcome(TGIFData& data, const std::function<void()>& parse)
{
    // The parse runs here, before anything is asked of `data`, because the rest of the text
    // depends on how far it got.
    std::string outcome = "error '" + test::ErrorOf(parse) + "'";
    // With nothing parsed there is no screen or frame to list, and the error alone is compared. An
    // error doesn't end the text by itself: frames kept before it are listed too.
    if (!data.Parsed())
        return outcome;
    outcome += " screen " + std::to_string(data.ScreenWidth()) + "x" + std::to_string(data.ScreenHeight());
    for (int i = 0; i < data.FrameCount(); ++i) {
        const TFrameBitmap& bitmap = data.FrameBitmap(i);
        outcome += "\nframe " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) +
                   " time " + std::to_string(data.FrameDelay(i)) + " palette " +
                   std::to_string(bitmap.Palette().size()) + ":";
        static const char digits[] = "0123456789ABCDEF";
        for (const uint8_t index : bitmap.Pixels()) {
            // Two hex digits a pixel keep the text unambiguous: index 171 gives 10 and 11, written
            // as AB.
            outcome += digits[index >> 4];
            outcome += digits[index & 15];
        }
    }
    return outcome;
}

// The defaults are the reader's own limits, so a file that names only `.frame` or `.total` leaves
// the other as it is in normal use.
struct Limits {
    int64_t frame = TGIFData::MaxFramePixels;
    int64_t total = TGIFData::MaxTotalBytes;
};

// The reference result for the streamed runs. `SetFileBytes` takes over the memory stream, and the
// parse and its errors are expected from `FrameCount`, which is why that call is the one handed to
// `Outcome`.
std::string InMemory(const std::vector<uint8_t>& bytes, Limits limits)
{
    TGIFData data;
    data.SetLimits(limits.frame, limits.total);
    data.SetFileBytes(std::make_unique<TMemoryStream>(bytes));
    return Outcome(data, [&] { data.FrameCount(); });
}

std::vector<uint8_t> Noise(size_t count, unsigned colours, unsigned seed)
{
    std::vector<uint8_t> pixels(count);
    for (uint8_t& pixel : pixels) {
        // A linear congruential step in unsigned arithmetic, where overflow wraps by definition,
        // so a seed gives the same pixels on each run.
        seed = seed * 1103515245u + 12345u;
        // Takes the bits from 16 up, as the low bits of such a generator repeat after short
        // periods. `colours` must be from 1 to 256: zero would divide by zero, and more wouldn't
        // fit a byte.
        pixel = static_cast<uint8_t>((seed >> 16) % colours);
    }
    return pixels;
}

// Bytes that no decoder reads: after an End code, or after a refused frame.
const std::vector<uint8_t> junk = Noise(600, 256, 7);

std::vector<uint8_t> With(std::vector<uint8_t> front, const std::vector<uint8_t>& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

struct File {
    const char* name;
    std::vector<uint8_t> bytes;
    Limits limits;
    std::string error; // of the whole file
};

std::vector<File> Files()
{
    const std::vector<uint8_t> palette16 = giftest::TestPalette(16);
    // What a 3 x 3 frame with 16 colours counts, and a comment of two lines.
    const int64_t frame3x3 = TGIFData::FrameBytes + 9 + 16 * TGIFData::ColourBytes;
    // The 3 and 4 are the lengths of "abc" and "defg", the lines of the comment in the last file;
    // changing those texts means changing this sum.
    const int64_t twoLines = TGIFData::ExtensionBytes + 2 * TGIFData::TextLineBytes + 3 + 4;
    // Clear, 1, 2, 3, End at code size 2, then bytes past the End code in
    // three more sub-blocks.
    const std::vector<uint8_t> endedEarly =
        With(giftest::CodeWriter(2).Clear().Code(1).Code(2).Code(3).End().Finish(), junk);
    // The limits sit right at the edge. A frame limit of 10 takes the 9 pixels of a 3 x 3 frame
    // and refuses the 16 of a 4 x 4. A total of two frames less 1 takes the first frame and is one
    // byte short for the second, and `twoLines - 1` is one byte short for the comment alone.
    return {
        {"frames and extensions",
         GifBuilder()
             .Header(40, 30, palette16)
             .Loop()
             .Control(120)
             .Image(37, 23, Noise(37 * 23, 16, 1))
             .Comment({"a comment", "in two lines"})
             .PlainText(1, 2, 30, 10, 8, 10, 1, 2, {"text"})
             .Extension(0x02, {"unknown", "label"})
             .Image(31, 17, Noise(31 * 17, 8, 2), {.interlaced = true, .localTable = giftest::TestPalette(8)})
             .Control(40)
             .Trailer()
             .Bytes(),
         {},
         ""},
        {"bytes after the End code",
         GifBuilder()
             .Header(4, 4, palette16)
             .ImageData(4, 4, 0, 2, endedEarly)
             .Image(3, 3, Noise(9, 4, 3))
             .Trailer()
             .Bytes(),
         {},
         ""},
        {"stray byte after the image",
         GifBuilder().Header(3, 3, palette16).Image(3, 3, Noise(9, 4, 4)).Raw({0xAB}).Bytes(),
         {},
         "Invalid GIF format seperator: $AB"},
        {"bad code size",
         GifBuilder()
             .Header(3, 3, palette16)
             .Image(3, 3, Noise(9, 4, 5))
             .ImageData(3, 3, 0, 11, junk)
             .Trailer()
             .Bytes(),
         {},
         "Invalid LZW Code Size: 11"},
        {"bad codes",
         GifBuilder().Header(3, 3, palette16).ImageData(3, 3, 0, 2, With({0x2C}, junk)).Trailer().Bytes(),
         {},
         "Invalid stream format"},
        {"frame too large",
         GifBuilder()
             .Header(3, 3, palette16)
             .Image(3, 3, Noise(9, 4, 6))
             .ImageData(4, 4, 0, 2, junk)
             .Trailer()
             .Bytes(),
         {.frame = 10},
         "GIF frame of 4 x 4 pixels is too large"},
        {"frames too large together",
         GifBuilder()
             .Header(3, 3, palette16)
             .Image(3, 3, Noise(9, 4, 6))
             .ImageData(3, 3, 0, 2, junk)
             .Trailer()
             .Bytes(),
         {.frame = 10, .total = 2 * frame3x3 - 1},
         "GIF frames take more than " + std::to_string(2 * frame3x3 - 1) + " bytes in all"},
        {"extensions too large together",
         GifBuilder()
             .Header(3, 3, palette16)
             .Comment({"abc", "defg"})
             .Image(3, 3, Noise(9, 4, 7))
             .Trailer()
             .Bytes(),
         {.total = twoLines - 1},
         "GIF frames take more than " + std::to_string(twoLines - 1) + " bytes in all"},
    };
}

TEST(StreamReader, GivesWhatTheFileInMemoryGives)
{
    struct Reading {
        size_t buffer; // the reader's buffer
        size_t piece;  // the most the stream hands out a read
    };
    // Covers both ways a refill can end: with {3, 2} or {64, 7} the stream gives less than the
    // buffer holds, with {5, 1000} the buffer is the limit, and {1, 1} puts a boundary after every
    // byte.
    const std::vector<Reading> readings = {{1, 1},    {2, 1},  {3, 2},
                                           {5, 1000}, {64, 7}, {TGIFSource::DefaultBufferSize, 1000}};
    for (const File& file : Files()) {
        SCOPED_TRACE(file.name);
        // Runs from the empty file up to and including the whole one, so the uncut file is
        // compared as well.
        for (size_t length = 0; length <= file.bytes.size(); ++length) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            const std::vector<uint8_t> bytes(file.bytes.begin(),
                                             file.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            // Computed anew for each cut, since the cut decides which error comes and how many
            // frames are kept.
            const std::string expected = InMemory(bytes, file.limits);
            for (const Reading& reading : readings) {
                TrickleStream stream(bytes, reading.piece);
                TGIFData data;
                // Must come before the load, which parses as it reads.
                data.SetLimits(file.limits.frame, file.limits.total);
                const std::string outcome =
                    Outcome(data, [&] { data.LoadFromStream(stream, reading.buffer); });
                // An assertion that ends the test at the first difference; otherwise one fault
                // could be reported for every length and reading.
                ASSERT_EQ(outcome, expected)
                    << "buffer " << reading.buffer << ", pieces of " << reading.piece;
                ASSERT_LE(stream.largestRead, reading.buffer);
                // A load from a stream must not leave a copy of the file behind.
                ASSERT_EQ(data.FileBytes(), nullptr);
            }
        }
    }
}

TEST(StreamReader, DataEndingEarlyIsTheFirstError)
{
    // Each file read in full ends with its own error, in memory and from a
    // stream; cut inside its last frame's sub-blocks, it ends with the
    // data, whatever that frame's own fault.
    for (const File& file : Files()) {
        SCOPED_TRACE(file.name);
        // Each file must have at least 60 bytes, or the end would lie before the beginning. In
        // "bad code size" the cut lands in the junk, after the code size of 11 has gone by, yet
        // the missing data is what must be reported.
        const std::vector<uint8_t> cut(file.bytes.begin(), file.bytes.end() - 60);
        // Both pairs must have the same type for the braced list to compile, hence the explicit
        // `std::string` around the second message.
        for (const auto& [bytes, error] :
             {std::pair{file.bytes, file.error}, std::pair{cut, std::string("Stream read error")}}) {
            TGIFData inMemory;
            inMemory.SetLimits(file.limits.frame, file.limits.total);
            inMemory.SetFileBytes(std::make_unique<TMemoryStream>(bytes));
            // Compared with a written-out message, so memory and stream can't pass by agreeing on
            // the same wrong error.
            EXPECT_EQ(test::ErrorOf([&] { inMemory.FrameCount(); }), error);
            // Pieces of 1000 are larger than the buffer of 16 used below, so here the buffer sets
            // the size of the reads.
            TrickleStream stream(bytes, 1000);
            TGIFData streamed;
            streamed.SetLimits(file.limits.frame, file.limits.total);
            EXPECT_EQ(test::ErrorOf([&] { streamed.LoadFromStream(stream, 16); }), error);
        }
    }
}

} // namespace
