// Base64 of RFC 4648 (standard alphabet, "=" filling the last group). The decoders do not validate
// the text beyond its length: a character outside the alphabet, and "=" wherever it stands, counts
// as the value 0.
#pragma once

#include <cstddef>
#include <string>

std::string base64_encode_b2s(const unsigned char *bytes, size_t length);
// 0, or -1 when the text length is not a multiple of 4 or memory runs out. *out is allocated with
// the C allocator and belongs to the caller.
int base64_decode_s2b(const std::string &text, unsigned char **out, size_t *out_length);
// The decoded bytes up to the first zero byte; "" for a bad length.
std::string base64_decode_s2s(const std::string &text);
// Decodes into the caller's buffer, whose length must equal the decoded length: else -1.
int base64_decode_s2b_lite(const std::string &text, unsigned char *buffer, size_t buffer_length);
// The decoded length of a text whose length is a multiple of 4.
size_t base64_decoded_length(const std::string &text);
