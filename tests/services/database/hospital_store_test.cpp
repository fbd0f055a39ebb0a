/*
 * Checks the hospital store against a test database: which rows its reads return, in what order,
 * and what its writes leave in the tables. Tests add rows through the store, adjust some with
 * plain SQL, then compare the store's answers with the ids kept from the inserts or with the raw
 * row. Three rules run through them: rows are separated by branch and company, pending_action and
 * is_synced decide what waits for a push, and a write that fails partway leaves nothing behind.
 * The server-copy tests extend the same fixture with a helper that builds patients from JSON.
 */
#include "services/database/hospital_store.h"

#include "services/database/clients_store.h"
#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>
#include <algorithm>

#include <optional>
#include <string>
#include <vector>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Branch and company have different numbers, so a read that mixed up the two would look for branch
// 1 of company 3 and find none of these rows. Foreign rows are made with kBranch + 1 or kCompany +
// 1, which changes one side at a time.
constexpr int64_t kBranch = 3;
constexpr int64_t kCompany = 1;

// A null pointer becomes an absent value and "" stays a present, empty string. The case tables
// below rely on that difference to describe NULL columns.
std::optional<QString> text(const char* s) {
    if (!s) return std::nullopt;
    return QString::fromUtf8(s);
}

// The helpers fill only the fields the tests depend on and return the new row's id. Their defaults
// put a row in kBranch of kCompany, so a call that passes a branch or a company marks a row meant
// to fall outside some read.
class HospitalStoreTest : public StoreTest {
protected:
    int64_t addPatient(const char* nom, int64_t branch = kBranch, int64_t company = kCompany) {
        Patient p;
        p.nom = QString::fromUtf8(nom);
        p.succursaleId = branch;
        p.companyId = company;
        // A patient starts as a creation still to be pushed, so patients added here count as
        // unsynchronised until a test marks them otherwise.
        p.pendingAction = QStringLiteral("create");
        return store.insertPatient(p);
    }
    // isSynced has no default because the offer of free beds depends on it; every caller has to
    // choose the state.
    int64_t addLit(const char* numero, const char* statut, int64_t isSynced, int64_t chambreId = 1,
                   int64_t branch = kBranch, const char* pending = nullptr) {
        HopitalLit l;
        l.chambreId = chambreId;
        l.numero = QString::fromUtf8(numero);
        l.statut = QString::fromUtf8(statut);
        l.succursaleId = branch;
        l.companyId = kCompany;
        l.isSynced = isSynced;
        l.pendingAction = text(pending);
        return store.insertHopitalLit(l);
    }
    int64_t addFiche(int64_t patientId, const char* dateAchat, const char* statut, int64_t isSynced,
                     int64_t branch = kBranch, int64_t company = kCompany) {
        FicheConsultation f;
        f.patientId = patientId;
        f.dateAchat = QString::fromUtf8(dateAchat);
        f.statut = QString::fromUtf8(statut);
        f.isSynced = isSynced;
        f.succursaleId = branch;
        f.companyId = company;
        return store.insertFicheConsultation(f);
    }
    // Keeps the order of the records, so comparing two results checks order as well as content.
    // Each record must carry an id, since the optional is dereferenced unchecked.
    std::vector<int64_t> ids(const auto& records) {
        std::vector<int64_t> out;
        for (const auto& r : records) out.push_back(*r.id);
        return out;
    }

    // Built after the StoreTest base, whose service it is given, and destroyed before it.
    HospitalStore store{service};
};

// Names are inserted as Zola, Amani, Bisimwa, so the expected lists show sorting by name and not
// by id. The third argument defaults to leaving pending deletions out; false puts Bisimwa back in
// its alphabetical place.
TEST_F(HospitalStoreTest, MasterListsAreTheBranchsRowsWithPendingDeletionsOnRequest) {
    const int64_t zola = addPatient("Zola");
    const int64_t amani = addPatient("Amani");
    const int64_t gone = addPatient("Bisimwa");
    addPatient("Autre succursale", kBranch + 1);
    addPatient("Autre société", kBranch, kCompany + 1);
    store.markPatientPendingDelete(gone);

    EXPECT_EQ(ids(store.getAllPatients(kBranch, kCompany)), (std::vector<int64_t>{amani, zola}));
    EXPECT_EQ(ids(store.getAllPatients(kBranch, kCompany, false)), (std::vector<int64_t>{amani, gone, zola}));
    // Marking is a soft delete: the row stays in the table and is queued, because the server has
    // yet to be told.
    const Json marked = one("SELECT pending_action, is_synced FROM patients WHERE id = ?", {gone});
    EXPECT_EQ(marked["pending_action"], "delete");
    EXPECT_EQ(marked["is_synced"], 0);
}

// The lists of cards, requests, stays and invoices name patients from the narrow read, and the
// patients' own list shows them from another: each must list exactly the patients of the whole
// read, in its order, named as their files name them.
TEST_F(HospitalStoreTest, NarrowReadsListThePatientsOfTheWholeReadAndAFileIsReadByIdAlone) {
    const int64_t zola = addPatient("Zola");
    const int64_t amani = addPatient("Amani");
    const int64_t gone = addPatient("Bisimwa");
    const int64_t other = addPatient("Autre société", kBranch, kCompany + 1);
    addPatient("Autre succursale", kBranch + 1);
    // The empty prenom here and the NULL postnom below are the two ways a name part can be
    // missing. Both must disappear from the full name without leaving a stray space.
    db().exec("UPDATE patients SET postnom = 'Kasongo', prenom = '', telephone = '0812', numero_dossier = 'D-9', "
              "is_synced = 1 WHERE nom = 'Amani'");
    db().exec("UPDATE patients SET postnom = NULL, prenom = 'Néné' WHERE nom = 'Zola'");
    // Deleted before any of the reads, so that the narrow ones are also checked for leaving out a
    // pending deletion.
    store.markPatientPendingDelete(gone);

    const std::vector<Patient> whole = store.getAllPatients(kBranch, kCompany);
    // The names are looked up by id: the same patients, in no set order.
    const std::vector<PatientNom> names = store.getNomsPatients(kBranch, kCompany);
    // Equal sizes, together with every patient of the whole read being found by id below, prove
    // that the two sets are the same. A lookup alone would miss an extra name.
    ASSERT_EQ(names.size(), whole.size());
    const auto nameOf = [&](int64_t id) {
        const auto named = std::find_if(names.begin(), names.end(), [&](const PatientNom& n) { return n.id == id; });
        // A missing id gives a visible marker, so the comparison fails with a readable text
        // instead of dereferencing the end iterator.
        return named == names.end() ? QStringLiteral("(absent)") : named->fullName();
    };
    for (const Patient& p : whole) EXPECT_EQ(nameOf(*p.id), p.fullName());
    const std::vector<Patient> cards = store.getPatientsListes(kBranch, kCompany);
    ASSERT_EQ(cards.size(), whole.size());
    // Compared position by position, because this list, unlike the names, must follow the order of
    // the whole read. The size assertion above keeps whole[i] in range.
    for (size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].id, whole[i].id);
        EXPECT_EQ(cards[i].fullName(), whole[i].fullName());
        EXPECT_EQ(cards[i].numeroDossier, whole[i].numeroDossier);
        EXPECT_EQ(cards[i].telephone, whole[i].telephone);
        EXPECT_EQ(cards[i].isSynced, whole[i].isSynced);
        EXPECT_EQ(cards[i].companyId, kCompany);
    }
    EXPECT_EQ(nameOf(amani), QStringLiteral("Amani Kasongo")) << "an empty part is dropped";
    EXPECT_EQ(nameOf(zola), QStringLiteral("Zola Néné"));

    // The single read takes an id and a company but no branch, and unlike the lists it does not
    // hide a pending deletion.
    const std::optional<Patient> file = store.getPatient(amani, kCompany);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->telephone, QStringLiteral("0812"));
    EXPECT_EQ(file->numeroDossier, QStringLiteral("D-9"));
    EXPECT_TRUE(store.getPatient(gone, kCompany).has_value()) << "a document may still name a patient being deleted";
    EXPECT_FALSE(store.getPatient(other, kCompany).has_value()) << "another company's patient";
    // Only five patients were added, so this id belongs to no row. The answer is an empty
    // optional, not an exception.
    EXPECT_FALSE(store.getPatient(zola + 100, kCompany).has_value());
}

// Numbers are text and sort character by character: "10" comes before "2" because '1' is less than
// '2'. Numeric sorting would give 1, 2, 10.
TEST_F(HospitalStoreTest, RoomsAndBedsAreOrderedByNumberAsText) {
    for (const char* numero : {"2", "10", "1"}) {
        HopitalChambre c;
        c.numero = QString::fromUtf8(numero);
        c.succursaleId = kBranch;
        c.companyId = kCompany;
        store.insertHopitalChambre(c);
        // The beds all go into the default room 1, so their own number is what orders them.
        addLit(numero, "libre", 1);
    }
    const std::vector<QString> expected{"1", "10", "2"};
    std::vector<QString> rooms, beds;
    for (const auto& c : store.getAllHopitalChambres(kBranch, kCompany)) rooms.push_back(c.numero);
    for (const auto& l : store.getAllHopitalLits(kBranch, kCompany)) beds.push_back(l.numero);
    EXPECT_EQ(rooms, expected);
    EXPECT_EQ(beds, expected);
}

// A bed is offered when it is free, synchronised, in the branch and not pending deletion. Apart
// from A1 and B1, each bed here fails one of these conditions, so dropping a condition from the
// query lets a particular bed through.
TEST_F(HospitalStoreTest, OnlyFreeSynchronisedBedsAreOffered) {
    const int64_t offered = addLit("A1", "libre", 1);
    addLit("A2", "libre", 0); // edited, not pushed yet
    const int64_t occupied = addLit("A3", "occupe", 1); // although synchronised
    addLit("A4", "reserve", 1);
    addLit("A5", "libre", 1, 1, kBranch + 1);
    const int64_t deleted = addLit("A6", "libre", 1);
    // Inserted free and synchronised like A1, so it is this mark that takes it off the offer.
    store.markHopitalLitPendingDelete(deleted);
    const int64_t otherRoom = addLit("B1", "libre", 1, 2);

    EXPECT_EQ(ids(store.getLitsDisponibles(kBranch, kCompany)), (std::vector<int64_t>{offered, otherRoom}));

    // Discharge frees a bed again without touching its synchronisation state.
    store.setHopitalLitStatutLocal(occupied, QStringLiteral("libre"));
    // A3 was stored with is_synced 1. Had the status change reset it to 0, the bed would be free
    // and still missing from this list.
    EXPECT_EQ(ids(store.getLitsDisponibles(kBranch, kCompany)), (std::vector<int64_t>{offered, occupied, otherRoom}));
    store.setHopitalLitStatutLocal(offered, QStringLiteral("occupe"));
    EXPECT_EQ(ids(store.getLitsDisponibles(kBranch, kCompany)), (std::vector<int64_t>{occupied, otherRoom}));
}

// Beds are found by room id alone, so neither the deletion of the room nor a bed's status,
// synchronisation or pending deletion hides them. Bed "1" was inserted after bed "2" but comes
// first, which shows the order is by number.
TEST_F(HospitalStoreTest, ARoomsBedsOutliveTheRoomAndIncludeEveryState) {
    HopitalChambre c;
    c.numero = QStringLiteral("C1");
    c.succursaleId = kBranch;
    c.companyId = kCompany;
    const int64_t room = store.insertHopitalChambre(c);
    const int64_t free = addLit("2", "libre", 1, room);
    const int64_t busy = addLit("1", "occupe", 0, room);
    const int64_t deleted = addLit("3", "libre", 0, room, kBranch, "delete");
    // A bed in a different room, to show that the read filters by room.
    addLit("9", "libre", 1, room + 1);

    // The return value is the number of rows removed. Deleting the room does not cascade to its
    // beds.
    EXPECT_EQ(store.deleteHopitalChambreLocal(room), 1);
    EXPECT_EQ(ids(store.getLitsByChambreId(room)), (std::vector<int64_t>{busy, free, deleted}));
}

// A ticket is usable when it is paid, synchronised and belongs to this patient and company; the
// branch does not matter. The tickets that must stay out are dated 2025-03-07, later than all the
// usable ones, so one that slipped through would head the list.
TEST_F(HospitalStoreTest, UsableTicketsArePaidAndPushedNewestPurchaseFirst) {
    const int64_t patient = addPatient("Amani");
    const int64_t older = addFiche(patient, "2025-03-01", "payee", 1);
    const int64_t newest = addFiche(patient, "2025-03-06", "payee", 1);
    // Shares its date with the first ticket. The expected list puts this one ahead, so equal dates
    // are settled by the higher id.
    const int64_t sameDayLater = addFiche(patient, "2025-03-01", "payee", 1);
    const int64_t elsewhere = addFiche(patient, "2025-03-02", "payee", 1, kBranch + 1); // any branch
    addFiche(patient, "2025-03-07", "payee", 0);                                      // sold offline
    addFiche(patient, "2025-03-07", "annulee", 1);
    addFiche(patient, "2025-03-07", "payee", 1, kBranch, kCompany + 1);
    addFiche(patient + 1, "2025-03-07", "payee", 1);
    const int64_t used = addFiche(patient, "2025-03-05", "payee", 1);

    // Using a ticket changes its status and date of use but keeps is_synced at 1, so the status
    // alone is what removes it from the usable list.
    store.markFicheUtiliseeLocal(used, QStringLiteral("2025-03-07"));

    EXPECT_EQ(ids(store.getFichesDisponiblesPourPatient(patient, kCompany)),
              (std::vector<int64_t>{newest, elsewhere, sameDayLater, older}));
    const Json usedRow = one("SELECT statut, date_utilisation, is_synced FROM fiches_consultation WHERE id = ?", {used});
    EXPECT_EQ(usedRow["statut"], "utilisee");
    EXPECT_EQ(usedRow["date_utilisation"], "2025-03-07");
    EXPECT_EQ(usedRow["is_synced"], 1);
}

// The cards screen's read: the cards of the full read, in its order (pending deletions kept), with
// every value a card, its receipt and its report show.
TEST_F(HospitalStoreTest, TheCardListHoldsTheFullReadsCardsWithWhatTheyShow) {
    const int64_t a = addFiche(7, "2025-03-01", "utilisee", 1);
    const int64_t b = addFiche(8, "2025-03-04", "annulee", 0);
    const int64_t c = addFiche(7, "2025-03-01", "payee", 0);
    const int64_t leaving = addFiche(9, "2025-03-02", "payee", 1);
    addFiche(7, "2025-03-09", "payee", 0, kBranch + 1);
    addFiche(7, "2025-03-09", "payee", 0, kBranch, kCompany + 1);
    // Values are set on one ticket only, which leaves the others at their defaults; both filled
    // and unfilled columns are therefore compared.
    db().exec("UPDATE fiches_consultation SET numero_fiche = 'F-12', montant = 12.5, devise = 'USD', "
              "mode_paiement = 'mobile_money' WHERE id = " + std::to_string(b));
    // Unlike the patients' default list, the ticket lists keep a row that is waiting for its
    // deletion.
    db().exec("UPDATE fiches_consultation SET pending_action = 'delete', is_synced = 0 WHERE id = " + std::to_string(leaving));

    const std::vector<FicheConsultation> full = store.getAllFichesConsultation(kBranch, kCompany);
    const std::vector<FicheConsultation> listed = store.getFichesListes(kBranch, kCompany);
    // Traced by date: b on the 4th, leaving on the 2nd, then c before a, since both are from the
    // 1st and c has the higher id.
    EXPECT_EQ(ids(listed), (std::vector<int64_t>{b, leaving, c, a}));
    // Asserted rather than expected, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(ids(listed), ids(full));
    for (size_t i = 0; i < listed.size(); ++i) {
        const FicheConsultation& l = listed[i];
        const FicheConsultation& f = full[i];
        SCOPED_TRACE(*f.id);
        EXPECT_EQ(l.numeroAffiche(), f.numeroAffiche());
        EXPECT_EQ(l.patientId, f.patientId);
        EXPECT_DOUBLE_EQ(l.montant, f.montant);
        EXPECT_EQ(l.devise, f.devise);
        EXPECT_EQ(l.modePaiement, f.modePaiement);
        EXPECT_EQ(l.statut, f.statut);
        EXPECT_EQ(l.dateAchat, f.dateAchat);
        EXPECT_EQ(l.succursaleId, f.succursaleId);
        EXPECT_EQ(l.companyId, f.companyId);
        EXPECT_EQ(l.isSynced, f.isSynced);
    }
    // The loop only shows that the two reads agree. These fixed values also catch a column that
    // both of them failed to read.
    EXPECT_EQ(listed[0].numeroAffiche(), QStringLiteral("F-12"));
    EXPECT_EQ(listed[0].devise, QStringLiteral("USD"));
    EXPECT_EQ(listed[0].modePaiement, QStringLiteral("mobile_money"));
    EXPECT_TRUE(store.getFichesListes(kBranch + 5, kCompany).empty());
}

// Tickets and consultations follow the same rule: latest date first, and on equal dates the row
// inserted last comes first.
TEST_F(HospitalStoreTest, TicketAndConsultationListsAreTheBranchsNewestFirst) {
    const int64_t a = addFiche(7, "2025-03-01", "utilisee", 1);
    const int64_t b = addFiche(7, "2025-03-04", "annulee", 0);
    const int64_t c = addFiche(7, "2025-03-01", "payee", 0);
    addFiche(7, "2025-03-09", "payee", 0, kBranch + 1);
    EXPECT_EQ(ids(store.getAllFichesConsultation(kBranch, kCompany)), (std::vector<int64_t>{b, c, a}));

    std::vector<int64_t> consultations;
    for (const char* date : {"2025-03-02", "2025-03-05", "2025-03-02"}) {
        Consultation k;
        k.patientId = 7;
        k.ficheId = a;
        k.dateConsultation = QString::fromUtf8(date);
        k.succursaleId = kBranch;
        k.companyId = kCompany;
        consultations.push_back(store.insertConsultation(k));
    }
    // The first and third consultations share 2025-03-02, so the third is listed ahead of the
    // first, and the one of the 5th leads.
    EXPECT_EQ(ids(store.getAllConsultations(kBranch, kCompany)),
              (std::vector<int64_t>{consultations[1], consultations[2], consultations[0]}));
}

// --- ensurePatientClientId

TEST_F(HospitalStoreTest, ANewClientIsNamedAfterThePatient) {
    struct Case {
        const char* nom;
        const char* postnom;
        const char* prenom;
        const char* telephone;
        const char* first;
        const char* last;
        const char* phone;
    };
    const Case cases[] = {
        {"Mukendi", "Kasongo", "Jean", "0811", "Jean", "Mukendi Kasongo", "0811"},
        {" Mukendi ", " Kasongo ", "  ", nullptr, "Mukendi", "Mukendi Kasongo", ""},
        {"Mukendi", nullptr, nullptr, "0822", "Mukendi", "Mukendi", "0822"},
        {"", "Kasongo", "Éloïse", nullptr, "Éloïse", "Kasongo", ""},
        {"", nullptr, nullptr, nullptr, "Patient", "-", ""},
        {"  ", "  ", "  ", nullptr, "Patient", "-", ""},
    };
    for (const Case& c : cases) {
        // The prenom may be null here, and building a string from a null pointer is undefined,
        // hence the "-".
        SCOPED_TRACE(std::string(c.nom) + "/" + (c.prenom ? c.prenom : "-"));
        Patient p;
        p.nom = QString::fromUtf8(c.nom);
        p.postnom = text(c.postnom);
        p.prenom = text(c.prenom);
        p.telephone = text(c.telephone);
        p.adresse = QStringLiteral("Av. du Commerce 12");
        p.succursaleId = kBranch;
        p.companyId = kCompany;
        p.isSynced = 1;
        // The patient must be stored and carry its id before the call, because linking updates
        // that row.
        p.id = store.insertPatient(p);

        const int64_t clientId = store.ensurePatientClientId(p);

        const Json client = one("SELECT * FROM clients WHERE id = ?", {clientId});
        EXPECT_EQ(client["first_name"], c.first);
        EXPECT_EQ(client["last_name"], c.last);
        EXPECT_EQ(client["phone"], c.phone);
        EXPECT_EQ(client["address"], "Av. du Commerce 12");
        EXPECT_EQ(client["company_id"], kCompany);
        // The new client has no server number and is unsynchronised: it has to go through a push
        // of its own.
        EXPECT_EQ(client["is_synced"], 0);
        EXPECT_TRUE(client["sync_id"].is_null());
        // The link is written to the patient's row and to the caller's object, so both must show
        // the same client id.
        EXPECT_EQ(one("SELECT client_id FROM patients WHERE id = ?", {*p.id})["client_id"], clientId);
        EXPECT_EQ(p.clientId, clientId);
    }
}

// The link is queued by what is stored when it is written: the copy in hand may be older than a push.
TEST_F(HospitalStoreTest, LinkingAClientQueuesThePatientAsTheStoredRowStands) {
    struct Case {
        const char* name;
        const char* pendingBefore;
        int64_t syncedBefore;
        const char* syncId;
        const char* pendingInHand; // the caller's copy, read before a push settled the row
        const char* pendingAfter;
        int64_t syncedAfter;
    };
    const Case cases[] = {
        {"synced", nullptr, 1, "P-9", nullptr, "update", 0},
        {"never pushed", "create", 0, nullptr, "create", "create", 0},
        {"update waiting", "update", 0, "P-9", "update", "update", 0},
        {"created by a push since it was read", nullptr, 1, "P-9", "create", "update", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patient p;
        p.nom = QStringLiteral("Amani");
        p.succursaleId = kBranch;
        p.companyId = kCompany;
        p.isSynced = c.syncedBefore;
        p.pendingAction = text(c.pendingBefore);
        p.syncId = text(c.syncId);
        p.id = store.insertPatient(p);
        // Replaced only after the insert, so the row and the object in hand can disagree as they
        // do in the last case.
        p.pendingAction = text(c.pendingInHand);

        store.ensurePatientClientId(p);

        const Json row = one("SELECT is_synced, pending_action FROM patients WHERE id = ?", {*p.id});
        EXPECT_EQ(row["pending_action"], c.pendingAfter);
        EXPECT_EQ(row["is_synced"], c.syncedAfter);
        // The caller's copy is brought in line with the row, so saving it later does not write the
        // stale state back.
        EXPECT_EQ(p.pendingAction, text(c.pendingAfter));
        EXPECT_EQ(p.isSynced, c.syncedAfter);
    }
}

// An existing link ends the call at once. Client 42 has no row in clients, yet the number is
// returned as it is and no client is created. The patient also stays synchronised, so repeated
// calls queue nothing.
TEST_F(HospitalStoreTest, ALinkedPatientKeepsHisClientAndNothingIsWritten) {
    Patient p;
    p.nom = QStringLiteral("Amani");
    p.clientId = 42;
    p.isSynced = 1;
    p.succursaleId = kBranch;
    p.companyId = kCompany;
    p.id = store.insertPatient(p);

    EXPECT_EQ(store.ensurePatientClientId(p), 42);
    EXPECT_EQ(countOf("clients"), 0);
    const Json row = one("SELECT is_synced, pending_action FROM patients WHERE id = ?", {*p.id});
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_TRUE(row["pending_action"].is_null());
}

TEST_F(HospitalStoreTest, AFailedLinkCreatesNoClient) {
    Patient p;
    p.nom = QStringLiteral("Amani");
    p.isSynced = 1;
    p.succursaleId = kBranch;
    p.companyId = kCompany;
    p.id = store.insertPatient(p);
    // The trigger makes any update of patients fail, so the link cannot be written. Creating the
    // client and linking it must be one transaction; otherwise a client with no patient would
    // remain. The trigger is temporary and lives only as long as this connection.
    db().exec("CREATE TEMP TRIGGER fail_link BEFORE UPDATE ON main.patients "
              "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");

    EXPECT_THROW(store.ensurePatientClientId(p), SQLite::Exception);

    EXPECT_EQ(countOf("clients"), 0);
    // The object in hand may change only once the write has succeeded. A client id set too early
    // would make the next call return a client that does not exist.
    EXPECT_FALSE(p.clientId);
    EXPECT_FALSE(p.pendingAction);
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_TRUE(one("SELECT client_id FROM patients WHERE id = ?", {*p.id})["client_id"].is_null());
}

// --- Synchronisation

TEST_F(HospitalStoreTest, APushedRowIsMarkedWithItsServerNumberAsGiven) {
    const int64_t a = addPatient("Amani");
    const int64_t b = addPatient("Bisimwa", kBranch + 1); // every branch of the company is pushed
    addPatient("Autre", kBranch, kCompany + 1);
    // The push reads by company alone, so two of the three patients qualify, one of them from
    // another branch.
    ASSERT_EQ(ids(store.getUnsyncedPatients(kCompany)).size(), 2u);

    store.markPatientSyncedWithNumero(a, QStringLiteral("501"), QStringLiteral("DOS-0001"));
    store.markPatientSyncedWithNumero(b, QStringLiteral("502"), std::nullopt);

    const Json ra = one("SELECT * FROM patients WHERE id = ?", {a});
    EXPECT_EQ(ra["sync_id"], "501");
    EXPECT_EQ(ra["numero_dossier"], "DOS-0001");
    EXPECT_EQ(ra["is_synced"], 1);
    EXPECT_TRUE(ra["pending_action"].is_null());
    EXPECT_TRUE(one("SELECT numero_dossier FROM patients WHERE id = ?", {b})["numero_dossier"].is_null());
    EXPECT_TRUE(store.getUnsyncedPatients(kCompany).empty());

    const int64_t fiche = addFiche(a, "2025-03-07", "payee", 0);
    ASSERT_EQ(store.getUnsyncedFichesConsultation(kCompany).size(), 1u);
    store.markFicheSynced(fiche, QStringLiteral("77"), std::nullopt);
    const Json rf = one("SELECT sync_id, numero_fiche, is_synced FROM fiches_consultation WHERE id = ?", {fiche});
    EXPECT_EQ(rf["sync_id"], "77");
    EXPECT_TRUE(rf["numero_fiche"].is_null());
    // The ticket was paid but unsynchronised before, so it becomes usable through the acceptance
    // alone.
    EXPECT_EQ(store.getFichesDisponiblesPourPatient(a, kCompany).size(), 1u);
}

// The order matters: the push reads the row, the user edits it, then the server's answer arrives.
// The server number must be kept, but the row may not be called synchronised, since the server has
// not seen the new telephone.
TEST_F(HospitalStoreTest, AnEditMadeDuringItsPushStaysQueuedAsAnUpdate) {
    Patient p;
    p.nom = QStringLiteral("Amani");
    p.succursaleId = kBranch;
    p.companyId = kCompany;
    p.pendingAction = QStringLiteral("create");
    p.id = store.insertPatient(p);
    const auto pushed = store.getUnsyncedPatients(kCompany);
    ASSERT_EQ(pushed.size(), 1u);

    p.telephone = QStringLiteral("0899");
    // The copy in hand still says "create". After the acceptance this has to become "update", or
    // the next push would create the patient twice.
    store.updatePatient(p);
    store.markPatientSyncedWithNumero(*p.id, QStringLiteral("501"), QStringLiteral("DOS-1"));

    const Json row = one("SELECT * FROM patients WHERE id = ?", {*p.id});
    EXPECT_EQ(row["sync_id"], "501");
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["pending_action"], "update");
    EXPECT_EQ(row["telephone"], "0899");
}

TEST_F(HospitalStoreTest, DeletionsSoftAndHard) {
    const int64_t keep = addPatient("Amani");
    const int64_t gone = addPatient("Bisimwa");
    store.markPatientPendingDelete(gone);
    // A pending deletion is part of what must be pushed, beside the creation that is still
    // waiting.
    EXPECT_EQ(store.getUnsyncedPatients(kCompany).size(), 2u);
    EXPECT_EQ(store.deletePatientLocal(gone), 1);
    // A repeated deletion finds no row and reports 0, so it can be called again without an
    // exception.
    EXPECT_EQ(store.deletePatientLocal(gone), 0);
    EXPECT_EQ(ids(store.getAllPatients(kBranch, kCompany, false)), std::vector<int64_t>{keep});
    // A default patient matches no row; the update reports 0 and changes nothing.
    EXPECT_EQ(store.updatePatient(Patient{}), 0);
}

// --- Server copies

class HospitalUpsertTest : public HospitalStoreTest {
protected:
    // Builds a patient the way a server answer does: the JSON "id" ends up in syncId. The local id
    // is left for the store to find or assign.
    Patient copy(const char* serverId, const char* nom, int64_t company = kCompany) {
        Patient p = Patient::fromJson(
            Json{{"id", serverId}, {"nom", nom}, {"succursale_id", kBranch}, {"company_id", company}}, std::nullopt);
        return p;
    }
};

// A server copy is matched by server id and company together. The second upsert returns the same
// local id and renews the name, while the same number 900 in another company gets a row of its
// own.
TEST_F(HospitalUpsertTest, TheSameServerIdKeepsOneRowPerCompany) {
    const auto first = store.upsertPatients({copy("900", "Amani")});
    const auto second = store.upsertPatients({copy("900", "Amani Kabila")});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(countOf("patients"), 1);
    EXPECT_EQ(one("SELECT nom FROM patients WHERE id = ?", {first[0]})["nom"], "Amani Kabila");

    const auto foreign = store.upsertPatients({copy("900", "Autre", kCompany + 1)});
    EXPECT_NE(foreign, first);
    EXPECT_EQ(countOf("patients"), 2);
}

TEST_F(HospitalUpsertTest, ALocalChangeWaitingForItsPushIsNotOverwritten) {
    const int64_t id = store.upsertPatients({copy("900", "Amani")}).front();
    Patient local = store.getAllPatients(kBranch, kCompany).front();
    local.telephone = QStringLiteral("0811");
    local.isSynced = 0;
    local.pendingAction = QStringLiteral("update");
    // Leaves the row unsynchronised with a waiting update, which is the state that protects it
    // from the copy below.
    store.updatePatient(local);

    // The local id is still returned although the copy is not applied, so a caller can refer to
    // the row either way.
    EXPECT_EQ(store.upsertPatients({copy("900", "Server")}), std::vector<int64_t>{id});

    const Json row = one("SELECT nom, telephone, pending_action FROM patients WHERE id = ?", {id});
    EXPECT_EQ(row["nom"], "Amani");
    EXPECT_EQ(row["telephone"], "0811");
    EXPECT_EQ(row["pending_action"], "update");
}

// The list is written entirely or not at all. In both attempts a valid change to 900 comes before
// the bad entry, so the old name at the end shows that earlier work in the list was undone.
TEST_F(HospitalUpsertTest, OneBadCopyRollsTheWholeListBack) {
    store.upsertPatients({copy("900", "Amani")});
    Patient withoutServerId = copy("901", "Sans id");
    withoutServerId.syncId.reset();
    EXPECT_THROW(store.upsertPatients({copy("900", "Changed"), copy("902", "New"), withoutServerId}),
                 std::invalid_argument);

    // Here the copy is well formed and the database itself refuses the insert, which tests the
    // rollback apart from the check for a missing server id.
    failInsertInto("patients", "NEW.sync_id = '903'");
    EXPECT_THROW(store.upsertPatients({copy("900", "Changed"), copy("903", "Refused")}), SQLite::Exception);

    EXPECT_EQ(countOf("patients"), 1);
    EXPECT_EQ(one("SELECT nom FROM patients")["nom"], "Amani");
}

} // namespace
