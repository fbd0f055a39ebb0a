/*
 * Checks the functions behind the company settings screen: reading a server reply, preparing typed
 * values for saving, writing a branch export and deciding whether a backup file may be restored.
 * Replies are built in memory, so the reading tests need no server: replyOf() makes the service
 * result and loaded() passes it to lire(). The export and restore tests work on real files in
 * temporary folders. An export carries the branch id in its file name, but a restore is judged on
 * the ids inside the file.
 */
#include "viewmodels/company_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kesoru;
namespace cs = kesoru::company_settings;

namespace {

// Only a boolean true counts as success; the text "true" or the number 1 leaves it false. The
// whole body is kept in reply, because currencies, backups, branches and is_admin stand beside
// "data" and not inside it.
ServiceResult replyOf(const Json& body) {
    ServiceResult r;
    r.reply = body;
    r.success = body.contains("success") && body["success"].is_boolean() && body["success"].get<bool>();
    if (body.contains("data")) r.data = body["data"];
    if (body.contains("message") && body["message"].is_string()) r.message = toQString(body["message"].get<std::string>());
    return r;
}

// The keys of extra go to the top level of the body, next to "data". ASSERT_TRUE cannot be used in
// a function that returns a value, so a refused reply marks the test as failed and the caller
// continues with default settings.
cs::Reglages loaded(const Json& data, const Json& extra = Json::object()) {
    Json body = {{"success", true}, {"data", data}};
    for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
    const std::optional<cs::Reglages> r = cs::lire(replyOf(body));
    EXPECT_TRUE(r.has_value());
    return r.value_or(cs::Reglages{});
}

// The last case has no "data" at all and still loads: success alone decides, and missing values
// are left to their defaults.
TEST(CompanySettingsReading, OnlyAnExactTrueSuccessLoads) {
    EXPECT_FALSE(cs::lire(replyOf({{"success", "true"}, {"data", Json::object()}})));
    EXPECT_FALSE(cs::lire(replyOf({{"success", 1}})));
    EXPECT_FALSE(cs::lire(ServiceResult::failure(QStringLiteral("Erreur réseau: refusé"))));
    EXPECT_TRUE(cs::lire(replyOf({{"success", true}})));
}

// A null counts as missing, as usd_rate shows.
TEST(CompanySettingsReading, MissingValuesTakeTheirDefaults) {
    const cs::Reglages r = loaded({{"company_name", "Kesoru SARL"}, {"usd_rate", nullptr}});
    EXPECT_EQ(r.saisie.companyName, QStringLiteral("Kesoru SARL"));
    EXPECT_EQ(r.saisie.usdRate, QStringLiteral("2300")) << "not the 2800 of the other modules";
    EXPECT_EQ(r.saisie.pourcentage, QStringLiteral("20.00"));
    EXPECT_EQ(r.saisie.invoiceFooter, QStringLiteral("Merci de votre visite!"));
    EXPECT_EQ(r.saisie.invoicePrefix, QStringLiteral("FS"));
    EXPECT_EQ(r.saisie.email, QString());
    EXPECT_EQ(r.currencyCode, QStringLiteral("FC"));
    EXPECT_EQ(r.businessType, QStringLiteral("supermarket"));
    EXPECT_FALSE(r.logoUrl);
    EXPECT_FALSE(r.isAdmin);

    // Numbers come as their text.
    const cs::Reglages n = loaded({{"usd_rate", 2850.5}, {"pourcentage_cumul_defaut", 15}, {"phone", 243810000000}});
    EXPECT_EQ(n.saisie.usdRate, QStringLiteral("2850.5"));
    EXPECT_EQ(n.saisie.pourcentage, QStringLiteral("15"));
    EXPECT_EQ(n.saisie.phone, QStringLiteral("243810000000"));
}

// The flag is read beside "data" and is as strict as success: 1 and "true" do not make an
// administrator.
TEST(CompanySettingsReading, AdministratorOnlyWhenIsAdminIsExactlyTrue) {
    EXPECT_TRUE(loaded(Json::object(), {{"is_admin", true}}).isAdmin);
    EXPECT_FALSE(loaded(Json::object(), {{"is_admin", 1}}).isAdmin);
    EXPECT_FALSE(loaded(Json::object(), {{"is_admin", "true"}}).isAdmin);
}

struct CurrencyCase {
    const char* name;
    Json data;
    // Null here means the reply has no "currencies" key, a separate case from an empty list.
    Json currencies;
    int64_t expected;
};

// The wanted id is read from a number or numeric text, and anything else counts as 1. It is kept
// if listed; otherwise the first listed currency is taken, and 1 when there is no list. So 9
// against the ids 4 and 7 gives 4.
TEST(CompanySettingsReading, TheCurrencyIsOneOfTheListed) {
    const Json listed = Json::array({{{"id", 4}, {"symbol", "$"}, {"code", "USD"}}, {{"id", "7"}, {"code", "CDF"}}});
    const CurrencyCase cases[] = {
        {"absent counts as 1, not listed: the first", Json::object(), listed, 4},
        {"absent with 1 listed", Json::object(), Json::array({{{"id", 1}}, {{"id", 2}}}), 1},
        {"listed as text", {{"currency_id", "7"}}, listed, 7},
        {"unlisted gives the first listed", {{"currency_id", 9}}, listed, 4},
        {"not a number counts as 1", {{"currency_id", "abc"}}, Json::array({{{"id", 1}}}), 1},
        {"no list gives 1", {{"currency_id", 9}}, Json::array(), 1},
        {"no list key gives 1", {{"currency_id", 9}}, nullptr, 1},
    };
    for (const CurrencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json extra = Json::object();
        if (!c.currencies.is_null()) extra["currencies"] = c.currencies;
        EXPECT_EQ(loaded(c.data, extra).currencyId, c.expected);
    }
    const cs::Reglages r = loaded(Json::object(), {{"currencies", listed}});
    ASSERT_EQ(r.devises.size(), 2u);
    EXPECT_EQ(r.devises[0].label, QStringLiteral("$ USD"));
    EXPECT_EQ(r.devises[1].label, QStringLiteral(" CDF")) << "a missing part shows empty";
}

// The two fixed choices come first, and a stored activity outside them is added as a third, so
// opening the settings does not lose it. An empty text is treated like a missing value and gives
// supermarket.
TEST(CompanySettingsReading, AnotherActivityStaysItsOwnEntry) {
    const struct {
        Json stored;
        const char* type;
        size_t entries;
    } cases[] = {{nullptr, "supermarket", 2}, {"hotel", "hotel", 2}, {"supermarket", "supermarket", 2},
                 {"boulangerie", "boulangerie", 3}, {"restaurant", "restaurant", 3}, {"", "supermarket", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Json data = Json::object();
        if (!c.stored.is_null()) data["business_type"] = c.stored;
        const cs::Reglages r = loaded(data);
        EXPECT_EQ(r.businessType, QString::fromLatin1(c.type));
        const auto choices = cs::typesActivite(r.businessType);
        // The size is asserted before the entries are indexed, so a shorter list stops the test
        // here instead of being read past its end.
        ASSERT_EQ(choices.size(), c.entries);
        EXPECT_EQ(choices[0], std::make_pair(QStringLiteral("supermarket"), QStringLiteral("Produit et service")));
        EXPECT_EQ(choices[1], std::make_pair(QStringLiteral("hotel"), QStringLiteral("🏨 Hôtel")));
        if (c.entries == 3) EXPECT_EQ(choices[2], std::make_pair(r.businessType, r.businessType)) << "labelled with the word";
    }
}

TEST(CompanySettingsReading, BackupsAndBranchesReadAsShown) {
    // Three backups are sent and two are read, because the entry that is not an object is skipped.
    // A branch with an unreadable id stays in the list, but without an id.
    const cs::Reglages r = loaded(
        Json::object(),
        {{"backups", Json::array({{{"id", 12}, {"label", "Avant réinitialisation"}, {"type", "auto"},
                                   {"created_at", "2026-12-01 10:00"}, {"username", "admin"}},
                                  {{"id", "x"}, {"type", "reset_ventes"}},
                                  "not an object"})},
         {"succursales", Json::array({{{"id", 3}, {"nom", "Limete"}}, {{"id", "5"}}, {{"id", "abc"}, {"nom", "Sans id"}}})}});
    ASSERT_EQ(r.sauvegardes.size(), 2u);
    EXPECT_EQ(r.sauvegardes[0].title, QStringLiteral("#12 · Avant réinitialisation"));
    EXPECT_EQ(r.sauvegardes[0].subtitle, QStringLiteral("2026-12-01 10:00 · admin"));
    EXPECT_EQ(r.sauvegardes[0].dialogTitle, QStringLiteral("Restaurer la sauvegarde #12"));
    EXPECT_EQ(r.sauvegardes[0].id, 12);
    EXPECT_EQ(r.sauvegardes[1].title, QStringLiteral("#x · reset_ventes")) << "its type without a label";
    EXPECT_EQ(r.sauvegardes[1].subtitle, QStringLiteral(" · —"));
    EXPECT_EQ(r.sauvegardes[1].id, 0) << "an id that is not a whole number goes as 0";
    ASSERT_EQ(r.succursales.size(), 3u);
    EXPECT_EQ(r.succursales[0].label, QStringLiteral("🏢 Limete"));
    EXPECT_EQ(r.succursales[0].id, 3);
    EXPECT_EQ(r.succursales[1].label, QStringLiteral("🏢 "));
    EXPECT_EQ(r.succursales[1].id, 5);
    EXPECT_FALSE(r.succursales[2].id) << "chosen, it leaves the action without a branch";
}

// Spaces are trimmed and a comma works as the decimal point. "inf" and "nan" can be parsed as
// doubles and 1e400 is beyond their range, so a successful parse is not enough: the value must
// also be finite.
TEST(CompanySettingsSaving, TheRateIsAFiniteNumberAboveZero) {
    const struct {
        const char* typed;
        std::optional<double> sent;
    } cases[] = {{"2800,5", 2800.5}, {" 2800 ", 2800.0}, {"", std::nullopt},      {"abc", std::nullopt},
                 {"0", std::nullopt}, {"-5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
                 {"1e400", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(cs::tauxSaisi(QString::fromLatin1(c.typed)), c.sent);
    }
}

// Typed texts are trimmed, while the activity and the currency are passed on as chosen. An
// unreadable percentage falls back to 20, unlike the rate, which gives no value at all.
TEST(CompanySettingsSaving, TheIdentityGoesTrimmedWithItsPercentage) {
    cs::Saisie typed;
    typed.companyName = QStringLiteral("  Kesoru  ");
    typed.email = QStringLiteral(" a@b.cd ");
    typed.rccm = QStringLiteral(" CD/KIN ");
    typed.idNat = QStringLiteral(" 01-N ");
    typed.pourcentage = QStringLiteral("12,5");
    CompanySettingsService::CompanyInfo info = cs::infoASauver(typed, QStringLiteral("boulangerie"), 4);
    EXPECT_EQ(info.companyName, QStringLiteral("Kesoru"));
    EXPECT_EQ(info.email, QStringLiteral("a@b.cd"));
    EXPECT_EQ(info.rccm, QStringLiteral("CD/KIN"));
    EXPECT_EQ(info.idNat, QStringLiteral("01-N"));
    EXPECT_EQ(info.businessType, QStringLiteral("boulangerie"));
    EXPECT_EQ(info.currencyId, 4);
    EXPECT_DOUBLE_EQ(info.pourcentageCumulDefaut, 12.5);
    for (const char* unreadable : {"", "abc", "nan"}) {
        typed.pourcentage = QString::fromLatin1(unreadable);
        EXPECT_DOUBLE_EQ(cs::infoASauver(typed, {}, 1).pourcentageCumulDefaut, 20.0) << unreadable;
    }
}

// The file name joins the branch id and the number passed in. "ventes" has to stay ahead of "nom",
// so keys keep their given order and are not sorted, and the accented letter is written as it is,
// not escaped.
TEST(CompanySettingsExport, WritesTheDataIndentedOrSaysWhyNot) {
    QTemporaryDir folder;
    const Json data = {{"ventes", Json::array({{{"id", 1}, {"total", 2.5}}})}, {"nom", "Limete é"}};
    const cs::FichierExport ok = cs::ecrireExport(folder.path(), 3, 1765900000123, data);
    ASSERT_TRUE(ok.ok) << ok.pathOrError.toStdString();
    EXPECT_EQ(ok.pathOrError, folder.path() + QStringLiteral("/backup_succursale_3_1765900000123.json"));
    QFile f(ok.pathOrError);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{\n  \"ventes\": [\n    {\n      \"id\": 1,\n      \"total\": 2.5\n    }\n  ],\n"
                                      "  \"nom\": \"Limete é\"\n}"));
    f.close();
    // For a file that belongs to the current user, Qt reports the owner flags and the user flags
    // together, so both sets are expected.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser;
    EXPECT_EQ(QFile::permissions(ok.pathOrError), ownerOnly) << "the branch's data is for its owner alone";
    // The same name again is replaced, as private as the first.
    ASSERT_TRUE(cs::ecrireExport(folder.path(), 3, 1765900000123, Json::object()).ok);
    // The second content is shorter than the first, so reading exactly "{}" shows that nothing of
    // the old file remains behind it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{}"));
    EXPECT_EQ(QFile::permissions(ok.pathOrError), ownerOnly);

    // Using a file as the folder makes the write fail whatever the rights of the user running the
    // test. The reason then comes back in pathOrError.
    const cs::FichierExport refused = cs::ecrireExport(ok.pathOrError, 3, 1, data); // a file, not a folder
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.pathOrError.isEmpty());
}

// The files are judged for branch 4 of company 5, and no refusal means the restore may go on. A
// branch must be named somewhere, and a differing id is enough to refuse, even in a single row or
// in a nested list such as "lignes". Ids written as text count like numbers.
TEST(CompanySettingsRestore, AFileIsRestoredOnlyOverTheBranchAndCompanyItWasExportedFrom) {
    QTemporaryDir folder;
    const QString notAnExport = QStringLiteral("Ce fichier n'est pas une sauvegarde de succursale exportée par l'application");
    const QString otherBranch = QStringLiteral("Ce fichier est la sauvegarde d'une autre succursale");
    const QString otherCompany = QStringLiteral("Ce fichier est la sauvegarde d'une autre entreprise");
    const struct {
        const char* name;
        QByteArray content;
        std::optional<QString> refusal;
    } cases[] = {
        {"its_own_branch", R"({"succursale": {"id": 4, "nom": "Gombe"}, "ventes": [{"company_id": 5, "succursale_id": 4}]})", {}},
        {"rows_naming_it_as_text", R"({"ventes": [{"company_id": "5", "succursale_id": "4"}], "clients": []})", {}},
        {"another_branch", R"({"succursale": {"id": 3}, "ventes": []})", otherBranch},
        {"a_row_of_another_branch", R"({"succursale": {"id": 4}, "ventes": [{"succursale_id": 4}, {"succursale_id": 3}]})",
         otherBranch},
        {"another_company", R"({"succursale": {"id": 4}, "produits": [{"lignes": [{"company_id": 6}]}]})", otherCompany},
        {"naming_no_branch", R"({"ventes": [{"company_id": 5}]})", notAnExport},
        {"a_list", R"([{"succursale_id": 4}])", notAnExport},
        {"not_json", "ventes;4;1500", notAnExport},
        {"empty", "", notAnExport},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        EXPECT_EQ(cs::refusRestauration(path, 4, 5), c.refusal);
    }
    // Only the start is compared, because the reason after it depends on the system.
    const auto missing = cs::refusRestauration(folder.filePath(QStringLiteral("absent.json")), 4, 5);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->startsWith(QStringLiteral("Impossible de lire le fichier : "))) << missing->toStdString();
}

} // namespace
