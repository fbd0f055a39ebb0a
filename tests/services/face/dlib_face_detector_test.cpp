#include "services/face/face_detector.h"

#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

namespace kesoru {
namespace {

// The detector needs no model file: these run everywhere, on the test photo (face about 95 px wide).
QImage photo() {
    QImage p(QStringLiteral(KESORU_TEST_DATA_DIR "/faces/astronaut.png"));
    EXPECT_FALSE(p.isNull());
    return p.convertToFormat(QImage::Format_RGB888);
}

QImage onCanvas(const QImage& picture, int width, int height) {
    QImage canvas(width, height, QImage::Format_RGB888);
    canvas.fill(QColor(128, 128, 128));
    for (int y = 0; y < picture.height() && y < height; ++y)
        std::copy_n(picture.constScanLine(y), std::min(picture.width(), width) * 3, canvas.scanLine(y));
    return canvas;
}

TEST(DlibFaceDetector, SizeRulesOfBothModes) {
    struct Case {
        const char* name;
        QImage image;
        FaceDetectorMode mode;
        int faces;
    } cases[] = {
        {"PhotoAccurate", photo(), FaceDetectorMode::accurate, 1},
        {"PhotoFast", photo(), FaceDetectorMode::fast, 1},
        // 95 px of 800 is under 15 %: dropped.
        {"UnderTheMinimumShare", onCanvas(photo(), 800, 300), FaceDetectorMode::accurate, 0},
        // A face of about 45 px is under the detector's window: only the enlarged pass finds it.
        {"SmallFaceAccurate", photo().scaled(115, 115, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
         FaceDetectorMode::accurate, 1},
        {"SmallFaceFast", photo().scaled(115, 115, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
         FaceDetectorMode::fast, 0},
    };
    for (const Case& c : cases) {
        DlibFaceDetector detector({c.mode, 0.15});
        const QList<FaceBox> faces = detector.detectInImage(c.image);
        EXPECT_EQ(faces.size(), c.faces) << c.name;
        for (const FaceBox& box : faces) {
            // Boxes are in the coordinates of the picture handed over, enlarged pass or not.
            EXPECT_GE(box.width(), 0.15 * c.image.width()) << c.name;
            EXPECT_LE(box.right, c.image.width() + 1) << c.name;
            EXPECT_NEAR((box.left + box.right) / 2 / c.image.width(), 117.0 / 240, 0.1) << c.name;
        }
    }
}

TEST(DlibFaceDetector, ReadsTheLuminanceOfAFrameAndTurnsItByTheRotation) {
    const QImage grey = photo().convertToFormat(QImage::Format_Grayscale8);
    // The sensor gives the picture a quarter turn back; the rotation puts it upright again.
    const QImage sideways = grey.transformed(QTransform().rotate(-90));
    auto frameOf = [](const QImage& g) {
        QByteArray bytes;
        for (int y = 0; y < g.height(); ++y)
            bytes.append(reinterpret_cast<const char*>(g.constScanLine(y)), g.width());
        bytes.append(QByteArray(g.width() * g.height() / 2, char(128)));
        return FaceDetectorInput{bytes, g.width(), g.height(), 0, g.width()};
    };
    DlibFaceDetector detector;
    EXPECT_EQ(detector.detectInFrame(frameOf(grey)).size(), 1);
    FaceDetectorInput turned = frameOf(sideways);
    EXPECT_EQ(detector.detectInFrame(turned).size(), 0);
    turned.rotation = 90;
    EXPECT_EQ(detector.detectInFrame(turned).size(), 1);

    FaceDetectorInput cut = frameOf(grey);
    cut.bytes.truncate(cut.width * cut.height - 1);
    EXPECT_THROW(detector.detectInFrame(cut), std::exception);
    detector.close();
    EXPECT_THROW(detector.detectInFrame(frameOf(grey)), std::exception);
}

TEST(DlibFaceDetector, AFileThatIsNoPictureIsAFailure) {
    DlibFaceDetector detector;
    EXPECT_THROW(detector.detectInFile(QStringLiteral(KESORU_TEST_DATA_DIR "/faces/README.md")), std::exception);
    EXPECT_EQ(detector.detectInFile(QStringLiteral(KESORU_TEST_DATA_DIR "/faces/astronaut.png")).size(), 1);
}

} // namespace
} // namespace kesoru
