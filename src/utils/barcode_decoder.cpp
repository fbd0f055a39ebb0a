/*
 * Copies the picture to 8-bit grey, has ZXing search it, and keeps the valid results in the order
 * returned.
 */
#include "utils/barcode_decoder.h"

#include <ZXing/ReadBarcode.h>

namespace kesoru {

QStringList decodeBarcodes(const QImage& image) {
    if (image.isNull()) return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels of `gray`, and the row stride is passed because rows may be
    // padded.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Any);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid()) texts << QString::fromStdString(r.text());
    return texts;
}

} // namespace kesoru
