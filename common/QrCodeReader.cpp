#include "common/QrCodeReader.h"

#include <QImageReader>

#include <memory>

#include <zbar.h>

using namespace zbar;

namespace {

struct ScannerDeleter
{
    void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};

struct ImageDeleter
{
    void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

} // namespace

QStringList QrCodeReader::Texts(const QImage& image)
{
    QStringList texts;
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPixels)
        return texts;
    // zbar reads eight-bit grey rows without padding.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    QByteArray pixels(width * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        memcpy(pixels.data() + qsizetype(y) * width, grey.constScanLine(y), size_t(width));

    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDeleter> frame(zbar_image_create());
    if (!scanner || !frame)
        return texts;
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame.get(), unsigned(width), unsigned(height));
    zbar_image_set_data(frame.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    if (zbar_scan_image(scanner.get(), frame.get()) <= 0)
        return texts;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE)
            continue;
        texts << QString::fromUtf8(zbar_symbol_get_data(symbol), int(zbar_symbol_get_data_length(symbol)));
    }
    return texts;
}

QStringList QrCodeReader::TextsOfFile(const QString& path, bool* readable)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    *readable = false;
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return QStringList();
    const QImage image = reader.read();
    if (image.isNull())
        return QStringList();
    *readable = true;
    return Texts(image);
}
