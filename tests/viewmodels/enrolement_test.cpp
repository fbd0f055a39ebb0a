/*
 * Runs face enrolment against a FakeServer: an embedding is taken from a photo, both are uploaded,
 * and the local row changes only once the server is known to hold them. EnrolementTest prepares
 * the photo, the preferences and an employee row, and visage() stands in for face detection.
 * LostEnrolmentTest adds a ServerBook, so that an upload whose reply was lost can be settled by
 * reading the employees list. ServerOperation carries an unsettled upload from one call to the
 * next, so whether a test reuses one or creates a new one changes what is sent.
 */
#include "viewmodels/enrolement.h"

#include "core/preferences.h"
#include "services/database/staff_store.h"
#include "services/database/store_fixture.h"
#include "services/employe_service.h"
#include "support/fake_server.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/server_book.h"
#include "viewmodels/server_operation.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using enrolement::Issue;

namespace {

class EnrolementTest : public StoreTest {
protected:
    void SetUp() override {
        // Preferences are reached through a global instance, so the test installs one backed by a
        // file in its own directory, and TearDown removes it.
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("jeton"));
        server.installAsAppServer();
        photo = dir.filePath(QStringLiteral("visage_1.jpg"));
        QFile f(photo);
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("JPEGDATA");
        f.close();
        Employe e;
        e.syncId = QStringLiteral("41");
        e.companyId = 1;
        e.firstName = QStringLiteral("Zoé");
        e.lastName = QStringLiteral("Kasa");
        e.statut = QStringLiteral("actif");
        // An older photo name lets the tests tell an untouched column from an updated one.
        e.photo = QStringLiteral("ancienne.jpg");
        e.isSynced = 1;
        e.id = StaffStore().insertEmploye(e);
        // Copied after the insert so that the fixture's employee carries the row id, which row()
        // dereferences.
        employe = e;
    }
    void TearDown() override {
        server.stop();
        Preferences::setInstance(nullptr);
    }

    // Builds the three callables enrolment relies on: the extraction, whether the model failed to
    // load, and the last error. Values are captured by copy, but a coroutine lambda reads its
    // captures from the closure, so the closure must outlive the task. The temporaries passed in
    // these tests last until runTask returns.
    enrolement::Visage visage(std::optional<std::vector<double>> embedding, bool modelFailed = false,
                              std::optional<QString> lastError = {}) {
        return {[embedding](QString) -> QCoro::Task<std::optional<std::vector<double>>> { co_return embedding; },
                [modelFailed] { return modelFailed; }, [lastError] { return lastError; }};
    }
    // Queries the database on each call, so it shows the row as the latest enrolment left it.
    Json row() { return one("SELECT face_embedding, photo, is_synced FROM employes WHERE id = ?", {*employe.id}); }

    // Uses the fixture's shared op, so an upload left unverified by one call affects the next.
    Issue enrol(std::vector<double> embedding) { return runTask(enrolement::enroler(op, employe, photo, visage(embedding))); }

    FakeServer server;
    ServerOperation op;
    LogCapture logs;
    QString photo;
    Employe employe;
};

TEST_F(EnrolementTest, AnAcceptedUploadStoresTheEmbeddingAndThePhotoReference) {
    server.reply("POST", "employes.php", FakeReply::json({{"success", true}, {"data", {{"photo", "uploads/41.jpg"}}}}));
    const Issue issue = runTask(enrolement::enroler(op, employe, photo, visage(std::vector<double>{0.5, -1.0, 1e-7})));
    EXPECT_EQ(issue.message, "Visage enrôlé pour Zoé Kasa");
    EXPECT_EQ(issue.ton, StatusTone::Success);
    const RecordedRequest req = *server.last("employes.php");
    // The list comparison is exact: an extra, missing or reordered form field fails.
    EXPECT_EQ(req.formKeys(), QStringList({"token", "employe_id", "embedding"}));
    EXPECT_EQ(req.formValue("token"), QStringLiteral("jeton"));
    EXPECT_EQ(req.formValue("employe_id"), QStringLiteral("41"));
    // The three values pin the text format: -1.0 keeps its decimal and 1e-7 is written 1e-07. The
    // same text goes to the server and into the face_embedding column.
    EXPECT_EQ(req.formValue("embedding"), QStringLiteral("[0.5,-1.0,1e-07]"));
    ASSERT_EQ(req.files.size(), 1);
    EXPECT_EQ(req.files[0].fieldName, "image");
    EXPECT_EQ(req.files[0].fileName, "visage_1.jpg");
    EXPECT_EQ(req.files[0].contentType, "application/octet-stream");
    EXPECT_EQ(req.files[0].content, "JPEGDATA");
    EXPECT_EQ(row()["face_embedding"], "[0.5,-1.0,1e-07]");
    EXPECT_EQ(row()["photo"], "uploads/41.jpg");
    EXPECT_EQ(row()["is_synced"], 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("[capture] empreinte extraite (3 valeurs), upload...")));

    // Re-enrolling replaces the face; a reply without a photo leaves the column as it was.
    server.reply("POST", "employes.php", FakeReply::json({{"success", true}, {"data", Json::object()}}));
    EXPECT_TRUE(runTask(enrolement::enroler(op, employe, photo, visage(std::vector<double>{2.0}))).enregistre);
    EXPECT_EQ(row()["face_embedding"], "[2.0]");
    EXPECT_EQ(row()["photo"], "uploads/41.jpg");
}

TEST_F(EnrolementTest, RefusedOrUnreadableRepliesStoreNothing) {
    // Only a boolean true counts as success, so the text "true" is a refusal and its message "ok"
    // is shown as an error. A 500 with a message is also a definite refusal, whereas a 500 without
    // one leaves the outcome unknown.
    const struct {
        const char* name;
        FakeReply reply;
        QString message;
    } cases[] = {
        {"success_as_text", FakeReply::json({{"success", "true"}, {"message", "ok"}}), "Erreur : ok"},
        {"500_with_message", FakeReply::json({{"success", false}, {"message", "Employé inconnu"}}, 500),
         "Erreur : Employé inconnu"},
        // Unreadable: the server may hold it, and its list cannot be read here either.
        {"html", FakeReply::text("<html>Erreur</html>", "text/html"), ServerOperation::unverifiedText()},
        {"array", FakeReply::json(Json::array({1})), ServerOperation::unverifiedText()},
        {"500_silent", FakeReply::json({{"success", false}}, 500), ServerOperation::unverifiedText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "employes.php", c.reply);
        // A new operation for each case, because an unverified outcome kept from one case would
        // make the next call read back before uploading.
        ServerOperation fresh;
        const Issue issue = runTask(enrolement::enroler(fresh, employe, photo, visage(std::vector<double>{0.5})));
        EXPECT_EQ(issue.message, c.message);
        // The tone follows the certainty of the outcome: "Erreur : ok" is Danger, while the
        // unverified text is only a Warning.
        EXPECT_EQ(issue.ton, c.message.startsWith(QStringLiteral("Erreur")) ? StatusTone::Danger : StatusTone::Warning);
        EXPECT_FALSE(issue.enregistre);
        EXPECT_TRUE(row()["face_embedding"].is_null());
        EXPECT_EQ(row()["photo"], "ancienne.jpg");
    }
}

TEST_F(EnrolementTest, AnUnreadablePhotoSendsNothingAndNoServerCannotBeVerified) {
    // With the photo gone, enrolment stops before any request, so there is nothing to read back
    // afterwards.
    QFile::remove(photo);
    const Issue missing = enrol({0.5});
    EXPECT_EQ(missing.message, "Erreur : photo illisible (visage_1.jpg)");
    EXPECT_EQ(missing.ton, StatusTone::Danger);
    EXPECT_EQ(server.count("employes.php"), 0);
    EXPECT_FALSE(op.mustReadBackFirst());

    // The photo is restored so that the next failure can only come from the stopped server.
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("JPEGDATA");
    f.close();
    server.stop();
    const ServiceResult reply = runTask(EmployeService::uploadFace(QStringLiteral("41"), {0.5}, photo, sync::CallSession::current()));
    EXPECT_EQ(reply.kind(), ServiceResult::Kind::Failed);
    // Status 0 means that no HTTP answer arrived, as opposed to an error status sent by the
    // server.
    EXPECT_EQ(reply.status, 0);
    const Issue unreachable = enrol({0.5});
    EXPECT_EQ(unreachable.message, ServerOperation::unverifiedText());
    EXPECT_EQ(unreachable.ton, StatusTone::Warning);
    // A failed connection is treated as an unknown outcome, so the operation must read back before
    // it sends again.
    EXPECT_TRUE(op.mustReadBackFirst());
    EXPECT_TRUE(row()["face_embedding"].is_null());
}

// The server keeps its employees (Zoé with an older face) and answers the upload from them.
class LostEnrolmentTest : public EnrolementTest {
protected:
    void SetUp() override {
        // The base set-up comes first: it installs the server that the book attaches to and fills
        // the employee changed below.
        EnrolementTest::SetUp();
        book.attach(server);
        book.serveEmployees();
        // The older face is there so that a read-back has to compare embeddings; finding just any
        // face on the record would wrongly pass as success.
        book.add("employes", {{"first_name", "Zoé"}, {"last_name", "Kasa"}, {"statut", "actif"}, {"company_id", 1},
                              {"face_embedding", "[9.0,9.0]"}, {"photo", "uploads/employes/ancien.jpg"}});
        serverId = book.records("employes").front()["id"].get<int64_t>();
        // Changes only the copy in memory; the row inserted by the base set-up keeps its "41".
        employe.syncId = QString::number(serverId);
    }
    std::string serverFace() const { return book.records("employes").front()["face_embedding"].get<std::string>(); }

    ServerBook book;
    int64_t serverId = 0;
};

TEST_F(LostEnrolmentTest, ALostReplyIsReadBackFromTheEmployeesList) {
    // The first two faults lose the answer after the server has stored the face, and the third
    // loses the request before that. The recorded flag says which result the read-back should
    // find.
    const struct {
        const char* name;
        Fault fault;
        bool recorded;
    } cases[] = {
        {"apply_then_drop", Fault::dropAfterStore, true},
        {"apply_then_500", Fault::errorAfterStore, true},
        {"drop_before_apply", Fault::dropBeforeStore, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: the server's older face back, a new local row, a new operation.
        book.amend("employes", {{"face_embedding", "[9.0,9.0]"}, {"photo", "uploads/employes/ancien.jpg"}});
        // The id is cleared so that the insert creates a fresh row without a face, and row() then
        // follows the new id.
        Employe local = employe;
        local.id.reset();
        employe.id = StaffStore().insertEmploye(local);
        ServerOperation fresh;
        // Taken before the upload because the server numbers its photo names by upload: with 0
        // earlier ones, the first case expects a name ending in "_1.jpg".
        const size_t uploads = book.count("face_uploads");
        // The fault is used up by one request, which is why the retry further down goes through
        // without clearing it.
        server.fault("POST", "employes.php", c.fault);
        bool verifying = false;
        // Connected before the call, since a signal emitted earlier would be missed.
        QObject::connect(&fresh, &ServerOperation::verifying, [&verifying] { verifying = true; });
        const auto enrolOnce = [&] { return runTask(enrolement::enroler(fresh, employe, photo, visage(std::vector<double>{0.5, -1.0}))); };
        const Issue issue = enrolOnce();
        EXPECT_TRUE(verifying);
        // The read-back gave a clear answer either way, so the operation is free to send again
        // even when nothing was recorded.
        EXPECT_FALSE(fresh.mustReadBackFirst());
        if (c.recorded) {
            EXPECT_EQ(issue.message, "Opération enregistrée par le serveur");
            EXPECT_EQ(issue.ton, StatusTone::Success);
            EXPECT_TRUE(issue.enregistre);
            // The server's own photo name, read from its list.
            EXPECT_EQ(row()["photo"], "uploads/employes/visage_" + std::to_string(serverId) + "_" + std::to_string(uploads + 1) + ".jpg");
            EXPECT_EQ(row()["face_embedding"], "[0.5,-1.0]");
        } else {
            // The server's older face is not this one.
            EXPECT_EQ(issue.message, "Opération non enregistrée : vous pouvez réessayer");
            EXPECT_EQ(issue.ton, StatusTone::Warning);
            EXPECT_FALSE(issue.enregistre);
            EXPECT_TRUE(row()["face_embedding"].is_null());
            EXPECT_EQ(row()["photo"], "ancienne.jpg");
            EXPECT_EQ(serverFace(), "[9.0,9.0]");
            // Retries on the same operation, proving that a "not recorded" verdict does not block
            // the next upload.
            const Issue again = enrolOnce();
            EXPECT_EQ(again.message, "Visage enrôlé pour Zoé Kasa");
            EXPECT_EQ(row()["face_embedding"], "[0.5,-1.0]");
        }
        // One stored upload per case, whether it was the one whose reply was lost or the retry.
        EXPECT_EQ(book.count("face_uploads"), uploads + 1);
        EXPECT_EQ(serverFace(), "[0.5,-1.0]");
    }
}

TEST_F(LostEnrolmentTest, AnUnverifiedUploadIsReadBackBeforeAnythingGoesAgain) {
    // Two faults in a row: the upload is stored but its reply is lost, then the read meant to
    // verify it fails too. The outcome stays unknown and the local row is left alone.
    server.fault("POST", "employes.php", Fault::dropAfterStore);
    server.fault("GET", "employes.php", Fault::dropBeforeStore);
    EXPECT_EQ(enrol({0.5}).message, "Impossible de vérifier : actualisez avant de réessayer");
    EXPECT_TRUE(row()["face_embedding"].is_null());
    EXPECT_TRUE(op.mustReadBackFirst());

    // The next photo does not go: the first one is on the server, and it is the face kept here.
    const Issue next = enrol({0.7});
    EXPECT_EQ(next.message, "Opération enregistrée par le serveur");
    EXPECT_TRUE(next.enregistre);
    EXPECT_EQ(server.count("employes.php"), 3); // the upload, the failed read, the read
    EXPECT_EQ(book.count("face_uploads"), 1);
    // The second call passed 0.7, yet 0.5 is saved: the operation remembers the embedding it sent
    // and settles that one.
    EXPECT_EQ(row()["face_embedding"], "[0.5]");
    EXPECT_EQ(serverFace(), "[0.5]");
}

TEST_F(EnrolementTest, APhotoWithoutEmbeddingIsToldWhy) {
    // A model that failed to load is a Danger, since another photo would not help. Otherwise the
    // extractor's own reason is shown word for word, or a general text when it gave none.
    const struct {
        const char* name;
        bool modelFailed;
        std::optional<QString> lastError;
        QString message;
        StatusTone ton;
    } cases[] = {
        {"no_model", true, std::nullopt, "Modèle de reconnaissance faciale non installé (voir assets/models/README.md)",
         StatusTone::Danger},
        {"two_faces", false, "Plusieurs visages détectés - la photo doit contenir une seule personne.",
         "Plusieurs visages détectés - la photo doit contenir une seule personne.", StatusTone::Warning},
        {"no_reason", false, std::nullopt, "Aucun visage net et unique détecté sur la photo, réessayez",
         StatusTone::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sharing op between the cases is fine here because no upload is ever sent, as the request
        // count below confirms.
        const Issue issue = runTask(enrolement::enroler(op, employe, photo, visage(std::nullopt, c.modelFailed, c.lastError)));
        EXPECT_EQ(issue.message, c.message);
        EXPECT_EQ(issue.ton, c.ton);
    }
    EXPECT_EQ(server.count("employes.php"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[capture] extractEmbeddingFromFile a retourné null (modelLoadFailed=true)")));
}

TEST_F(EnrolementTest, AnErrorInTheFlowIsUnexpected) {
    enrolement::Visage broken = visage(std::nullopt);
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore kept in the task and rethrown where the task is awaited, not at the
    // call itself.
    broken.extraire = [](QString) -> QCoro::Task<std::optional<std::vector<double>>> {
        throw std::runtime_error("détecteur en panne");
        co_return std::nullopt;
    };
    // The exception does not escape the flow: its text ends up in both the message and the log.
    EXPECT_EQ(runTask(enrolement::enroler(op, employe, photo, broken)).message, "Erreur inattendue : détecteur en panne");
    EXPECT_TRUE(logs.contains(QStringLiteral("[capture] EXCEPTION: détecteur en panne")));
}

} // namespace
