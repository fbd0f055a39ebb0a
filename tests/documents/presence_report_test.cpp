/*
 * Checks the attendance report from raw punches to finished PDF. Punch records and a name map
 * become one line per employee and day, those lines are compared with the expected hours for the
 * late and early flags, and generer joins these steps to a server request. The first tests call
 * the steps directly on plain data; the fixture tests need preferences, a store, a fake server and
 * a fixed clock in place before generer runs.
 */
#include "documents/presence_report.h"

#include "core/preferences.h"
#include "services/database/company_store.h"
#include "services/database/staff_store.h"
#include "services/database/store_fixture.h"
#include "support/fake_server.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using presence::LigneRapportPresence;

namespace {

// employe is a Json value so that a test can send the id as a number, as text or as something
// unusable.
Json punch(const Json& employe, const char* when, const char* type, const char* methode = "visage") {
    return {{"employe_id", employe}, {"date_pointage", when}, {"type", type}, {"methode", methode}};
}

TEST(PresenceLines, PairsEachEmployeesDayAndSortsNewestDayThenName) {
    const std::map<QString, QString> noms = {{"41", "Zoé Kasa"}, {"42", "Albert Mbuyi"}};
    const Json records = Json::array({
        punch(41, "2026-12-01 08:10:00", "entree"),
        punch(41, "2026-12-01T07:55:00", "entree", "empreinte"), // earlier entry wins
        punch(41, "2026-12-01 17:30:00", "sortie"),
        punch(41, "2026-12-01 16:00:00", "sortie"),              // later exit wins
        punch("42", "2026-12-01 12:00:00", "sortie"),            // text id; only an exit
        punch(42, "2026-12-02 09:00:00", "entree"),
        punch(99, "2026-12-01 08:00:00", "entree"),              // not on this device
        punch("abc", "2026-12-01 08:00:00", "entree"),           // no usable id: left out
        {{"date_pointage", "2026-12-01 08:00:00"}, {"type", "entree"}},
    });
    // Nine punches make four lines: Albert on the 2nd, then Albert, Employé #99 and Zoé on the
    // 1st, by name. An id without a known name keeps its line under its number, but a punch
    // without a usable id is dropped.
    const std::vector<LigneRapportPresence> l = presence::lignes(records, noms);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].jour, "2026-12-02");
    EXPECT_EQ(l[0].nom, "Albert Mbuyi");
    EXPECT_EQ(l[1].nom, "Albert Mbuyi");
    EXPECT_FALSE(l[1].entree);
    EXPECT_EQ(l[1].sortie, QTime(12, 0));
    EXPECT_EQ(l[2].nom, "Employé #99");
    EXPECT_EQ(l[3].nom, "Zoé Kasa");
    EXPECT_EQ(l[3].entree, QTime(7, 55));
    EXPECT_EQ(l[3].sortie, QTime(17, 30));
    // Each method is listed once, over entries and exits alike. The order follows the records, not
    // the clock: visage stands first although the empreinte punch is the earlier entry.
    EXPECT_EQ(l[3].methodes, QStringList({"visage", "empreinte"}));
}

// 23:30 at +02:00 is 21:30 UTC, still on the 1st. A date that can't be read throws and so fails
// the whole report, unlike an unusable id, which costs just its own punch.
TEST(PresenceLines, AZoneDesignatorGivesTheUtcClockAndAnUnreadableDateFailsTheReport) {
    const auto l = presence::lignes(Json::array({punch(1, "2026-12-01T23:30:00+02:00", "entree")}), {});
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].jour, "2026-12-01");
    EXPECT_EQ(l[0].entree, QTime(21, 30));
    EXPECT_THROW(presence::lignes(Json::array({punch(1, "hier", "entree")}), {}), std::exception);
}

TEST(PresenceLines, NamesComeFromTheServerIdNotTheLocalId) {
    Employe e;
    e.id = 3;
    e.syncId = QStringLiteral("41");
    e.firstName = QStringLiteral("Zoé");
    Employe local;
    // This employee has no syncId, and its local id equals the other one's server id. If
    // nomsParIdServeur used local ids, punch 41 could come out as Autre.
    local.id = 41;
    local.firstName = QStringLiteral("Autre");
    const auto noms = presence::nomsParIdServeur({e, local});
    EXPECT_EQ(presence::lignes(Json::array({punch(41, "2026-12-01 08:00", "entree")}), noms)[0].nom, "Zoé");
    EXPECT_EQ(presence::lignes(Json::array({punch(3, "2026-12-01 08:00", "entree")}), noms)[0].nom, "Employé #3");
}

// Arriving or leaving on the exact minute raises no flag; one minute after 08:00 or before 17:00
// does. A missing punch or a missing expected hour raises none either.
TEST(PresenceFlags, LateAndEarlyAreStrictTextComparisons) {
    struct Case {
        const char* name;
        std::optional<QString> arrivee, depart;
        std::optional<QTime> entree, sortie;
        bool retard, avant;
    };
    const Case cases[] = {
        {"on_time", "08:00", "17:00", QTime(8, 0), QTime(17, 0), false, false},
        {"late_and_early", "08:00", "17:00", QTime(8, 1), QTime(16, 59), true, true},
        {"no_expected_times", std::nullopt, std::nullopt, QTime(11, 0), QTime(9, 0), false, false},
        {"exit_only", "08:00", "17:00", std::nullopt, QTime(18, 0), false, false},
        {"written_without_zero", "8:00", "17:00", QTime(9, 0), std::nullopt, false, false}, // "09:00" < "8:00"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LigneRapportPresence l;
        l.entree = c.entree;
        l.sortie = c.sortie;
        const presence::HeuresAttendues h{c.arrivee, c.depart};
        EXPECT_EQ(presence::estEnRetard(l, h), c.retard);
        EXPECT_EQ(presence::estPartiAvant(l, h), c.avant);
    }
    // Seconds are cut off so that the expected hour reads like the HH:mm it is compared with, but
    // a missing leading zero is not added. An empty text gives no hour at all, which leaves that
    // flag off.
    EXPECT_EQ(presence::normalizeHeure(QStringLiteral("08:00:00")), QStringLiteral("08:00"));
    EXPECT_EQ(presence::normalizeHeure(QStringLiteral("8:00")), QStringLiteral("8:00"));
    EXPECT_FALSE(presence::normalizeHeure(QString()));
}

class PresenceReportTest : public StoreTest {
protected:
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        Preferences::instance().setInt(QStringLiteral("company_id"), 1);
        // The plus sign needs escaping, because a bare + in a query string is commonly read as a
        // space.
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("t+k"));
        server.installAsAppServer();
        CompanyStore().upsertCompany({{"id", 1},
                                      {"company_name", "Boulangerie"},
                                      {"heure_arrivee_attendue", "08:00:00"},
                                      {"heure_depart_attendue", "17:00:00"}});
        Employe e;
        e.syncId = QStringLiteral("41");
        e.companyId = 1;
        e.firstName = QStringLiteral("Zoé");
        e.lastName = QStringLiteral("Kasa");
        e.poste = QStringLiteral("Caissière");
        e.statut = QStringLiteral("actif");
        StaffStore().insertEmploye(e);
    }
    void TearDown() override {
        server.stop();
        Preferences::setInstance(nullptr);
    }
    // This moment sets the end of the requested period, the file name and the printed time, so the
    // expectations below hold on whatever day the test runs.
    FixedClock clock{DateTime::local(2026, 12, 17, 9, 5)};
    FakeServer server;
};

TEST_F(PresenceReportTest, AsksTheMonthAndWritesTheFlaggedA4Document) {
    server.reply("GET", "pointages.php",
                 FakeReply::json({{"success", true},
                                  {"data", Json::array({punch(41, "2026-12-16 08:01:00", "entree"),
                                                        punch(41, "2026-12-16 16:59:00", "sortie"),
                                                        punch(7, "2026-12-17 07:59:00", "entree")})}}));
    const presence::Outcome out = runTask(presence::generer(1, true));
    ASSERT_EQ(out.kind, presence::Outcome::Kind::Ready) << out.message.toStdString();
    EXPECT_EQ(out.fileName, "rapport_presence_2026-12-17.pdf");
    const RecordedRequest req = *server.last("pointages.php");
    EXPECT_EQ(req.queryValue("token"), QStringLiteral("t+k"));
    // The period runs from the first of the clock's month to the last second of its current day,
    // not to the end of the month.
    EXPECT_EQ(req.queryValue("date_from"), QStringLiteral("2026-12-01 00:00:00"));
    EXPECT_EQ(req.queryValue("date_to"), QStringLiteral("2026-12-17 23:59:59"));
    // queryValue gives decoded text, so the escaping itself is checked on the raw query: space as
    // %20, colon as %3A, plus as %2B.
    EXPECT_TRUE(req.rawQuery.contains("date_from=2026-12-01%2000%3A00%3A00")) << req.rawQuery.toStdString();
    EXPECT_TRUE(req.rawQuery.contains("token=t%2Bk"));

    const ReadPdf pdf = readPdf(out.pdf);
    ASSERT_GE(pdf.pageCount(), 1);
    EXPECT_NEAR(pdf.pageSizes[0].width(), 595.28, 0.5);
    EXPECT_NEAR(pdf.pageSizes[0].height(), 841.89, 0.5);
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(QStringLiteral("RAPPORT DE PRÉSENCE")));
    EXPECT_TRUE(text.contains(QStringLiteral("Du 01/12/2026 au 17/12/2026")));
    EXPECT_TRUE(text.contains(QStringLiteral("Généré le 17/12/2026 à 09:05")));
    EXPECT_TRUE(text.contains(QStringLiteral("Retard")));
    EXPECT_TRUE(text.contains(QStringLiteral("Avant l'heure")));
    // Newest day first: the unknown employee of the 17th above Zoé's 16th.
    EXPECT_LT(text.indexOf(QStringLiteral("Employé #7")), text.indexOf(QStringLiteral("Zoé Kasa")));
}

TEST_F(PresenceReportTest, EachFailureIsToldAndNothingIsMade) {
    struct Case {
        const char* name;
        FakeReply reply;
        presence::Outcome::Kind kind;
        QString message;
    };
    // A successful reply without data is an empty month, not an error. A refusal passes on the
    // server's message or, without one, says Erreur serveur; an HTML body has its own text. The
    // empty date can't be read as a time, and generer reports that as Failed instead of letting an
    // exception out.
    const Case cases[] = {
        {"no_punch", FakeReply::json({{"success", true}}), presence::Outcome::Kind::Empty,
         "Aucun pointage à exporter pour ce mois."},
        {"refused", FakeReply::json({{"success", false}, {"message", "Token invalide"}}, 401),
         presence::Outcome::Kind::Failed, "Erreur génération rapport : Token invalide"},
        {"refused_silently", FakeReply::json({{"success", false}}), presence::Outcome::Kind::Failed,
         "Erreur génération rapport : Erreur serveur"},
        {"html", FakeReply::text("<html>", "text/html", 500), presence::Outcome::Kind::Failed,
         "Erreur génération rapport : Réponse serveur invalide"},
        {"bad_date", FakeReply::json({{"success", true}, {"data", Json::array({punch(41, "", "entree")})}}),
         presence::Outcome::Kind::Failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "pointages.php", c.reply);
        const presence::Outcome out = runTask(presence::generer(1, true));
        EXPECT_EQ(out.kind, c.kind);
        // An empty message in the table leaves the exact wording open and asks just for the kEchec
        // prefix.
        if (!c.message.isEmpty()) EXPECT_EQ(out.message, c.message);
        else EXPECT_TRUE(out.message.startsWith(presence::kEchec));
        EXPECT_TRUE(out.pdf.isEmpty());
    }
}

// Both conditions are checked before the request goes out: the fake server is running, yet its
// count stays at 0.
TEST_F(PresenceReportTest, OfflineOrWithoutCompanyNothingIsAsked) {
    EXPECT_EQ(runTask(presence::generer(1, false)).message, "Connexion internet requise pour générer le rapport.");
    EXPECT_EQ(runTask(presence::generer(std::nullopt, true)).kind, presence::Outcome::Kind::NoCompany);
    EXPECT_EQ(server.count("pointages.php"), 0);
}

} // namespace
