/*
 * Drives the employee list, the face capture screen and the attendance kiosk with fake cameras, a
 * fake server and a clock that moves only when told. The fixture writes employees to the local
 * store and answers the endpoints; a test then opens a screen, pushes camera frames or presses a
 * button, and reads back the shown texts, the stored rows and the requests received. The capture
 * screen paces its analysis on elapsed time, so tests advance the clock between frames. Results
 * that arrive asynchronously are awaited with waitUntil before they are checked.
 */
#include "screens/administration/employes_screen.h"
#include "screens/administration/face_capture_screen.h"
#include "screens/administration/kiosk_screen.h"
#include "screens/ecole/ecole_fixture.h"
#include "services/database/staff_store.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/server_book.h"
#include "utils/print_share_service.h"
#include "viewmodels/server_operation.h"
#include "widgets/oval_face_guide.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace kesoru::test {
namespace {

// The buffer has the size of a 4:2:0 picture, one full plane plus half as much again: 320 * 240 *
// 3 / 2 = 115200 bytes by default. Detection is stubbed in these tests, so the uniform content
// does not matter, but the width does: face rectangles are judged against it.
CameraImage grey(int w = 320, int h = 240) { return {w, h, QByteArray(w * h * 3 / 2, char(100)), w, 0}; }

QImage portrait() {
    QImage img(480, 640, QImage::Format_RGB32);
    img.fill(QColor(70, 90, 110));
    return img;
}

// Shares the employee and camera helpers between the tests. The server starts out with empty lists
// and refused writes, so a test that needs a successful POST has to replace that reply before it
// acts.
class FaceScreensTest : public EcoleScreenTest {
protected:
    void SetUp() override {
        EcoleScreenTest::SetUp();
        // Must follow the base set-up, which prepares the server used here. Reads succeed with no
        // rows, which leaves the locally inserted employees as the data on screen, while writes
        // are refused with the message "non".
        for (const char* ep : {"employes.php", "pointages.php"}) {
            server().reply("GET", QString::fromLatin1(ep), FakeReply::json({{"success", true}, {"data", Json::array()}}));
            server().reply("POST", QString::fromLatin1(ep), FakeReply::json({{"success", false}, {"message", "non"}}));
        }
    }
    void TearDown() override {
        // The camera factory is global to the process, so it is emptied here to keep one test's
        // factory from reaching the next.
        CameraSource::setFactory({});
        EcoleScreenTest::TearDown();
    }
    // Inserts directly into the local store and returns the local id, which is not the server's.
    // The presence of syncId decides the whole synchronisation state: with "41" the row is marked
    // synced, without one it is unsynced and waits as a "create".
    int64_t employe(const char* prenom, const char* nom, const char* poste, std::optional<const char*> syncId,
                    std::optional<const char*> face = std::nullopt, const char* statut = "actif") {
        Employe e;
        e.companyId = 1;
        e.firstName = QString::fromUtf8(prenom);
        e.lastName = QString::fromUtf8(nom);
        e.poste = QString::fromUtf8(poste);
        e.statut = QString::fromUtf8(statut);
        if (syncId) e.syncId = QString::fromUtf8(*syncId);
        if (face) e.faceEmbedding = QString::fromUtf8(*face);
        e.isSynced = syncId ? 1 : 0;
        if (!syncId) e.pendingAction = QStringLiteral("create");
        return StaffStore().insertEmploye(e);
    }
    // The capture screen on a fake camera holding a portrait, its detector answering `faces`.
    FaceCaptureScreen* openCapture(FakeCamera*& cam, const QList<QRectF>& faces) {
        auto camera = std::make_unique<FakeCamera>();
        // The screen takes ownership of the camera, so the raw pointer is taken before the move
        // and may be used only while the screen keeps it.
        cam = camera.get();
        // The detector holds a reference to the caller's list, not a copy. A test can therefore
        // move the face between two frames by assigning to its list, which must outlive the last
        // frame pushed.
        auto* s = new FaceCaptureScreen(std::move(camera), [&faces](const CameraImage&, int) { return faces; });
        open(s, QString(), QSize(480, 800));
        // EXPECT is used because ASSERT can only return from a void function. Waiting here
        // matters: the callers push frames at once and count on a camera that is already open.
        EXPECT_TRUE(waitUntil([&] { return s->isReady(); }));
        cam->pushPicture(portrait());
        return s;
    }
    void shot(QWidget* w, const QString& name) {
        // Pending layout and paint events run first, otherwise the image could show the state
        // before the last change. The grab covers the whole window, not just the widget passed in.
        QApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("presence")) + QLatin1Char('/') + name +
                                             QStringLiteral(".png")));
    }
};

TEST_F(FaceScreensTest, EmployeesListSearchAndCardsTellWhatCanBeCaptured) {
    employe("Zoé", "Kasa", "Caissière", "41", "[1.0]");
    employe("Albert", "Mbuyi", "Gardien", std::nullopt);
    // A dismissed employee, synced but with another status, who must be absent from the titles
    // below.
    employe("Paul", "Ngoy", "Chauffeur", "43", std::nullopt, "licencie");
    auto* s = openScreen<EmployesScreen>(QStringLiteral("/employes"), QSize(420, 800));
    ASSERT_TRUE(s);
    // The expected order is neither that of insertion, where Zoé comes first, nor that of
    // surnames, where Kasa precedes Mbuyi.
    EXPECT_EQ(titles(s), QStringList({"Albert Mbuyi", "Zoé Kasa"}));
    const CardView albert = s->cardAt(rowOf(s, "Albert Mbuyi"));
    EXPECT_TRUE(albert.pendingSync);
    EXPECT_EQ(albert.badges.at(0).text, "Non enrôlé");
    EXPECT_TRUE(albert.lines.contains("En attente de synchronisation avant capture du visage"));
    EXPECT_EQ(albert.buttons.at(0).label, "Capturer visage");
    // The button stays on the card but is disabled: without a server id, the capture has no
    // employee to be attached to on the server.
    EXPECT_FALSE(albert.buttons.at(0).enabled);
    const CardView zoe = s->cardAt(rowOf(s, "Zoé Kasa"));
    EXPECT_EQ(zoe.badges.at(0).text, "Visage enrôlé");
    EXPECT_EQ(zoe.buttons.at(0).label, "Reprendre");
    EXPECT_TRUE(zoe.buttons.at(0).enabled);
    shot(s, QStringLiteral("employes"));
    // Matches the job "Gardien", not a name, and in spite of the capitals.
    static_cast<ModuleListScreen*>(s)->setSearchText(QStringLiteral("GARD"));
    EXPECT_EQ(titles(s), QStringList{"Albert Mbuyi"});
    static_cast<ModuleListScreen*>(s)->setSearchText(QStringLiteral("plombier"));
    EXPECT_EQ(s->emptyTextShown(), "Aucun employé trouvé");
}

TEST_F(FaceScreensTest, TheFormWritesANewEmployeeOrSaysWhatIsMissing) {
    auto* s = openScreen<EmployesScreen>(QStringLiteral("/employes"), QSize(420, 800));
    ASSERT_TRUE(s);
    RecordFormSheet* sheet = s->openCreateForm();
    QWidget* w = sheet->container();
    typeText(fieldLine(w, "prenom"), QStringLiteral("Zoé"));
    typeText(fieldLine(w, "nom"), QStringLiteral("Kasa"));
    // The job is still empty at this point, so the sheet must warn and write nothing; the same
    // sheet is then completed and submitted again.
    sheet->submit();
    EXPECT_TRUE(waitUntil([] { return lastSnack() == QStringLiteral("Prénom, nom et poste sont requis"); }));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_EQ(count("employes"), 0);
    typeText(fieldLine(w, "poste"), QStringLiteral("Caissière"));
    // Covers the decimal comma: "12,5" must be stored as the number 12.5.
    typeText(fieldLine(w, "salaire"), QStringLiteral("12,5"));
    // Blanks alone count as no value and must reach the database as null, not as three spaces.
    typeText(fieldLine(w, "telephone"), QStringLiteral("   "));
    choose(w, "devise", QStringLiteral("USD"));
    shot(w, QStringLiteral("employe_form"));
    // A QPointer turns null when its object is destroyed, which lets the wait below see that the
    // sheet has gone without touching a dead pointer.
    QPointer<RecordFormSheet> open(sheet);
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return count("employes") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !open; }));
    const Json r = sqlite::query(db(), "SELECT * FROM employes")[0];
    EXPECT_EQ(r["salaire_base"].get<double>(), 12.5);
    EXPECT_TRUE(r["telephone"].is_null());
    EXPECT_EQ(r["devise_salaire"], "USD");
    // No field of the form supplies this value; the save adds it, along with the pending action
    // that marks the row for synchronisation.
    EXPECT_EQ(r["created_by"], 7);
    EXPECT_EQ(r["pending_action"], "create");
    settle(s);
    EXPECT_TRUE(waitUntil([&] { return titles(s) == QStringList{"Zoé Kasa"}; }));
    // The new row has no server id yet, so its capture button is disabled, as on Albert's card in
    // the list test.
    EXPECT_FALSE(s->cardAt(0).buttons.at(0).enabled);
}

TEST_F(FaceScreensTest, EnrolmentFromTheCardStoresTheFaceAndReloads) {
    const int64_t id = employe("Zoé", "Kasa", "Caissière", "41");
    // Replaces the refusal set by the fixture; without it the enrolment could not succeed.
    server().reply("POST", "employes.php", FakeReply::json({{"success", true}, {"data", {{"photo", "u/41.jpg"}}}}));
    auto* s = openScreen<EmployesScreen>(QStringLiteral("/employes"), QSize(420, 800));
    ASSERT_TRUE(s);
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    portrait().save(photo);
    // Stands in for the capture screen: it hands back the path of a ready photo at once, so no
    // camera is involved in this test.
    s->setCapture([photo](QWidget*) -> QCoro::Task<std::optional<FaceCaptureResult>> {
        co_return FaceCaptureResult{photo};
    });
    // The first function replaces the computation of the face vector and yields the single value
    // 0.25, which must end up in the row as the text "[0.25]".
    s->setVisage({[](QString) -> QCoro::Task<std::optional<std::vector<double>>> { co_return std::vector<double>{0.25}; },
                  [] { return false; }, [] { return std::optional<QString>(); }});
    EXPECT_TRUE(s->triggerAction(0, QStringLiteral("capture")));
    ASSERT_TRUE(waitUntil([] { return lastSnack() == QStringLiteral("Visage enrôlé pour Zoé Kasa"); }));
    EXPECT_EQ(row("employes", id)["face_embedding"], "[0.25]");
    EXPECT_TRUE(waitUntil([&] { return s->cardAt(0).badges.at(0).text == QStringLiteral("Visage enrôlé"); }));
    EXPECT_FALSE(s->isBusy());
    // The request carries the server's id, 41, whereas the row above is looked up by the local id.
    EXPECT_EQ(server().last("employes.php")->formValue("employe_id"), QStringLiteral("41"));
}

// Covers a write that the server performed but whose answer never came back. The screen must ask
// the server what happened, announce the success only then, and not upload the photo a second
// time.
TEST_F(FaceScreensTest, AnEnrolmentWhoseReplyIsLostIsCheckedOnTheServerBeforeItIsTold) {
    ServerBook book;
    book.attach(server());
    book.serveEmployees();
    book.add("employes", {{"first_name", "Zoé"}, {"last_name", "Kasa"}, {"poste", "Caissière"}, {"statut", "actif"},
                          {"company_id", 1}});
    // The local row takes the id given by the server's book as its sync id, so both sides mean the
    // same employee when the screen checks whether the enrolment went through.
    const std::string serverId = std::to_string(book.records("employes").front()["id"].get<int64_t>());
    const int64_t id = employe("Zoé", "Kasa", "Caissière", serverId.c_str());
    // The server stores the upload and then cuts the connection, so the client sees a failure
    // although the record exists.
    server().fault("POST", "employes.php", Fault::dropAfterStore);
    auto* s = openScreen<EmployesScreen>(QStringLiteral("/employes"), QSize(420, 800));
    ASSERT_TRUE(s);
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    portrait().save(photo);
    s->setCapture([photo](QWidget*) -> QCoro::Task<std::optional<FaceCaptureResult>> {
        co_return FaceCaptureResult{photo};
    });
    s->setVisage({[](QString) -> QCoro::Task<std::optional<std::vector<double>>> { co_return std::vector<double>{0.25}; },
                  [] { return false; }, [] { return std::optional<QString>(); }});
    // Empties the history so that the texts collected below belong to this enrolment alone.
    SnackBar::clearRecent();
    EXPECT_TRUE(s->triggerAction(0, QStringLiteral("capture")));
    ASSERT_TRUE(waitUntil([] { return lastSnack() == ServerOperation::recordedText(); })) << lastSnack().toStdString();
    QStringList shown;
    // The verifying message is replaced by the final one, so the last snack is not enough: the
    // whole history is needed to prove that it was shown and that no failure was announced.
    for (const auto& snack : SnackBar::recent()) shown << snack.text;
    EXPECT_TRUE(shown.contains(ServerOperation::verifyingText()));
    EXPECT_FALSE(shown.contains(ServerOperation::notRecordedText()));
    EXPECT_EQ(row("employes", id)["face_embedding"], "[0.25]");
    EXPECT_EQ(row("employes", id)["photo"], "uploads/employes/visage_" + serverId + "_1.jpg");
    EXPECT_TRUE(waitUntil([&] { return s->cardAt(0).badges.at(0).text == QStringLiteral("Visage enrôlé"); }));
    EXPECT_TRUE(waitUntil([s] { return !s->isBusy() && !s->enrolementOperation()->isBusy(); }));
    // One upload in the book shows that the check only read from the server and did not send the
    // photo again.
    EXPECT_EQ(book.count("face_uploads"), 1);
}

TEST_F(FaceScreensTest, CaptureScreenGuidesThenTakesOnePhotoAfterHoldingStill) {
    FakeCamera* cam = nullptr;
    QList<QRectF> faces;
    FaceCaptureScreen* s = openCapture(cam, faces);
    FixedClock clock(DateTime::local(2026, 12, 17, 9, 0));
    std::optional<QString> result;
    QObject::connect(s, &FaceCaptureScreen::finished, [&](const QString& p) { result = p; });

    faces = {QRectF(20, 60, 50, 60)}; // 15.6 % of 320: too far
    cam->push(grey());
    EXPECT_EQ(s->statusText(), "Rapprochez-vous un peu");
    // The analysis interval is 200'000 clock units. At 199'000 after the first frame this one is
    // dropped and the count stays at 1; 1000 later, at exactly 200'000, the next is analysed.
    clock.advance(199'000);
    // A well placed face: 120 of 320 is 37.5 % of the width, and its centre is at (160, 120), the
    // middle of the frame.
    faces = {QRectF(100, 60, 120, 120)};
    cam->push(grey()); // dropped
    EXPECT_EQ(s->framesAnalysed(), 1);
    clock.advance(1000);
    cam->push(grey());
    EXPECT_EQ(s->statusText(), "Parfait, ne bougez plus...");
    EXPECT_TRUE(s->preview()->guide().highlighted);
    shot(s, QStringLiteral("capture_good"));
    // Seven steps of 250'000 hold the face for up to 1'750'000 units after the first good frame.
    // Each step exceeds the analysis interval, so pacing drops none of them.
    for (int i = 0; i < 7; ++i) {
        clock.advance(250'000);
        cam->push(grey());
    }
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // Frames may still arrive after the hold is complete, yet they must not set off a second
    // photo.
    EXPECT_EQ(cam->pictures(), 1);
    EXPECT_TRUE(result->startsWith(capturesFolder()));
    EXPECT_TRUE(cam->released());
}

TEST_F(FaceScreensTest, CaptureScreenPacesAndHoldsStillOnElapsedTimeWhateverTheClockSays) {
    FakeCamera* cam = nullptr;
    const QList<QRectF> faces = {QRectF(100, 60, 120, 120)};
    FaceCaptureScreen* s = openCapture(cam, faces);
    FixedClock clock(DateTime::local(2026, 12, 17, 9, 0));
    std::optional<QString> result;
    QObject::connect(s, &FaceCaptureScreen::finished, [&](const QString& p) { result = p; });

    cam->push(grey());
    EXPECT_EQ(s->statusText(), "Parfait, ne bougez plus...");
    // A time correction sets the clock back an hour while the face is held still.
    clock.set(DateTime::local(2026, 12, 17, 8, 0));
    // Were the interval or the hold measured on the time of day, these frames would seem to come
    // an hour before the first one. The loop stops as soon as a result arrives.
    for (int i = 0; i < 7 && !result; ++i) {
        clock.advance(250'000);
        cam->push(grey());
    }
    // The frame before the clock change plus six more: the hold completes at 6 * 250'000 =
    // 1'500'000 units, and a further frame is no longer analysed.
    EXPECT_EQ(s->framesAnalysed(), 7);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(cam->pictures(), 1);
}

TEST_F(FaceScreensTest, CaptureScreenErrorsReplaceThePreview) {
    struct Case {
        const char* name;
        QList<CameraInfo> cameras;
        std::optional<QString> openError, captureError;
        QString shown;
    };
    // The three failures come at different stages: listing the cameras, opening one, and taking
    // the photo. Only the last needs frames with a good face to show itself.
    const Case cases[] = {
        {"no_camera", {}, {}, {}, "Aucune caméra disponible sur cet appareil."},
        {"open_fails", {{"c", "C", false, 0}}, QStringLiteral("occupée"), {}, "Erreur caméra : occupée"},
        {"capture_fails", {{"c", "C", false, 0}}, {}, QStringLiteral("disque plein"), "Erreur de capture : disque plein"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_unique<FakeCamera>(c.cameras);
        FakeCamera* cam = camera.get();
        // Errors are planted before the screen opens, because opening may already fail. That is
        // also why openCapture, which expects a ready camera, is not used here.
        cam->openError = c.openError;
        cam->captureError = c.captureError;
        const QList<QRectF> good = {QRectF(100, 60, 120, 120)};
        auto* s = new FaceCaptureScreen(std::move(camera), [good](const CameraImage&, int) { return good; });
        open(s, QString(), QSize(480, 800));
        FixedClock clock(DateTime::local(2026, 12, 17, 9, 0));
        // Nothing waits for readiness here, so the event processing in each round lets the opening
        // advance. Steps of 300'000 pass the analysis interval, and ten rounds leave ample time
        // for the hold that leads to the capture error.
        for (int i = 0; i < 10 && !s->errorText(); ++i) {
            clock.advance(300'000);
            cam->push(grey());
            QApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return s->errorText().has_value(); }));
        EXPECT_EQ(*s->errorText(), c.shown);
        EXPECT_FALSE(s->statusPill()->isVisible());
        if (std::string(c.name) == "no_camera") shot(s, QStringLiteral("capture_no_camera"));
        closeWindow();
    }
}

TEST_F(FaceScreensTest, KioskGreetsAPunchAndOpensItsMenuAndExitDialog) {
    const int64_t zoe = employe("Zoé", "Kasa", "Caissière", "41", "[1.0,0.0]");
    employe("Albert", "Mbuyi", "Gardien", "42");
    auto camera = std::make_unique<FakeCamera>();
    FakeCamera* cam = camera.get();
    // The scanner below refers to this variable, so assigning to it later changes what the next
    // scan answers without rebuilding the screen.
    FaceScanResult answer{FaceScanOutcome::unrecognized, std::nullopt};
    auto* s = new KioskScreen(std::move(camera),
                              [&answer](CameraFrame, CameraDescription, QList<Employe>) -> QCoro::Task<FaceScanResult> {
                                  FaceScanResult copy = answer;
                                  co_return copy;
                              });
    open(s, QStringLiteral("/kiosk"), QSize(480, 800));
    ASSERT_TRUE(waitUntil([&] { return s->cameraReady(); }));
    // Both employees are in the store, but only Zoé has a face vector, so the counter reads 1.
    EXPECT_EQ(s->counter()->text(), "1 employé(s) enrôlé(s)");
    cam->pushPicture(portrait());
    FixedClock clock(DateTime::local(2026, 12, 17, 8, 0));
    cam->push(grey());
    ASSERT_TRUE(waitUntil([&] { return s->banner()->isVisible(); }));
    EXPECT_EQ(s->banner()->text(), "Visage non reconnu\nVous n'êtes pas enrôlé(e)");
    shot(s, QStringLiteral("kiosk_unrecognised"));
    StaffStore store;
    Employe e = store.getAllEmployes(1).back();
    // Taking the last employee relies on the order of the store; this check stops the test if that
    // order ever yields Albert instead.
    ASSERT_EQ(e.id, zoe);
    answer = {FaceScanOutcome::matched, FaceMatch{e, 0.8}};
    // A push asked while the roster's synchronisation runs is skipped by the engine's guard.
    settle(s);
    clock.advance(1'200'000);
    cam->push(grey());
    ASSERT_TRUE(waitUntil([&] { return s->banner()->text() == QStringLiteral("Bonjour, Zoé Kasa\nEntrée enregistrée"); }));
    EXPECT_FALSE(s->hint()->isVisible());
    EXPECT_EQ(s->preview()->guide().color, QColor(0x35, 0xD0, 0xA0));
    shot(s, QStringLiteral("kiosk_entree"));
    // The count covers the whole test, so it also shows that the unrecognised face wrote no punch.
    EXPECT_EQ(count("pointages"), 1);
    // The punch goes to the server at once.
    EXPECT_TRUE(waitUntil([&] {
        // The method is checked because reads go to the same endpoint. The fixture refuses the
        // POST, so this proves that the punch is sent, not that the server accepted it.
        for (const RecordedRequest& r : server().requests(QStringLiteral("pointages.php")))
            if (r.method == QStringLiteral("POST")) return true;
        return false;
    }, 10s));

    EXPECT_EQ(s->menu()->actions().at(0)->text(), QStringLiteral("📄 Rapport de présence (PDF)"));
    click(s->closeButton()); // a plain tap does nothing
    QApplication::processEvents();
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    // The button is held down until the dialog appears and released only afterwards, since leaving
    // the kiosk takes a long press.
    QTest::mousePress(s->closeButton(), Qt::LeftButton);
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    QTest::mouseRelease(s->closeButton(), Qt::LeftButton);
    EXPECT_EQ(d->content().title, "Quitter le mode présence ?");
    d->clickButton(QStringLiteral("Annuler"));
    EXPECT_EQ(navigator()->currentPage(), s);
}

TEST_F(FaceScreensTest, KioskWithoutCameraOrSessionSaysSo) {
    auto* s = new KioskScreen(std::make_unique<FakeCamera>(QList<CameraInfo>{}),
                              [](CameraFrame, CameraDescription, QList<Employe>) -> QCoro::Task<FaceScanResult> {
                                  co_return FaceScanResult{};
                              });
    open(s, QStringLiteral("/kiosk"), QSize(480, 800));
    ASSERT_TRUE(waitUntil([&] { return s->errorText().has_value(); }));
    EXPECT_EQ(*s->errorText(), "Aucune caméra disponible sur cet appareil.");
    // The counter is still filled in when the camera is missing; it reads 0 because no employee
    // was inserted.
    EXPECT_EQ(s->counter()->text(), "0 employé(s) enrôlé(s)");
    shot(s, QStringLiteral("kiosk_no_camera"));
    closeWindow();

    // Signs in again without a branch, which the kiosk must report as an invalid session even
    // though this second camera is available.
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    auto camera = std::make_unique<FakeCamera>();
    FakeCamera* cam = camera.get();
    auto* noBranch = new KioskScreen(std::move(camera),
                                     [](CameraFrame, CameraDescription, QList<Employe>) -> QCoro::Task<FaceScanResult> {
                                         co_return FaceScanResult{};
                                     });
    open(noBranch, QStringLiteral("/kiosk"), QSize(480, 800));
    ASSERT_TRUE(waitUntil([&] { return noBranch->errorText().has_value(); }));
    EXPECT_EQ(*noBranch->errorText(), "Session invalide, reconnectez-vous.");
    // The session is checked before the camera, so a refused session must leave the camera closed.
    EXPECT_FALSE(cam->opened());
}

TEST_F(FaceScreensTest, KioskReportIsSharedAsAPdf) {
    auto share = std::make_unique<FakePrintShare>();
    FakePrintShare* shares = share.get();
    PrintShareService::setInstance(std::move(share));
    employe("Zoé", "Kasa", "Caissière", "41", "[1.0]");
    // The punch names the employee by server id, 41, which matches the sync id of the row inserted
    // above.
    server().reply("GET", "pointages.php",
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({{{"employe_id", 41},
                                                           {"date_pointage", "2026-12-01 08:01:00"},
                                                           {"type", "entree"},
                                                           {"methode", "visage"}}})}}));
    auto* s = new KioskScreen(std::make_unique<FakeCamera>(),
                              [](CameraFrame, CameraDescription, QList<Employe>) -> QCoro::Task<FaceScanResult> {
                                  co_return FaceScanResult{};
                              });
    open(s, QStringLiteral("/kiosk"), QSize(480, 800));
    s->genererRapportPresencePdf();
    ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("share")).isEmpty(); }, 10s));
    EXPECT_TRUE(shares->of(QStringLiteral("share")).last().name.startsWith(QStringLiteral("rapport_presence_")));
    // Sharing adds no message of its own, so the progress text is still the last one shown.
    EXPECT_EQ(lastSnack(), QStringLiteral("Génération du rapport..."));
    // Removes the fake from the global service so that later tests do not share through it; the
    // shares pointer must not be used after this.
    PrintShareService::setInstance(nullptr);
}

} // namespace
} // namespace kesoru::test
