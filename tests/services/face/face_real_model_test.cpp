/*
 * Runs one photo through face detection, embedding and matching, and checks both what is accepted
 * and what is refused. Variants are painted from the photo, saved as PNG files and read back by
 * the service, so they take the same path as the photo itself. A separate detector supplies the
 * face box from which the refused pictures are built. The last test closes the loop: an embedding
 * taken from a file becomes a roster entry, and a synthetic camera frame has to match it.
 */
#include "face_service_fixture.h"
#include "support/run_task.h"

#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace kesoru {
namespace {

using test::encodeNv21;
using test::enrolled;
using test::runTask;

const QString kPhoto = QStringLiteral(KESORU_TEST_DATA_DIR "/faces/astronaut.png");

// The real model and the dlib detector on a real face. The model is a download: without it these
// cases are skipped, and everything else still runs.
class FaceRealModelTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs, with `service` null.
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral(KESORU_FACE_MODEL_FILE)))
            GTEST_SKIP() << "no face model at " << KESORU_FACE_MODEL_FILE << " (scripts/fetch-face-model.sh)";
        // The model path and load state are static, so they outlive any one service; the reset has
        // to come before the path is set, and both before the service is built.
        FaceRecognitionService::resetProcessState();
        FaceRecognitionService::setModelPath(QStringLiteral(KESORU_FACE_MODEL_FILE));
        service = std::make_unique<FaceRecognitionService>();
        picture = QImage(kPhoto);
        ASSERT_FALSE(picture.isNull());
    }
    void TearDown() override {
        service.reset();
        FaceRecognitionService::resetProcessState();
    }

    // Empty when the service gives no embedding; the reason is then in lastError(). `name` becomes
    // the file name, so a repeated name within one test overwrites the earlier picture.
    std::optional<Embedding> embed(const QImage& image, const char* name) {
        const QString path = dir.filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        return runTask(service->extractEmbeddingFromFile(path), std::chrono::seconds(60));
    }
    FaceBox theFace() {
        DlibFaceDetector detector;
        const QList<FaceBox> faces = detector.detectInImage(picture);
        EXPECT_EQ(faces.size(), 1);
        // value(0) gives a default box when nothing was found, where indexing would go out of
        // range.
        return faces.value(0);
    }

    QTemporaryDir dir;
    std::unique_ptr<FaceRecognitionService> service;
    QImage picture;
    test::LogCapture logs;
};

TEST_F(FaceRealModelTest, FindsTheOneFaceWhereItIsAndEmbedsIt) {
    const FaceBox box = theFace();
    // The face of the picture spans about x 70..165, y 60..170.
    EXPECT_NEAR((box.left + box.right) / 2, 117, 20);
    // Midpoint of 60 and 170; the width bounds below bracket the 95 px between x 70 and 165.
    EXPECT_NEAR((box.top + box.bottom) / 2, 115, 25);
    EXPECT_GT(box.width(), 60);
    EXPECT_LT(box.width(), 140);

    const auto embedding = runTask(service->extractEmbeddingFromFile(kPhoto), std::chrono::seconds(60));
    ASSERT_TRUE(embedding) << (service->lastError() ? service->lastError()->toStdString() : std::string("no reason"));
    ASSERT_EQ(embedding->size(), 192u);
    for (double v : *embedding) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(FaceRecognitionService::modelLoadFailed());
}

TEST_F(FaceRealModelTest, VariantsOfTheSameFaceStayAbove090) {
    const auto reference = embed(picture, "reference");
    ASSERT_TRUE(reference);
    // A QImage made from a size holds uninitialised pixels. The move by (-12, 8) uncovers 12
    // columns at the right and 8 rows at the top, which keep this fill.
    QImage shifted(picture.size(), picture.format());
    shifted.fill(picture.pixelColor(2, 2));
    {
        QPainter p(&shifted);
        p.drawImage(QPoint(-12, 8), picture);
    }
    QImage darkened = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < darkened.height(); ++y) {
        uchar* row = darkened.scanLine(y);
        // Three bytes per pixel, so all channels are scaled alike: 200 becomes 120. Bytes past
        // width * 3 are row padding.
        for (int x = 0; x < darkened.width() * 3; ++x) row[x] = uchar(row[x] * 0.6);
    }
    const std::pair<const char*, QImage> variants[] = {
        {"shifted", shifted},
        {"mirrored", picture.mirrored(true, false)},
        {"darkened", darkened},
    };
    for (const auto& [name, image] : variants) {
        const auto embedding = embed(image, name);
        ASSERT_TRUE(embedding) << name;
        const double s = FaceRecognitionService::cosineSimilarity(*reference, *embedding);
        std::cout << "[ measure ] similarity to the reference, " << name << ": " << s << std::endl;
        EXPECT_GE(s, 0.90) << name;
    }
}

TEST_F(FaceRealModelTest, PhotosThatCannotBeEnrolled) {
    const FaceBox box = theFace();
    QImage blanked = picture.copy();
    {
        QPainter p(&blanked);
        // The margin is 20 px at each side and 30 px above and below: a 95 px wide box is covered
        // by a 135 px patch.
        p.fillRect(QRectF(box.left - 20, box.top - 30, box.width() + 40, box.height() + 60), QColor(180, 170, 160));
    }
    QImage twoFaces(picture.width() * 2, picture.height(), picture.format());
    {
        QPainter p(&twoFaces);
        p.drawImage(0, 0, picture);
        p.drawImage(picture.width(), 0, picture);
    }
    // The same picture moved left until its face box starts within 2 % of the edge.
    QImage atTheEdge(picture.size(), picture.format());
    // The colour comes from the right edge because the strip uncovered by the move to the left is
    // there.
    atTheEdge.fill(picture.pixelColor(picture.width() - 2, 2));
    {
        QPainter p(&atTheEdge);
        // Puts the box's left side at x = 2: from x = 70 the picture moves 68 px. 2 % of a 240 px
        // width is 4.8 px.
        p.drawImage(QPointF(-(box.left - 2), 0), picture);
    }
    const std::pair<const char*, QImage> cases[] = {{"blanked", blanked}, {"two", twoFaces}, {"edge", atTheEdge}};
    // Paired with `cases` by index, so both lists must keep the same order.
    const QString expected[] = {
        QStringLiteral("Aucun visage détecté sur la photo, réessayez."),
        QStringLiteral("Plusieurs visages détectés - la photo doit contenir une seule personne."),
        QStringLiteral("Visage trop proche du bord de la photo : centrez votre visage, éloignez-vous un peu de la "
                       "caméra, puis reprenez la photo."),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(embed(cases[i].second, cases[i].first)) << cases[i].first;
        // Read in the same pass as its embed() call, before the next extraction can replace it.
        EXPECT_EQ(service->lastError(), expected[i]) << cases[i].first;
    }
}

TEST_F(FaceRealModelTest, AKioskFrameOfTheEnrolledFaceMatches) {
    const auto reference = embed(picture, "reference");
    ASSERT_TRUE(reference);
    QImage canvas(640, 480, QImage::Format_RGB888);
    canvas.fill(QColor(120, 120, 120));
    {
        QPainter p(&canvas);
        // Enlarged from 240 to 280 px, the face is about 111 px wide, some 17 % of the frame.
        p.drawImage(QRect(200, 100, 280, 280), picture);
    }
    const CameraFrame frame{640, 480, {CameraPlane{encodeNv21(canvas), 640}}};
    // The first entry's vector has 2 numbers against the model's 192: the scan must get past it
    // and still match the second.
    const QList<Employe> roster{enrolled("Quelqu'un", "d'autre", QStringLiteral("[1.0,0.0]")),
                                enrolled("Eileen", "Collins", FaceRecognitionService::embeddingToJson(*reference))};
    const FaceScanResult result =
        runTask(service->recognizeFromCameraImage(frame, CameraDescription{}, roster), std::chrono::seconds(60));
    // Fatal, since `result.match` is dereferenced below.
    ASSERT_EQ(result.outcome, FaceScanOutcome::matched) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(result.match->employe.fullName(), QStringLiteral("Eileen Collins"));
    std::cout << "[ measure ] kiosk frame against the enrolled photo: " << result.match->similarity << std::endl;
}

} // namespace
} // namespace kesoru
