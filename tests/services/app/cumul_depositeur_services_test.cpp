/*
 * Checks the requests sent by the cumul and depositeur clients, which share a bearer token header
 * and one timeout, and how their replies become results. A table lists the calls with their
 * expected endpoint, method and raw body, and one test walks through it against the fake server.
 * The other tests cover a missing token, replies with unusual status or content, and network
 * failures, which must come back as failed results rather than exceptions. The token is read from
 * the preferences, so SetUp stores it before a call is made.
 */
#include "core/app_config.h"
#include "services/auth_service.h"
#include "services/cumul_clients_service.h"
#include "services/depositeur_service.h"
#include "services/server_client.h"
#include "support/run_task.h"
#include "envelope_fixture.h"

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class BearerClientsTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        prefs().setString(session_keys::token, QStringLiteral("tok-77"));
    }
    void TearDown() override {
        // The timeout is shared by the bearer clients and outlives the fixture, so the short one
        // set by the network failure test must not remain.
        resetBearerTimeout();
        EnvelopeTest::TearDown();
    }
    // Takes its argument by value and adds the success flag to that copy; with no argument the
    // reply holds the flag alone.
    static Json ok(Json extra = Json::object()) {
        extra["success"] = true;
        return extra;
    }
};

// Every request of both clients: its endpoint, method, exact body, and how it is made.
struct Sent {
    const char* name;
    const char* endpoint;
    const char* method;
    const char* body; // raw form, "" for a GET
    // The call is built inside the function, so CallSession::current() is evaluated when the test
    // runs, after SetUp has stored the token, and not when the table is initialised.
    std::function<QCoro::Task<ServiceResult>()> call;
};

// Bodies are written as they appear on the wire. A whole percentage keeps its decimal, so 15
// becomes "15.0", and the at sign of the email becomes %40. Fields left empty are still sent with
// nothing after the equals sign.
const Sent kSent[] = {
    {"cumul_list", "cumul_clients.php", "GET", "", [] { return CumulClientsService::list(); }},
    {"cumul_payer", "cumul_clients.php", "POST", "client_id=7&pourcentage=12.5", [] { return CumulClientsService::payer(7, 12.5, sync::CallSession::current()); }},
    {"cumul_payer_whole", "cumul_clients.php", "POST", "client_id=3&pourcentage=15.0", [] { return CumulClientsService::payer(3, 15, sync::CallSession::current()); }},
    {"depositeurs_list", "depositeurs.php", "GET", "", [] { return DepositeurService::list(); }},
    {"depositeur_create", "depositeurs.php", "POST",
     "action=create&nom=Mbuyi&prenom=Marie&email=m%40x.cd&telephone=&mot_de_passe=secret1&code=&status=actif",
     [] {
         // Telephone, code and status are left alone here, so the expected body also fixes their
         // defaults: two empty values and "actif".
         DepositeurService::Creation c;
         c.nom = QStringLiteral("Mbuyi");
         c.prenom = QStringLiteral("Marie");
         c.email = QStringLiteral("m@x.cd");
         c.motDePasse = QStringLiteral("secret1");
         return DepositeurService::create(c, sync::CallSession::current());
     }},
    {"depositeur_activate", "depositeurs.php", "POST", "action=activate&id=12", [] { return DepositeurService::activate(12, sync::CallSession::current()); }},
    {"depositeur_deactivate", "depositeurs.php", "POST", "action=deactivate&id=12", [] { return DepositeurService::deactivate(12, sync::CallSession::current()); }},
};

TEST_F(BearerClientsTest, EachRequestCarriesTheBearerTokenItsExactFormAndNoQuery) {
    for (const Sent& s : kSent) {
        SCOPED_TRACE(s.name);
        // Several entries share an endpoint, so an old request left in the record could be
        // mistaken for the one this entry should send.
        server->clearRequests();
        server->reply(QString::fromLatin1(s.method), QString::fromLatin1(s.endpoint), FakeReply::json(ok({{"data", Json::array()}})));
        const ServiceResult r = runTask(s.call());
        EXPECT_TRUE(r.success);
        const auto sent = server->last(QString::fromLatin1(s.endpoint));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, QString::fromLatin1(s.method));
        EXPECT_EQ(sent->path, QStringLiteral("/kesoru_api/endpoints/") + QString::fromLatin1(s.endpoint));
        EXPECT_TRUE(sent->rawQuery.isEmpty()) << "the token travels only in the header";
        EXPECT_EQ(sent->header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-77"));
        // Comparing raw bytes covers field order and escaping together, and requires an empty body
        // for a GET.
        EXPECT_EQ(sent->body, QByteArray(s.body));
        if (sent->method == QLatin1String("POST")) {
            EXPECT_TRUE(sent->header(QStringLiteral("Content-Type"))->startsWith(QStringLiteral("application/x-www-form-urlencoded")));
        }
    }
    // Form bodies are never written to the console.
    EXPECT_FALSE(logs.contains(QStringLiteral("secret1")));
}

TEST_F(BearerClientsTest, WithoutATokenTheHeaderIsSentEmpty) {
    // Removes the token that SetUp stored, leaving the client to build its header from nothing.
    prefs().remove(session_keys::token);
    server->reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json(ok()));
    (void)runTask(CumulClientsService::list());
    EXPECT_EQ(server->last()->header(QStringLiteral("Authorization"))->trimmed(), QStringLiteral("Bearer"))
        << "\"Bearer \" and nothing after it (the server trims the trailing blank)";
}

TEST_F(BearerClientsTest, RepliesAreReadWhateverTheirStatus) {
    // The body decides, not the status: a 403 that carries JSON still delivers its message.
    // Success must be the boolean true, so the text "true" counts as a failure, here with an empty
    // message because none was sent. HTML and a JSON list are both invalid replies, since only a
    // JSON object can hold the expected keys.
    struct Case {
        const char* name;
        FakeReply reply;
        bool success;
        QString message;
    } cases[] = {
        {"refusal_on_403", FakeReply::json({{"success", false}, {"message", "Non autorisé"}}, 403), false, "Non autorisé"},
        {"success_text_is_not_true", FakeReply::json({{"success", "true"}}), false, ""},
        {"html_page", FakeReply::text("<html>oops</html>", "text/html", 500), false, "Réponse serveur invalide"},
        {"json_list", FakeReply::json(Json::array({1, 2})), false, "Réponse serveur invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(QStringLiteral("GET"), QStringLiteral("depositeurs.php"), c.reply);
        const ServiceResult r = runTask(DepositeurService::list());
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(BearerClientsTest, ANetworkFailureOrTimeOutIsAResultNotAnException) {
    // The reply is held for 3 s, ten times this limit, so the call ends by timing out.
    setBearerTimeout(300ms);
    server->reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"), FakeReply::json(ok()).after(3s));
    const ServiceResult slow = runTask(CumulClientsService::payer(7, 20, sync::CallSession::current()));
    EXPECT_FALSE(slow.success);
    EXPECT_TRUE(slow.message.startsWith(QStringLiteral("Erreur réseau: "))) << slow.message.toStdString();

    // Set only after the slow call, which still needed the fake server.
    AppConfig::setServerBaseUrlOverride(refusedBaseUrl());
    // Even with empty fields, the outcome is the network error and not a complaint about the form.
    const ServiceResult refused = runTask(DepositeurService::create({}, sync::CallSession::current()));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Erreur réseau: "))) << refused.message.toStdString();
    // The message may be shown or logged by callers, so it must not include the token sent with
    // the request.
    EXPECT_FALSE(refused.message.contains(QStringLiteral("tok-77")));
}

} // namespace
