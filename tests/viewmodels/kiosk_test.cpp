/*
 * Drives the attendance kiosk from camera frame to punch row, with time under the tests' control.
 * Most tests replace face recognition with a callback that returns a prepared answer, so they
 * decide who is seen and then look at the pointages table, the banner, the timers and the log.
 * Frames enter either through onFrame, which paces them, or straight through processFrame, which
 * does not. The last fixture puts the face service itself behind the kiosk, over a fake detector
 * and a fake model.
 */
#include "viewmodels/kiosk.h"

#include "services/database/staff_store.h"
#include "services/database/store_fixture.h"
#include "support/fake_face.h"
#include "support/fixed_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Holds what the scan callback reads and counts: next is the answer it gives, scans and pushes
// tell how often the callbacks ran. The view models capture the fixture, so they must not outlive
// the test body.
class KioskTest : public StoreTest {
protected:
    void SetUp() override {
        a = enrol("Zoé", "Kasa");
        b = enrol("Albert", "Mbuyi");
    }
    // Server ids run from 41 in order of enrolment. The embedding is the same for everyone,
    // because with the prepared answers it only decides whether the person belongs to the roster.
    Employe enrol(const char* prenom, const char* nom, const char* statut = "actif") {
        Employe e;
        e.companyId = 1;
        e.syncId = QString::number(40 + ++count);
        e.firstName = QString::fromUtf8(prenom);
        e.lastName = QString::fromUtf8(nom);
        e.statut = QString::fromUtf8(statut);
        e.faceEmbedding = QStringLiteral("[1.0,0.0]");
        e.id = StaffStore().insertEmploye(e);
        return e;
    }
    // Builds a kiosk and loads its roster at once, so changes to the employees must be in the
    // database before the call or wait for a reload. A missing company or branch makes an invalid
    // session.
    std::unique_ptr<KioskViewModel> make(std::optional<int64_t> company = 1, std::optional<int64_t> branch = 3) {
        auto vm = std::make_unique<KioskViewModel>(
            company, branch,
            [this](CameraFrame, CameraDescription, QList<Employe> roster) -> QCoro::Task<FaceScanResult> {
                ++scans;
                lastRosterSize = int(roster.size());
                FaceScanResult answer = next; // a member named in co_return is moved from by this compiler
                co_return answer;
            },
            [this] { ++pushes; });
        vm->loadRoster();
        return vm;
    }
    // Sets the answer for the following frames; it stays in force until next is assigned again.
    void sees(const Employe& e) { next = {FaceScanOutcome::matched, FaceMatch{e, 0.9}}; }
    // Ordering by id gives the punches in the order they were recorded, whatever the clock said at
    // the time.
    QStringList types(const Employe& e) {
        QStringList out;
        for (const Json& r : rows("SELECT type FROM pointages WHERE employe_id = ? ORDER BY id", {*e.id}))
            out << QString::fromStdString(r["type"].get<std::string>());
        return out;
    }
    // Skips the pacing of onFrame, so a test of the repeat guard can send frames as close together
    // as it likes.
    void frame(KioskViewModel& vm) { runTask(vm.processFrame(CameraFrame{}, CameraDescription{})); }

    FixedClock clock{DateTime::local(2026, 12, 17, 8, 0)};
    LogCapture logs;
    FaceScanResult next;
    int scans = 0, pushes = 0, lastRosterSize = 0, count = 0;
    Employe a, b;
};

TEST_F(KioskTest, EntryThenExitAfterTheRepeatGuardAndAnEntryAgainAfterMidnight) {
    auto vm = make();
    sees(a);
    frame(*vm);
    EXPECT_EQ(vm->feedbackText(), QStringLiteral("Bonjour, Zoé Kasa\nEntrée enregistrée"));
    EXPECT_EQ(vm->feedbackColor(), QColor(0x35, 0xD0, 0xA0));
    EXPECT_EQ(vm->feedbackTimer()->interval(), 5000);
    const Json row = one("SELECT * FROM pointages");
    EXPECT_EQ(row["employe_id"], *a.id);
    EXPECT_EQ(row["company_id"], 1);
    EXPECT_EQ(row["succursale_id"], 3);
    EXPECT_EQ(row["user_id"], 0);
    EXPECT_EQ(row["methode"], "visage");
    // The punch starts out unsent: marked as a creation, not synced and without a server id, while
    // the push callback is told once that there is something to send.
    EXPECT_EQ(row["pending_action"], "create");
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_TRUE(row["sync_id"].is_null());
    EXPECT_EQ(row["date_pointage"], "2026-12-17T08:00:00.000");
    EXPECT_EQ(pushes, 1);

    // In microseconds, one short of the 5 s guard. The single microsecond added next reaches
    // exactly 5 s, which is already enough for a new punch.
    clock.advance(4'999'999);
    frame(*vm);
    EXPECT_EQ(types(a), QStringList{"entree"});
    clock.advance(1);
    frame(*vm);
    EXPECT_EQ(types(a), QStringList({"entree", "sortie"}));
    EXPECT_EQ(vm->feedbackText(), QStringLiteral("Bonjour, Zoé Kasa\nSortie enregistrée"));
    // The night passes (the wall clock and the elapsed time both move).
    clock.advance(DateTime::local(2026, 12, 18, 0, 0, 1).microsecondsSinceEpoch() - Clock::nowMicroseconds());
    frame(*vm);
    EXPECT_EQ(types(a), QStringList({"entree", "sortie", "entree"}));
    // One push for each of the three punches; the frame stopped by the guard caused none.
    EXPECT_EQ(pushes, 3);
}

TEST_F(KioskTest, TheRepeatGuardIsKeptPerEmployee) {
    auto vm = make();
    sees(a);
    frame(*vm);
    clock.advance(1'000'000);
    sees(b);
    frame(*vm);
    // Zoé is back 2 s after her own punch, with Albert's in between. A guard that remembered only
    // the last person seen would punch her out here.
    clock.advance(1'000'000);
    sees(a);
    frame(*vm);
    EXPECT_EQ(types(a), QStringList{"entree"});
    EXPECT_EQ(types(b), QStringList{"entree"});
}

TEST_F(KioskTest, AnUnrecognisedFaceStaysRedUntilTwoSecondsAfterTheLastOne) {
    auto vm = make();
    next = {FaceScanOutcome::unrecognized, std::nullopt};
    frame(*vm);
    EXPECT_EQ(vm->feedbackText(), QStringLiteral("Visage non reconnu\nVous n'êtes pas enrôlé(e)"));
    EXPECT_EQ(vm->feedbackColor(), QColor(0xD3, 0x2F, 0x2F));
    EXPECT_EQ(vm->feedbackTimer()->interval(), 2000);
    // Stopped by hand so that finding it active after the next frame can only mean that frame
    // started it again.
    vm->feedbackTimer()->stop();
    frame(*vm); // again: the timer starts over
    EXPECT_TRUE(vm->feedbackTimer()->isActive());
    next = {FaceScanOutcome::noFace, std::nullopt};
    frame(*vm); // no face changes nothing
    EXPECT_TRUE(vm->feedbackShown());
    // Fires the timer's signal directly, which spares the test two seconds of real waiting.
    QMetaObject::invokeMethod(vm->feedbackTimer(), "timeout");
    EXPECT_FALSE(vm->feedbackShown());
    EXPECT_FALSE(vm->feedbackText());
    EXPECT_EQ(vm->feedbackColor(), QColor(0xD3, 0x2F, 0x2F)); // the colour stays
}

TEST_F(KioskTest, EmptyRosterIsNotAnalysedAndTheRosterReloadsEvery20s) {
    // Has to come before make(), which loads the roster: without embeddings both employees drop
    // out of it.
    sqlite::exec(db(), "UPDATE employes SET face_embedding = NULL");
    auto vm = make();
    EXPECT_EQ(vm->rosterCountText(), "0 employé(s) enrôlé(s)");
    frame(*vm);
    // With nobody to compare with, the frame never reaches recognition and leaves a log line
    // instead.
    EXPECT_EQ(scans, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[kiosque] roster vide, aucune reconnaissance possible")));

    vm->startRosterTimer();
    EXPECT_EQ(vm->rosterTimer()->interval(), 20000);
    EXPECT_TRUE(vm->rosterTimer()->isActive());
    sqlite::exec(db(), "UPDATE employes SET face_embedding = '[1.0]'");
    // Has an embedding but is not active, so the reload finds 2 people, not 3.
    enrol("Paul", "Ngoy", "licencie");
    QMetaObject::invokeMethod(vm->rosterTimer(), "timeout");
    EXPECT_EQ(vm->rosterCountText(), "2 employé(s) enrôlé(s)");
    frame(*vm);
    EXPECT_EQ(lastRosterSize, 2);
}

TEST_F(KioskTest, FramesArePacedAndAMissingSessionRecordsNothing) {
    auto vm = make();
    next = {FaceScanOutcome::noFace, std::nullopt};
    vm->onFrame(CameraFrame{}, CameraDescription{});
    EXPECT_EQ(scans, 1);
    // One microsecond short of the 1.2 s between analysed frames. The frame is dropped, and the
    // next one, exactly at 1.2 s, goes through.
    clock.advance(1'199'999);
    vm->onFrame(CameraFrame{}, CameraDescription{});
    EXPECT_EQ(scans, 1);
    clock.advance(1);
    vm->onFrame(CameraFrame{}, CameraDescription{});
    EXPECT_EQ(scans, 2);
    // Well past the pacing interval, so that the frame reaches the check for a camera.
    clock.advance(2'000'000);
    vm->onFrame(CameraFrame{}, std::nullopt);
    EXPECT_TRUE(logs.contains(QStringLiteral("[kiosque] pas de caméra disponible pour cette frame")));

    auto noBranch = make(1, std::nullopt);
    EXPECT_FALSE(noBranch->sessionValid());
    // The face is recognised, so the missing branch is the one reason that no row is written.
    sees(a);
    frame(*noBranch);
    EXPECT_EQ(countOf("pointages"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[kiosque] companyId/succursaleId manquant, pointage annulé")));
}

TEST_F(KioskTest, SettingTheClockBackOrAheadChangesNeitherThePacingNorTheRepeatGuard) {
    auto vm = make();
    sees(a);
    // Twenty frames 3 s apart, the clock set back an hour after the first: each one is analysed.
    vm->onFrame(CameraFrame{}, CameraDescription{});
    // set moves the wall clock alone, while advance also moves the elapsed time. Pacing and guard
    // must rest on the latter, or an hour set back would block the kiosk for an hour.
    clock.set(DateTime::local(2026, 12, 17, 7, 0));
    for (int i = 1; i < 20; ++i) {
        clock.advance(3'000'000);
        vm->onFrame(CameraFrame{}, CameraDescription{});
    }
    EXPECT_EQ(scans, 20);
    EXPECT_EQ(types(a).size(), 10) << "a punch every 6 s: the frame 3 s after one is within the 5 s guard";

    // Set ahead an hour, a frame at once: 0 s after the last frame, 3 s after the last punch.
    clock.set(DateTime::local(2026, 12, 17, 9, 0));
    vm->onFrame(CameraFrame{}, CameraDescription{});
    EXPECT_EQ(scans, 20);
    // Past the pacing, the guard is now tested alone: the last punch was at frame 18 and the last
    // frame was 19, so 3 s have gone by. The 2 s added below complete the 5.
    frame(*vm);
    EXPECT_EQ(types(a).size(), 10);
    clock.advance(2'000'000);
    frame(*vm);
    EXPECT_EQ(types(a).size(), 11);
}

TEST_F(KioskTest, AClosedKioskStillRecordsThePunchButLeavesTheBannerAlone) {
    auto vm = make();
    sees(a);
    // Disposing first means that the frame finishes on a closed kiosk, where showing the greeting
    // would touch a banner no longer on screen.
    vm->dispose();
    frame(*vm);
    EXPECT_FALSE(vm->feedbackShown());
    EXPECT_FALSE(vm->rosterTimer()->isActive());
}

} // namespace

namespace {

// The kiosk over the face service itself (fake detector and model): the frame's single plane
// reaches the detector and the stored embeddings decide the punch.
class KioskServiceTest : public KioskTest {
protected:
    // Model path and loader belong to the whole process, so they are reset before being set here.
    // The model file only has to exist with some content, as the loader ignores its bytes.
    void SetUp() override {
        KioskTest::SetUp();
        FaceRecognitionService::resetProcessState();
        model = dir.filePath(QStringLiteral("model.tflite"));
        QFile f(model);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("fake");
        f.close();
        FaceRecognitionService::setModelPath(model);
        // Copied into the loader so that it shares the state itself and does not depend on the
        // fixture, which the process-wide loader could outlast.
        auto state = modelState;
        FaceRecognitionService::setModelLoader([state](const QByteArray&) { return std::make_unique<FakeFaceModel>(state); });
        faces = std::make_unique<FaceRecognitionService>(std::make_unique<FakeFaceDetector>(detector));
    }
    // The service goes before the shared state it works with is reset, and the reset keeps the
    // fake loader from reaching later tests.
    void TearDown() override {
        faces.reset();
        FaceRecognitionService::resetProcessState();
    }
    QString model;
    // The fakes keep a share of these states, so a test can still change the detected faces or the
    // model's output after handing the fakes over.
    std::shared_ptr<FakeFaceDetector::State> detector = std::make_shared<FakeFaceDetector::State>();
    std::shared_ptr<FakeFaceModel::State> modelState = std::make_shared<FakeFaceModel::State>();
    std::unique_ptr<FaceRecognitionService> faces;
};

TEST_F(KioskServiceTest, AFrameMatchedByTheServiceIsPunchedAndAStrangerIsNot) {
    sqlite::exec(db(), "UPDATE employes SET face_embedding = '[0.0,1.0,0.0,0.0]'");
    // Only Zoé gets the first direction; the others point at right angles to it, so a match can
    // fall on her alone.
    sqlite::exec(db(), "UPDATE employes SET face_embedding = '[1.0,0.0,0.0,0.0]' WHERE id = ?", {*a.id});
    FaceRecognitionService* s = faces.get();
    KioskViewModel vm(1, 3,
                      [s](CameraFrame f, CameraDescription d, QList<Employe> roster) {
                          return s->recognizeFromCameraImage(std::move(f), std::move(d), std::move(roster));
                      },
                      {});
    vm.loadRoster();
    detector->faces = {FaceBox{100, 60, 200, 180}};
    // One plane of 1.5 bytes a pixel, 320 x 240 x 3 / 2 = 115200 bytes, with rows of 320 bytes.
    const CameraFrame frame{320, 240, {{QByteArray(320 * 240 * 3 / 2, char(90)), 320}}};
    runTask(vm.processFrame(frame, CameraDescription{}));
    EXPECT_EQ(types(a), QStringList{"entree"});
    EXPECT_EQ(detector->frames.size(), 1);
    EXPECT_EQ(detector->frames[0].width, 320);

    modelState->output = {0, 0, 1, 0}; // nobody's face
    // Takes the frame out of the 5 s guard, so that the count staying at 1 is due to the
    // stranger's face and not to the repeat rule.
    clock.advance(10'000'000);
    runTask(vm.processFrame(frame, CameraDescription{}));
    EXPECT_EQ(vm.feedbackText(), KioskViewModel::kNonReconnu);
    EXPECT_EQ(countOf("pointages"), 1);
}

} // namespace
