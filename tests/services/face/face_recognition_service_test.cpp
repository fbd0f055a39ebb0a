/*
 * Exercises face recognition from the cosine formula up to whole kiosk frames and enrolment
 * photos. The pure steps (similarity, embedding text, crop, border, NV21 decoding, detector input)
 * are called as static functions on hand-worked tables. The rest goes through a fixture whose fake
 * detector and fake model are steered by shared state: a test sets the faces, the output or an
 * error, runs the coroutine to its end with runTask, then reads the result and the captured log
 * lines. The model and its load failure belong to the process, not to a service, so several tests
 * depend on the fixture's reset and on setting path or loader before the first load.
 */
#include "face_service_fixture.h"
#include "tflite_writer.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kesoru {
namespace {

using test::encodeNv21;
using test::enrolled;
using test::FaceServiceFixture;
using test::runTask;

// Compared in full with the message returned by the border check and with lastError, so a change
// of one character in the service's wording breaks both tests.
const QString kBorder = QStringLiteral("Visage trop proche du bord de la photo : centrez votre visage, "
                                       "éloignez-vous un peu de la caméra, puis reprenez la photo.");

// ---- cosine and matching -------------------------------------------------------------------

TEST(FaceCosine, Table) {
    // NaN is kept out of the table because no comparison with it succeeds; it gets an isnan check
    // of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Embedding a, b;
        double expected;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1},
        {{1, 0}, {-2, 0}, -1},
        {{1, 0}, {0, 5}, 0},
        {{1, 0}, {7, 24}, 0.28},
        {{1, 2}, {1, 2, 3}, 0},   // other length
        {{}, {}, 0},              // empty
        {{0, 0}, {1, 1}, 0},      // all zeros
        {{1, 1}, {0, 0}, 0},
    };
    // The 0.28 row is the 7-24-25 triangle: (1,0)·(7,24) = 7, divided by 1 × 25. Unequal lengths,
    // empty vectors and zero norms give 0 instead of a division by zero or a read past the shorter
    // vector.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(FaceRecognitionService::cosineSimilarity(c.a, c.b), c.expected);
    // A NaN component has to come out as NaN, not as 0: the matching and the log line further down
    // both rely on seeing it.
    EXPECT_TRUE(std::isnan(FaceRecognitionService::cosineSimilarity({nan, 1}, {1, 1})));
}

TEST(FaceEmbeddingText, RoundTripsEveryValueAsAReal) {
    // Values that a short decimal format would damage: 1/3 needs all its digits, 1e-300 needs an
    // exponent, and 2.0 would lose its fraction if written as an integer.
    const Embedding values{0.1, 1.0 / 3.0, 2.0, -1e-300, 123456789.125, -0.0};
    const QString text = FaceRecognitionService::embeddingToJson(values);
    EXPECT_TRUE(text.startsWith(QLatin1Char('['))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2.0"))) << text.toStdString();
    const auto back = FaceRecognitionService::parseEmbedding(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), values.size());
    // Exact equality on purpose, since the text must give back the same double. The comparison
    // treats -0.0 and 0.0 as equal, so the sign of the last value is not covered.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ((*back)[i], values[i]);
    // Only a flat array of numbers is an embedding: empty text, a cut array, an object, a string
    // or null element, a bare number and a nested array are each refused as a whole, with no
    // partial result.
    for (const char* bad : {"", "[1,2", "{\"a\":1}", "[\"1\"]", "[1,null]", "1.5", "[[1]]"})
        EXPECT_FALSE(FaceRecognitionService::parseEmbedding(QString::fromUtf8(bad))) << bad;
    // Integers are accepted on reading even though writing produces reals.
    EXPECT_EQ(FaceRecognitionService::parseEmbedding(QStringLiteral("[1, -2]")), (Embedding{1, -2}));
}

class FaceMatchTest : public FaceServiceFixture {};

// Matching keeps the highest similarity that reaches 0.28, and on equal scores the employee who
// comes first in the roster. A row without an expected name must give no match at all, so its
// similarity is not looked at.
TEST_F(FaceMatchTest, Rules) {
    struct Case {
        const char* name;
        QList<Employe> roster;
        Embedding live;
        const char* expected; // full name, or "" for no match
        double similarity;
    };
    // The first two rows sit on either side of the threshold: 7/25 is exactly 0.28 and passes,
    // while 7/√(49 + 24.01²) is about 0.2799 and fails. In HighestWins the scores are 1/√2 ≈ 0.707
    // and 1/√1.01 ≈ 0.995, so the second employee has to replace the first. In the tie, (2,0) and
    // (3,0) both score 1, because length does not count.
    const QList<Case> cases{
        {"ThresholdIsInclusive", {enrolled("Awa", "Mbuyi", "[7.0,24.0]")}, {1, 0}, "Awa Mbuyi", 0.28},
        {"JustUnderThreshold", {enrolled("Awa", "Mbuyi", "[7.0,24.01]")}, {1, 0}, "", 0},
        {"HighestWins",
         {enrolled("Awa", "Mbuyi", "[1.0,1.0]"), enrolled("Jean", "Kabila", "[1.0,0.1]")}, {1, 0}, "Jean Kabila",
         1 / std::sqrt(1.01)},
        {"TieKeepsTheFirst",
         {enrolled("Awa", "Mbuyi", "[2.0,0.0]"), enrolled("Jean", "Kabila", "[3.0,0.0]")}, {1, 0}, "Awa Mbuyi", 1},
        {"OtherLengthNeverMatches", {enrolled("Awa", "Mbuyi", "[1.0,0.0,0.0]")}, {1, 0}, "", 0},
        {"ZeroVectorNeverMatches", {enrolled("Awa", "Mbuyi", "[0.0,0.0]")}, {1, 0}, "", 0},
        {"NaNNeverMatches", {enrolled("Awa", "Mbuyi", "[1.0,0.0]")}, {std::nan(""), 0}, "", 0},
        {"UnreadableAndEmptyAreSkipped",
         {enrolled("Awa", "Mbuyi", "[1.0,"), enrolled("Paul", "", ""), enrolled("Lea", "Tshala", std::nullopt),
          enrolled("Jean", "Kabila", "[1.0,0.0]")},
         {1, 0}, "Jean Kabila", 1},
        {"EmptyRoster", {}, {1, 0}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = service->matchEmbedding(c.live, c.roster);
        // An empty name marks the rows without a match; the continue keeps the code below from
        // dereferencing an empty optional.
        if (QString::fromUtf8(c.expected).isEmpty()) {
            EXPECT_FALSE(match);
            continue;
        }
        // Fatal, because the next lines dereference the match; a failure here also ends the
        // remaining rows.
        ASSERT_TRUE(match);
        EXPECT_EQ(match->employe.fullName(), QString::fromUtf8(c.expected));
        EXPECT_DOUBLE_EQ(match->similarity, c.similarity);
    }
}

TEST_F(FaceMatchTest, LogsEachComparisonWithThreeDecimalsOrNaN) {
    // One employee of each sort: readable, unreadable and without an embedding. The first two
    // leave a line, the third leaves none.
    const QList<Employe> roster{enrolled("Awa", "Mbuyi", "[7.0,24.0]"), enrolled("Jean", "Kabila", "pas du json"),
                                enrolled("Paul", "", "")};
    service->matchEmbedding({1, 0}, roster);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("[kiosque] similarité avec Awa Mbuyi: 0.280 (embedding stocké: 2 valeurs)")))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("[kiosque] embedding illisible pour Jean Kabila")));
    EXPECT_EQ(logs.count(QStringLiteral("Paul")), 0); // not enrolled: no line at all
    logs.clear();
    // With NaN in the live embedding the score has no decimals to print, so the line must spell
    // NaN; the stored count stays 2, as it describes the employee's vector.
    service->matchEmbedding({std::nan(""), 1}, roster);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("[kiosque] similarité avec Awa Mbuyi: NaN (embedding stocké: 2 valeurs)")));
}

TEST_F(FaceMatchTest, ANewRosterIsReadAfreshWhileTheSameOneIsParsedOnce) {
    // The three calls use the same name and the same live vector, so only the stored text can
    // change the answer: similarity 1, then 0 after the edit, then 1 again with a separate list.
    QList<Employe> roster{enrolled("Awa", "Mbuyi", "[1.0,0.0]")};
    ASSERT_TRUE(service->matchEmbedding({1, 0}, roster));
    // The caller edits its list (a reload): the stale parse must not be used.
    roster[0].faceEmbedding = QStringLiteral("[0.0,1.0]");
    // A service still holding the first parse would score 1 here and wrongly recognise the
    // employee.
    EXPECT_FALSE(service->matchEmbedding({1, 0}, roster));
    QList<Employe> other{enrolled("Awa", "Mbuyi", "[1.0,0.0]")};
    EXPECT_TRUE(service->matchEmbedding({1, 0}, other));
}

// ---- pictures ------------------------------------------------------------------------------

TEST(FaceCrop, MarginIsAFifthOfTheWidthAndClampsToThePicture) {
    // The pixels are left unset, since this table compares sizes only.
    const QImage picture(200, 100, QImage::Format_RGB888);
    struct Case {
        FaceBox box;
        QRect expected;
    } cases[] = {
        {{50, 30, 100, 70}, QRect(40, 20, 70, 60)},      // m = 10 on every side
        {{-20, -20, 30, 30}, QRect(0, 0, 40, 40)},       // past the top-left corner
        {{180, 50, 260, 90}, QRect(164, 34, 36, 66)},    // past the right and bottom edges
        {{250, 120, 300, 160}, QRect(199, 99, 1, 1)},    // wholly outside: still one pixel
        {{10.9, 10.9, 20.9, 20.9}, QRect(8, 8, 14, 14)}, // cut towards zero
    };
    // The margin is taken from the width and applied on the vertical sides too. For the box
    // 180..260 by 50..90 it is 80 / 5 = 16: the left edge is 164 and the top 34, while 276 and 106
    // are cut to 200 and 100, which leaves 36 × 66.
    for (const Case& c : cases) {
        const QImage crop = FaceRecognitionService::cropToFace(picture, c.box);
        EXPECT_EQ(crop.size(), c.expected.size()) << c.expected.x() << "," << c.expected.y();
    }
    // The copy starts at (x1, y1).
    QImage marked(20, 20, QImage::Format_RGB888);
    // The loop above cannot see where a crop starts, so a single red pixel does it: the box 7..12
    // is 5 wide, its margin is 1, and (7,8) moves to (6,7), which must become pixel (0,0) of the
    // crop.
    marked.fill(Qt::black);
    marked.setPixelColor(6, 7, Qt::red);
    EXPECT_EQ(FaceRecognitionService::cropToFace(marked, {7, 8, 12, 12}).pixelColor(0, 0), QColor(Qt::red));
}

TEST(FaceBorder, TwoPercentOfEachSideIsRefusedStrictlyInsidePasses) {
    // Each side is tried exactly on its limit and a hundredth inside it: left 10, top 8, right 500
    // - 10 = 490, bottom 400 - 8 = 392. Touching the limit is already a refusal.
    const QImage picture(500, 400, QImage::Format_RGB888); // margins 10 and 8
    struct Case {
        FaceBox box;
        bool refused;
    } cases[] = {
        {{10, 100, 200, 300}, true},  {{10.01, 100, 200, 300}, false}, {{100, 8, 200, 300}, true},
        {{100, 8.01, 200, 300}, false}, {{100, 100, 490, 300}, true},  {{100, 100, 489.99, 300}, false},
        {{100, 100, 200, 392}, true}, {{100, 100, 200, 391.99}, false},
    };
    for (const Case& c : cases) {
        const auto message = FaceRecognitionService::checkFaceQuality(picture, c.box);
        // The check returns a message when it refuses and nothing when the box passes, so the
        // presence of a value is the verdict.
        EXPECT_EQ(message.has_value(), c.refused) << c.box.left << " " << c.box.top << " " << c.box.right;
        if (message) EXPECT_EQ(*message, kBorder);
    }
}

TEST(FaceNv21, DecodesWithinTwoPerChannel) {
    // One colour for each of the six 2 × 2 blocks of the 6 × 4 picture. NV21 stores one chroma
    // pair per block, so a block of mixed colours could not survive the round trip.
    const QColor colours[] = {QColor(200, 30, 40), QColor(20, 180, 60), QColor(40, 60, 220), QColor(128, 128, 128),
                              QColor(250, 240, 230), QColor(10, 12, 8)};
    QImage rgb(6, 4, QImage::Format_RGB888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) rgb.setPixelColor(x, y, colours[(y / 2 * 3 + x / 2) % 6]);
    // One plane carries both luma and chroma, with rows packed at the picture's width.
    CameraFrame frame{6, 4, {CameraPlane{encodeNv21(rgb), 6}}};
    const QImage decoded = FaceRecognitionService::convertNv21ToImage(frame);
    ASSERT_EQ(decoded.size(), rgb.size());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Luma and chroma are each rounded to whole bytes when encoding, and the decoder's
            // factors go up to about 1.73, so a channel can come back slightly off; 2 is the
            // tolerance for that.
            const QColor want = rgb.pixelColor(x, y), got = decoded.pixelColor(x, y);
            EXPECT_NEAR(got.red(), want.red(), 2) << x << "," << y;
            EXPECT_NEAR(got.green(), want.green(), 2) << x << "," << y;
            EXPECT_NEAR(got.blue(), want.blue(), 2) << x << "," << y;
        }
    // The declared bytes per row do not enter the conversion.
    frame.planes[0].bytesPerRow = 64;
    EXPECT_EQ(FaceRecognitionService::convertNv21ToImage(frame), decoded);
}

TEST(FaceNv21, AShortPlaneLeavesTheMissingPixelsBlackAndNoPlaneIsAnError) {
    // A 4 × 4 picture takes 16 luma bytes and 8 chroma bytes. Cutting at 19 keeps bytes 16 and 17,
    // the first pair, and only half of the second pair at 18 and 19.
    QByteArray bytes(4 * 4 + 8, char(200));
    bytes.truncate(4 * 4 + 3); // chroma of the second pair of rows is missing
    const CameraFrame frame{4, 4, {CameraPlane{bytes, 4}}};
    const QImage decoded = FaceRecognitionService::convertNv21ToImage(frame);
    // Pixel (0,0) has its luma and its full pair, so it is decoded; the picture is not given up
    // because later bytes are missing.
    EXPECT_NE(decoded.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(decoded.pixelColor(3, 0), QColor(Qt::black)); // its chroma pair runs past the end
    // Row 3 takes its chroma from byte 20 onwards, past the 19 bytes kept, although its luma is
    // present.
    EXPECT_EQ(decoded.pixelColor(0, 3), QColor(Qt::black));
    EXPECT_THROW(FaceRecognitionService::convertNv21ToImage(CameraFrame{4, 4, {}}), std::exception);
}

TEST(FaceDetectorInputTest, TakesTheFirstPlaneAndTheSensorOrientation) {
    // The plane declares 8 bytes per row for a width of 4, so the assertion on bytesPerRow proves
    // that the value comes from the plane and is not computed from the width.
    const CameraFrame frame{4, 2, {CameraPlane{QByteArray(12, 'y'), 8}}};
    // The four right angles pass through unchanged; another angle, such as 45 or -90, falls back
    // to 0 and still yields an input.
    for (const auto& [orientation, rotation] : {std::pair{0, 0}, {90, 90}, {180, 180}, {270, 270}, {45, 0}, {-90, 0}}) {
        const auto input = FaceRecognitionService::inputImageFromCameraImage(frame, {QString(), {}, orientation});
        ASSERT_TRUE(input);
        EXPECT_EQ(input->rotation, rotation) << orientation;
        EXPECT_EQ(input->bytesPerRow, 8);
        EXPECT_EQ(input->bytes, frame.planes[0].bytes);
        EXPECT_EQ(input->width, 4);
        EXPECT_EQ(input->height, 2);
    }
    // The plain TEST has no fixture, so it captures the log itself, and only from here on: the
    // frame without planes must give nothing and leave a line.
    test::LogCapture logs;
    EXPECT_FALSE(FaceRecognitionService::inputImageFromCameraImage(CameraFrame{4, 2, {}}, {}));
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur construction InputImage: ")));
}

// ---- kiosk frames --------------------------------------------------------------------------

CameraFrame greyFrame(int w = 40, int h = 30, char luma = char(200)) {
    // NV21 layout: w × h luma bytes, then half as many chroma bytes. Chroma 128 is neutral, so the
    // decoded picture is a uniform grey equal to luma. The sides should be even for the chroma
    // pairs to fit.
    QByteArray bytes(w * h, luma);
    bytes.append(QByteArray(w * h / 2, char(128)));
    return CameraFrame{w, h, {CameraPlane{bytes, w}}};
}

class FaceFrameTest : public FaceServiceFixture {
protected:
    // Runs one frame to completion. The frame and the roster live until runTask returns, so the
    // coroutine may refer to them while it is suspended.
    FaceScanResult scan(const QList<Employe>& roster, CameraFrame frame = greyFrame()) {
        return runTask(service->recognizeFromCameraImage(frame, CameraDescription{}, roster));
    }
};

// Goes through the ends a frame can reach. Anything but exactly one face, a failing model run and
// a throwing detector all give noFace; unrecognized is reserved for an embedding that was computed
// but matched nobody.
TEST_F(FaceFrameTest, Outcomes) {
    const FaceBox centre{10, 5, 30, 25};
    // On a 40 × 30 frame this box touches two sides, which the photo check would refuse; the frame
    // path must still match it.
    const FaceBox atTheEdge{0, 0, 12, 12}; // frames get no border test
    struct Case {
        const char* name;
        QList<FaceBox> faces;
        QString detectorError;
        QString modelError;
        QList<Employe> roster;
        FaceScanOutcome outcome;
        QStringList lines;
    };
    // The model's four values point along the first axis, so this employee scores 1 and the
    // stranger, on the second axis, scores 0.
    const QList<Employe> awa{enrolled("Awa", "Mbuyi", "[1.0,0.0,0.0,0.0]")};
    const QList<Employe> stranger{enrolled("Jean", "Kabila", "[0.0,1.0,0.0,0.0]")};
    const QList<Case> cases{
        {"NoFace", {}, {}, {}, awa, FaceScanOutcome::noFace,
         {QStringLiteral("[kiosque] 0 visage(s) détecté(s) (il en faut exactement 1)")}},
        {"TwoFacesIsNoFaceNotUnrecognized", {centre, centre}, {}, {}, awa, FaceScanOutcome::noFace,
         {QStringLiteral("[kiosque] 2 visage(s) détecté(s) (il en faut exactement 1)")}},
        {"Matched", {centre}, {}, {}, awa, FaceScanOutcome::matched,
         {QStringLiteral("[kiosque] embedding calculé (4 valeurs), comparaison à 1 employé(s)..."),
          QStringLiteral("[kiosque] correspondance: Awa Mbuyi (similarité 1.000)")}},
        {"MatchedAtTheEdge", {atTheEdge}, {}, {}, awa, FaceScanOutcome::matched, {}},
        {"Unrecognized", {centre}, {}, {}, stranger, FaceScanOutcome::unrecognized,
         {QStringLiteral("[kiosque] aucune correspondance au-dessus du seuil 0.28")}},
        {"EmptyRosterIsUnrecognized", {centre}, {}, {}, {}, FaceScanOutcome::unrecognized,
         {QStringLiteral("[kiosque] embedding calculé (4 valeurs), comparaison à 0 employé(s)...")}},
        {"ModelRunFails", {centre}, {}, QStringLiteral("boom"), awa, FaceScanOutcome::noFace,
         {QStringLiteral("⚠️ Erreur extraction embedding: boom"), QStringLiteral("[kiosque] échec extraction embedding")}},
        {"DetectorThrows", {}, QStringLiteral("détecteur en panne"), {}, awa, FaceScanOutcome::noFace,
         {QStringLiteral("[kiosque] EXCEPTION pendant le traitement de la frame: détecteur en panne")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // Faces and both errors are assigned on every round, because the fakes keep their state
        // between rows and an error left over would decide the next one.
        detector->faces = c.faces;
        detector->error = c.detectorError;
        model->error = c.modelError;
        const FaceScanResult result = scan(c.roster);
        EXPECT_EQ(result.outcome, c.outcome);
        // A match may accompany the matched outcome only; the other outcomes must leave it empty.
        EXPECT_EQ(result.match.has_value(), c.outcome == FaceScanOutcome::matched);
        if (result.match) EXPECT_EQ(result.match->employe.fullName(), QStringLiteral("Awa Mbuyi"));
        for (const QString& line : c.lines) EXPECT_TRUE(logs.hasLine(line)) << line.toStdString() << "\n" << logs.lines().join('\n').toStdString();
    }
}

TEST_F(FaceFrameTest, AServiceDestroyedWhileItsFrameIsInTheModelEndsItAsNoFace) {
    detector->faces = {{10, 5, 30, 25}};
    // The model holds the frame until the service is gone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    model->compute = [release](const std::vector<float>&) {
        // The wait is bounded at 500 × 10 ms, about five seconds, so a flag that is never set
        // makes the run slow but does not hang it.
        for (int i = 0; i < 500 && !*release; ++i) QThread::msleep(10);
        return std::vector<float>{1, 0, 0, 0};
    };
    // Loaded beforehand, so that loading is not what the frame is waiting for when the service
    // goes away.
    runTask(FaceRecognitionService::ensureModelLoaded());
    const QList<Employe> roster{enrolled("Awa", "Mbuyi", "[1.0,0.0,0.0,0.0]")};
    // Kept as a task instead of being run to its end, because the service has to be destroyed
    // between the start of the frame and its result.
    auto frame = service->recognizeFromCameraImage(greyFrame(), CameraDescription{}, roster);
    service.reset(); // the screen closed while the model was running
    *release = true;
    // The held run returns a vector that would match the roster perfectly. The outcome noFace and
    // the absence of a comparison result in the log show that nothing was compared after the
    // service was gone.
    EXPECT_EQ(runTask(std::move(frame)).outcome, FaceScanOutcome::noFace);
    EXPECT_FALSE(logs.contains(QStringLiteral("correspondance")));
}

TEST_F(FaceFrameTest, AFrameWithoutPlanesIsNoFaceWithoutDetecting) {
    const FaceScanResult result = scan({}, CameraFrame{40, 30, {}});
    EXPECT_EQ(result.outcome, FaceScanOutcome::noFace);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("[kiosque] échec construction InputImage pour cette frame")));
    // The fake records its calls, so an empty list proves that the frame was dropped before
    // detection.
    EXPECT_TRUE(detector->calls.isEmpty());
}

TEST_F(FaceFrameTest, TheModelSeesTheNormalisedCropOfTheWholeFrame) {
    detector->faces = {{10, 5, 30, 25}};
    scan({}, greyFrame(40, 30, char(200))); // U = V = 128: grey 200 everywhere
    ASSERT_EQ(model->inputs.size(), 1u);
    const std::vector<float>& input = model->inputs.front();
    // The crop is scaled to the model's 112 × 112 pixels with three channels, 37632 floats,
    // whatever the size of the face box.
    ASSERT_EQ(input.size(), size_t(112 * 112 * 3));
    // Bytes are mapped by (v - 127.5) / 128, so grey 200 becomes about 0.566. On a uniform frame
    // the first, middle and last values must agree.
    for (float v : {input.front(), input[input.size() / 2], input.back()}) EXPECT_FLOAT_EQ(v, (200 - 127.5f) / 128);
}

TEST_F(FaceFrameTest, AMissingModelIsLoggedOnceAndNeverRetried) {
    // Must come before the first scan: the load is attempted once per process, and its failure is
    // remembered.
    FaceRecognitionService::setModelPath(dir.filePath(QStringLiteral("absent.tflite")));
    detector->faces = {{10, 5, 30, 25}};
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(scan({}).outcome, FaceScanOutcome::noFace);
    // The cause is logged by the single load attempt, while the line about the abandoned frame
    // comes back with each frame, hence 1 and 2.
    EXPECT_EQ(logs.count(QStringLiteral("⚠️ Modèle de reconnaissance faciale introuvable (assets/models/mobilefacenet.tflite) : ")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("[kiosque] modèle non chargé, abandon de cette frame")), 2);
    EXPECT_TRUE(FaceRecognitionService::modelLoadFailed());
    // The model is looked at before the detector, so a kiosk without a model does not pay for
    // detection on its frames.
    EXPECT_TRUE(detector->calls.isEmpty());
    // Even once the file is there, this process does not try again.
    FaceRecognitionService::setModelPath(modelFile);
    EXPECT_EQ(scan({}).outcome, FaceScanOutcome::noFace);
    // The loader was not called at all: the absent file stopped the first attempt before it, and
    // the remembered failure stopped the later one even with a valid path.
    EXPECT_EQ(loads->load(), 0);
}

TEST_F(FaceFrameTest, ABrokenModelFileIsRefusedByTheRealReaderOnce) {
    FaceRecognitionService::setModelLoader(nullptr); // the real reader, on the fixture's "fake" bytes
    auto other = std::make_unique<FaceRecognitionService>(std::make_unique<test::FakeFaceDetector>());
    runTask(FaceRecognitionService::ensureModelLoaded());
    // A second service meets the failure of the first without another attempt or another log line.
    // The file given as the photo is no picture either, yet no reason is set, because the missing
    // model ends the call first.
    runTask(other->extractEmbeddingFromFile(modelFile));
    EXPECT_TRUE(FaceRecognitionService::modelLoadFailed());
    EXPECT_FALSE(FaceRecognitionService::modelLoaded());
    EXPECT_EQ(logs.count(QStringLiteral("⚠️ Modèle de reconnaissance faciale introuvable (assets/models/mobilefacenet.tflite) : ")), 1);
    EXPECT_FALSE(other->lastError());
}

TEST_F(FaceFrameTest, TheRealReaderRefusesAModelWhoseInputIsNotA112By112ColourPicture) {
    const struct {
        const char* name;
        std::vector<int32_t> input;
        bool loads;
    } cases[] = {
        {"flat", {1, 4}, false},
        {"grey", {1, 112, 112, 1}, false},
        {"smaller", {1, 56, 56, 3}, false},
        {"batch_of_two_run_one_at_a_time", {2, 112, 112, 3}, true},
        {"face_model_input", {1, 112, 112, 3}, true},
    };
    FaceRecognitionService::setModelLoader(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, since a load, good or failed, is otherwise kept for the whole
        // process and the next file would not be read.
        FaceRecognitionService::resetProcessState();
        test::TfliteModelWriter w;
        const int in = w.tensor(c.input);
        const int out = w.tensor(c.input);
        // RELU keeps the shape, so the smallest valid model can be written for any input shape,
        // and a refusal comes from the shape and not from the operator.
        w.op(test::TfliteModelWriter::RELU, {in}, {out});
        QFile f(modelFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(w.bytes({in}, {out}));
        // Closed before loading, so the bytes are flushed to disk when the reader opens the file.
        f.close();
        FaceRecognitionService::setModelPath(modelFile);
        runTask(FaceRecognitionService::ensureModelLoaded());
        EXPECT_EQ(FaceRecognitionService::modelLoaded(), c.loads);
        if (!c.loads) EXPECT_TRUE(logs.contains(QStringLiteral("1×112×112×3 attendue")));
    }
}

TEST_F(FaceFrameTest, ConcurrentFirstUsesShareOneLoad) {
    // Both tasks exist before either is waited for, so the second request arrives without the
    // first having been run to its end; it has to join that load instead of starting its own.
    auto first = FaceRecognitionService::ensureModelLoaded();
    auto second = FaceRecognitionService::ensureModelLoaded();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(FaceRecognitionService::modelLoaded());
    EXPECT_EQ(loads->load(), 1);
}

TEST_F(FaceFrameTest, ModelRunsOneAtATimeInTheOrderAsked) {
    std::atomic<int> running{0}, most{0};
    std::vector<float> order;
    std::mutex orderMutex;
    // The lambda refers to locals of this test, which is sound because all four runs are waited
    // for below before the locals go away.
    model->compute = [&](const std::vector<float>& input) {
        // Keeps the highest number of runs seen inside the model at once. The sleep that follows
        // leaves time for a second run to enter if nothing held it back.
        most = std::max(most.load(), ++running);
        QThread::msleep(30);
        {
            std::lock_guard guard(orderMutex);
            order.push_back(input.front());
        }
        --running;
        return std::vector<float>{1, 0, 0, 0};
    };
    runTask(FaceRecognitionService::ensureModelLoaded());
    // A uniform grey survives scaling unchanged, so the first input value tells which picture a
    // run belongs to.
    auto picture = [](int grey) {
        QImage p(8, 8, QImage::Format_RGB888);
        p.fill(QColor(grey, grey, grey));
        return p;
    };
    std::vector<QCoro::Task<std::optional<Embedding>>> runs;
    // All four are requested before any is awaited, so they really compete for the model.
    for (int i = 0; i < 4; ++i) runs.push_back(FaceRecognitionService::runInterpreter(picture(100 + 10 * i)));
    for (auto& run : runs) EXPECT_TRUE(runTask(std::move(run)));
    EXPECT_EQ(most.load(), 1);
    ASSERT_EQ(order.size(), 4u);
    // Greys 100 to 130 give -27.5/128, -17.5/128, -7.5/128 and 2.5/128; finding them in that
    // sequence proves first come, first served.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(order[size_t(i)], (100 + 10 * i - 127.5f) / 128);
}

TEST_F(FaceFrameTest, AnOutputShapeWithoutDimensionGives192Values) {
    // Set before the load, while the model has not yet been asked for its shape. With no dimension
    // to read, the length falls back to 192, and the fake supplies as many values.
    model->outputShape = {};
    model->output.assign(192, 0.5f);
    runTask(FaceRecognitionService::ensureModelLoaded());
    QImage p(10, 10, QImage::Format_RGB888);
    p.fill(Qt::white);
    const auto embedding = runTask(FaceRecognitionService::runInterpreter(p));
    ASSERT_TRUE(embedding);
    EXPECT_EQ(embedding->size(), 192u);
}

// ---- photos --------------------------------------------------------------------------------

class FacePhotoTest : public FaceServiceFixture {
protected:
    // Writes a real picture, since the service decodes the file itself. The content is a plain
    // colour because the faces come from the fake detector. Repeated calls overwrite the same
    // file.
    QString photo(int w = 200, int h = 100) {
        QImage p(w, h, QImage::Format_RGB888);
        p.fill(QColor(90, 120, 150));
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        p.save(path);
        return path;
    }
};

TEST_F(FacePhotoTest, RefusalsAndSuccess) {
    const QString good = photo(200, 100); // margins 4 and 2
    const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no picture");
    }
    struct Case {
        const char* name;
        QString path;
        QList<FaceBox> faces;
        std::optional<QString> error;
    };
    // Rows that fail on the file itself still announce one good face, so the message about no face
    // cannot stand in for the expected one. On a width of 200 the border is 4: a left edge at 4 is
    // refused, at 4.5 accepted.
    const QList<Case> cases{
        {"NoFace", good, {}, QStringLiteral("Aucun visage détecté sur la photo, réessayez.")},
        {"TwoFaces", good, {{50, 20, 90, 60}, {110, 20, 150, 60}},
         QStringLiteral("Plusieurs visages détectés - la photo doit contenir une seule personne.")},
        {"Unreadable", dir.filePath(QStringLiteral("missing.png")), {{50, 20, 90, 60}},
         QStringLiteral("Impossible de lire la photo, réessayez.")},
        {"NotAPicture", garbage, {{50, 20, 90, 60}}, QStringLiteral("Format de photo invalide, réessayez.")},
        {"LeftAtTwoPercent", good, {{4, 20, 90, 60}}, kBorder},
        {"LeftJustInside", good, {{4.5, 20, 90, 60}}, std::nullopt},
        {"Centred", good, {{50, 20, 90, 60}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detector->faces = c.faces;
        const auto embedding = runTask(service->extractEmbeddingFromFile(c.path));
        EXPECT_EQ(service->lastError(), c.error);
        // An embedding and a reason exclude each other in these rows: exactly one of them is
        // present after each call.
        EXPECT_EQ(embedding.has_value(), !c.error.has_value());
        if (embedding) EXPECT_EQ(*embedding, (Embedding{1, 0, 0, 0}));
    }
    EXPECT_EQ(detector->calls.first(), QStringLiteral("file:") + good);
}

TEST_F(FacePhotoTest, WithoutAModelNothingComesBackAndNoReasonIsGiven) {
    FaceRecognitionService::setModelPath(dir.filePath(QStringLiteral("absent.tflite")));
    // With no face announced, a detection that did run would leave its own message; the empty
    // lastError below therefore shows that the model is checked first.
    detector->faces = {};
    const auto embedding = runTask(service->extractEmbeddingFromFile(photo()));
    EXPECT_FALSE(embedding);
    EXPECT_FALSE(service->lastError());
    EXPECT_TRUE(FaceRecognitionService::modelLoadFailed());
    EXPECT_TRUE(detector->calls.isEmpty());
}

TEST_F(FacePhotoTest, ResetsTheReasonAtEachCallAndLetsADetectorFailureThrough) {
    detector->faces = {};
    runTask(service->extractEmbeddingFromFile(photo()));
    // Precondition for what follows: there must be an old reason, or the next call would have
    // nothing to clear.
    ASSERT_TRUE(service->lastError());
    detector->faces = {{50, 20, 90, 60}};
    model->error = QStringLiteral("boom");
    EXPECT_FALSE(runTask(service->extractEmbeddingFromFile(photo())));
    EXPECT_FALSE(service->lastError()); // a failed run gives nothing without a reason
    detector->error = QStringLiteral("détecteur en panne");
    // Unlike a kiosk frame, which logs the failure and ends as noFace, a photo lets the detector's
    // exception reach the caller, who has to handle it.
    EXPECT_THROW(runTask(service->extractEmbeddingFromFile(photo())), std::runtime_error);
}

TEST_F(FacePhotoTest, ANonFiniteEmbeddingIsNoEmbedding) {
    detector->faces = {{50, 20, 90, 60}};
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        // One bad component among four is enough to reject the whole vector; stored as it is, it
        // would spoil any later cosine.
        model->output = {1, bad, 0, 0};
        EXPECT_FALSE(runTask(service->extractEmbeddingFromFile(photo()))) << bad;
        EXPECT_FALSE(service->lastError()) << "the enrolment's own message: no clear single face";
    }
    EXPECT_EQ(logs.count(QStringLiteral("⚠️ Erreur extraction embedding: plongement non fini")), 3);
    model->output = {1, 0, 0, 0};
    // The refusals leave no lasting failure behind: the same service and the same loaded model
    // work again with finite output.
    EXPECT_TRUE(runTask(service->extractEmbeddingFromFile(photo())));
}

TEST_F(FacePhotoTest, DisposeClosesTheDetectorAndTheModelStaysLoaded) {
    detector->faces = {{50, 20, 90, 60}};
    ASSERT_TRUE(runTask(service->extractEmbeddingFromFile(photo())));
    service->dispose();
    EXPECT_TRUE(detector->closed);
    EXPECT_TRUE(FaceRecognitionService::modelLoaded());
    // The new service shares the detector state but is another object; it finds the model already
    // loaded, so the loader count stays at 1.
    FaceRecognitionService next(std::make_unique<test::FakeFaceDetector>(detector));
    EXPECT_TRUE(runTask(next.extractEmbeddingFromFile(photo())));
    EXPECT_EQ(loads->load(), 1);
}

} // namespace
} // namespace kesoru
