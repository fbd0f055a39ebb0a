/*
 * Runs SuccursaleAdminService against a fake server and checks both sides: the request as recorded
 * and the ServiceResult built from the scripted reply. A test registers a reply, drives the
 * coroutine to its end with runTask, then reads the request back. The service takes its token from
 * the stored preferences, so SetUp writes one before a call can go out. Listing and writing treat
 * the HTTP status differently: list fails on a 500 or 403 whatever the body says, while save,
 * remove and makeCurrent take the outcome from the JSON body.
 */
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/succursale_admin_service.h"
#include "support/run_task.h"
#include "envelope_fixture.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

const QString kEndpoint = QStringLiteral("succursales.php");

class SuccursaleAdminServiceTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        // The plus sign makes missing escaping visible: the token has to arrive in the query as
        // tok%2B77, since a bare + is commonly decoded as a space.
        prefs().setString(session_keys::token, QStringLiteral("tok+77"));
    }
    void TearDown() override {
        // The limit is static and outlives the fixture, so without this the 200 ms set by the
        // timeout test would apply to later tests in the same process.
        SuccursaleAdminService::resetTimeout();
        EnvelopeTest::TearDown();
    }
    void expectNoTokenInLogs() {
        for (const QString& line : logs.lines()) EXPECT_FALSE(line.contains(QStringLiteral("token="))) << line.toStdString();
    }
};

TEST_F(SuccursaleAdminServiceTest, ListSendsOnlyTheTokenAndKeepsTheWholeReply) {
    server->reply(QStringLiteral("GET"), kEndpoint,
                  FakeReply::json({{"success", true},
                                   {"all_succursales", Json::array({{{"id", 3}, {"nom", "Gombe"}}})},
                                   {"secteurs", Json::array({{{"id", 1}, {"nom", "hotel"}}})}}));
    const ServiceResult r = runTask(SuccursaleAdminService::list());
    ASSERT_TRUE(r.success);
    // The success assertion has to come first: last() yields an optional, which is dereferenced
    // here without a check of its own.
    const RecordedRequest sent = *server->last(kEndpoint);
    EXPECT_EQ(sent.method, QStringLiteral("GET"));
    EXPECT_EQ(sent.rawQuery, QByteArray("token=tok%2B77"));
    EXPECT_EQ(r.reply["all_succursales"][0]["nom"], "Gombe");
    EXPECT_EQ(r.reply["secteurs"][0]["nom"], "hotel");
}

// Only status 200 is read: the body of another status is not.
TEST_F(SuccursaleAdminServiceTest, ListFailuresCarryTheScreenTexts) {
    // The 403's own text, Interdit, is replaced by the status text. On a 200, success must be the
    // JSON boolean: the string "true" is refused just like false. A body that is not JSON and a
    // dropped connection end in the same connection message.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"status_500_with_success", FakeReply::json({{"success", true}}, 500), "Erreur serveur (500)"},
        {"status_403_with_message", FakeReply::json({{"success", false}, {"message", "Interdit"}}, 403), "Erreur serveur (403)"},
        {"refused_with_message", FakeReply::json({{"success", false}, {"message", "Non autorisé"}}), "Non autorisé"},
        {"refused_without_message", FakeReply::json({{"success", false}}), "Erreur inconnue"},
        {"success_as_text", FakeReply::json({{"success", "true"}}), "Erreur inconnue"},
        {"not_json", FakeReply::text("<html>", "text/html"), "Connexion internet requise pour gérer les succursales."},
        {"dropped", FakeReply::dropped(), "Connexion internet requise pour gérer les succursales."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(QStringLiteral("GET"), kEndpoint, c.reply);
        const ServiceResult r = runTask(SuccursaleAdminService::list());
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    }
    expectNoTokenInLogs();
}

TEST_F(SuccursaleAdminServiceTest, ListTimesOutAtTheLimit) {
    SuccursaleAdminService::setTimeout(200ms);
    server->reply(QStringLiteral("GET"), kEndpoint, FakeReply::json({{"success", true}}).after(3s));
    const auto started = std::chrono::steady_clock::now();
    const ServiceResult r = runTask(SuccursaleAdminService::list());
    // The reply comes after 3 s and the limit is 200 ms, so the 2 s bound leaves room for a slow
    // machine yet still fails if the call waits for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(r.message, QStringLiteral("Connexion internet requise pour gérer les succursales."));
}

TEST_F(SuccursaleAdminServiceTest, SaveSendsTheFieldsInOrderAsJsonWithTheTokenInTheQuery) {
    server->reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}));
    SuccursaleInput in;
    in.secteurId = 4;
    in.nom = QStringLiteral("Dépôt Gombe");
    in.code = QStringLiteral("GOM_0007");
    in.status = QStringLiteral("actif");
    ASSERT_TRUE(runTask(SuccursaleAdminService::save(in, sync::CallSession::current())).success);
    // Setting an id is what turns the same input from an add into an update; the first save left
    // it unset.
    in.id = 12;
    ASSERT_TRUE(runTask(SuccursaleAdminService::save(in, sync::CallSession::current())).success);
    const QList<RecordedRequest> sent = server->requests(kEndpoint);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].rawQuery, QByteArray("token=tok%2B77"));
    EXPECT_EQ(sent[0].header(QStringLiteral("Content-Type")).value_or(QString()), QStringLiteral("application/json"));
    // Comparing the raw text instead of parsed JSON fixes the key order and shows that blank
    // fields go out as empty strings and are not left out. An add has no id key.
    EXPECT_EQ(QString::fromUtf8(sent[0].body),
              QStringLiteral(R"({"action":"add","secteur_id":4,"nom":"Dépôt Gombe","code":"GOM_0007","adresse":"",)"
                             R"("telephone":"","email":"","responsable":"","status":"actif"})"));
    ASSERT_TRUE(sent[1].json);
    EXPECT_EQ((*sent[1].json)["action"], "update");
    EXPECT_EQ((*sent[1].json)["id"], 12);
    EXPECT_EQ(sent[1].json->begin().key(), "action");
    EXPECT_EQ(std::next(sent[1].json->begin()).key(), "id");
}

TEST_F(SuccursaleAdminServiceTest, DeleteAndMakeCurrentCarryTheirTargets) {
    server->reply(QStringLiteral("DELETE"), kEndpoint, FakeReply::json({{"success", true}}));
    server->reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}));
    EXPECT_TRUE(runTask(SuccursaleAdminService::remove(QStringLiteral("5"), sync::CallSession::current())).success);
    EXPECT_TRUE(runTask(SuccursaleAdminService::makeCurrent(3, sync::CallSession::current())).success);
    const QList<RecordedRequest> sent = server->requests(kEndpoint);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, QStringLiteral("DELETE"));
    // remove takes its target as text and puts it in the query after the token, while makeCurrent
    // sends a number in a JSON body that has no action key.
    EXPECT_EQ(sent[0].rawQuery, QByteArray("token=tok%2B77&id=5"));
    EXPECT_EQ(sent[1].rawQuery, QByteArray("token=tok%2B77"));
    EXPECT_EQ(QString::fromUtf8(sent[1].body), QStringLiteral(R"({"succursale_id":3})"));
}

// A write's reply is read whatever the status; only no readable reply is a network failure.
TEST_F(SuccursaleAdminServiceTest, WritesReadTheReplyWhateverTheStatus) {
    // The number 1 is not the boolean true, so it counts as a refusal. A refusal with no message
    // becomes Erreur here, where list says Erreur inconnue.
    struct Case {
        const char* name;
        FakeReply reply;
        bool success;
        const char* message;
    } cases[] = {
        {"accepted_on_500", FakeReply::json({{"success", true}, {"message", "OK"}}, 500), true, "OK"},
        {"refused_on_400", FakeReply::json({{"success", false}, {"message", "Code déjà utilisé"}}, 400), false, "Code déjà utilisé"},
        {"refused_without_message", FakeReply::json({{"success", false}}), false, "Erreur"},
        {"success_as_number", FakeReply::json({{"success", 1}}), false, "Erreur"},
        {"not_json", FakeReply::text("<html>", "text/html", 502), false, "Erreur réseau : Réponse serveur invalide"},
    };
    // Each entry builds a fresh task when called, because every case runs it again. The
    // std::function wrappers give the three lambdas, which have distinct types, the single type
    // that auto needs to deduce an initializer list.
    const auto calls = {std::function<QCoro::Task<ServiceResult>()>([] {
                            SuccursaleInput blank;
                            return SuccursaleAdminService::save(blank, sync::CallSession::current());
                        }),
                        std::function<QCoro::Task<ServiceResult>()>([] { return SuccursaleAdminService::remove(QStringLiteral("5"), sync::CallSession::current()); }),
                        std::function<QCoro::Task<ServiceResult>()>([] { return SuccursaleAdminService::makeCurrent(3, sync::CallSession::current()); })};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered without a method, the reply serves both the POSTs of save and makeCurrent and
        // the DELETE of remove.
        server->reply(QString(), kEndpoint, c.reply);
        for (const auto& call : calls) {
            const ServiceResult r = runTask(call());
            EXPECT_EQ(r.success, c.success);
            EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        }
    }
    server->reply(QString(), kEndpoint, FakeReply::dropped());
    for (const auto& call : calls) {
        const ServiceResult r = runTask(call());
        EXPECT_FALSE(r.success);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Erreur réseau : "))) << r.message.toStdString();
        // The token is part of the request URL, so an error text quoting that URL would reveal it.
        EXPECT_FALSE(r.message.contains(QStringLiteral("tok"))) << "no token in a failure text";
    }
    expectNoTokenInLogs();
}

TEST_F(SuccursaleAdminServiceTest, WithoutATokenNothingIsSent) {
    prefs().setString(session_keys::token, QString());
    const QString invalid = QStringLiteral("Session invalide, reconnectez-vous.");
    EXPECT_FALSE(SuccursaleAdminService::hasToken());
    EXPECT_EQ(runTask(SuccursaleAdminService::list()).message, invalid);
    const SuccursaleInput blank;
    EXPECT_EQ(runTask(SuccursaleAdminService::save(blank, sync::CallSession::current())).message, invalid);
    EXPECT_EQ(runTask(SuccursaleAdminService::remove(QStringLiteral("5"), sync::CallSession::current())).message, invalid);
    EXPECT_EQ(runTask(SuccursaleAdminService::makeCurrent(3, sync::CallSession::current())).message, invalid);
    // count() without an endpoint covers the whole server, so after the four calls above it shows
    // that the token check comes before any request.
    EXPECT_EQ(server->count(), 0);
}

} // namespace
