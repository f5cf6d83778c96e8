#include "core/Library/ZLib/ZStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// More than one 1024-byte window, with zero bytes and a pattern that is not trivially repetitive.
std::string sampleBytes()
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(char((i * 7 + i / 13) % 256));
    bytes.append(3000, '\0');
    return bytes;
}

TEST(ZStream, RoundTripsInEveryFormat)
{
    const std::string inputs[] = {
        "a", sampleBytes(), std::string(1 << 20, '\0'), // one input byte inflates to far more than a window
    };
    const int windowBits[] = { 15, 9, -15, 31 };
    for (const std::string &input : inputs) {
        for (const int bits : windowBits) {
            std::string compressed;
            ASSERT_EQ(ZStream::zcompress(input, compressed, bits), 0) << bits;
            std::string restored;
            ASSERT_EQ(ZStream::zdecompress(compressed, restored, bits), 0) << bits;
            EXPECT_TRUE(restored == input) << "size " << input.size() << ", window bits " << bits;
        }
    }
}

TEST(ZStream, ByteArrayOverloadsMatchTheByteStringOnes)
{
    const std::string input = sampleBytes();
    std::string compressed;
    ASSERT_EQ(ZStream::zcompress(input.data(), std::uint32_t(input.size()), compressed, 15), 0);

    QByteArray compressedArray;
    ASSERT_EQ(ZStream::zcompress(QByteArray::fromStdString(input), compressedArray, 15), 0);
    EXPECT_EQ(compressedArray.toStdString(), compressed);

    QByteArray restored;
    ASSERT_EQ(ZStream::zdecompress(compressedArray, restored, 15), 0);
    EXPECT_TRUE(restored.toStdString() == input);
}

TEST(ZStream, OutputIsAppendedTo)
{
    std::string compressed = "head";
    ASSERT_EQ(ZStream::zcompress(std::string("body"), compressed, 15), 0);
    EXPECT_EQ(compressed.substr(0, 4), "head");

    std::string restored = "head";
    ASSERT_EQ(ZStream::zdecompress(compressed.substr(4), restored, 15), 0);
    EXPECT_EQ(restored, "headbody");
}

TEST(ZStream, TruncatedInputFailsAndKeepsWhatWasInflated)
{
    const std::string input = sampleBytes();
    std::string compressed;
    ASSERT_EQ(ZStream::zcompress(input, compressed, 15), 0);

    for (const std::size_t cut : { std::size_t(1), compressed.size() / 2, compressed.size() - 1 }) {
        std::string restored;
        EXPECT_EQ(ZStream::zdecompress(compressed.substr(0, cut), restored, 15), -1) << "cut at " << cut;
        EXPECT_LE(restored.size(), input.size());
        EXPECT_TRUE(input.compare(0, restored.size(), restored) == 0) << "cut at " << cut;
    }
}

TEST(ZStream, EdgeInputs)
{
    std::string out;
    EXPECT_EQ(ZStream::zcompress(std::string(), out, 15), -1);
    EXPECT_EQ(ZStream::zcompress(nullptr, 10, out, 15), -1);
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(ZStream::zdecompress(std::string(), out, 15), 0);
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(ZStream::zdecompress(std::string("not compressed at all"), out, 15), -1);
    EXPECT_EQ(ZStream::zcompress(std::string("x"), out, 99), -1); // window bits zlib refuses

    // Bytes after the end of the stream are left alone.
    std::string compressed;
    ASSERT_EQ(ZStream::zcompress(std::string("data"), compressed, 15), 0);
    std::string restored;
    EXPECT_EQ(ZStream::zdecompress(compressed + "trailing", restored, 15), 0);
    EXPECT_EQ(restored, "data");
}

} // namespace
