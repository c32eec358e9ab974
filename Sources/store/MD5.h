// The MD5 message digest (RFC 1321), used to sign web-service calls and to turn album-server
// passwords into the digest the server expects; the digest itself is QCryptographicHash's.
// Plain functions over a caller-owned context; safe on any thread.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

// The running digest (Qt's); empty before MD5Init and after MD5Final.
struct MD5_CTX
{
    std::unique_ptr<QCryptographicHash> hash;
};

void MD5Init(MD5_CTX *context);
void MD5Update(MD5_CTX *context, const unsigned char *input, std::size_t inputLen);
// Writes the 16-byte digest and clears the context.
void MD5Final(unsigned char digest[16], MD5_CTX *context);
// Writes 32-bit words as little-endian bytes; len is a multiple of 4.
void Encode(unsigned char *output, const std::uint32_t *input, std::size_t len);

// Digest of the bytes up to the NUL.
void GetMD5(const char *string, unsigned char digest[16]);
// 32 lower-case hexadecimal digits and a NUL into a buffer of at least 33 bytes.
void GetMD5Ex(const char *string, char out[33]);

// The same digest as lower-case hexadecimal text, for bytes that may hold NULs.
QString GetMD5Hex(const QByteArray &bytes);
