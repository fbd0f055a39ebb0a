#include "services/database/hospital_store.h"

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

// --- HospitalTable

HospitalTable::HospitalTable(DatabaseService& service, std::string_view table, HospitalPush push)
    : _rows(service, table, SyncKind::StateFlag), _push(push) {}

std::vector<Json> HospitalTable::unsynced(int64_t companyId) const {
    if (_push == HospitalPush::CreateOrUpdate) return _rows.unsynced(companyId);
    // Not remembered as pushed: the mark must settle the row whatever happened to it meanwhile.
    return _rows.list(companyId, {.where = "is_synced = 0", .excludePendingDelete = false});
}

int64_t HospitalTable::insert(const Json& row) const { return _rows.insert(row); }

int HospitalTable::update(const std::optional<int64_t>& id, const Json& row) const {
    if (!id) return 0;
    return _rows.updateById(*id, row);
}

int HospitalTable::edit(int64_t id, const Json& columns) const {
    checkColumns(_rows.table(), columns); // names from the schema only
    std::string sql = "UPDATE " + std::string(_rows.tableName()) + " SET ";
    std::vector<Json> values;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        sql += '"' + it.key() + "\" = ?, ";
        values.push_back(it.value());
    }
    sql += "is_synced = 0, pending_action = CASE WHEN sync_id IS NOT NULL AND sync_id != '' THEN 'update' "
           "ELSE 'create' END WHERE id = ?";
    values.emplace_back(id);
    return sqlite::exec(_rows.db(), sql, values);
}

void HospitalTable::markSynced(int64_t id, const QString& serverId, std::string_view numberColumn,
                               const std::optional<QString>& number) const {
    SyncedMark mark{.serverId = serverId};
    if (!numberColumn.empty()) mark.set[std::string(numberColumn)] = number ? Json(*number) : Json(nullptr);
    _rows.markSynced(id, mark);
}

void HospitalTable::recordCreation(int64_t id, const QString& serverId, std::string_view numberColumn,
                                   const std::optional<QString>& number) const {
    Json set = {{"sync_id", serverId}, {"is_synced", 0}, {"pending_action", "update"}};
    set[std::string(numberColumn)] = number ? Json(*number) : Json(nullptr);
    runInTransaction(_rows.db(), [&] { _rows.updateById(id, set); });
}

void HospitalTable::clearPending(int64_t id) const {
    // A further status step made while this one was on the way still has to be sent.
    _rows.clearPendingAction(id, {}, {{"is_synced", 1}});
}

std::vector<int64_t> HospitalTable::upsertFromServer(const std::vector<Json>& rows, ServerCopy copy) const {
    return runInTransaction(_rows.db(), [&] {
        std::vector<int64_t> ids;
        ids.reserve(rows.size());
        for (const Json& row : rows) {
            const Json* serverId = lookup(row, "sync_id");
            if (!serverId || serverId->is_null() || (serverId->is_string() && serverId->get_ref<const std::string&>().empty()))
                throw std::invalid_argument("server copy of " + std::string(_rows.tableName()) + " without its server id");
            // The local id is the database's own, whatever the copy carries.
            Json values = row;
            values.erase("id");
            const Json* company = lookup(row, "company_id");
            const auto found = _rows.findFirst({.where = "sync_id = ? AND company_id = ?",
                                                .values = {*serverId, company ? *company : Json(nullptr)},
                                                .excludePendingDelete = false});
            if (!found) {
                ids.push_back(_rows.insert(values));
                continue;
            }
            const int64_t id = found->at("id").get<int64_t>();
            ids.push_back(id);
            // A local change waiting for its push would be lost under the server's older values.
            const Json* pending = lookup(*found, "pending_action");
            if (copy == ServerCopy::Overwrites && (!pending || pending->is_null())) _rows.updateById(id, values);
        }
        return ids;
    });
}

// --- HospitalStore

namespace {
constexpr const char* kByName = "nom ASC";
constexpr const char* kByNumber = "numero ASC";

// Several rows can share a day: the later one stored comes first among them.
constexpr const char* kFichesNewestFirst = "date_achat DESC, id DESC";

std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}
} // namespace

HospitalStore::HospitalStore(DatabaseService& service)
    : _service(service), _patients(service, "patients", HospitalPush::CreateOrUpdate),
      _personnel(service, "hopital_personnel", HospitalPush::CreateOrUpdate),
      _services(service, "hopital_services", HospitalPush::CreateOrUpdate),
      _chambres(service, "hopital_chambres", HospitalPush::CreateOrUpdate),
      _lits(service, "hopital_lits", HospitalPush::CreateOrUpdate),
      _fiches(service, "fiches_consultation", HospitalPush::CreateOnly),
      _consultations(service, "consultations", HospitalPush::CreateOnly) {}

HospitalStore::HospitalStore() : HospitalStore(DatabaseService::instance()) {}

std::vector<Patient> HospitalStore::getAllPatients(int64_t succursaleId, int64_t companyId,
                                                   bool excludePendingDelete) const {
    return _patients.ofBranch<Patient>(succursaleId, companyId, kByName, excludePendingDelete);
}

QString PatientNom::fullName() const { return Patient::fullName(nom, postnom, prenom); }

std::vector<PatientNom> HospitalStore::getNomsPatients(int64_t succursaleId, int64_t companyId) const {
    auto stmt = _patients.rows().listStatement(
        companyId, {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = kByName},
        {"id", "nom", "postnom", "prenom"});
    const auto text = [&](int column) -> std::optional<QString> {
        if (sqlite3_column_type(stmt->handle(), column) == SQLITE_NULL) return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt->handle(), column));
    };
    std::vector<PatientNom> out;
    while (stmt->step())
        out.push_back({.id = sqlite3_column_int64(stmt->handle(), 0),
                       .nom = text(1).value_or(QString()),
                       .postnom = text(2),
                       .prenom = text(3)});
    return out;
}

std::optional<Patient> HospitalStore::getPatient(int64_t id, int64_t companyId) const {
    const std::optional<Json> row = _patients.rows().findById(id, companyId);
    if (!row) return std::nullopt;
    return Patient::fromMap(*row);
}

std::vector<HopitalPersonnel> HospitalStore::getAllHopitalPersonnel(int64_t succursaleId, int64_t companyId,
                                                                    bool excludePendingDelete) const {
    return _personnel.ofBranch<HopitalPersonnel>(succursaleId, companyId, kByName, excludePendingDelete);
}

std::vector<HopitalService> HospitalStore::getAllHopitalServices(int64_t succursaleId, int64_t companyId,
                                                                 bool excludePendingDelete) const {
    return _services.ofBranch<HopitalService>(succursaleId, companyId, kByName, excludePendingDelete);
}

std::vector<HopitalChambre> HospitalStore::getAllHopitalChambres(int64_t succursaleId, int64_t companyId,
                                                                 bool excludePendingDelete) const {
    return _chambres.ofBranch<HopitalChambre>(succursaleId, companyId, kByNumber, excludePendingDelete);
}

std::vector<HopitalLit> HospitalStore::getAllHopitalLits(int64_t succursaleId, int64_t companyId,
                                                         bool excludePendingDelete) const {
    return _lits.ofBranch<HopitalLit>(succursaleId, companyId, kByNumber, excludePendingDelete);
}

std::vector<HopitalLit> HospitalStore::getLitsByChambreId(int64_t chambreId) const {
    return recordsOf<HopitalLit>(_lits.rows().select(
        {.where = "chambre_id = ?", .values = {chambreId}, .orderBy = kByNumber, .excludePendingDelete = false}));
}

std::vector<HopitalLit> HospitalStore::getLitsDesChambres(int64_t succursaleId, int64_t companyId) const {
    return recordsOf<HopitalLit>(_lits.rows().select(
        {.where = "chambre_id IN (SELECT id FROM hopital_chambres WHERE succursale_id = ? AND company_id = ? AND " +
                  std::string(kNotPendingDelete) + ")",
         .values = {succursaleId, companyId},
         .orderBy = kByNumber,
         .excludePendingDelete = false}));
}

std::vector<HopitalLit> HospitalStore::getLitsDisponibles(int64_t succursaleId, int64_t companyId) const {
    return recordsOf<HopitalLit>(
        _lits.rows().select({.where = "succursale_id = ? AND company_id = ? AND statut = ? AND is_synced = 1",
                             .values = {succursaleId, companyId, "libre"},
                             .orderBy = kByNumber,
                             .excludePendingDelete = false}));
}

std::vector<FicheConsultation> HospitalStore::getAllFichesConsultation(int64_t succursaleId, int64_t companyId) const {
    return _fiches.ofBranch<FicheConsultation>(succursaleId, companyId, kFichesNewestFirst, false);
}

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
    return _consultations.ofBranch<Consultation>(succursaleId, companyId, "date_consultation DESC, id DESC", false);
}

int64_t HospitalStore::insertPatient(const Patient& patient) const { return _patients.insert(patient.toMap()); }
int64_t HospitalStore::insertHopitalPersonnel(const HopitalPersonnel& personnel) const {
    return _personnel.insert(personnel.toMap());
}
int64_t HospitalStore::insertHopitalService(const HopitalService& service) const {
    return _services.insert(service.toMap());
}
int64_t HospitalStore::insertHopitalChambre(const HopitalChambre& chambre) const {
    return _chambres.insert(chambre.toMap());
}
int64_t HospitalStore::insertHopitalLit(const HopitalLit& lit) const { return _lits.insert(lit.toMap()); }
int64_t HospitalStore::insertFicheConsultation(const FicheConsultation& fiche) const {
    return _fiches.insert(fiche.toMap());
}
int64_t HospitalStore::insertConsultation(const Consultation& consultation) const {
    return _consultations.insert(consultation.toMap());
}

int HospitalStore::updatePatient(const Patient& patient) const { return _patients.update(patient.id, patient.toMap()); }
int HospitalStore::updateHopitalPersonnel(const HopitalPersonnel& personnel) const {
    return _personnel.update(personnel.id, personnel.toMap());
}
int HospitalStore::updateHopitalService(const HopitalService& service) const {
    return _services.update(service.id, service.toMap());
}
int HospitalStore::updateHopitalChambre(const HopitalChambre& chambre) const {
    return _chambres.update(chambre.id, chambre.toMap());
}
int HospitalStore::updateHopitalLit(const HopitalLit& lit) const { return _lits.update(lit.id, lit.toMap()); }

std::vector<std::pair<const char*, const std::optional<QString>*>> patientTextColumns(const Patient& p) {
    return {{"postnom", &p.postnom},
            {"prenom", &p.prenom},
            {"sexe", &p.sexe},
            {"date_naissance", &p.dateNaissance},
            {"lieu_naissance", &p.lieuNaissance},
            {"adresse", &p.adresse},
            {"telephone", &p.telephone},
            {"contact_urgence_nom", &p.contactUrgenceNom},
            {"contact_urgence_telephone", &p.contactUrgenceTelephone},
            {"contact_urgence_relation", &p.contactUrgenceRelation},
            {"groupe_sanguin", &p.groupeSanguin},
            {"allergies", &p.allergies},
            {"antecedents", &p.antecedents}};
}

namespace {
Json texts(const std::vector<std::pair<const char*, const std::optional<QString>*>>& columns) {
    Json out = Json::object();
    for (const auto& [key, value] : columns) out[key] = *value ? Json(**value) : Json(nullptr);
    return out;
}
} // namespace

int HospitalStore::editPatient(const Patient& p) const {
    if (!p.id) return 0;
    Json columns = texts(patientTextColumns(p));
    columns["nom"] = p.nom;
    return _patients.edit(*p.id, columns);
}

int HospitalStore::editHopitalPersonnel(const HopitalPersonnel& m) const {
    if (!m.id) return 0;
    Json columns = texts({{"prenom", &m.prenom}, {"telephone", &m.telephone}, {"email", &m.email}});
    columns["nom"] = m.nom;
    columns["fonction"] = m.fonction;
    columns["status"] = m.status;
    return _personnel.edit(*m.id, columns);
}

int HospitalStore::editHopitalService(const HopitalService& s) const {
    if (!s.id) return 0;
    Json columns = texts({{"description", &s.description}});
    columns["nom"] = s.nom;
    columns["prix"] = s.prix;
    columns["devise"] = s.devise;
    return _services.edit(*s.id, columns);
}

int HospitalStore::editHopitalChambre(const HopitalChambre& c) const {
    if (!c.id) return 0;
    return _chambres.edit(*c.id, {{"numero", c.numero}, {"prix_jour", c.prixJour}, {"devise", c.devise}});
}

int HospitalStore::editHopitalLit(const HopitalLit& l) const {
    if (!l.id) return 0;
    return _lits.edit(*l.id, {{"numero", l.numero}, {"chambre_id", l.chambreId}});
}

bool HospitalStore::hasUnpushedDependents(HospitalParent parent, int64_t id) const {
    // Fixed texts: which rows name which record.
    static const std::vector<std::pair<const char*, const char*>> kPatient = {
        {"fiches_consultation", "patient_id"}, {"consultations", "patient_id"}, {"hospitalisations", "patient_id"},
        {"analyses_labo", "patient_id"},       {"examens_imagerie", "patient_id"}, {"factures_patient", "patient_id"}};
    static const std::vector<std::pair<const char*, const char*>> kService = {{"hospitalisations", "service_id"}};
    static const std::vector<std::pair<const char*, const char*>> kChambre = {{"hospitalisations", "chambre_id"}};
    static const std::vector<std::pair<const char*, const char*>> kLit = {{"hospitalisations", "lit_id"}};
    const auto& links = parent == HospitalParent::Patient   ? kPatient
                        : parent == HospitalParent::Service ? kService
                        : parent == HospitalParent::Chambre ? kChambre
                                                            : kLit;
    for (const auto& [table, column] : links) {
        const std::string sql =
            std::string("SELECT 1 AS found FROM ") + table + " WHERE " + column + " = ? AND is_synced = 0 LIMIT 1";
        if (!sqlite::query(_service.database(), sql, {id}).empty()) return true;
    }
    return false;
}

bool HospitalStore::isPatientKnownToServer(int64_t id) const { return isKnownToServer(_service, _patients.rows(), id); }
bool HospitalStore::isHopitalPersonnelKnownToServer(int64_t id) const {
    return isKnownToServer(_service, _personnel.rows(), id);
}
bool HospitalStore::isHopitalServiceKnownToServer(int64_t id) const {
    return isKnownToServer(_service, _services.rows(), id);
}
bool HospitalStore::isHopitalChambreKnownToServer(int64_t id) const {
    return isKnownToServer(_service, _chambres.rows(), id);
}
bool HospitalStore::isHopitalLitKnownToServer(int64_t id) const { return isKnownToServer(_service, _lits.rows(), id); }

std::optional<Json> HospitalStore::litRow(int64_t id) const { return _lits.rows().findById(id); }

void HospitalStore::setHopitalLitStatutLocal(int64_t id, const QString& statut) const {
    _lits.rows().updateById(id, {{"statut", statut}});
}

void HospitalStore::markFicheUtiliseeLocal(int64_t id, const QString& dateUtilisation) const {
    _fiches.rows().updateById(id, {{"statut", "utilisee"}, {"date_utilisation", dateUtilisation}});
}

std::optional<int64_t> HospitalStore::enregistrerConsultation(const Consultation& consultation,
                                                              const QString& date) const {
    return _service.runInTransaction([&]() -> std::optional<int64_t> {
        const std::optional<Json> fiche = _fiches.rows().findById(consultation.ficheId);
        if (!fiche) return std::nullopt;
        const Json* statut = lookup(*fiche, "statut");
        const Json* synced = lookup(*fiche, "is_synced");
        if (!statut || !statut->is_string() || statut->get<std::string>() != "payee") return std::nullopt;
        if (!synced || !synced->is_number_integer() || synced->get<int64_t>() != 1) return std::nullopt;
        if (_consultations.rows().findFirst({.where = "fiche_id = ?", .values = {consultation.ficheId},
                                             .excludePendingDelete = false}))
            return std::nullopt;
        const int64_t id = insertConsultation(consultation);
        markFicheUtiliseeLocal(consultation.ficheId, date);
        return id;
    });
}

int64_t HospitalStore::ensurePatientClientId(Patient& patient) const {
    if (patient.id) {
        if (const std::optional<Json> stored = _patients.rows().findById(*patient.id)) {
            const Json* link = lookup(*stored, "client_id");
            if (link && link->is_number_integer()) {
                patient.clientId = link->get<int64_t>();
                return *patient.clientId;
            }
            patient.clientId.reset();
        }
    }
    if (patient.clientId) return *patient.clientId;

    const std::optional<QString> nom = trimmedOrNone(patient.nom);
    const std::optional<QString> prenom = trimmedOrNone(patient.prenom);
    const std::optional<QString> postnom = trimmedOrNone(patient.postnom);
    QStringList family;
    if (nom) family << *nom;
    if (postnom) family << *postnom;

    Client client;
    client.firstName = prenom ? *prenom : nom ? *nom : QStringLiteral("Patient");
    client.lastName = family.isEmpty() ? QStringLiteral("-") : family.join(u' ');
    client.phone = patient.telephone.value_or(QString());
    client.address = patient.adresse;
    client.companyId = patient.companyId;
    client.createdAt = Clock::now();
    client.isSynced = 0;

    Patient linked = patient;
    _service.runInTransaction([&] {
        linked.clientId = ClientsStore(_service).insertClient(client);
        // A patient still waiting for his creation carries the link in it.
        if (!linked.pendingAction) {
            linked.isSynced = 0;
            linked.pendingAction = QStringLiteral("update");
        }
        if (linked.id)
            _patients.rows().updateById(*linked.id, {{"client_id", *linked.clientId},
                                                     {"is_synced", linked.isSynced},
                                                     {"pending_action", *linked.pendingAction}});
    });
    patient = linked;
    return *patient.clientId;
}

std::vector<Patient> HospitalStore::getUnsyncedPatients(int64_t companyId) const {
    return recordsOf<Patient>(_patients.unsynced(companyId));
}
std::vector<HopitalPersonnel> HospitalStore::getUnsyncedHopitalPersonnel(int64_t companyId) const {
    return recordsOf<HopitalPersonnel>(_personnel.unsynced(companyId));
}
std::vector<HopitalService> HospitalStore::getUnsyncedHopitalServices(int64_t companyId) const {
    return recordsOf<HopitalService>(_services.unsynced(companyId));
}
std::vector<HopitalChambre> HospitalStore::getUnsyncedHopitalChambres(int64_t companyId) const {
    return recordsOf<HopitalChambre>(_chambres.unsynced(companyId));
}
std::vector<HopitalLit> HospitalStore::getUnsyncedHopitalLits(int64_t companyId) const {
    return recordsOf<HopitalLit>(_lits.unsynced(companyId));
}
std::vector<FicheConsultation> HospitalStore::getUnsyncedFichesConsultation(int64_t companyId) const {
    return recordsOf<FicheConsultation>(_fiches.unsynced(companyId));
}
std::vector<Consultation> HospitalStore::getUnsyncedConsultations(int64_t companyId) const {
    return recordsOf<Consultation>(_consultations.unsynced(companyId));
}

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

void HospitalStore::markPatientPendingDelete(int64_t id) const { _patients.rows().markPendingDelete(id); }
void HospitalStore::markHopitalPersonnelPendingDelete(int64_t id) const { _personnel.rows().markPendingDelete(id); }
void HospitalStore::markHopitalServicePendingDelete(int64_t id) const { _services.rows().markPendingDelete(id); }
void HospitalStore::markHopitalChambrePendingDelete(int64_t id) const { _chambres.rows().markPendingDelete(id); }
void HospitalStore::markHopitalLitPendingDelete(int64_t id) const { _lits.rows().markPendingDelete(id); }
int HospitalStore::deletePatientLocal(int64_t id) const { return _patients.rows().deleteById(id); }
int HospitalStore::deleteHopitalPersonnelLocal(int64_t id) const { return _personnel.rows().deleteById(id); }
int HospitalStore::deleteHopitalServiceLocal(int64_t id) const { return _services.rows().deleteById(id); }
int HospitalStore::deleteHopitalChambreLocal(int64_t id) const { return _chambres.rows().deleteById(id); }
int HospitalStore::deleteHopitalLitLocal(int64_t id) const { return _lits.rows().deleteById(id); }

std::vector<int64_t> HospitalStore::upsertPatients(const std::vector<Patient>& patients) const {
    return _patients.upsertFromServer(rowMapsOf(patients), ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalPersonnel(const std::vector<HopitalPersonnel>& personnel) const {
    return _personnel.upsertFromServer(rowMapsOf(personnel), ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalServices(const std::vector<HopitalService>& services) const {
    return _services.upsertFromServer(rowMapsOf(services), ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalChambres(const std::vector<HopitalChambre>& chambres) const {
    return _chambres.upsertFromServer(rowMapsOf(chambres), ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertHopitalLits(const std::vector<HopitalLit>& lits) const {
    return _lits.upsertFromServer(rowMapsOf(lits), ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertFichesConsultation(const std::vector<FicheConsultation>& fiches) const {
    return _fiches.upsertFromServer(rowMapsOf(fiches), ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalStore::upsertConsultations(const std::vector<Consultation>& consultations) const {
    return _consultations.upsertFromServer(rowMapsOf(consultations), ServerCopy::Overwrites);
}

} // namespace kesoru
