#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

// zlib compression of byte buffers. The window bits are zlib's: 8 to 15 for the zlib format,
// -8 to -15 for raw deflate, 16 + (8 to 15) for gzip. Every operation returns 0 on success and
// -1 on failure, and appends its output to `output` (never clearing it); on failure what was
// already appended stays. The byte strings may hold zero bytes.
class ZStream {
public:
    // Compresses at zlib's default level. Empty (or missing) input fails.
    static int zcompress(const char *input, std::uint32_t length, std::string &output, int windowBits);
    static int zcompress(const std::string &input, std::string &output, int windowBits);
    static int zcompress(const QByteArray &input, QByteArray &output, int windowBits);

    // Inflates one stream; bytes after its end are ignored. Input that ends before the stream does
    // fails (a cut-off document must not pass for a short one); empty input succeeds and appends
    // nothing.
    static int zdecompress(const char *input, std::uint32_t length, std::string &output, int windowBits);
    static int zdecompress(const std::string &input, std::string &output, int windowBits);
    static int zdecompress(const QByteArray &input, QByteArray &output, int windowBits);
    // Fails as soon as the stream inflates to more than maxOutputLength bytes: input from outside
    // can stand for far more output than memory holds.
    static int zdecompress(
        const QByteArray &input, QByteArray &output, int windowBits, std::size_t maxOutputLength);
};
