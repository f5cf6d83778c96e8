// One SHA-256 computation at a time (OpenSSL's implementation, which uses the CPU's SHA extensions:
// hashing bounds the engine). Not shared between threads.
#pragma once

#include <cstddef>

typedef struct evp_md_ctx_st EVP_MD_CTX;

class SHA256Hash {
public:
    static constexpr size_t kDigestSize = 32;

    SHA256Hash();
    ~SHA256Hash();
    SHA256Hash(const SHA256Hash &) = delete;
    SHA256Hash &operator=(const SHA256Hash &) = delete;

    void reset();
    void update(const void *data, size_t length);
    // Writes the 32-byte digest; reset before hashing the next content.
    void final(unsigned char *out);

    // The digest of one buffer.
    static void digest(const void *data, size_t length, unsigned char *out);

private:
    EVP_MD_CTX *m_ctx;
};
