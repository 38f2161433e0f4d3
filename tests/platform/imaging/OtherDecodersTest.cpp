/*
 * Decodes small fixture pictures through OtherImageDecoders and checks both sides of the contract:
 * whole files give the expected size and colour, while cut, empty, foreign or over-limit input
 * gives an error.
 */
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/OtherImageDecoders.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray fixture(const char* name) {
    QFile file(testsupport::fixturePath(QStringLiteral("import/") + QString::fromLatin1(name)));
    // A fixture that cannot be opened comes back empty, which the refusal tests would mistake for
    // success; hence the isEmpty assertions below.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(OtherImageDecodersTest, GifAndJpeg2000DecodeToTheirPicture) {
    for (const char* name : {"quadrants.gif", "quadrants.jp2"}) {
        SCOPED_TRACE(name);
        Result<OtherDecodedImage> decoded = OtherImageDecoders::decode(fixture(name));
        ASSERT_TRUE(decoded) << decoded.error().description.toStdString();
        EXPECT_EQ(decoded->image.size(), QSize(160, 96));
        // (40, 24) is the centre of the top-left quadrant of a 160 x 96 picture; the loose bounds
        // leave room for palette and compression error.
        const QColor topLeft = decoded->image.pixelColor(40, 24);
        EXPECT_GT(topLeft.red(), 180);
        EXPECT_LT(topLeft.green(), 80);
    }
}

TEST(OtherImageDecodersTest, DamagedAndOversizedPicturesAreRefused) {
    const QByteArray jp2 = fixture("quadrants.jp2");
    const QByteArray gif = fixture("quadrants.gif");
    ASSERT_FALSE(jp2.isEmpty());
    ASSERT_FALSE(gif.isEmpty());
    EXPECT_FALSE(OtherImageDecoders::decode(jp2.left(jp2.size() * 2 / 3)));
    EXPECT_FALSE(OtherImageDecoders::decode(QByteArray()));
    EXPECT_FALSE(OtherImageDecoders::decode(QByteArray("not a picture at all")));
    // Both fixtures are 160 x 96: a limit below that refuses them before decoding.
    for (const QByteArray& bytes : {jp2, gif}) {
        // The limit is 15359, one pixel less than the 15360 the pictures hold.
        Result<OtherDecodedImage> refused = OtherImageDecoders::decode(bytes, 160 * 96 - 1);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, int(ImagingError::TooLarge));
    }
    // A camera raw file cut after its header.
    EXPECT_FALSE(OtherImageDecoders::decodeCameraRaw(QByteArray::fromHex("49492a00100000004352020000")));
}
