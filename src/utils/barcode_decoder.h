#pragma once

#include <QImage>
#include <QStringList>

namespace kesoru {

// The texts of every barcode or QR code found anywhere in the picture, any format; empty when
// none. The camera scanner runs it on its frames.
QStringList decodeBarcodes(const QImage& image);

} // namespace kesoru
