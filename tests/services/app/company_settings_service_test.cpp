/*
 * Checks what the company settings client puts on the wire and how it turns replies, timeouts and
 * missing files into a ServiceResult. Each test calls the service through runTask against a fake
 * server, then reads the recorded request back with lastRequest. The plain form calls share one
 * parameterised test that compares the ordered fields, while uploads, reads and time limits have
 * tests of their own. The fixture stores a token and a POST reply that accepts; a test that needs
 * something else scripts the endpoint again before its call.
 */
#include "services/company_settings_service.h"

#include "core/app_config.h"
#include "envelope_fixture.h"
#include "support/run_task.h"

#include <QFile>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

using Fields = QList<std::pair<QString, QString>>;

class CompanySettingsTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        // The equals sign shows that the token goes into the Authorization header as it stands,
        // without form encoding.
        prefs().setString("token", QStringLiteral("jeton=1"));
        server->reply("POST", "company_settings.php", FakeReply::json({{"success", true}, {"message", "Enregistré"}}));
    }
    // The limits are held by the service, not by the fixture, so shortened ones would carry over
    // into the next test.
    void TearDown() override {
        CompanySettingsService::resetTimeouts();
        EnvelopeTest::TearDown();
    }

    // Returns the full path of a file whose content is on disk, since f is closed when the
    // function returns. EXPECT is used because the fatal ASSERT macros need a function that
    // returns void.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // When no request reached the endpoint, the check fails and an empty request is returned, so
    // the caller goes on to fail its own comparisons instead of reading an empty optional.
    RecordedRequest lastRequest() const {
        const auto r = server->last("company_settings.php");
        EXPECT_TRUE(r);
        return r.value_or(RecordedRequest{});
    }
};

TEST_F(CompanySettingsTest, BaseUrlIsTheEndpointsAddressWithoutItsSlash) {
    // chopped(1) drops the last character, so an address ending in "endpoints/" is expected to
    // come back ending in "endpoints".
    EXPECT_EQ(CompanySettingsService::_baseUrl(), server->endpointsUrl().chopped(1));
}

TEST_F(CompanySettingsTest, GetSettingsSendsBothHeadersAndKeepsTheWholeReply) {
    // The currencies and is_admin keys stand beside data rather than inside it. They are therefore
    // expected in r.reply, while r.data holds only the inner object.
    server->reply("GET", "company_settings.php",
                  FakeReply::json({{"success", true},
                                   {"data", {{"company_name", "Boulangerie Étoile"}, {"usd_rate", 2800.0}}},
                                   {"currencies", Json::array({{{"id", 1}}})},
                                   {"is_admin", true}}));
    const ServiceResult r = runTask(CompanySettingsService::getSettings());

    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.data["company_name"], "Boulangerie Étoile");
    EXPECT_EQ(r.reply["currencies"].size(), 1u);
    EXPECT_EQ(r.reply["is_admin"], true);
    const RecordedRequest req = lastRequest();
    EXPECT_EQ(req.method, QStringLiteral("GET"));
    EXPECT_EQ(req.header("Authorization"), QStringLiteral("Bearer jeton=1"));
    // The read announces JSON although it has no body, unlike the POST calls, which announce a
    // form.
    EXPECT_EQ(req.header("Content-Type"), QStringLiteral("application/json"));
}

struct FormCase {
    const char* name;
    // A function and not a started task: the parameters are built before a fixture exists, so the
    // request may only be made once SetUp has the server and the token ready.
    std::function<QCoro::Task<ServiceResult>()> call;
    // A list of pairs keeps order and duplicates, so comparing it with the received form also
    // fails on swapped or repeated fields.
    Fields expected;
};

// Inherits the accepting POST reply and the token, so a case needs to give only its call and its
// fields.
class CompanySettingsFormTest : public CompanySettingsTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(CompanySettingsFormTest, SendsItsFieldsInOrderAsAForm) {
    const ServiceResult r = runTask(GetParam().call());
    EXPECT_TRUE(r.success);
    // The accented text comes from the scripted reply, so this also checks that UTF-8 survives the
    // trip into the result.
    EXPECT_EQ(r.message, QStringLiteral("Enregistré"));
    const RecordedRequest req = lastRequest();
    EXPECT_EQ(req.method, QStringLiteral("POST"));
    EXPECT_EQ(req.form, GetParam().expected);
    EXPECT_EQ(req.header("Authorization"), QStringLiteral("Bearer jeton=1"));
    // Only the start is compared, which leaves room for a parameter such as a charset after the
    // media type.
    EXPECT_TRUE(req.header("Content-Type")->startsWith("application/x-www-form-urlencoded"));
}

// Several values hold characters that mean something in a form body. An unescaped ampersand in the
// company name would end that field early, and a raw plus in the website or phone would be read as
// a space. The members are set in another order than they are sent: address comes first here but
// is the sixth field on the wire, so the order checked is the service's own.
CompanySettingsService::CompanyInfo sampleInfo() {
    CompanySettingsService::CompanyInfo info;
    info.address = QStringLiteral("12, av. du Commerce");
    info.businessType = QStringLiteral("supermarket");
    info.companyName = QStringLiteral("Kesoru & Fils");
    info.currencyId = 2;
    info.email = QStringLiteral("contact@exemple.cd");
    info.idNat = QStringLiteral("01-83-N12345");
    info.pourcentageCumulDefaut = 12.5;
    info.phone = QStringLiteral("+243 99");
    info.rccm = QStringLiteral("CD/KIN/RCCM/1");
    info.taxNumber = QStringLiteral("A123");
    info.website = QStringLiteral("https://exemple.cd/?a=1+2");
    return info;
}

// Field order is independent of argument order: resetScope takes the confirmation text first but
// sends it last, after type and password. Real numbers keep a decimal part, so a rate of 2800
// travels as "2800.0" and 2750.5 as "2750.5", while integer ids such as 14 travel as "14". The
// last argument turns each name into part of the test's name, so the names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, CompanySettingsFormTest,
    ::testing::Values(
        FormCase{"UpdateInfo", [] { return CompanySettingsService::updateInfo(sampleInfo()); },
                 {{"action", "update_info"},
                  {"company_name", "Kesoru & Fils"},
                  {"business_type", "supermarket"},
                  {"email", "contact@exemple.cd"},
                  {"phone", "+243 99"},
                  {"address", "12, av. du Commerce"},
                  {"tax_number", "A123"},
                  {"website", "https://exemple.cd/?a=1+2"},
                  {"currency_id", "2"},
                  {"rccm", "CD/KIN/RCCM/1"},
                  {"id_nat", "01-83-N12345"},
                  {"pourcentage_cumul_defaut", "12.5"}}},
        FormCase{"UpdateInvoice",
                 [] { return CompanySettingsService::updateInvoice(QStringLiteral("Merci !"), QStringLiteral("FAC"),
                                                                   QStringLiteral("Payable à 30 jours")); },
                 {{"action", "update_invoice"},
                  {"invoice_footer", "Merci !"},
                  {"invoice_prefix", "FAC"},
                  {"invoice_terms", "Payable à 30 jours"}}},
        FormCase{"UpdateConversionWhole", [] { return CompanySettingsService::updateConversion(2800); },
                 {{"action", "update_conversion"}, {"usd_rate", "2800.0"}}},
        FormCase{"UpdateConversionReal", [] { return CompanySettingsService::updateConversion(2750.5); },
                 {{"action", "update_conversion"}, {"usd_rate", "2750.5"}}},
        FormCase{"DeleteLogo", [] { return CompanySettingsService::deleteLogo(); }, {{"action", "delete_logo"}}},
        FormCase{"ResetScope",
                 [] { return CompanySettingsService::resetScope(QStringLiteral("RESET"), QStringLiteral("m0t de passe"),
                                                                QStringLiteral("ventes")); },
                 {{"action", "reset_scope"}, {"type", "ventes"}, {"password", "m0t de passe"}, {"confirm_text", "RESET"}}},
        FormCase{"ExportBySuccursale", [] { return CompanySettingsService::exportBySuccursale(14); },
                 {{"action", "export_by_succursale"}, {"succursale_id", "14"}}},
        FormCase{"ResetBySuccursale",
                 [] { return CompanySettingsService::resetBySuccursale(QStringLiteral("pw"), 14); },
                 {{"action", "reset_by_succursale"}, {"succursale_id", "14"}, {"password", "pw"}}},
        FormCase{"RestoreBackup", [] { return CompanySettingsService::restoreBackup(77, QStringLiteral("pw+1")); },
                 {{"action", "restore_backup"}, {"backup_id", "77"}, {"password", "pw+1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompanySettingsTest, UpdateLogoUploadsTheFileUnderLogo) {
    // Four bytes outside ASCII and the four letters make the length of 8. If the upload treated
    // the file as text, these bytes would change and the content comparison below would fail.
    const QString path = writeFile(QStringLiteral("logo.jpg"), QByteArray("\xff\xd8\xff\xe0jpeg", 8));
    const ServiceResult r = runTask(CompanySettingsService::updateLogo(path));

    EXPECT_TRUE(r.success);
    const RecordedRequest req = lastRequest();
    EXPECT_TRUE(req.header("Content-Type")->startsWith("multipart/form-data"));
    EXPECT_EQ(req.header("Authorization"), QStringLiteral("Bearer jeton=1"));
    EXPECT_EQ(req.form, (Fields{{"action", "update_logo"}}));
    // Fatal, because the next lines index the first file and must not run on an empty list.
    ASSERT_EQ(req.files.size(), 1);
    EXPECT_EQ(req.files[0].fieldName, QStringLiteral("logo"));
    // The server gets the bare file name, without the directory the file was read from.
    EXPECT_EQ(req.files[0].fileName, QStringLiteral("logo.jpg"));
    EXPECT_EQ(req.files[0].content, QByteArray("\xff\xd8\xff\xe0jpeg", 8));
}

TEST_F(CompanySettingsTest, RestoreBySuccursaleSendsFieldsThenTheBackupFile) {
    const QString path = writeFile(QStringLiteral("backup_succursale_3_1700000000000.json"), "{\"ventes\":[]}");
    runTask(CompanySettingsService::restoreBySuccursale(path, QStringLiteral("pw"), 3));

    const RecordedRequest req = lastRequest();
    // The path is the first argument but travels as a file part; the id precedes the password
    // although it is passed after it.
    EXPECT_EQ(req.form, (Fields{{"action", "restore_by_succursale"}, {"succursale_id", "3"}, {"password", "pw"}}));
    ASSERT_EQ(req.files.size(), 1);
    EXPECT_EQ(req.files[0].fieldName, QStringLiteral("restore_file"));
    EXPECT_EQ(req.files[0].fileName, QStringLiteral("backup_succursale_3_1700000000000.json"));
    EXPECT_EQ(req.files[0].content, QByteArray("{\"ventes\":[]}"));
}

// The file is opened before anything is sent, so the failure leaves the server with no request on
// any endpoint. The caller still gets an ordinary failed result with the same prefix as a network
// error.
TEST_F(CompanySettingsTest, RestoreFromAMissingFileSendsNothing) {
    const ServiceResult r =
        runTask(CompanySettingsService::restoreBySuccursale(dir.filePath("absent.json"), QStringLiteral("pw"), 3));
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Erreur réseau: "))) << r.message.toStdString();
    EXPECT_EQ(server->count(), 0);
}

struct SlowCase {
    const char* name;
    // Takes the path as an argument because the file is only written inside the running test, long
    // after the cases were built.
    std::function<QCoro::Task<ServiceResult>(const QString& file)> call;
};

class CompanySettingsTimeoutTest : public CompanySettingsTest, public ::testing::WithParamInterface<SlowCase> {};

// Forms and uploads each have their own limit; the shortened ones stand for 30 s and 60 s.
TEST_P(CompanySettingsTimeoutTest, SlowServerEndsWithTheTimeOutText) {
    // Both limits lie far below the 4 s reply delay, so whichever one applies runs out first.
    CompanySettingsService::setTimeouts({.request = 300ms, .upload = 600ms});
    // The Read case uses GET and the other two use POST, so both methods have to be slow.
    for (const char* method : {"GET", "POST"})
        server->reply(method, "company_settings.php", FakeReply::json({{"success", true}}).after(4s));
    const QString file = writeFile(QStringLiteral("f.png"), "png");
    const auto start = std::chrono::steady_clock::now();
    const ServiceResult r = runTask(GetParam().call(file));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(r.success);
    // The word after the prefix tells a timeout from other network failures, which share the
    // prefix.
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Erreur réseau: délai"))) << r.message.toStdString();
    // The longest limit is 600 ms and the reply takes 4 s. Ending below 2 s shows that the call
    // stopped by its own limit and did not wait for the server, with slack for a busy machine.
    EXPECT_LT(elapsed, 2s);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CompanySettingsTimeoutTest,
    ::testing::Values(SlowCase{"Form", [](const QString&) { return CompanySettingsService::deleteLogo(); }},
                      SlowCase{"Read", [](const QString&) { return CompanySettingsService::getSettings(); }},
                      SlowCase{"Upload", [](const QString& f) { return CompanySettingsService::updateLogo(f); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompanySettingsTest, UploadWaitsLongerThanAForm) {
    // The 600 ms reply falls between the two limits: the upload, allowed 1500 ms, receives it,
    // while the form gives up at 200 ms. If both used the same limit, one of the two expectations
    // would fail.
    CompanySettingsService::setTimeouts({.request = 200ms, .upload = 1500ms});
    server->reply("POST", "company_settings.php", FakeReply::json({{"success", true}}).after(600ms));
    EXPECT_TRUE(runTask(CompanySettingsService::updateLogo(writeFile(QStringLiteral("l.png"), "png"))).success);
    EXPECT_FALSE(runTask(CompanySettingsService::deleteLogo()).success);
}

TEST_F(CompanySettingsTest, EmptyBodyIsAnInvalidReply) {
    // A status of 200 is not enough for success; without a JSON body there is nothing to read it
    // from.
    server->reply("POST", "company_settings.php", FakeReply::empty(200));
    const ServiceResult r = runTask(CompanySettingsService::deleteLogo());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Réponse serveur invalide"));
}

TEST_F(CompanySettingsTest, WithoutTokenTheHeaderIsStillSent) {
    prefs().remove("token");
    server->reply("GET", "company_settings.php", FakeReply::json({{"success", true}}));
    runTask(CompanySettingsService::getSettings());
    const auto auth = lastRequest().header("Authorization");
    // Separates a missing header from an empty one before the optional is read. The value is then
    // trimmed because the blank after "Bearer" may not survive transport.
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->trimmed(), QStringLiteral("Bearer"));
    EXPECT_EQ(lastRequest().header("Content-Type"), QStringLiteral("application/json"));
}

} // namespace
