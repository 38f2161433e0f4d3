#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace imagingtest {

// Colours of the four quadrants of a stored test picture.
inline const QColor Red(255, 0, 0);
inline const QColor Green(0, 255, 0);
inline const QColor Blue(0, 0, 255);
inline const QColor Yellow(255, 255, 0);

// A width x height picture: top-left red, top-right green, bottom-left blue, bottom-right yellow.
QImage fourQuadrants(int width, int height, QImage::Format format = QImage::Format_RGB32);

// Colours at the centres of the four quadrants: top-left, top-right, bottom-left, bottom-right.
struct Corners {
    QColor topLeft, topRight, bottomLeft, bottomRight;
};
Corners cornersOf(const QImage& image);

// True when every channel differs by at most tolerance.
bool near(const QColor& a, const QColor& b, int tolerance);
QString describe(const QColor& c);

// A picture whose pixel (x, y) has red = x mod 256, green = y mod 256, blue = (x / 256 + y / 256) mod 256,
// so crops can be located exactly.
QImage coordinatePattern(int width, int height);

// A picture of noise that compresses badly (so truncation points land inside the scan data).
QImage noise(int width, int height, quint32 seed = 7);

// Runs a program and returns its standard output; fails the current test when it cannot run.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

// `exiv2 -Pv -K key file`: the tag's plain value as exiv2 prints it, trimmed.
QString exiv2Value(const QString& file, const QString& key);

// Writes bytes to a new file under the test's home folder and returns the path.
QString writeTemp(const QString& name, const QByteArray& bytes);

// The bytes of a JPEG from its first start-of-scan marker to the end.
QByteArray jpegScanData(const QByteArray& jpeg);

} // namespace imagingtest
