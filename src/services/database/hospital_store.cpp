/*
 * Keeps patients, staff, services, rooms, beds, consultation cards and consultations in the local
 * database, with one RecordTable per kind over a shared DatabaseService. Plain lists, writes and
 * synchronisation steps go straight to the table object, while the narrow list reads, the
 * availability queries and the two transactions are written out here. Local ids tie the rows
 * together; the server's id and number arrive later through the mark...Synced methods, and server
 * copies come in through the upserts. A consultation uses up a paid card, so the offer of cards
 * and the recording of a consultation test the same conditions and must change together. Billing a
 * patient needs a linked client, which is created on first need.
 */
#include "services/database/hospital_store.h"

#include "core/record_declaration.h"

#include "core/clock.h"
#include "core/readers.h"
#include "models/client.h"
#include "services/database/clients_store.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/known_to_server.h"
#include "services/database/sync_state.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <QStringList>

#include <stdexcept>

namespace kesoru {

// --- HospitalStore

namespace {
// Used by the table declaration and again by getPatientsListes, so the narrow patient list keeps
// the order of the full one.
constexpr const char* kByName = "nom ASC";
// The bed queries written by hand below name this order themselves, to come out like the bed
// table's own list.
constexpr const char* kByNumber = "numero ASC";

// Several rows can share a day: the later one stored comes first among them.
constexpr const char* kFichesNewestFirst = "date_achat DESC, id DESC";

// Blank text counts as absent, so callers have one case to test: "  " gives none and " A " gives
// "A".
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}
} // namespace

// Each table is given the order its lists come in. Cards and consultations are also the two
// declared CreateOnly, and dates alone would not settle their order: two rows of the same day are
// told apart by id, the higher one first.
HospitalStore::HospitalStore(DatabaseService& service)
    : _service(service), _patients(service, "patients", {.orderBy = kByName}),
      _personnel(service, "hopital_personnel", {.orderBy = kByName}),
      _services(service, "hopital_services", {.orderBy = kByName}),
      _chambres(service, "hopital_chambres", {.orderBy = kByNumber}),
      _lits(service, "hopital_lits", {.orderBy = kByNumber}),
      _fiches(service, "fiches_consultation", {.orderBy = kFichesNewestFirst, .push = PushMode::CreateOnly}),
      _consultations(service, "consultations",
                     {.orderBy = "date_consultation DESC, id DESC", .push = PushMode::CreateOnly}) {}

// Stores built without an argument share the one DatabaseService instance, and so the same
// database and transactions.
HospitalStore::HospitalStore() : HospitalStore(DatabaseService::instance()) {}

std::vector<Patient> HospitalStore::getAllPatients(int64_t succursaleId, int64_t companyId,
                                                   bool excludePendingDelete) const {
    return _patients.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

// For lists that show many patients at once. The patients returned carry just the columns named
// below: the address and the client link, among others, are not read, so take the full record from
// getPatient before writing one back whole.
std::vector<Patient> HospitalStore::getPatientsListes(int64_t succursaleId, int64_t companyId) const {
    const FamilyStore& rows = _patients.rows();
    // Sized once: grown by doubling, the list moved every patient several times and touched twice
    // the memory, a quarter of the read.
    const int64_t n = rows.count({.where = "company_id = ? AND succursale_id = ?", .values = {companyId, succursaleId}});
    // The company is an argument of its own here, so the condition names the branch alone, whereas
    // the count above has to spell out both. The two must select the same rows for the count to be
    // the right size.
    auto stmt = rows.listStatement(companyId, {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = kByName},
                                   {"id", "nom", "postnom", "prenom", "numero_dossier", "telephone", "succursale_id",
                                    "company_id", "is_synced", "pending_action"});
    return sqlite::readRecords<Patient>(*stmt, Patient::rowTable(), size_t(n));
}

QString PatientNom::fullName() const { return Patient::fullName(nom, postnom, prenom); }

// Lighter still than getPatientsListes: four columns, read by hand into a small struct instead of
// a Patient. The positions 0 to 3 used below follow the column list passed here, so a change to
// one must be made in the other.
std::vector<PatientNom> HospitalStore::getNomsPatients(int64_t succursaleId, int64_t companyId) const {
    // In table order: the lists look these names up by id, and sorting every patient by a name
    // without an index was most of the read.
    auto stmt = _patients.rows().listStatement(companyId, {.where = "succursale_id = ?", .values = {succursaleId}},
                                               {"id", "nom", "postnom", "prenom"});
    const auto text = [&](int column) -> std::optional<QString> {
        if (sqlite3_column_type(stmt->handle(), column) == SQLITE_NULL) return std::nullopt;
        // The text is asked for before its byte count: the first call puts the value in UTF-8, the
        // second then measures that form. The bytes belong to SQLite and last until the next step,
        // hence the copy into a QString.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt->handle(), column));
    };
    std::vector<PatientNom> out;
    // A missing nom becomes an empty string, while a missing postnom or prenom stays none, as
    // fullName takes them.
    while (stmt->step())
        out.push_back({.id = sqlite3_column_int64(stmt->handle(), 0),
                       .nom = text(1).value_or(QString()),
                       .postnom = text(2),
                       .prenom = text(3)});
    return out;
}

// Reads the whole row, within the company given; no match gives none.
std::optional<Patient> HospitalStore::getPatient(int64_t id, int64_t companyId) const {
    const std::optional<Json> row = _patients.rows().findById(id, companyId);
    if (!row) return std::nullopt;
    return Patient::fromMap(*row);
}

std::vector<HopitalPersonnel> HospitalStore::getAllHopitalPersonnel(int64_t succursaleId, int64_t companyId,
                                                                    bool excludePendingDelete) const {
    return _personnel.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

std::vector<HopitalService> HospitalStore::getAllHopitalServices(int64_t succursaleId, int64_t companyId,
                                                                 bool excludePendingDelete) const {
    return _services.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

std::vector<HopitalChambre> HospitalStore::getAllHopitalChambres(int64_t succursaleId, int64_t companyId,
                                                                 bool excludePendingDelete) const {
    return _chambres.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

std::vector<HopitalLit> HospitalStore::getAllHopitalLits(int64_t succursaleId, int64_t companyId,
                                                         bool excludePendingDelete) const {
    return _lits.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

// Looks by room id alone, with no branch or company, and keeps the beds waiting for deletion.
std::vector<HopitalLit> HospitalStore::getLitsByChambreId(int64_t chambreId) const {
    return recordsOf<HopitalLit>(_lits.rows().select(
        {.where = "chambre_id = ?", .values = {chambreId}, .orderBy = kByNumber, .excludePendingDelete = false}));
}

// Beds are chosen by the branch and company of their room, not by their own columns. A room
// waiting for deletion hides all its beds, but a bed waiting for deletion in a kept room is still
// returned: with room 4 marked and room 5 not, beds of room 4 are left out and a marked bed of
// room 5 comes back.
std::vector<HopitalLit> HospitalStore::getLitsDesChambres(int64_t succursaleId, int64_t companyId) const {
    return recordsOf<HopitalLit>(_lits.rows().select(
        {.where = "chambre_id IN (SELECT id FROM hopital_chambres WHERE succursale_id = ? AND company_id = ? AND " +
                  std::string(kNotPendingDelete) + ")",
         .values = {succursaleId, companyId},
         .orderBy = kByNumber,
         .excludePendingDelete = false}));
}

// Beds that can be offered for an admission: "libre" and with is_synced at 1, so a bed not yet
// sent is left out. The list is only a picture of the moment; HospitalCareStore::admettre reads
// the bed again inside its transaction before taking it.
std::vector<HopitalLit> HospitalStore::getLitsDisponibles(int64_t succursaleId, int64_t companyId) const {
    return recordsOf<HopitalLit>(
        _lits.rows().select({.where = "succursale_id = ? AND company_id = ? AND statut = ? AND is_synced = 1",
                             .values = {succursaleId, companyId, "libre"},
                             .orderBy = kByNumber,
                             .excludePendingDelete = false}));
}

// Nothing is filtered on deletion because this store has no way to mark a card or a consultation
// for deletion.
std::vector<FicheConsultation> HospitalStore::getAllFichesConsultation(int64_t succursaleId, int64_t companyId) const {
    return _fiches.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

std::vector<FicheConsultation> HospitalStore::getFichesListes(int64_t succursaleId, int64_t companyId) const {
    const FamilyStore& rows = _fiches.rows();
    // Tens of thousands of cards: their server ids (a text of its own each) and creation times (a
    // parse each), which no card shows, are left out.
    const int64_t n = rows.count({.where = "company_id = ? AND succursale_id = ?",
                                  .values = {companyId, succursaleId},
                                  .excludePendingDelete = false});
    // The filter gets the same options as getAllFichesConsultation, and the count above must keep
    // matching it. A card from this list has no server id even when it is synced: is_synced is the
    // column to test.
    auto stmt = rows.listStatement(companyId, _fiches.filter({.branch = succursaleId, .excludePendingDelete = false}),
                                   {"id", "numero_fiche", "patient_id", "montant", "devise", "mode_paiement", "statut",
                                    "date_achat", "succursale_id", "company_id", "is_synced"});
    return sqlite::readRecords<FicheConsultation>(*stmt, FicheConsultation::rowTable(), size_t(n));
}

// Cards a new consultation may use, from any branch of the company. Of three paid cards, 11 synced
// and unused, 12 synced but already named by a consultation, 13 not yet synced, only 11 is
// returned. The NOT EXISTS test is needed beside the status, since the local "utilisee" mark is
// not queued and a fetched copy can bring "payee" back.
std::vector<FicheConsultation> HospitalStore::getFichesDisponiblesPourPatient(int64_t patientId,
                                                                             int64_t companyId) const {
    return recordsOf<FicheConsultation>(
        _fiches.rows().select({.where = "patient_id = ? AND company_id = ? AND statut = ? AND is_synced = 1 AND NOT EXISTS "
                                         "(SELECT 1 FROM consultations c WHERE c.fiche_id = fiches_consultation.id)",
                               .values = {patientId, companyId, "payee"},
                               .orderBy = kFichesNewestFirst,
                               .excludePendingDelete = false}));
}

std::vector<Consultation> HospitalStore::getAllConsultations(int64_t succursaleId, int64_t companyId) const {
    return _consultations.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

// The id returned is the local one, by which other tables name the patient; the server's id is
// recorded later by markPatientSyncedWithNumero.
int64_t HospitalStore::insertPatient(const Patient& patient) const { return _patients.insert(patient); }
int64_t HospitalStore::insertHopitalPersonnel(const HopitalPersonnel& personnel) const {
    return _personnel.insert(personnel);
}
int64_t HospitalStore::insertHopitalService(const HopitalService& service) const {
    return _services.insert(service);
}
int64_t HospitalStore::insertHopitalChambre(const HopitalChambre& chambre) const {
    return _chambres.insert(chambre);
}
int64_t HospitalStore::insertHopitalLit(const HopitalLit& lit) const { return _lits.insert(lit); }
int64_t HospitalStore::insertFicheConsultation(const FicheConsultation& fiche) const {
    return _fiches.insert(fiche);
}
int64_t HospitalStore::insertConsultation(const Consultation& consultation) const {
    return _consultations.insert(consultation);
}

// Hands over the whole record, whereas editPatient names the columns to write. A partly read
// patient, such as one from getPatientsListes, belongs with the second.
int HospitalStore::updatePatient(const Patient& patient) const { return _patients.update(patient); }
int HospitalStore::updateHopitalPersonnel(const HopitalPersonnel& personnel) const {
    return _personnel.update(personnel);
}
int HospitalStore::updateHopitalService(const HopitalService& service) const {
    return _services.update(service);
}
int HospitalStore::updateHopitalChambre(const HopitalChambre& chambre) const {
    return _chambres.update(chambre);
}
int HospitalStore::updateHopitalLit(const HopitalLit& lit) const { return _lits.update(lit); }

// Each form writes the columns its record declares it edits (the bed's, its number and room,
// never its status).
int HospitalStore::editPatient(const Patient& p) const { return _patients.edit(p, Patient::declared().formColumns()); }
int HospitalStore::editHopitalPersonnel(const HopitalPersonnel& m) const {
    return _personnel.edit(m, HopitalPersonnel::declared().formColumns());
}
int HospitalStore::editHopitalService(const HopitalService& s) const {
    return _services.edit(s, HopitalService::declared().formColumns());
}
int HospitalStore::editHopitalChambre(const HopitalChambre& c) const {
    return _chambres.edit(c, HopitalChambre::declared().formColumns());
}
int HospitalStore::editHopitalLit(const HopitalLit& l) const { return _lits.edit(l, HopitalLit::declared().formColumns()); }

// Tells whether a row not yet sent still names this record by its local id. Each kind of parent
// has its list of table and column pairs, and the first row found ends the search. A new table
// that refers to one of these records needs its pair added here, or its unsent rows go unnoticed.
bool HospitalStore::hasUnpushedDependents(HospitalParent parent, int64_t id) const {
    // Fixed texts: which rows name which record.
    static const std::vector<std::pair<const char*, const char*>> kPatient = {
        {"fiches_consultation", "patient_id"}, {"consultations", "patient_id"}, {"hospitalisations", "patient_id"},
        {"analyses_labo", "patient_id"},       {"examens_imagerie", "patient_id"}, {"factures_patient", "patient_id"}};
    static const std::vector<std::pair<const char*, const char*>> kService = {{"hospitalisations", "service_id"}};
    static const std::vector<std::pair<const char*, const char*>> kChambre = {{"hospitalisations", "chambre_id"}};
    static const std::vector<std::pair<const char*, const char*>> kLit = {{"hospitalisations", "lit_id"}};
    // The last branch takes whatever is not a patient, a service or a room, so a new
    // HospitalParent value would be searched as a bed until it gets a case of its own.
    const auto& links = parent == HospitalParent::Patient   ? kPatient
                        : parent == HospitalParent::Service ? kService
                        : parent == HospitalParent::Chambre ? kChambre
                                                            : kLit;
    for (const auto& [table, column] : links) {
        // Table and column names cannot be bound as parameters, so they are joined in from the
        // constants above, and the id alone is bound. For a bed this reads: SELECT 1 AS found FROM
        // hospitalisations WHERE lit_id = ? AND is_synced = 0 LIMIT 1.
        const std::string sql =
            std::string("SELECT 1 AS found FROM ") + table + " WHERE " + column + " = ? AND is_synced = 0 LIMIT 1";
        if (!sqlite::query(_service.database(), sql, {id}).empty()) return true;
    }
    return false;
}

bool HospitalStore::isPatientKnownToServer(int64_t id) const { return _patients.knownToServer(id); }
bool HospitalStore::isHopitalPersonnelKnownToServer(int64_t id) const {
    return _personnel.knownToServer(id);
}
bool HospitalStore::isHopitalServiceKnownToServer(int64_t id) const {
    return _services.knownToServer(id);
}
bool HospitalStore::isHopitalChambreKnownToServer(int64_t id) const {
    return _chambres.knownToServer(id);
}
bool HospitalStore::isHopitalLitKnownToServer(int64_t id) const { return _lits.knownToServer(id); }

// The stored row as it is, whatever its company or deletion state; the caller reads the columns it
// needs and tests them itself.
std::optional<Json> HospitalStore::litRow(int64_t id) const { return _lits.rows().findById(id); }

// Writes through rows() and names the status alone, neither is_synced nor pending_action, so the
// change is not queued as an edit of the bed. editHopitalLit is the path for a user's change, and
// it leaves the status out.
void HospitalStore::setHopitalLitStatutLocal(int64_t id, const QString& statut) const {
    _lits.rows().updateById(id, {{"statut", statut}});
}

// Like the bed's status, this mark stays local and leaves the synchronisation columns alone.
void HospitalStore::markFicheUtiliseeLocal(int64_t id, const QString& dateUtilisation) const {
    _fiches.rows().updateById(id, {{"statut", "utilisee"}, {"date_utilisation", dateUtilisation}});
}

// Stores a consultation and uses up its card, or writes nothing and returns none. The card is read
// again inside the transaction because it may have changed since getFichesDisponiblesPourPatient
// offered it: a second consultation on card 11 finds it "utilisee" and is refused.
std::optional<int64_t> HospitalStore::enregistrerConsultation(const Consultation& consultation,
                                                              const QString& date) const {
    return _service.runInTransaction([&]() -> std::optional<int64_t> {
        const std::optional<Json> fiche = _fiches.rows().findById(consultation.ficheId);
        if (!fiche) return std::nullopt;
        // A column that is missing, null or of another type counts as a refusal, so a card passes
        // only on a definite "payee" and a definite 1.
        const Json* statut = lookup(*fiche, "statut");
        const Json* synced = lookup(*fiche, "is_synced");
        if (!statut || !statut->is_string() || statut->get<std::string>() != "payee") return std::nullopt;
        if (!synced || !synced->is_number_integer() || synced->get<int64_t>() != 1) return std::nullopt;
        // Repeats the NOT EXISTS test of the offer, for a card whose status says "payee" although
        // a consultation already names it.
        if (_consultations.rows().findFirst({.where = "fiche_id = ?", .values = {consultation.ficheId},
                                             .excludePendingDelete = false}))
            return std::nullopt;
        // Both writes share the transaction, so that a consultation is not kept with its card
        // still open to another one.
        const int64_t id = insertConsultation(consultation);
        markFicheUtiliseeLocal(consultation.ficheId, date);
        return id;
    });
}

// Gives the id of the client the patient is billed as, creating and linking that client when there
// is none. The patient passed in is updated too, with the link and the synchronisation state of
// the stored row.
int64_t HospitalStore::ensurePatientClientId(Patient& patient) const {
    if (patient.id) {
        // The stored row decides over the caller's copy, which may be old or come from a list that
        // does not read client_id. A link found there is returned at once, with nothing written.
        if (const std::optional<Json> stored = _patients.rows().findById(*patient.id)) {
            const Json* link = lookup(*stored, "client_id");
            if (link && link->is_number_integer()) {
                patient.clientId = link->get<int64_t>();
                return *patient.clientId;
            }
            // The row exists and has no link, so one carried by the copy is dropped and a new
            // client is made below.
            patient.clientId.reset();
        }
    }
    // Reached with a link still set only when no stored row was found, for instance a patient not
    // saved yet; that link is then kept.
    if (patient.clientId) return *patient.clientId;

    const std::optional<QString> nom = trimmedOrNone(patient.nom);
    const std::optional<QString> prenom = trimmedOrNone(patient.prenom);
    const std::optional<QString> postnom = trimmedOrNone(patient.postnom);
    QStringList family;
    if (nom) family << *nom;
    if (postnom) family << *postnom;

    Client client;
    // A client needs both names, so gaps are filled. Nom "A", postnom "B" and prenom "C" give
    // first name "C" and last name "A B"; nom "A" alone gives "A" for both; prenom "C" alone gives
    // "C" and "-"; no name at all gives "Patient" and "-".
    client.firstName = prenom ? *prenom : nom ? *nom : QStringLiteral("Patient");
    client.lastName = family.isEmpty() ? QStringLiteral("-") : family.join(u' ');
    client.phone = patient.telephone.value_or(QString());
    client.address = patient.adresse;
    client.companyId = patient.companyId;
    client.createdAt = Clock::now();
    client.isSynced = 0;

    // Work goes on in a copy, so the caller's patient is unchanged if the transaction throws.
    Patient linked = patient;
    _service.runInTransaction([&] {
        // Built on the same service, so the new client and the patient's link fall in one
        // transaction. For a patient without an id the link is only in memory, and it is up to the
        // caller to store him afterwards.
        linked.clientId = ClientsStore(_service).insertClient(client);
        // Queued by the stored row, not by this copy: a push may have created the patient since it
        // was read, and a second "create" would make him twice on the server.
        if (linked.id) {
            // Only client_id is written, so other columns changed since the copy was read keep
            // their stored values.
            _patients.edit(*linked.id, Json{{"client_id", *linked.clientId}});
            if (const std::optional<Patient> stored = _patients.find(*linked.id)) {
                linked.isSynced = stored->isSynced;
                linked.pendingAction = stored->pendingAction;
            }
        }
    });
    patient = linked;
    return *patient.clientId;
}

// Like the other unsynced lists, this covers the whole company, with no branch.
std::vector<Patient> HospitalStore::getUnsyncedPatients(int64_t companyId) const {
    return _patients.unsynced(companyId);
}
std::vector<HopitalPersonnel> HospitalStore::getUnsyncedHopitalPersonnel(int64_t companyId) const {
    return _personnel.unsynced(companyId);
}
std::vector<HopitalService> HospitalStore::getUnsyncedHopitalServices(int64_t companyId) const {
    return _services.unsynced(companyId);
}
std::vector<HopitalChambre> HospitalStore::getUnsyncedHopitalChambres(int64_t companyId) const {
    return _chambres.unsynced(companyId);
}
std::vector<HopitalLit> HospitalStore::getUnsyncedHopitalLits(int64_t companyId) const {
    return _lits.unsynced(companyId);
}
std::vector<FicheConsultation> HospitalStore::getUnsyncedFichesConsultation(int64_t companyId) const {
    return _fiches.unsynced(companyId);
}
std::vector<Consultation> HospitalStore::getUnsyncedConsultations(int64_t companyId) const {
    return _consultations.unsynced(companyId);
}

// The number comes back with the server's answer, and its column is named because it differs by
// table: numero_dossier here, matricule for staff, numero_fiche and numero_consultation below.
// Services, rooms and beds record a server id alone.
void HospitalStore::markPatientSyncedWithNumero(int64_t id, const QString& serverId,
                                                const std::optional<QString>& numeroDossier) const {
    _patients.markSynced(id, serverId, "numero_dossier", numeroDossier);
}
void HospitalStore::markHopitalPersonnelSynced(int64_t id, const QString& serverId,
                                               const std::optional<QString>& matricule) const {
    _personnel.markSynced(id, serverId, "matricule", matricule);
}
void HospitalStore::markHopitalServiceSynced(int64_t id, const QString& serverId) const {
    _services.markSynced(id, serverId);
}
void HospitalStore::markHopitalChambreSynced(int64_t id, const QString& serverId) const {
    _chambres.markSynced(id, serverId);
}
void HospitalStore::markHopitalLitSynced(int64_t id, const QString& serverId) const { _lits.markSynced(id, serverId); }
void HospitalStore::markFicheSynced(int64_t id, const QString& serverId,
                                    const std::optional<QString>& numeroFiche) const {
    _fiches.markSynced(id, serverId, "numero_fiche", numeroFiche);
}
void HospitalStore::markConsultationSynced(int64_t id, const QString& serverId,
                                           const std::optional<QString>& numeroConsultation) const {
    _consultations.markSynced(id, serverId, "numero_consultation", numeroConsultation);
}

// Deletion has two steps: the mark, which the lists can filter on through excludePendingDelete,
// and the local removal done by the delete...Local methods. Cards and consultations have neither.
void HospitalStore::markPatientPendingDelete(int64_t id) const { _patients.markPendingDelete(id); }
void HospitalStore::markHopitalPersonnelPendingDelete(int64_t id) const { _personnel.markPendingDelete(id); }
void HospitalStore::markHopitalServicePendingDelete(int64_t id) const { _services.markPendingDelete(id); }
void HospitalStore::markHopitalChambrePendingDelete(int64_t id) const { _chambres.markPendingDelete(id); }
void HospitalStore::markHopitalLitPendingDelete(int64_t id) const { _lits.markPendingDelete(id); }
int HospitalStore::deletePatientLocal(int64_t id) const { return _patients.deleteLocal(id); }
int HospitalStore::deleteHopitalPersonnelLocal(int64_t id) const { return _personnel.deleteLocal(id); }
int HospitalStore::deleteHopitalServiceLocal(int64_t id) const { return _services.deleteLocal(id); }
int HospitalStore::deleteHopitalChambreLocal(int64_t id) const { return _chambres.deleteLocal(id); }
int HospitalStore::deleteHopitalLitLocal(int64_t id) const { return _lits.deleteLocal(id); }

// Returns local ids, which is what rows of other tables use to name these patients. All seven
// lists of this store are taken in with Overwrites, so the server's values replace the stored
// ones.
std::vector<int64_t> HospitalStore::upsertPatients(const std::vector<Patient>& patients) const {
    return _patients.upsert(patients, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalPersonnel(const std::vector<HopitalPersonnel>& personnel) const {
    return _personnel.upsert(personnel, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalServices(const std::vector<HopitalService>& services) const {
    return _services.upsert(services, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalChambres(const std::vector<HopitalChambre>& chambres) const {
    return _chambres.upsert(chambres, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalLits(const std::vector<HopitalLit>& lits) const {
    return _lits.upsert(lits, ServerCopy::Overwrites);
}
// A fetched card can replace a status set by markFicheUtiliseeLocal, which is why card
// availability also looks for an existing consultation.
std::vector<int64_t> HospitalStore::upsertFichesConsultation(const std::vector<FicheConsultation>& fiches) const {
    return _fiches.upsert(fiches, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertConsultations(const std::vector<Consultation>& consultations) const {
    return _consultations.upsert(consultations, ServerCopy::Overwrites);
}

} // namespace kesoru
