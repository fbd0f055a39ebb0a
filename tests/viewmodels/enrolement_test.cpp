#include "viewmodels/enrolement.h"

#include "core/preferences.h"
#include "services/database/staff_store.h"
#include "services/database/store_fixture.h"
#include "services/employe_service.h"
#include "support/fake_server.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using enrolement::Issue;

namespace {

class EnrolementTest : public StoreTest {
protected:
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("jeton"));
        server.installAsAppServer();
        photo = dir.filePath(QStringLiteral("visage_1.jpg"));
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("JPEGDATA");
        f.close();
        Employe e;
        e.syncId = QStringLiteral("41");
        e.companyId = 1;
        e.firstName = QStringLiteral("Zoé");
        e.lastName = QStringLiteral("Kasa");
        e.statut = QStringLiteral("actif");
        e.photo = QStringLiteral("ancienne.jpg");
        e.isSynced = 1;
        e.id = StaffStore().insertEmploye(e);
        employe = e;
    }
    void TearDown() override {
        server.stop();
        Preferences::setInstance(nullptr);
    }

    enrolement::Visage visage(std::optional<std::vector<double>> embedding, bool modelFailed = false,
                              std::optional<QString> lastError = {}) {
        return {[embedding](QString) -> QCoro::Task<std::optional<std::vector<double>>> { co_return embedding; },
                [modelFailed] { return modelFailed; }, [lastError] { return lastError; }};
    }
    Json row() { return one("SELECT face_embedding, photo, is_synced FROM employes WHERE id = ?", {*employe.id}); }

    FakeServer server;
    LogCapture logs;
    QString photo;
    Employe employe;
};

TEST_F(EnrolementTest, AnAcceptedUploadStoresTheEmbeddingAndThePhotoReference) {
    server.reply("POST", "employes.php", FakeReply::json({{"success", true}, {"data", {{"photo", "uploads/41.jpg"}}}}));
    const Issue issue = runTask(enrolement::enroler(employe, photo, visage(std::vector<double>{0.5, -1.0, 1e-7})));
    EXPECT_EQ(issue.message, "Visage enrôlé pour Zoé Kasa");
    EXPECT_EQ(issue.ton, StatusTone::Success);
    const RecordedRequest req = *server.last("employes.php");
    EXPECT_EQ(req.formKeys(), QStringList({"token", "employe_id", "embedding"}));
    EXPECT_EQ(req.formValue("token"), QStringLiteral("jeton"));
    EXPECT_EQ(req.formValue("employe_id"), QStringLiteral("41"));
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
    EXPECT_TRUE(runTask(enrolement::enroler(employe, photo, visage(std::vector<double>{2.0}))).enregistre);
    EXPECT_EQ(row()["face_embedding"], "[2.0]");
    EXPECT_EQ(row()["photo"], "uploads/41.jpg");
}

TEST_F(EnrolementTest, RefusedOrUnreadableRepliesStoreNothing) {
    const struct {
        const char* name;
        FakeReply reply;
        QString message;
    } cases[] = {
        {"success_as_text", FakeReply::json({{"success", "true"}, {"message", "ok"}}), "Erreur : ok"},
        {"500_with_message", FakeReply::json({{"success", false}, {"message", "Employé inconnu"}}, 500),
         "Erreur : Employé inconnu"},
        {"html", FakeReply::text("<html>Erreur</html>", "text/html"), "Erreur : Réponse serveur invalide"},
        {"array", FakeReply::json(Json::array({1})), "Erreur : Réponse serveur invalide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "employes.php", c.reply);
        const Issue issue = runTask(enrolement::enroler(employe, photo, visage(std::vector<double>{0.5})));
        EXPECT_EQ(issue.message, c.message);
        EXPECT_EQ(issue.ton, StatusTone::Danger);
        EXPECT_TRUE(row()["face_embedding"].is_null());
        EXPECT_EQ(row()["photo"], "ancienne.jpg");
    }
}

TEST_F(EnrolementTest, NoNetworkOrAnUnreadablePhotoIsANetworkError) {
    QFile::remove(photo);
    const Issue missing = runTask(enrolement::enroler(employe, photo, visage(std::vector<double>{0.5})));
    EXPECT_TRUE(missing.message.startsWith(QStringLiteral("Erreur : Erreur réseau: "))) << missing.message.toStdString();
    EXPECT_EQ(server.count("employes.php"), 0);
    server.stop();
    const Json reply = runTask(EmployeService::uploadFace(QStringLiteral("41"), {0.5}, photo));
    EXPECT_EQ(reply["success"], false);
    EXPECT_TRUE(row()["face_embedding"].is_null());
}

TEST_F(EnrolementTest, APhotoWithoutEmbeddingIsToldWhy) {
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
        const Issue issue = runTask(enrolement::enroler(employe, photo, visage(std::nullopt, c.modelFailed, c.lastError)));
        EXPECT_EQ(issue.message, c.message);
        EXPECT_EQ(issue.ton, c.ton);
    }
    EXPECT_EQ(server.count("employes.php"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[capture] extractEmbeddingFromFile a retourné null (modelLoadFailed=true)")));
}

TEST_F(EnrolementTest, AnErrorInTheFlowIsUnexpected) {
    enrolement::Visage broken = visage(std::nullopt);
    broken.extraire = [](QString) -> QCoro::Task<std::optional<std::vector<double>>> {
        throw std::runtime_error("détecteur en panne");
        co_return std::nullopt;
    };
    EXPECT_EQ(runTask(enrolement::enroler(employe, photo, broken)).message, "Erreur inattendue : détecteur en panne");
    EXPECT_TRUE(logs.contains(QStringLiteral("[capture] EXCEPTION: détecteur en panne")));
}

} // namespace
