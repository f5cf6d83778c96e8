/*
 * Turns bytes into Base64 text and back. Encoding packs three bytes into a 24-bit number and looks
 * up its four 6-bit parts in the alphabet; the decoders share one loop that reverses this and
 * stops at the length it is given. That length is derived from the text size and the "=" signs at
 * its end, so each decoder first checks that the size is a multiple of 4.
 */
#include "Utils/base64.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

// Fill signs decode as 0 bits, and length keeps the zero bytes they yield from being written:
// "QQ==" gives v = 0x410000, and with length 1 only 0x41 is stored.
void decodeInto(const std::string &text, unsigned char *out, size_t length)
{
    size_t o = 0;
    for (size_t i = 0; i + 3 < text.size() && o < length; i += 4) {
        const unsigned v = (value(text[i]) << 18) | (value(text[i + 1]) << 12) | (value(text[i + 2]) << 6)
            | value(text[i + 3]);
        const unsigned char bytes[3] = { static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v) };
        for (int b = 0; b < 3 && o < length; ++b)
            out[o++] = bytes[b];
    }
}

} // namespace

std::string base64_encode_b2s(const unsigned char *bytes, size_t length)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < length; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes are left: a missing byte counts as 0, so the single byte 0x41 gives "QQ==".
    if (i < length) {
        const unsigned v = (bytes[i] << 16) | (i + 1 < length ? bytes[i + 1] << 8 : 0);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

size_t base64_decoded_length(const std::string &text)
{
    size_t n = text.size() / 4 * 3;
    if (!text.empty() && text.back() == '=') {
        --n;
        if (text.size() >= 2 && text[text.size() - 2] == '=')
            --n;
    }
    return n;
}

int base64_decode_s2b(const std::string &text, unsigned char **out, size_t *out_length)
{
    if (text.size() % 4 != 0)
        return -1;
    const size_t n = base64_decoded_length(text);
    // malloc(0) may return null, which would pass for lack of memory; one byte keeps an empty text
    // a success.
    unsigned char *bytes = static_cast<unsigned char *>(malloc(n ? n : 1));
    if (!bytes)
        return -1;
    decodeInto(text, bytes, n);
    *out = bytes;
    *out_length = n;
    return 0;
}

std::string base64_decode_s2s(const std::string &text)
{
    if (text.size() % 4 != 0)
        return std::string();
    std::string bytes(base64_decoded_length(text), '\0');
    decodeInto(text, reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size());
    return std::string(bytes.c_str());
}

int base64_decode_s2b_lite(const std::string &text, unsigned char *buffer, size_t buffer_length)
{
    if (text.size() % 4 != 0 || base64_decoded_length(text) != buffer_length)
        return -1;
    decodeInto(text, buffer, buffer_length);
    return 0;
}
