/*
 * Checks the path from a picture or video frame to the tightly packed NV21 bytes a reader
 * consumes, then camera selection and the fake camera's behaviour. Still images are converted with
 * toNv21 and decoded back to compare colours, while video frames are filled with known bytes and
 * compared exactly. The last test opens the chosen camera before streaming and taking stills.
 */
#include "services/camera_source.h"

#include "support/run_task.h"

#include <QFileInfo>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The reader's decoding of one NV21 pixel.
QColor decode(const CameraImage& f, int x, int y) {
    const auto* d = reinterpret_cast<const uchar*>(f.nv21.constData());
    // Chroma follows the luma plane, one V,U pair per 2x2 block. With width 8 and height 6, pixel
    // (5,3) reads V at 8 * (6 + 1) + 2 * 2 = 60 and U at 61.
    const int c = f.width * (f.height + y / 2) + 2 * (x / 2);
    const double Y = d[y * f.width + x], V = d[c] - 128.0, U = d[c + 1] - 128.0;
    // Rounded channels can fall slightly outside 0 to 255, so they are limited before building the
    // colour.
    const auto clamp = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    return QColor(clamp(Y + 1.370705 * V), clamp(Y - 0.337633 * U - 0.698001 * V), clamp(Y + 1.732446 * U));
}

TEST(CameraImages, PicturesBecomeUnpaddedNv21ThatDecodesBack) {
    QImage picture(9, 6, QImage::Format_RGB32); // odd width: cut to even
    const QColor colours[] = {QColor(200, 40, 30), QColor(20, 160, 90), QColor(30, 60, 220), QColor(128, 128, 128)};
    // Each 2x2 block has a single colour, so sharing chroma across the block loses no detail.
    // Pixel (4,2) gets index (1 * 5 + 2) % 4 = 3, the grey.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) picture.setPixelColor(x, y, colours[((y / 2) * 5 + x / 2) % 4]);
    const std::optional<CameraImage> f = toNv21(picture);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 8);
    EXPECT_EQ(f->height, 6);
    EXPECT_EQ(f->bytesPerRow, 8);
    // 48 luma bytes plus 24 interleaved chroma bytes make 72.
    EXPECT_EQ(f->nv21.size(), 8 * 6 * 3 / 2);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const QColor want = picture.pixelColor(x, y), got = decode(*f, x, y);
            // A tolerance of 2 absorbs rounding to whole bytes in the conversion and back.
            EXPECT_NEAR(got.red(), want.red(), 2) << x << "," << y;
            EXPECT_NEAR(got.green(), want.green(), 2) << x << "," << y;
            EXPECT_NEAR(got.blue(), want.blue(), 2) << x << "," << y;
        }
}

TEST(CameraImages, PaddedSemiPlanarFramesLoseTheirPaddingAndNv12SwapsItsChroma) {
    for (const auto format : {QVideoFrameFormat::Format_NV21, QVideoFrameFormat::Format_NV12}) {
        SCOPED_TRACE(int(format));
        QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), format));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        // bytesPerLine may exceed the width of 4; the extra bytes get 255, so any padding copied
        // by mistake shows up in the result. Row 1 holds 10 to 13, or 0a to 0d in hex.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < frame.bytesPerLine(0); ++x) frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(x < 4 ? 10 * y + x : 255);
        // Two luma rows share one chroma row, holding 100 to 103, or 64 to 67 in hex.
        for (int x = 0; x < frame.bytesPerLine(1); ++x) frame.bits(1)[x] = uchar(x < 4 ? 100 + x : 255);
        frame.unmap();
        const std::optional<CameraImage> f = toNv21(frame);
        ASSERT_TRUE(f);
        const bool nv12 = format == QVideoFrameFormat::Format_NV12;
        // NV12 stores U before V, so each pair is swapped: 64 65 becomes 65 64. NV21 chroma keeps
        // its order.
        const QByteArray expected = QByteArray::fromHex(nv12 ? "000102030a0b0c0d6564676" "6" : "000102030a0b0c0d64656667");
        EXPECT_EQ(f->nv21.toHex(), expected.toHex());
    }
}

TEST(CameraChoice, FrontCameraFirstElseTheFirst) {
    EXPECT_FALSE(chooseCamera({}));
    // The front camera wins even when listed second; without one, list order decides.
    EXPECT_EQ(chooseCamera({{"a", "A", false, 90}, {"b", "B", true, 270}})->id, "b");
    EXPECT_EQ(chooseCamera({{"a", "A", false, 90}, {"c", "C", false, 0}})->id, "a");
}

TEST(FakeCameraTest, StillsLandInTheCacheAndFramesFlowOnlyWhileStreaming) {
    FakeCamera camera;
    int frames = 0;
    QObject::connect(&camera, &CameraSource::frameReady, [&] { ++frames; });
    runTask(camera.open(*chooseCamera(camera.cameras())));
    // Pushed before startStream, so this frame must not be counted; the next one is.
    camera.push({});
    camera.startStream();
    camera.push({});
    EXPECT_EQ(frames, 1);
    const QString path = runTask(camera.takePicture());
    EXPECT_TRUE(path.startsWith(capturesFolder() + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(path));
    // A set captureError must reach the caller as an exception from the task.
    camera.captureError = QStringLiteral("disque plein");
    EXPECT_THROW(runTask(camera.takePicture()), std::exception);
}

} // namespace
