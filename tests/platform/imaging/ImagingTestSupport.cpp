/*
 * Builds test pictures whose content is known in advance and reads results back for comparison.
 * The painters fill an RGB32 image in memory, so a test can encode it, decode the result and
 * compare sampled colours. The process and file helpers report trouble as a non-fatal test failure
 * and still return, so the calling test carries on with an empty string or with the path.
 */
#include "ImagingTestSupport.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace imagingtest {

QImage fourQuadrants(int width, int height, QImage::Format format) {
    // Painted in RGB32 and converted at the end, because setPixel takes a palette index rather
    // than a colour on indexed formats.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const QColor& c = bottom ? (right ? Yellow : Blue) : (right ? Green : Red);
            image.setPixel(x, y, c.rgb());
        }
    }
    return image.convertToFormat(format);
}

Corners cornersOf(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    // Quarter points lie well away from the quadrant borders, where lossy coding blends colours: a
    // 128 x 128 picture is sampled at 32 and 96 on both axes.
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4),
            image.pixelColor(w / 4, 3 * h / 4), image.pixelColor(3 * w / 4, 3 * h / 4)};
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) {
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QImage coordinatePattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Blue counts the wraps of both axes: pixel (300, 10) becomes red 44, green 10, blue 1.
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x % 256, y % 256, (x / 256 + y / 256) % 256);
    }
    return image;
}

QImage noise(int width, int height, quint32 seed) {
    QRandomGenerator rng(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    return image;
}

QString run(const QString& program, const QStringList& arguments, int* exitCode) {
    QProcess process;
    process.start(program, arguments);
    // A program that does not start and one still running after 30 seconds both end up here;
    // exitCode is then left untouched.
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "could not run " << program.toStdString();
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString exiv2Value(const QString& file, const QString& key) {
    return run(QStringLiteral("exiv2"), {QStringLiteral("-Pv"), QStringLiteral("-K"), key, file}).trimmed();
}

QString writeTemp(const QString& name, const QByteArray& bytes) {
    const QString path = testsupport::homeDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QByteArray jpegScanData(const QByteArray& jpeg) {
    // Walk the segments up to the first SOS (0xFFDA); everything after it is entropy-coded data.
    qsizetype pos = 2;
    // Four bytes must remain, two for the marker and two for the length, so a cut file ends the
    // walk with an empty result.
    while (pos + 4 <= jpeg.size()) {
        const auto marker = uchar(jpeg[pos + 1]);
        if (marker == 0xDA)
            return jpeg.mid(pos);
        // The stored length counts its own two bytes but not the marker's, so a length of 16 moves
        // on by 18.
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        pos += 2 + length;
    }
    return {};
}

} // namespace imagingtest
