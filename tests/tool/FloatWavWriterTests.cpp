// zr7-render's WAV writer on its own: the sizes its header declares against the audio written,
// around the 4 GiB where a RIFF file becomes RF64. The samples of such a render are counted,
// not stored: the file holds the header alone, and the expected sizes are worked out here
// from the frames written, by the formats' own rules.

#include "ByteOrder.h"
#include "CheckedFileStream.h"
#include "FloatWavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
namespace fs = std::filesystem;
using zr7::bytes::readLittleEndian;

/** A file stream that keeps the header's bytes and only counts the rest. */
class HeaderOnlyStream : public zr7::CheckedFileStream
{
public:
    using CheckedFileStream::CheckedFileStream;

    bool write (const void* data, std::size_t numBytes) override
    {
        if (getPosition() < zr7::FloatWavWriter::headerBytes)
            return CheckedFileStream::write (data, numBytes);

        return setPosition (getPosition() + (juce::int64) numBytes);
    }
};

std::uint64_t readLittleEndian64 (const std::string& data, size_t at)
{
    return (std::uint64_t) readLittleEndian (data, at, 4) | ((std::uint64_t) readLittleEndian (data, at + 4, 4) << 32);
}

struct SizesCase
{
    const char* name;
    std::uint64_t frames;
    int channels;
    bool isRf64;
};

void PrintTo (const SizesCase& c, std::ostream* out)
{
    *out << c.name;
}

class FloatWavWriterSizes : public ::testing::TestWithParam<SizesCase>
{
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zr7-wav-writer-test-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override { fs::remove_all (dir); }
};

TEST_P (FloatWavWriterSizes, HeaderDeclaresTheAudioWritten)
{
    const auto& c = GetParam();
    const auto file = dir / "out.wav";
    std::ofstream (file).close();

    auto stream = std::make_unique<HeaderOnlyStream> (juce::File (file.string()));
    ASSERT_TRUE (stream->openedOk());

    zr7::FloatWavWriter writer (std::move (stream), 48000.0, c.channels, [] (const juce::String& reason) { throw std::runtime_error (reason.toStdString()); });

    constexpr int blockFrames = 1 << 20;
    juce::AudioBuffer<float> block (c.channels, blockFrames);
    block.clear();

    for (auto left = c.frames; left > 0;)
    {
        const auto frames = (int) std::min<std::uint64_t> (left, blockFrames);
        writer.write (block, 0, frames);
        left -= (std::uint64_t) frames;
    }

    ASSERT_TRUE (writer.finish()->close().wasOk());

    std::ifstream in (file, std::ios::binary);
    const std::string header ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    ASSERT_EQ (header.size(), (size_t) zr7::FloatWavWriter::headerBytes);

    // What the file would be: its header, then the samples.
    const auto dataBytes = c.frames * (std::uint64_t) c.channels * 4;
    const auto fileBytes = header.size() + dataBytes;

    // The chunks in order, each at the place the one before says it ends.
    std::map<std::string, size_t> bodyAt;
    size_t at = 12;

    for (const auto* id : { c.isRf64 ? "ds64" : "JUNK", "fmt ", "fact", "data" })
    {
        ASSERT_EQ (header.substr (at, 4), id) << "at byte " << at;
        bodyAt[id] = at + 8;

        if (std::string (id) != "data")
            at += 8 + readLittleEndian (header, at + 4, 4);
    }

    EXPECT_EQ (bodyAt["data"], header.size()) << "the samples follow the header";
    EXPECT_EQ (readLittleEndian (header, bodyAt["fmt "] + 12, 2), (std::uint32_t) c.channels * 4) << "bytes a frame";

    if (c.isRf64)
    {
        const auto ds64 = bodyAt["ds64"];
        EXPECT_EQ (header.substr (0, 4), "RF64");
        EXPECT_EQ (readLittleEndian (header, 4, 4), 0xffffffffu) << "the RF64 form's own size is in ds64";
        EXPECT_EQ (readLittleEndian64 (header, ds64), fileBytes - 8) << "ds64's form size: the file less its first 8 bytes";
        EXPECT_EQ (readLittleEndian64 (header, ds64 + 8), dataBytes) << "ds64's data size: the bytes of the samples";
        EXPECT_EQ (readLittleEndian64 (header, ds64 + 16), c.frames) << "ds64's sample count: the frames";
        EXPECT_EQ (readLittleEndian (header, bodyAt["fact"], 4), 0xffffffffu) << "fact's count is in ds64";
        EXPECT_EQ (readLittleEndian (header, bodyAt["data"] - 4, 4), 0xffffffffu) << "data's size is in ds64";
    }
    else
    {
        EXPECT_EQ (header.substr (0, 4), "RIFF");
        EXPECT_EQ (readLittleEndian (header, 4, 4), fileBytes - 8) << "the form's size: the file less its first 8 bytes";
        EXPECT_EQ (readLittleEndian (header, bodyAt["fact"], 4), c.frames) << "fact's count: the frames";
        EXPECT_EQ (readLittleEndian (header, bodyAt["data"] - 4, 4), dataBytes) << "data's size: the bytes of the samples";
        EXPECT_EQ (header.substr (bodyAt["JUNK"], 28), std::string (28, '\0')) << "room for ds64, unused";
    }
}

// Stereo float is 8 bytes a frame: the form's size (86 bytes of header after its first 8,
// then the samples) last fits in 32 bits at 536870901 frames.
INSTANTIATE_TEST_SUITE_P (
    Sizes,
    FloatWavWriterSizes,
    ::testing::Values (SizesCase { "Short", 1000, 2, false },
                       SizesCase { "LargestRiff", 536870901, 2, false },
                       SizesCase { "SmallestRf64", 536870902, 2, true }),
    [] (const ::testing::TestParamInfo<SizesCase>& testCase) { return std::string (testCase.param.name); });
} // namespace
