/*
 * Exercises TransfertsService over transferts_stock.php with scripted replies, using the token
 * that SetUp stores in the preferences. The period list and the products of a branch are GETs told
 * apart by their query, while action and create POST JSON with the token still in the query. The
 * list fails on a 500 whatever its body says and words connection problems as Erreur de connexion;
 * the POSTs take the outcome from the body and say Erreur réseau. With no stored token, the calls
 * end before a request is made.
 */
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/transferts_service.h"
#include "support/run_task.h"
#include "envelope_fixture.h"

#include <QDate>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

const QString kEndpoint = QStringLiteral("transferts_stock.php");

class TransfertsServiceTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        prefs().setString(session_keys::token, QStringLiteral("tok+77"));
    }
    void TearDown() override {
        // Both limits are static, so the 200 ms values set by ListTimesOut would otherwise carry
        // over into later tests of the same run.
        TransfertsService::resetTimeouts();
        EnvelopeTest::TearDown();
    }
};

TEST_F(TransfertsServiceTest, ListSendsTokenAndPeriodInOrderAndKeepsTheWholeReply) {
    server->reply(QStringLiteral("GET"), kEndpoint,
                  FakeReply::json({{"success", true},
                                   {"data", Json::array({{{"id", 7}, {"numero_transfert", "TR-1"}}})},
                                   {"succursales", Json::array({{{"id", "2"}, {"nom", "Gombe"}}})}}));
    const ServiceResult r = runTask(TransfertsService::list(QDate(2025, 3, 1), QDate(2025, 3, 31)));
    ASSERT_TRUE(r.success);
    const RecordedRequest sent = *server->last(kEndpoint);
    // 1 March 2025 is sent zero-padded as 2025-03-01, and comparing the raw query also fixes the
    // order token, date_from, date_to.
    EXPECT_EQ(sent.rawQuery, QByteArray("token=tok%2B77&date_from=2025-03-01&date_to=2025-03-31"));
    EXPECT_FALSE(sent.header(QStringLiteral("Authorization")));
    EXPECT_EQ(r.data.size(), 1u);
    // data holds just the array under that key; the branches lie beside it and are reached through
    // the whole reply.
    EXPECT_EQ(r.reply["succursales"][0]["nom"], "Gombe");
}

TEST_F(TransfertsServiceTest, ListFailuresCarryTheScreenTexts) {
    // The 500 fails although its body says success, while a refusal on a 200 uses the server's
    // message or falls back to Erreur inconnue. A page that is not JSON gives Réponse serveur
    // invalide behind the connection prefix.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"status_500", FakeReply::json({{"success", true}}, 500), "Erreur serveur (500)"},
        {"refused_with_message", FakeReply::json({{"success", false}, {"message", "Non autorisé"}}), "Non autorisé"},
        {"refused_without_message", FakeReply::json({{"success", false}}), "Erreur inconnue"},
        {"not_json", FakeReply::text("<html>", "text/html"), "Erreur de connexion : Réponse serveur invalide"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(QStringLiteral("GET"), kEndpoint, c.reply);
        const ServiceResult r = runTask(TransfertsService::list(QDate(2025, 3, 1), QDate(2025, 3, 1)));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    }
    server->reply(QStringLiteral("GET"), kEndpoint, FakeReply::dropped());
    const ServiceResult dropped = runTask(TransfertsService::list(QDate(2025, 3, 1), QDate(2025, 3, 1)));
    EXPECT_TRUE(dropped.message.startsWith(QStringLiteral("Erreur de connexion : "))) << dropped.message.toStdString();
    EXPECT_FALSE(dropped.message.contains(QStringLiteral("tok"))) << "no token in a failure text";
}

TEST_F(TransfertsServiceTest, ListTimesOut) {
    // Both limits are shortened, so the test does not depend on which of the two governs the list.
    TransfertsService::setTimeouts(200ms, 200ms);
    server->reply(QStringLiteral("GET"), kEndpoint, FakeReply::json({{"success", true}}).after(2s));
    const ServiceResult r = runTask(TransfertsService::list(QDate(2025, 3, 1), QDate(2025, 3, 1)));
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Erreur de connexion : ")));
}

TEST_F(TransfertsServiceTest, ActionAndCreatePostJsonWithTheTokenInTheQuery) {
    server->reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}));
    // The id is passed as JSON and keeps its type: the string "7" appears quoted in the body
    // checked below. The reply carries no message, so the service supplies Opération réussie.
    ServiceResult r = runTask(TransfertsService::action(QStringLiteral("validate"), Json("7"), sync::CallSession::current()));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Opération réussie"));
    RecordedRequest sent = *server->last(kEndpoint);
    EXPECT_EQ(sent.rawQuery, QByteArray("token=tok%2B77"));
    EXPECT_EQ(sent.header(QStringLiteral("Content-Type")).value_or(QString()), QStringLiteral("application/json"));
    EXPECT_EQ(sent.body, QByteArray(R"({"action":"validate","transfert_id":"7"})"));

    Json body = Json::object();
    body["action"] = "create";
    // The quantity is a double and must stay one on the wire: the body checked below holds 2.0,
    // not 2.
    body["items"] = Json::array({{{"id", 5}, {"quantity", 2.0}}});
    server->reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}, {"message", "Transfert créé"}}));
    r = runTask(TransfertsService::create(body, sync::CallSession::current()));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Transfert créé"));
    EXPECT_EQ(server->last(kEndpoint)->body, QByteArray(R"({"action":"create","items":[{"id":5,"quantity":2.0}]})"));
}

TEST_F(TransfertsServiceTest, PostRepliesAreReadWhateverTheStatus) {
    // The body decides, so success true on a 400 is a success. Unreadable text gets the network
    // wording even though a reply with status 500 did arrive.
    struct Case {
        const char* name;
        FakeReply reply;
        bool success;
        const char* message;
    } cases[] = {
        {"success_on_a_400", FakeReply::json({{"success", true}, {"message", "Validé"}}, 400), true, "Validé"},
        {"refused_on_a_200", FakeReply::json({{"success", false}, {"message", "Déjà validé"}}), false, "Déjà validé"},
        {"refused_without_message", FakeReply::json({{"success", false}}, 500), false, "Erreur"},
        {"not_json", FakeReply::text("oops", "text/plain", 500), false, "Erreur réseau : Réponse serveur invalide"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(QStringLiteral("POST"), kEndpoint, c.reply);
        const ServiceResult r = runTask(TransfertsService::action(QStringLiteral("cancel"), Json(7), sync::CallSession::current()));
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    }
    // Only the prefix is compared for a dropped connection, and create must use the same one that
    // action shows in the table.
    server->reply(QStringLiteral("POST"), kEndpoint, FakeReply::dropped());
    const ServiceResult dropped = runTask(TransfertsService::create(Json::object(), sync::CallSession::current()));
    EXPECT_TRUE(dropped.message.startsWith(QStringLiteral("Erreur réseau : "))) << dropped.message.toStdString();
}

TEST_F(TransfertsServiceTest, ProductsOfABranch) {
    server->reply(QStringLiteral("GET"), kEndpoint,
                  FakeReply::json({{"success", true}, {"data", Json::array({{{"id", 5}, {"name", "X"}, {"stock", "3"}}})}}));
    const ServiceResult r = runTask(TransfertsService::productsFor(4, sync::CallSession::current()));
    ASSERT_TRUE(r.success);
    // The products_for_succursale parameter is what separates this GET from the period list, which
    // uses the same endpoint.
    EXPECT_EQ(server->last(kEndpoint)->rawQuery, QByteArray("token=tok%2B77&products_for_succursale=4"));
    EXPECT_EQ(r.data.size(), 1u);
}

TEST_F(TransfertsServiceTest, WithoutATokenNothingIsSent) {
    prefs().remove(session_keys::token);
    EXPECT_FALSE(TransfertsService::hasToken());
    const ServiceResult r = runTask(TransfertsService::list(QDate(2025, 3, 1), QDate(2025, 3, 1)));
    EXPECT_EQ(r.message, QStringLiteral("Session invalide, reconnectez-vous."));
    (void)runTask(TransfertsService::action(QStringLiteral("validate"), Json(1), sync::CallSession::current()));
    (void)runTask(TransfertsService::productsFor(1, sync::CallSession::current()));
    (void)runTask(TransfertsService::create(Json::object(), sync::CallSession::current()));
    // The results of action, productsFor and create are discarded above, so this count is their
    // one check: none of the four calls, list included, may reach the endpoint.
    EXPECT_EQ(server->count(kEndpoint), 0);
}

} // namespace
