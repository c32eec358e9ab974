/*
 * Checks MD5 hashing against known digests, against itself in small pieces, and against the md5sum
 * program. The one-shot calls give hex text or 16 raw bytes; the context calls have to reach the
 * same result in the order MD5Init, repeated MD5Update, MD5Final. The md5sum comparison is skipped
 * where that program is not installed.
 */
#include "store/MD5.h"

#include "TestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(MD5, Rfc1321Suite)
{
    struct Case
    {
        const char *input;
        const char *digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) {
        // 32 hex digits fill 0 to 31 and the closing zero sits at 32, so index 33 is a guard byte
        // that must survive the call.
        char out[34];
        out[33] = 'X';
        GetMD5Ex(c.input, out);
        EXPECT_STREQ(out, c.digest) << '"' << c.input << '"';
        EXPECT_EQ(out[33], 'X') << "wrote past 33 bytes for \"" << c.input << '"';
        EXPECT_EQ(GetMD5Hex(QByteArray(c.input)), QString::fromLatin1(c.digest)) << c.input;
    }
}

TEST(MD5, PiecewiseUpdatesMatchOneShot)
{
    const QByteArray text(200, 'q');
    MD5_CTX context;
    MD5Init(&context);
    // 200 is 28 * 7 + 4, so the last update takes 4 bytes. After nine updates 63 bytes are in, and
    // the tenth crosses the 64-byte block.
    for (int i = 0; i < text.size(); i += 7)
        MD5Update(&context, reinterpret_cast<const unsigned char *>(text.constData() + i),
                  std::size_t(qMin(7, int(text.size()) - i)));
    unsigned char digest[16];
    MD5Final(digest, &context);
    unsigned char expected[16];
    // No length is passed here, so the end comes from the zero that QByteArray keeps after its
    // data.
    GetMD5(text.constData(), expected);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(digest), 16),
              QByteArray(reinterpret_cast<char *>(expected), 16));
    EXPECT_EQ(context.hash, nullptr) << "context not cleared";
}

// Lengths around the 56- and 64-byte padding boundaries, checked against coreutils md5sum.
TEST(MD5, AgreesWithMd5sumAtBlockBoundaries)
{
    if (!TestSupport::haveProgram(QStringLiteral("md5sum")))
        GTEST_SKIP() << "md5sum not installed";
    QTemporaryDir dir;
    QRandomGenerator random(1321);
    // MD5 adds one byte and an 8-byte length: 55 + 9 fills one block exactly, 56 needs a second;
    // 119 and 120 are the same step one block later.
    for (int length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 65537}) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        const QString path = dir.filePath(QString::number(length));
        ASSERT_TRUE(TestSupport::writeFile(path, bytes));
        QProcess md5sum;
        md5sum.start(QStringLiteral("md5sum"), {path});
        ASSERT_TRUE(md5sum.waitForFinished(10000));
        const QString peer = QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
        EXPECT_EQ(GetMD5Hex(bytes), peer) << "length " << length;
    }
}

} // namespace
