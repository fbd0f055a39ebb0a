/*
 * Checks the barcode decoder against images built on the spot. A ZXing writer encodes a text, the
 * helper pastes the code into a larger tinted frame, and the decoder must return that same text.
 * Frames that hold no code must give an empty list.
 */
#include "utils/barcode_decoder.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

// A printed code as a camera frame sees it: on a wider light background, away from the centre.
QImage frameWith(ZXing::BarcodeFormat format, const std::string& text, int w, int h) {
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, w, h);
    QImage code(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x) code.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(235, 232, 225));
    QPainter p(&frame);
    // Placed at (40, 60), a 200 by 200 code ends at (240, 260), so the decoder has to find it in
    // the upper left of a 640 by 480 frame.
    p.drawImage(40, 60, code);
    return frame;
}

TEST(BarcodeDecoder, ReadsLinearAndMatrixCodesAnywhereInTheFrame) {
    const struct {
        ZXing::BarcodeFormat format;
        const char* text;
        int w, h;
    } cases[] = {
        {ZXing::BarcodeFormat::EAN13, "4006381333931", 300, 120},
        {ZXing::BarcodeFormat::Code128, "abc123", 320, 100},
        {ZXing::BarcodeFormat::QRCode, "SUCRE-1KG", 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole list is compared, so a code reported twice fails as well as one misread.
        EXPECT_EQ(decodeBarcodes(frameWith(c.format, c.text, c.w, c.h)), QStringList{QString::fromLatin1(c.text)});
    }
}

TEST(BarcodeDecoder, AFrameWithoutACodeGivesNothing) {
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(decodeBarcodes(blank).isEmpty());
    // A null image has no pixels at all and must also give an empty list.
    EXPECT_TRUE(decodeBarcodes(QImage()).isEmpty());
}

} // namespace
