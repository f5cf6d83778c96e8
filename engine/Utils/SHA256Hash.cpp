/*
 * Drives one OpenSSL digest context: the constructor allocates and readies it, update feeds it,
 * final ends the computation, and reset readies it again.
 */
#include "Utils/SHA256Hash.h"

#include <openssl/evp.h>

#include <new>

namespace {

// Fetched once: an implicit fetch on every reset costs a lookup per content hashed.
const EVP_MD *sha256()
{
    // Initialising a local static is thread-safe, and the fetched method is never freed, so
    // hashers on different threads can share it.
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

} // namespace

SHA256Hash::SHA256Hash()
    : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx)
        throw std::bad_alloc();
    reset();
}

SHA256Hash::~SHA256Hash()
{
    EVP_MD_CTX_free(m_ctx);
}

void SHA256Hash::reset()
{
    EVP_DigestInit_ex(m_ctx, sha256(), nullptr);
}

void SHA256Hash::update(const void *data, size_t length)
{
    if (length)
        EVP_DigestUpdate(m_ctx, data, length);
}

void SHA256Hash::final(unsigned char *out)
{
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_ctx, out, &n);
}

void SHA256Hash::digest(const void *data, size_t length, unsigned char *out)
{
    SHA256Hash h;
    h.update(data, length);
    h.final(out);
}
