/*
 * Tests UserManagementService through users.php on the fake server and, in the last test, its
 * permission catalogue, which needs no server. Changes to a user go out as form-encoded POSTs and
 * the list as a GET; in both, the token travels in a Bearer header and not in the query. SetUp
 * stores a token and a default successful POST reply, so a test about the request just makes a
 * call and reads it back with lastPost, while tests about replies register their own first. A
 * missing token does not stop the request.
 */
#include "services/user_management_service.h"

#include "core/app_config.h"
#include "envelope_fixture.h"
#include "support/run_task.h"

#include <QSet>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

using Fields = QList<std::pair<QString, QString>>;

class UserManagementTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        // The + and / must reach the Authorization header unescaped, unlike in a query or form
        // value.
        prefs().setString("token", QStringLiteral("tok+en/1"));
        server->reply("POST", "users.php", FakeReply::json({{"success", true}, {"message", "Utilisateur enregistré"}}));
    }
    void TearDown() override {
        UserManagementService::resetTimeout();
        EnvelopeTest::TearDown();
    }

    // The values hold characters that form encoding has to escape: + in the email and phone, & = +
    // in the password, and a non-ASCII ë. One permission is false to show that it is not sent;
    // userId, status and the branches keep their defaults for tests to fill in.
    static UserManagementService::UserForm sampleUser() {
        UserManagementService::UserForm u;
        u.email = QStringLiteral("caissier+1@exemple.cd");
        u.firstName = QStringLiteral("Jean-Noël");
        u.lastName = QStringLiteral("Mbala");
        u.password = QStringLiteral("p&ss=w+rd");
        u.permissions = {{QStringLiteral("allow_sale"), true},
                         {QStringLiteral("view_cash_report"), true},
                         {QStringLiteral("manage_hr"), false}};
        u.phone = QStringLiteral("+243 81 000");
        u.role = QStringLiteral("cashier");
        return u;
    }

    // Uses EXPECT because the ASSERT macros need a void function. With no recorded request it
    // reports the failure and returns an empty one, so callers go on without dereferencing an
    // empty optional.
    RecordedRequest lastPost() const {
        const auto r = server->last("users.php");
        EXPECT_TRUE(r);
        return r.value_or(RecordedRequest{});
    }
};

TEST_F(UserManagementTest, AddUserSendsTheFormWithGrantedPermissionsOnly) {
    auto user = sampleUser();
    user.succursaleId = 12;
    user.succursaleIds = {12, 7};
    const ServiceResult r = runTask(UserManagementService::addUser(user, sync::CallSession::current()));

    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Utilisateur enregistré"));
    const RecordedRequest req = lastPost();
    EXPECT_EQ(req.method, QStringLiteral("POST"));
    EXPECT_EQ(req.path, QStringLiteral("/kesoru_api/endpoints/users.php"));
    // form is compared as a list of pairs, so this fixes the field order too. The ids 12 and 7 are
    // joined as 12,7 in the given order, granted permissions become 1, and manage_hr, which is
    // false, has no field.
    EXPECT_EQ(req.form, (Fields{{"action", "add"},
                                {"email", "caissier+1@exemple.cd"},
                                {"password", "p&ss=w+rd"},
                                {"role", "cashier"},
                                {"first_name", "Jean-Noël"},
                                {"last_name", "Mbala"},
                                {"phone", "+243 81 000"},
                                {"succursale_id", "12"},
                                {"succursale_ids", "12,7"},
                                {"allow_sale", "1"},
                                {"view_cash_report", "1"}}));
    EXPECT_EQ(req.header("Authorization"), QStringLiteral("Bearer tok+en/1"));
    EXPECT_TRUE(req.header("Content-Type")->startsWith("application/x-www-form-urlencoded"));
    EXPECT_TRUE(req.rawQuery.isEmpty());
}

TEST_F(UserManagementTest, UserWithoutBranchSendsZeroAndAnEmptyList) {
    runTask(UserManagementService::addUser(sampleUser(), sync::CallSession::current()));
    const RecordedRequest req = lastPost();
    EXPECT_EQ(req.formValue("succursale_id"), QStringLiteral("0"));
    EXPECT_EQ(req.formValue("succursale_ids"), QString());
}

// sent is what the form must hold for the password; nullopt means that the field must be absent,
// which is not the same as present but empty.
struct PasswordCase {
    const char* name;
    QString password;
    std::optional<QString> sent;
};

class UpdateUserPasswordTest : public UserManagementTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(UpdateUserPasswordTest, OnlyAnEmptyPasswordIsLeftOut) {
    auto user = sampleUser();
    user.password = GetParam().password;
    user.status = QStringLiteral("inactive");
    user.userId = 41;
    user.succursaleIds = {3};
    runTask(UserManagementService::updateUser(user, sync::CallSession::current()));

    const RecordedRequest req = lastPost();
    Fields expected{{"action", "update"},  {"user_id", "41"},      {"email", "caissier+1@exemple.cd"},
                    {"role", "cashier"},   {"status", "inactive"}, {"first_name", "Jean-Noël"},
                    {"last_name", "Mbala"}, {"phone", "+243 81 000"}, {"succursale_id", "0"},
                    {"succursale_ids", "3"}};
    // On an update the password comes after the branch list and before the permissions, whereas
    // addUser sends it right after the email.
    if (GetParam().sent) expected.append({QStringLiteral("password"), *GetParam().sent});
    expected.append({QStringLiteral("allow_sale"), QStringLiteral("1")});
    expected.append({QStringLiteral("view_cash_report"), QStringLiteral("1")});
    EXPECT_EQ(req.form, expected);
}

// A single space is sent untouched, so the password is not trimmed before it is judged empty. The
// € lies outside Latin-1 and would be lost if the form were encoded that way instead of as UTF-8.
INSTANTIATE_TEST_SUITE_P(Passwords, UpdateUserPasswordTest,
                         ::testing::Values(PasswordCase{"Empty", QString(), std::nullopt},
                                           PasswordCase{"OneSpace", QStringLiteral(" "), QStringLiteral(" ")},
                                           PasswordCase{"Given", QStringLiteral("n€w"), QStringLiteral("n€w")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserManagementTest, StatusActionsSendTheirVerbAndTheUserId) {
    using Op = QCoro::Task<ServiceResult> (*)(int64_t, sync::CallSession);
    const std::pair<Op, const char*> cases[] = {{&UserManagementService::deleteUser, "delete"},
                                                {&UserManagementService::activateUser, "activate"},
                                                {&UserManagementService::deactivateUser, "deactivate"}};
    for (const auto& [op, action] : cases) {
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: an id that passed through one
        // would arrive as 9007199254740992.
        EXPECT_TRUE(runTask(op(9007199254740993, sync::CallSession::current())).success) << action;
        EXPECT_EQ(lastPost().form, (Fields{{"action", action}, {"user_id", "9007199254740993"}})) << action;
    }
}

TEST_F(UserManagementTest, ListUsersIsABearerGetWithJsonContentType) {
    const Json users = Json::array({{{"id", 1}, {"email", "a@b.cd"}}, {{"id", 2}, {"email", "c@d.cd"}}});
    server->reply("GET", "users.php", FakeReply::json({{"success", true}, {"data", users}}));
    const ServiceResult r = runTask(UserManagementService::listUsers());

    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.data, users);
    const auto req = server->last("users.php");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, QStringLiteral("GET"));
    EXPECT_EQ(req->header("Authorization"), QStringLiteral("Bearer tok+en/1"));
    EXPECT_EQ(req->header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_TRUE(req->rawQuery.isEmpty()) << "the token travels in the header only";
}

TEST_F(UserManagementTest, WithoutTokenTheRequestStillGoesOut) {
    prefs().remove("token");
    runTask(UserManagementService::deleteUser(3, sync::CallSession::current()));
    const auto auth = lastPost().header("Authorization");
    ASSERT_TRUE(auth);
    // The header is still sent with an empty token; trimmed() removes the space that may follow
    // Bearer.
    EXPECT_EQ(auth->trimmed(), QStringLiteral("Bearer"));
}

TEST_F(UserManagementTest, TheInstalledSessionProviderSuppliesTheToken) {
    // The preferences still hold tok+en/1 from SetUp, so seeing from-session shows that an
    // installed provider takes precedence.
    setSessionProvider([] { return SessionInfo{.token = QStringLiteral("from-session"), .companyId = 5,
                                               .succursaleId = std::nullopt, .userId = std::nullopt}; });
    runTask(UserManagementService::activateUser(3, sync::CallSession::current()));
    EXPECT_EQ(lastPost().header("Authorization"), QStringLiteral("Bearer from-session"));
}

struct ReplyCase {
    const char* name;
    FakeReply reply;
    bool success;
    QString message;
};

class UserManagementReplyTest : public UserManagementTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UserManagementReplyTest, RepliesAreDecodedWhateverTheStatus) {
    server->reply("POST", "users.php", GetParam().reply);
    const ServiceResult r = runTask(UserManagementService::deleteUser(1, sync::CallSession::current()));
    EXPECT_EQ(r.success, GetParam().success);
    EXPECT_EQ(r.message, GetParam().message);
}

// A top-level list is invalid even when its element says success, because the reply must be a JSON
// object. The 403 keeps the server's message. In the Latin-1 case the lone byte E9 before a quote
// is not valid UTF-8, so it has to be read as Latin-1 to give é.
INSTANTIATE_TEST_SUITE_P(
    Replies, UserManagementReplyTest,
    ::testing::Values(
        ReplyCase{"JsonList", FakeReply::text("[{\"success\":true}]", "application/json"), false,
                  QStringLiteral("Réponse serveur invalide")},
        ReplyCase{"EmptyList", FakeReply::text("[]", "application/json"), false, QStringLiteral("Réponse serveur invalide")},
        ReplyCase{"HtmlErrorPage", FakeReply::text("<html>502 Bad Gateway</html>", "text/html", 502), false,
                  QStringLiteral("Réponse serveur invalide")},
        ReplyCase{"RefusalWith403", FakeReply::json({{"success", false}, {"message", "Accès refusé"}}, 403), false,
                  QStringLiteral("Accès refusé")},
        ReplyCase{"Latin1WithoutCharset",
                  FakeReply::text("{\"success\":true,\"message\":\"Supprim\xe9\"}", "application/json"), true,
                  QStringLiteral("Supprimé")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserManagementTest, RefusedPortGivesANetworkErrorWithoutToken) {
    // The override has to be in place before the call, which then meets a port that refuses
    // connections, so no scripted reply is involved.
    AppConfig::setServerBaseUrlOverride(refusedBaseUrl());
    const ServiceResult r = runTask(UserManagementService::addUser(sampleUser(), sync::CallSession::current()));
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Erreur réseau: "))) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("token=")));
    // The two checks cover the token as a query parameter and its raw value.
    EXPECT_FALSE(r.message.contains(QStringLiteral("tok+en")));
}

TEST_F(UserManagementTest, SlowServerEndsWithANetworkError) {
    // The 300 ms limit runs out well before the 3 s reply, so the timeout has to surface as a
    // network error.
    UserManagementService::setTimeout(300ms);
    server->reply("GET", "users.php", FakeReply::json({{"success", true}}).after(3s));
    const ServiceResult r = runTask(UserManagementService::listUsers());
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Erreur réseau: "))) << r.message.toStdString();
}

TEST(UserManagementPermissions, FiftyKeysInElevenGroups) {
    const QStringList keys = UserManagementService::allPermissionKeys();
    ASSERT_EQ(keys.size(), 50);
    EXPECT_EQ(keys.first(), QStringLiteral("allow_sale"));
    EXPECT_EQ(keys.last(), QStringLiteral("view_tax_reports"));
    // A set drops duplicates, so its size stays at 50 just when the keys are all distinct.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 50) << "no key twice";

    const auto& groups = UserManagementService::permissionGroups();
    // This is an ASSERT because groups[3] below would read past the end of a shorter list.
    ASSERT_EQ(groups.size(), 11);
    EXPECT_EQ(groups.first().title, QStringLiteral("Ventes"));
    EXPECT_EQ(groups.last().title, QStringLiteral("Collecte des Taxes"));
    EXPECT_EQ(groups[3].title, QStringLiteral("Produits & Stock"));
    EXPECT_EQ(groups[0].permissions[9].label, QStringLiteral("Vente au montant (déduit le stock depuis un montant saisi)"));
}

} // namespace
