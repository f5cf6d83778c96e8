/*
 * Compresses or inflates a whole buffer per call through zlib, returning 0 on success and -1 on
 * failure. The public overloads lead to two templates, one per direction, that pass the data
 * through a 1024-byte window on the stack and append each round's bytes to the caller's output.
 * The output is not cleared first, and after a failure it may hold what was produced until then.
 * windowBits goes to zlib unchanged and so selects the format: zlib, gzip or raw deflate.
 */
#include "core/Library/ZLib/ZStream.h"

#include <zlib.h>

#include <limits>

namespace {

constexpr uInt kWindowSize = 1024;
constexpr int kMemoryLevel = 9;

// avail_out is the room left in the window, so 1024 less that is what zlib wrote: with 1000 left,
// 24 bytes are appended.
template <typename Output> void appendProduced(Output &output, const Bytef *window, const z_stream &stream)
{
    output.append(reinterpret_cast<const char *>(window), kWindowSize - stream.avail_out);
}

template <typename Output>
int compress(const char *input, std::uint32_t length, Output &output, int windowBits)
{
    // Empty input is refused here, whereas decompress() accepts it and returns 0 with nothing
    // appended.
    if (!input || length == 0)
        return -1;
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, kMemoryLevel, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return -1;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
    stream.avail_in = length;

    Bytef window[kWindowSize];
    // Taking in the last input byte does not complete the stream: zlib may still hold output,
    // which the Z_FINISH loop below drains.
    while (stream.avail_in > 0) {
        stream.next_out = window;
        stream.avail_out = kWindowSize;
        if (deflate(&stream, Z_NO_FLUSH) != Z_OK) {
            deflateEnd(&stream);
            return -1;
        }
        appendProduced(output, window, stream);
    }
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.next_out = window;
        stream.avail_out = kWindowSize;
        result = deflate(&stream, Z_FINISH);
        // Z_OK means the window filled up before the stream was complete, so another round with an
        // emptied window follows.
        if (result != Z_OK && result != Z_STREAM_END) {
            deflateEnd(&stream);
            return -1;
        }
        appendProduced(output, window, stream);
    }
    return deflateEnd(&stream) == Z_OK ? 0 : -1;
}

template <typename Output>
int decompress(const char *input, std::uint32_t length, Output &output, int windowBits,
    std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    z_stream stream {};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return -1;
    if (length == 0)
        return inflateEnd(&stream) == Z_OK ? 0 : -1;
    if (!input) {
        inflateEnd(&stream);
        return -1;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
    stream.avail_in = length;

    // Keeps inflating while output comes, also after the last input byte was taken in: one input
    // byte can stand for more than a window of output.
    Bytef window[kWindowSize];
    for (;;) {
        stream.next_out = window;
        stream.avail_out = kWindowSize;
        const int result = inflate(&stream, Z_NO_FLUSH);
        appendProduced(output, window, stream);
        // Checked after appending, so the output can pass the limit by up to one window: with a
        // limit of 2000, the second full window makes 2048 bytes and the call fails with them
        // already appended. Exactly limit bytes are accepted.
        if (stream.total_out > limit) {
            inflateEnd(&stream);
            return -1;
        }
        if (result != Z_OK && result != Z_STREAM_END) {
            // Z_BUF_ERROR here means the input ran out before the end of the stream.
            inflateEnd(&stream);
            return -1;
        }
        if (result == Z_STREAM_END)
            break;
    }
    return inflateEnd(&stream) == Z_OK ? 0 : -1;
}

template <typename Output>
int code(bool inflating, const char *input, std::uint32_t length, Output &output, int windowBits)
{
    return inflating ? decompress(input, length, output, windowBits)
                     : compress(input, length, output, windowBits);
}

// zlib counts a buffer's bytes in 32 bits; a larger buffer is refused rather than cut.
template <typename Input, typename Output>
int codeBuffer(bool inflating, const Input &input, Output &output, int windowBits)
{
    if (std::size_t(input.size()) > std::numeric_limits<std::uint32_t>::max())
        return -1;
    // The input is read through its pointer while output grows, so the two must be different
    // objects.
    return code(inflating, input.data(), std::uint32_t(input.size()), output, windowBits);
}

} // namespace

int ZStream::zcompress(const char *input, std::uint32_t length, std::string &output, int windowBits)
{
    return code(false, input, length, output, windowBits);
}

int ZStream::zcompress(const std::string &input, std::string &output, int windowBits)
{
    return codeBuffer(false, input, output, windowBits);
}

int ZStream::zcompress(const QByteArray &input, QByteArray &output, int windowBits)
{
    return codeBuffer(false, input, output, windowBits);
}

int ZStream::zdecompress(const char *input, std::uint32_t length, std::string &output, int windowBits)
{
    return code(true, input, length, output, windowBits);
}

int ZStream::zdecompress(const std::string &input, std::string &output, int windowBits)
{
    return codeBuffer(true, input, output, windowBits);
}

int ZStream::zdecompress(const QByteArray &input, QByteArray &output, int windowBits)
{
    return codeBuffer(true, input, output, windowBits);
}

int ZStream::zdecompress(
    const QByteArray &input, QByteArray &output, int windowBits, std::size_t maxOutputLength)
{
    // This overload calls decompress() directly because code() passes no limit on, so it needs the
    // 32-bit size check of codeBuffer() itself.
    if (std::size_t(input.size()) > std::numeric_limits<std::uint32_t>::max())
        return -1;
    return decompress(input.data(), std::uint32_t(input.size()), output, windowBits, maxOutputLength);
}
