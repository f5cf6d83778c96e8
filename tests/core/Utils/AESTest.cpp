/*
 * Checks the two text ciphers against fixed byte vectors and against each other's rules for key
 * and length. AES fills a last partial block with zero bytes and leaves them in place after
 * decryption, while AES256 adds padding that it removes again and can report failure through an
 * optional result. Both take the key as text and use at most its first 16 bytes. The cases keep no
 * shared state, so they can run in any order.
 */
#include "core/Library/AES/AES.h"
#include "core/Library/AES/AES256.h"

#include <gtest/gtest.h>

namespace {

// Latin-1 maps each byte to the character of the same value, zero bytes included, so a binary key
// survives the trip through QString. The keys built here stay below 0x80.
QString keyText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

TEST(AES, KnownAnswerBlock)
{
    // The AES-128 example block of FIPS-197.
    const QString key = keyText(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(AES::AESEncryptWithKey(plain, key), cipher);
    EXPECT_EQ(AES::AESDecryptWithKey(cipher, key), plain);
}

// The encrypted size is the plain size rounded up to a multiple of 16: 17 bytes become 32, the
// last 15 of them zero. Nothing in the result records the original length, so a caller that needs
// it must keep it.
TEST(AES, ZeroFillLengthsAndRoundTrip)
{
    const QString key = QStringLiteral("0123456789abcdef");
    const struct {
        int plain;
        int encrypted;
    } cases[] = { { 0, 0 }, { 1, 16 }, { 15, 16 }, { 16, 16 }, { 17, 32 }, { 32, 32 } };
    for (const auto &c : cases) {
        const QByteArray plain(c.plain, 'x');
        const QByteArray encrypted = AES::AESEncryptWithKey(plain, key);
        EXPECT_EQ(encrypted.size(), c.encrypted) << c.plain;
        // The zero fill stays after decryption.
        EXPECT_EQ(AES::AESDecryptWithKey(encrypted, key), plain + QByteArray(c.encrypted - c.plain, '\0'))
            << c.plain;
    }
}

TEST(AES, KeyTextIsCutOrFilledToSixteenBytes)
{
    const QByteArray plain("sixteen byte msg");
    // A short key is filled up with zero bytes; a null key is all zero bytes.
    EXPECT_EQ(AES::AESEncryptWithKey(plain, QStringLiteral("key")),
        AES::AESEncryptWithKey(plain, keyText(QByteArray("key") + QByteArray(13, '\0'))));
    EXPECT_EQ(AES::AESEncryptWithKey(plain, QString()),
        AES::AESEncryptWithKey(plain, keyText(QByteArray(16, '\0'))));
    // Only the first 16 bytes of a longer key count, also past 32 bytes.
    const QString sixteen = QStringLiteral("0123456789abcdef");
    EXPECT_EQ(AES::AESEncryptWithKey(plain, sixteen + QStringLiteral("ignored")),
        AES::AESEncryptWithKey(plain, sixteen));
    // The key text is 16 + 40 = 56 characters, yet it encrypts like its first 16 alone.
    EXPECT_EQ(AES256::AES256EncryptWithKey(plain, sixteen + QString(40, QLatin1Char('z'))),
        AES256::AES256EncryptWithKey(plain, sixteen));
}

// The 5 given bytes plus 11 zero bytes make one block of 16, so both calls decrypt the same input.
TEST(AES, DecryptOfPartialBlockFillsItWithZeroBytes)
{
    const QString key = QStringLiteral("k");
    const QByteArray partial = QByteArray::fromHex("0102030405");
    EXPECT_EQ(
        AES::AESDecryptWithKey(partial, key), AES::AESDecryptWithKey(partial + QByteArray(11, '\0'), key));
}

TEST(AES256, KnownAnswersWithPadding)
{
    const struct {
        QString key;
        QByteArray plain;
        QByteArray cipher;
    } cases[] = {
        { QStringLiteral("1234567890abcdef"), QByteArray("hello"),
            QByteArray::fromHex("3ae1bf1edbd01914c379e7a9e993bf59") },
        // A full block gains a whole padding block: 16 bytes in, 32 out.
        { QStringLiteral("key"), QByteArray("0123456789abcdef"),
            QByteArray::fromHex("408c56dcc43a8ec2ee11b36b2a6da83ec717530f41f320757b4aa1bfaf11c42e") },
    };
    for (const auto &c : cases) {
        // The result is an optional compared with plain bytes, so a failed call is unequal to any
        // expected value and is reported here.
        EXPECT_EQ(AES256::AES256EncryptWithKey(c.plain, c.key), c.cipher) << c.plain.constData();
        EXPECT_EQ(AES256::AES256DecryptWithKey(c.cipher, c.key), c.plain) << c.plain.constData();
    }
    // Even empty text yields one block of padding, unlike the zero fill above, which leaves it
    // empty. value_or turns a failure into size 0, so it fails the comparison instead of reading
    // an empty optional.
    EXPECT_EQ(
        AES256::AES256EncryptWithKey(QByteArray(), QStringLiteral("key")).value_or(QByteArray()).size(), 16);
}

TEST(AES256, DecryptFailures)
{
    // This is the ciphertext of "hello" from the cases above, so each refusal below comes from the
    // changed key or length alone. 15 bytes are no whole block, and an empty input is refused
    // because even empty text encrypts to 16 bytes.
    const QByteArray cipher = QByteArray::fromHex("3ae1bf1edbd01914c379e7a9e993bf59");
    EXPECT_FALSE(AES256::AES256DecryptWithKey(cipher, QStringLiteral("wrong key text!!")).has_value());
    EXPECT_FALSE(
        AES256::AES256DecryptWithKey(cipher.left(15), QStringLiteral("1234567890abcdef")).has_value());
    EXPECT_FALSE(AES256::AES256DecryptWithKey(QByteArray(), QStringLiteral("1234567890abcdef")).has_value());
}

} // namespace
