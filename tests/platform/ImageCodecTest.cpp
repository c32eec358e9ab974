#include "platform/ImageCodec.h"

#include "TestImages.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageCodec, DecodeIntoAnEarlierPictureOnlyWhenNobodyElseHoldsIt)
{
    const QByteArray jpeg = ImageCodec::encodeJpeg(TestImages::noisy(320, 240), 90);
    const QImage plain = ImageCodec::decodeJpeg(jpeg, 1);
    ASSERT_EQ(plain.size(), QSize(320, 240));

    QImage alone = TestImages::filled(320, 240, 0xff00ff00);
    const uchar *memory = alone.constBits();
    const QImage reused = ImageCodec::decodeJpeg(jpeg, 1, std::move(alone));
    EXPECT_EQ(reused, plain);
    EXPECT_EQ(reused.constBits(), memory) << "the picture's memory is taken over";

    const QImage held = TestImages::filled(320, 240, 0xff00ff00);
    QImage shared = held;
    EXPECT_EQ(ImageCodec::decodeJpeg(jpeg, 1, shared), plain);
    EXPECT_EQ(held, TestImages::filled(320, 240, 0xff00ff00)) << "a picture still shown elsewhere";

    EXPECT_EQ(ImageCodec::decodeJpeg(jpeg, 2, TestImages::filled(320, 240, 0)).size(),
              QSize(160, 120))
        << "another size is not reused";
}

} // namespace
