/*
 * Checks the hospital register: who may manage a screen, how dates and typed prices are read, and
 * how patients, staff, services, rooms and beds are saved, listed and deleted. Plain tests call
 * helpers that need no database, while the fixture tests go through a store on the test database
 * and then read the rows directly. A save returns its errors keyed by field, and an empty result
 * means the row was written. Loads signal failure by throwing instead. Deletions answer with an
 * outcome: blocked, marked for the server, or removed.
 */
#include "viewmodels/hopital_registre.h"

#include "services/database/hospital_store.h"
#include "services/sync/hospital_fixture.h"
#include "utils/pdf_layout.h"
#include "utils/pdf_helpers.h"

namespace kesoru::test {
namespace {

using namespace hopital;

// Supplies a store on the fixture's database and a session for company 1, branch 3. The store is
// made anew on each call, so what one test step leaves for the next is in the database and not in
// the store object.
class HopitalRegistreTest : public HospitalSyncTest {
protected:
    HospitalStore store() { return HospitalStore(service); }
    static Session session() { return {1, 3}; }
};

TEST(HopitalRights, AdministratorsAlwaysOtherwiseTheScreensFlag) {
    const auto user = [](const char* access, bool flag) {
        User u;
        u.accessLevel = QString::fromLatin1(access);
        u.manageHopitalPatients = flag;
        return std::optional<User>(u);
    };
    // A right is a pointer to one of User's boolean flags, or the value reserved for
    // administrators. The cases set role against flag: an administrator passes with the flag off,
    // a viewer passes through the flag but not where administrators alone are admitted, and having
    // no user refuses.
    const struct {
        std::optional<User> user;
        Droit droit;
        bool manages;
    } cases[] = {
        {user("company_admin", false), &User::manageHopitalPatients, true},
        {user("super_admin", false), kAdministrateursSeulement, true},
        {user("viewer", true), &User::manageHopitalPatients, true},
        {user("viewer", true), kAdministrateursSeulement, false},
        {user("manager", false), &User::manageHopitalPatients, false},
        {std::nullopt, &User::manageHopitalPatients, false},
    };
    // The optional is tested before it is read for the failure message, because the last case
    // holds no user.
    for (const auto& c : cases)
        EXPECT_EQ(peutGerer(c.user, c.droit), c.manages) << (c.user ? c.user->accessLevel.toStdString() : "no user");
}

TEST(HopitalPeriod, TheFirstTenCharactersAreComparedBothEndsIncluded) {
    // Cutting the text to ten characters drops the time, so 23:59 on the last day still falls
    // inside. An empty date is outside the period.
    const QDate from(2025, 3, 1), to(2025, 3, 31);
    EXPECT_TRUE(dansPeriode(QStringLiteral("2025-03-01"), from, to));
    EXPECT_TRUE(dansPeriode(QStringLiteral("2025-03-31T23:59:00"), from, to)); // a date-time on the last day
    EXPECT_FALSE(dansPeriode(QStringLiteral("2025-02-28"), from, to));
    EXPECT_FALSE(dansPeriode(QStringLiteral("2025-04-01"), from, to));
    EXPECT_FALSE(dansPeriode(QString(), from, to));
    // The proposed range runs from the first of the current month to today, and today is also the
    // latest day allowed.
    const BornesPeriode b = bornesPeriode(QDate(2025, 3, 7));
    EXPECT_EQ(b.first, QDate(2022, 1, 1));
    EXPECT_EQ(b.last, QDate(2025, 3, 7));
    EXPECT_EQ(b.proposed, (std::pair{QDate(2025, 3, 1), QDate(2025, 3, 7)}));
}

TEST(HopitalAmounts, TypedPricesReadWithTheCommaAndUnreadableAsZero) {
    // A number parser may accept "inf" and "nan" as values, and either would spoil the sums built
    // on it, so both must read as 0. A negative price keeps its sign here: -3 stays -3.
    const struct {
        const char* typed;
        double value;
    } cases[] = {{"12,5", 12.5}, {" 250 ", 250}, {"-3", -3}, {"abc", 0}, {"inf", 0}, {"nan", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(lireMontant(QString::fromLatin1(c.typed)), c.value) << c.typed;
    EXPECT_EQ(montant(12.5, QStringLiteral("CDF")), QStringLiteral("12.50 CDF"));
}

TEST(HopitalPdf, TheLabelValueRowDrawsBothTexts) {
    // Loading the theme is a task, run to its end here because the row and the line height both
    // need its fonts.
    const PdfTheme theme = runTask(PdfFonts::theme());
    PdfCanvas canvas;
    PdfFlow flow(canvas, 400);
    pdfKv(flow, theme, QStringLiteral("Patient"), QStringLiteral("Kabila Jean"));
    const QByteArray pdf = flow.renderRoll(420, 10);
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_GT(flow.lineHeight(theme.base(11)), 0);
}

TEST_F(HopitalRegistreTest, ANewPatientStoresNoneForUnchosenChoicesAndEmptyTexts) {
    Patient s;
    // The surrounding blanks must be gone from the stored name, as the row read back shows.
    s.nom = QStringLiteral("  Kabila ");
    EXPECT_TRUE(enregistrerPatient(std::nullopt, s, session(), store()).empty());
    const Json r = one("SELECT * FROM patients");
    EXPECT_EQ(r["nom"], "Kabila");
    // Fields that are chosen, or given later, are stored as NULL when absent, while free texts are
    // stored as empty strings. Queries on these columns have to respect that difference.
    for (const char* none : {"sexe", "groupe_sanguin", "date_naissance", "sync_id", "numero_dossier"})
        EXPECT_TRUE(r[none].is_null()) << none;
    for (const char* empty : {"postnom", "prenom", "telephone", "allergies", "contact_urgence_relation"})
        EXPECT_EQ(r[empty], "") << empty;
    EXPECT_EQ(r["succursale_id"], 3);
    // A new row is marked as a creation still to be pushed and as not synced, which is how the
    // local copy tells it from one the server knows.
    EXPECT_EQ(r["pending_action"], "create");
    EXPECT_EQ(r["is_synced"], 0);
}

TEST_F(HopitalRegistreTest, FormsRefuseTheirMissingInputAndAnIncompleteSession) {
    // Each form is wrapped in a function taking the session, so one loop can run them all. The two
    // bed cases share a message but place it under different fields, depending on whether the room
    // or the number is missing.
    const struct {
        const char* name;
        std::function<FormErrors(const Session&)> save;
        QString field; // the message stands under it
        QString message;
    } forms[] = {
        {"patient", [&](auto& s) { return enregistrerPatient(std::nullopt, {.nom = QStringLiteral("   ")}, s, store()); },
         QStringLiteral("nom"), QStringLiteral("Le nom du patient est requis")},
        {"staff", [&](auto& s) { return enregistrerPersonnel(std::nullopt, {.nom = QStringLiteral(" ")}, s, store()); },
         QStringLiteral("nom"), QStringLiteral("Le nom est requis")},
        {"service", [&](auto& s) { return enregistrerService(std::nullopt, {}, s, store()); },
         QStringLiteral("nom"), QStringLiteral("Le nom du service est requis")},
        {"room", [&](auto& s) { return enregistrerChambre(std::nullopt, {}, s, store()); },
         QStringLiteral("numero"), QStringLiteral("Le numéro de chambre est requis")},
        {"bed", [&](auto& s) { return enregistrerLit(std::nullopt, {.chambreId = kAucuneChambreChoisie, .numero = QStringLiteral("3")}, s, store()); },
         QStringLiteral("chambre_id"), QStringLiteral("La chambre et le numéro du lit sont requis")},
        {"bedNumber", [&](auto& s) { return enregistrerLit(std::nullopt, {.chambreId = 1, .numero = QStringLiteral(" ")}, s, store()); },
         QStringLiteral("numero"), QStringLiteral("La chambre et le numéro du lit sont requis")},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        // The session is complete here, so the single error expected can come from the missing
        // input alone.
        const FormErrors e = f.save(session());
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e.begin()->first, f.field);
        EXPECT_EQ(e.begin()->second, f.message);
    }
    // A valid form without a branch: the session message, nothing written.
    const FormErrors e = enregistrerService(std::nullopt, {.nom = QStringLiteral("Chirurgie")}, {1, std::nullopt}, store());
    ASSERT_EQ(e.count(sector::kSessionKey), 1u);
    EXPECT_EQ(e.at(sector::kSessionKey), QStringLiteral("Session invalide, reconnectez-vous."));
    // The tables are counted once at the end, which covers the refused forms of the loop as well
    // as the save without a branch.
    for (const char* table : {"patients", "hopital_personnel", "hopital_services", "hopital_chambres", "hopital_lits"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(HopitalRegistreTest, PricesAreStoredAsReadAndShownWithTwoDecimals) {
    for (const auto& [typed, stored] : {std::pair{"12,5", 12.5}, std::pair{"abc", 0.0}, std::pair{"inf", 0.0}}) {
        const HopitalService saisie{.nom = QStringLiteral("S"), .prix = lireMontant(QString::fromLatin1(typed)), .devise = QString()};
        ASSERT_TRUE(enregistrerService(std::nullopt, saisie, session(), store()).empty());
        // Rows pile up over the loop, so the highest id picks the one just saved. Its currency was
        // left blank and is stored as CDF.
        const Json r = one("SELECT * FROM hopital_services ORDER BY id DESC LIMIT 1");
        EXPECT_EQ(r["prix"], stored) << typed;
        EXPECT_EQ(r["devise"], "CDF");
    }
    HopitalService sv;
    sv.prix = 12.5;
    sv.description = QStringLiteral("Bloc");
    EXPECT_EQ(detailsService(sv), QStringLiteral("12.50 CDF · Bloc"));
    // Without a description the separator goes too, leaving no dot hanging after the price.
    sv.description = QString();
    EXPECT_EQ(detailsService(sv), QStringLiteral("12.50 CDF"));
}

TEST_F(HopitalRegistreTest, AFailedEditLeavesTheListsCopyAsRead) {
    const int64_t id = addPatient("Kabila", "812");
    const std::vector<Patient> listed = chargerPatients(session(), store());
    ASSERT_EQ(listed.size(), 1u);
    // The new name is valid, so the edit passes the form's checks and fails in the database. The
    // exception must reach the caller, with the old name still in the list and in the row.
    db().exec("CREATE TEMP TRIGGER fail_edit BEFORE UPDATE ON main.patients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EXPECT_THROW(enregistrerPatient(listed.front(), {.nom = QStringLiteral("Mbuyi")}, session(), store()), std::exception);
    EXPECT_EQ(listed.front().nom, QStringLiteral("Kabila"));
    EXPECT_EQ(row("patients", id)["nom"], "Kabila");
}

TEST_F(HopitalRegistreTest, DeletionsAreRefusedWhileARowToPushNamesTheRecord) {
    const int64_t patient = addPatient("Kabila", std::nullopt);
    // Neither the patient nor this record has a server id yet. The record is still to be pushed
    // and refers to the patient, which blocks the deletion.
    addFiche(patient, std::nullopt);
    EXPECT_EQ(supprimerPatient(patient, store()), Deletion::Blocked);
    EXPECT_EQ(count("patients"), 1);

    const int64_t service = addService("9");
    const int64_t room = addRoom("12", "10");
    const int64_t bed = addBed(room, "11");
    // One unpushed stay names the service, the room and the bed, so a single row blocks three
    // deletions. The parents do have server ids, which shows that being known to the server does
    // not lift the block.
    insert("hospitalisations", with(state(std::nullopt), {{"patient_id", 77}, {"service_id", service}, {"chambre_id", room},
                                                          {"lit_id", bed}, {"date_entree", "2025-03-07"}}));
    EXPECT_EQ(supprimerService(service, store()), Deletion::Blocked);
    EXPECT_EQ(supprimerChambre(room, store()), Deletion::Blocked);
    EXPECT_EQ(supprimerLit(bed, store()), Deletion::Blocked);
    for (const auto& [table, id] : {std::pair{"hopital_services", service}, std::pair{"hopital_chambres", room},
                                    std::pair{"hopital_lits", bed}}) {
        // A blocked deletion must not leave a mark either, or the next push would delete a record
        // still in use.
        EXPECT_TRUE(row(table, id)["pending_action"].is_null()) << table;
    }

    // Staff has no dependents here; a pushed member is marked, a new one removed.
    const int64_t pushed = addStaff("Mukendi", "5");
    const int64_t fresh = addStaff("Ilunga", std::nullopt);
    EXPECT_EQ(supprimerPersonnel(pushed, store()), Deletion::MarkedForServer);
    EXPECT_EQ(supprimerPersonnel(fresh, store()), Deletion::Removed);
    EXPECT_EQ(row("hopital_personnel", pushed)["pending_action"], "delete");
    // The row left is the marked one: it stays until the server has been told, while the new
    // member could go at once.
    EXPECT_EQ(count("hopital_personnel"), 1);
}

TEST_F(HopitalRegistreTest, RoomsCarryTheirBedsReadOnceAndSortedAsText) {
    const int64_t r10 = addRoom("10", "1");
    const int64_t r2 = addRoom("2", "2");
    // Beds are inserted as 2 then 10 and must come back as 10 then 2, because numbers are compared
    // as text and "1" sorts before "2". Rooms follow the same order.
    insert("hopital_lits", with(state("3"), {{"chambre_id", r10}, {"numero", "2"}}));
    insert("hopital_lits", with(state("4"), {{"chambre_id", r10}, {"numero", "10"}}));
    const Chambres c = chargerChambres(session(), store());
    ASSERT_EQ(c.chambres.size(), 2u);
    EXPECT_EQ(c.chambres[0].numero, QStringLiteral("10"));
    EXPECT_EQ(c.lits.at(r10).size(), 2u);
    EXPECT_EQ(c.lits.at(r10)[0].numero, QStringLiteral("10"));
    // A room without beds has no entry in the map, so look it up before using at(), which throws
    // on a missing key.
    EXPECT_EQ(c.lits.count(r2), 0u);
    HopitalChambre room;
    room.prixJour = 25;
    room.devise = QStringLiteral("USD");
    EXPECT_EQ(detailsChambre(room, 3), QStringLiteral("25.00 USD/j · 3 lit(s)"));

    EXPECT_EQ(numeroChambre(r2, c.chambres), QStringLiteral("2"));
    EXPECT_EQ(numeroChambre(999, c.chambres), QStringLiteral("?"));
    // With two rooms nothing is preselected; with a single one its id is proposed.
    EXPECT_EQ(chambreParDefaut(c.chambres), std::nullopt);
    EXPECT_EQ(chambreParDefaut({c.chambres[1]}), r2);
    // An unknown status such as "panne" shows its raw text in a neutral tone instead of failing.
    const struct {
        const char* statut;
        const char* label;
        StatusTone ton;
    } statuts[] = {{"libre", "Libre", StatusTone::Success}, {"occupe", "Occupé", StatusTone::Danger},
                   {"reserve", "Réservé", StatusTone::Warning}, {"panne", "panne", StatusTone::Neutral}};
    for (const auto& s : statuts) {
        EXPECT_EQ(statutLit(QString::fromLatin1(s.statut)).label, QString::fromUtf8(s.label));
        EXPECT_EQ(statutLit(QString::fromLatin1(s.statut)).ton, s.ton);
    }
}

TEST_F(HopitalRegistreTest, ReadFailuresCarryTheLocalReadText) {
    // With its table gone the read must fail, and the error has to start with the local-read
    // wording.
    db().exec("DROP TABLE hopital_services");
    try {
        chargerServices(session(), store());
        // FAIL returns from the test instead of throwing by default, so the catch below does not
        // take it for the expected error.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Erreur de lecture locale : "))) << e.what();
    }
    // The patients table still exists, so this exception comes from the missing branch. Loading
    // throws where a save would return the session message.
    EXPECT_THROW(chargerPatients({1, std::nullopt}, store()), sector::SessionInvalide);
}

} // namespace
} // namespace kesoru::test
