#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

/// Reads QR codes out of pictures (a screenshot of a set-up page, a saved image) with the zbar
/// library.
class QrCodeReader
{
public:
    /// The largest picture read, in pixels (a 8K screenshot is 33 million).
    static constexpr qint64 kMaxPixels = 40LL * 1000 * 1000;

    /// The texts of every QR code in image, in the order zbar finds them; empty when there is
    /// none or the image is empty or larger than kMaxPixels.
    static QStringList Texts(const QImage& image);
    /// The texts of every QR code in the image file at path. *readable is false when the file
    /// cannot be read as an image (or is larger than kMaxPixels).
    static QStringList TextsOfFile(const QString& path, bool* readable);
};
