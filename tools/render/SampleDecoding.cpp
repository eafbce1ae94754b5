/*
 * Converts interleaved frames of integer or float samples, in either byte order, into one float
 * channel after another of the buffer, from startSample on.
 */
#include "AudioFileLayout.h"

#include <cstring>

namespace zr7
{
void decodeFrames (const AudioFileLayout& layout, const char* bytes, int numFrames, juce::AudioBuffer<float>& buffer, int startSample)
{
    const auto& encoding = layout.encoding;
    const auto width = encoding.bytesPerSample;
    const auto stride = (std::size_t) layout.bytesPerFrame();

    for (int channel = 0; channel < layout.numChannels; ++channel)
    {
        auto* out = buffer.getWritePointer (channel, startSample);
        const auto* in = reinterpret_cast<const unsigned char*> (bytes) + (std::size_t) (channel * width);

        for (int i = 0; i < numFrames; ++i, in += stride)
        {
            // The bytes from the most significant on, into the top of a 32-bit word: every
            // integer width then scales alike.
            juce::uint32 word = 0;

            // Little-endian 24-bit bytes 0x56 0x34 0x12 are read from the last byte back and build
            // 0x00123456; the shift below turns that into 0x12345600. A width over 4 keeps only
            // its 4 most significant bytes.
            for (int b = 0; b < juce::jmin (width, 4); ++b)
                word = (word << 8) | in[encoding.isBigEndian ? b : width - 1 - b];

            word <<= 8 * (4 - juce::jmin (width, 4));

            if (encoding.isFloat)
            {
                float value = 0.0f;
                std::memcpy (&value, &word, sizeof (value));
                out[i] = value;
            }
            else
            {
                if (encoding.isUnsigned)
                    word ^= 0x80000000u;

                // Dividing by 2^31 maps the signed word onto -1 up to just below 1. Unsigned
                // samples have their top bit flipped first, so a byte of 0x80 gives 0.0 and one of
                // 0x00 gives -1.0.
                out[i] = (float) (juce::int32) word * (1.0f / 2147483648.0f);
            }
        }
    }
}
} // namespace zr7
