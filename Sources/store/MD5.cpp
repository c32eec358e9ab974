/*
 * Hashes bytes through a QCryptographicHash, either piece by piece in a caller's context or a
 * whole string at once, and hands back 16 raw bytes or hexadecimal text. MD5Final empties the
 * context, so the next MD5Update on it begins a new digest.
 */
#include "store/MD5.h"

#include <cstring>

void MD5Init(MD5_CTX *context)
{
    context->hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
}

void MD5Update(MD5_CTX *context, const unsigned char *input, std::size_t inputLen)
{
    // An empty context starts its own digest, so MD5Init is needed only to drop data already fed
    // in.
    if (!context->hash)
        MD5Init(context);
    context->hash->addData(
        QByteArrayView(reinterpret_cast<const char *>(input), qsizetype(inputLen)));
}

void MD5Final(unsigned char digest[16], MD5_CTX *context)
{
    if (!context->hash)
        MD5Init(context);
    const QByteArray result = context->hash->result();
    std::memcpy(digest, result.constData(), 16);
    context->hash.reset();
}

void Encode(unsigned char *output, const std::uint32_t *input, std::size_t len)
{
    // i counts words and j bytes: 0x12345678 is written as 78 56 34 12.
    for (std::size_t i = 0, j = 0; j < len; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xff);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
    }
}

void GetMD5(const char *string, unsigned char digest[16])
{
    // A null string gets the same digest as an empty one.
    const QByteArray bytes = QCryptographicHash::hash(
        QByteArrayView(string ? string : "", string ? qsizetype(std::strlen(string)) : 0),
        QCryptographicHash::Md5);
    std::memcpy(digest, bytes.constData(), 16);
}

void GetMD5Ex(const char *string, char out[33])
{
    const QByteArray hex =
        QCryptographicHash::hash(
            QByteArrayView(string ? string : "", string ? qsizetype(std::strlen(string)) : 0),
            QCryptographicHash::Md5)
            .toHex();
    // toHex() gives two digits for each of the 16 bytes and the NUL is added by hand.
    std::memcpy(out, hex.constData(), 32);
    out[32] = '\0';
}

QString GetMD5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
