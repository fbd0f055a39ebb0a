/*
 * Pushes local hospital patients, staff, services, rooms and beds to the server and merges the
 * server's copies back into the local store. For a push, each family fills a SectorPush with its
 * endpoint, payload builder and local store calls; registryDeclaration turns it into a
 * PushDeclaration that pushInBranch runs. For a fetch, branchFetch pairs an endpoint with a
 * reconciler and a merge step that builds rows from the JSON items. Patients depend on clients and
 * beds on rooms, so their payloads can be held back and their merges translate server ids into
 * local ones. The registration at the end ties each family to its push and fetch.
 */
#include "services/sync/sectors/hospital_registry_sync.h"

#include "core/record_declaration.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/hospital_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/hospital_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace kesoru::sync {

namespace hospital {

// Narrows the sector-wide linked row to the two facts the hospital families use: whether the local
// row was found, and its server id if it has one. patientFields bases its choice to wait, send or
// leave out the client on these.
Link link(std::string_view table, std::optional<int64_t> localId, int64_t companyId) {
    const SectorFrame::LinkedRow linked = SectorFrame::linkedRow(table, localId, companyId);
    return Link{.found = linked.found, .serverId = linked.serverId};
}

} // namespace hospital

using hospital::textOrEmpty;

namespace {

// Each path serves both directions: it is the endpoint of the family's push and the address of its
// fetch.
const QString kPatients = QStringLiteral("hopital_patients.php");
const QString kPersonnel = QStringLiteral("hopital_personnel.php");
const QString kServices = QStringLiteral("hopital_services.php");
const QString kChambres = QStringLiteral("hopital_chambres.php");
const QString kLits = QStringLiteral("hopital_lits.php");

// A store is built at each use around the service's database, so the lambdas and static
// reconcilers below keep no store or database handle of their own.
HospitalStore store() { return HospitalStore(SyncService::_db()); }

// Tells a pending deletion from a creation or an update; registryDeclaration needs the difference
// because the two kinds of reply are read differently.
template <class Row>
bool isDelete(const Row& r) {
    return r.pendingAction == QStringLiteral("delete");
}

// The server gives a creation its branch; an update never moves the row.
template <class Row>
Json scoped(const Row& r, bool update) {
    // Every payload built on this starts as an object, so the callers can add their own keys to
    // it.
    Json f = Json::object();
    if (!update) f["succursale_id"] = r.succursaleId;
    return f;
}

// What the five families share: a refused deletion stays pending (hidden, offered again at every
// run); only the patients log a refusal.
template <class Row>
PushDeclaration<Row> registryDeclaration(SectorPush<Row> p, bool logsRefusal) {
    // This replacement must come before the declaration is built from p. With a callback that does
    // nothing, a refused deletion keeps its pending action in the local row.
    p.clearPendingAction = [](int64_t) {};
    PushDeclaration<Row> decl = SectorFrame::declaration(p);
    // The reader is wrapped only for families that do not log. The init capture copies the
    // existing reader before decl.read is replaced; a lambda that looked up decl.read when called
    // would find itself there.
    if (!logsRefusal)
        decl.read = [base = decl.read](const Row& r, const Reply& reply, int64_t companyId) {
            // A failed reply to a creation or update ends here as refused, without reaching the
            // base reader. A failed reply to a deletion still goes to the base reader, as does
            // every successful one.
            if (!isDelete(r) && !reply.success()) return Outcome::refused;
            return base(r, reply, companyId);
        };
    return decl;
}

// The server's number of a row; the stored one when the reply gives none.
std::optional<QString> numberOf(const Json& data, const char* key, const std::optional<QString>& stored) {
    // With a stored number "A1", a reply giving "B7" yields "B7" and a reply without the key
    // yields "A1". With neither, the result is empty.
    std::optional<QString> given = SectorFrame::idOf(data, key);
    return given ? given : stored;
}

// Describes how a patient is pushed. Unlike the other four families, its payload builder is a
// public method, patientFields, because it has to resolve the client link first.
SectorPush<Patient> patientsPush() {
    SectorPush<Patient> p;
    p.family = Family::patients;
    p.table = "patients";
    p.endpoint = kPatients;
    p.idKey = "patient_id";
    p.label = QStringLiteral("patient");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression patient: ");
    // Names clients as the parent family, since a patient's payload may carry the server id of its
    // client.
    p.parents = {Family::clients};
    p.pending = [](int64_t companyId) { return store().getUnsyncedPatients(companyId); };
    p.name = [](const Patient& r) { return r.nom; };
    p.fields = &HospitalRegistrySync::patientFields;
    // Reads r.id without a check, so a row given to mark must already have its local id. The file
    // number from the reply is stored in the same call as the server id.
    p.mark = [](const Patient& r, const QString& serverId, const Json& data) {
        store().markPatientSyncedWithNumero(*r.id, serverId, numberOf(data, "numero_dossier", r.numeroDossier));
    };
    p.deleteLocal = [](int64_t id) { store().deletePatientLocal(id); };
    return p;
}

// The matricule is not among the fields sent for staff. It comes back in the reply, and mark
// stores it or keeps the one the row already has.
SectorPush<HopitalPersonnel> personnelPush() {
    SectorPush<HopitalPersonnel> p;
    p.family = Family::hopitalPersonnel;
    p.table = "hopital_personnel";
    p.endpoint = kPersonnel;
    p.idKey = "personnel_id";
    p.label = QStringLiteral("personnel hôpital");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression personnel hôpital: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedHopitalPersonnel(companyId); };
    p.name = [](const HopitalPersonnel& r) { return r.nom; };
    // An update sends the same fields as a creation, except the branch that scoped leaves out. The
    // builder always returns a payload, as a staff row has no parent to wait for.
    p.fields = [](const HopitalPersonnel& r, bool update) -> std::optional<Json> {
        Json f = scoped(r, update);
        f["nom"] = toStd(r.nom);
        f["prenom"] = textOrEmpty(r.prenom);
        f["fonction"] = toStd(r.fonction);
        f["telephone"] = textOrEmpty(r.telephone);
        f["email"] = textOrEmpty(r.email);
        f["status"] = toStd(r.status);
        return f;
    };
    p.mark = [](const HopitalPersonnel& r, const QString& serverId, const Json& data) {
        store().markHopitalPersonnelSynced(*r.id, serverId, numberOf(data, "matricule", r.matricule));
    };
    p.deleteLocal = [](int64_t id) { store().deleteHopitalPersonnelLocal(id); };
    return p;
}

// Services have no number given by the server, so mark ignores the reply's data and stores the
// server id alone.
SectorPush<HopitalService> servicesPush() {
    SectorPush<HopitalService> p;
    p.family = Family::hopitalServices;
    p.table = "hopital_services";
    p.endpoint = kServices;
    p.idKey = "service_id";
    p.label = QStringLiteral("service hôpital");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression service hôpital: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedHopitalServices(companyId); };
    p.name = [](const HopitalService& r) { return r.nom; };
    p.fields = [](const HopitalService& r, bool update) -> std::optional<Json> {
        Json f = scoped(r, update);
        f["nom"] = toStd(r.nom);
        f["description"] = textOrEmpty(r.description);
        // The price goes with its currency in every payload, so a change to either one sends both.
        f["prix"] = r.prix;
        f["devise"] = toStd(r.devise);
        return f;
    };
    p.mark = [](const HopitalService& r, const QString& serverId, const Json&) {
        store().markHopitalServiceSynced(*r.id, serverId);
    };
    p.deleteLocal = [](int64_t id) { store().deleteHopitalServiceLocal(id); };
    return p;
}

// A room's numero is part of the data sent, unlike the staff matricule, which the server returns.
// It also stands in as the row's name, and mark needs only the server id.
SectorPush<HopitalChambre> chambresPush() {
    SectorPush<HopitalChambre> p;
    p.family = Family::hopitalChambres;
    p.table = "hopital_chambres";
    p.endpoint = kChambres;
    p.idKey = "chambre_id";
    p.label = QStringLiteral("chambre");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression chambre: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedHopitalChambres(companyId); };
    p.name = [](const HopitalChambre& r) { return r.numero; };
    p.fields = [](const HopitalChambre& r, bool update) -> std::optional<Json> {
        Json f = scoped(r, update);
        f["numero"] = toStd(r.numero);
        f["prix_jour"] = r.prixJour;
        f["devise"] = toStd(r.devise);
        return f;
    };
    p.mark = [](const HopitalChambre& r, const QString& serverId, const Json&) {
        store().markHopitalChambreSynced(*r.id, serverId);
    };
    p.deleteLocal = [](int64_t id) { store().deleteHopitalChambreLocal(id); };
    return p;
}

// Beds need their room's server id, so this push carries a small cache of rooms. The cache is
// created at each call, so the next push reads the rooms again and sees ids gained since.
SectorPush<HopitalLit> litsPush() {
    // The current branch's rooms, read once per push, after the rooms' own push.
    auto rooms = std::make_shared<std::optional<std::vector<HopitalChambre>>>();
    // The fields lambda holds the cache through a shared pointer, so copies of the lambda made
    // while the declaration is built all fill and read the same list.
    SectorPush<HopitalLit> p;
    p.family = Family::hopitalLits;
    p.table = "hopital_lits";
    p.endpoint = kLits;
    p.idKey = "lit_id";
    p.label = QStringLiteral("lit");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression lit: ");
    p.parents = {Family::hopitalChambres};
    p.pending = [](int64_t companyId) { return store().getUnsyncedHopitalLits(companyId); };
    p.name = [](const HopitalLit& r) { return r.numero; };
    p.fields = [rooms](const HopitalLit& r, bool update) -> std::optional<Json> {
        // The list is read when the first bed's payload is built, not when the declaration is
        // made. An empty optional means not read yet, while an empty list counts as read, so a
        // branch without rooms is queried once. The first bed's company decides which rooms are
        // loaded, so all beds of one push must belong to the same company.
        if (!*rooms) *rooms = store().getAllHopitalChambres(SectorFrame::currentBranch(), r.companyId, false);
        // A bed goes once its room is known to the server; a room of another branch waits for it.
        const std::optional<QString> room = hospital::serverIdAmong(**rooms, r.chambreId);
        if (!room) return std::nullopt;
        // The bed's statut is not part of the payload: only its room and number are sent, plus the
        // branch on creation.
        Json f = scoped(r, update);
        f["chambre_id"] = hospital::numberOrNull(room);
        f["numero"] = toStd(r.numero);
        return f;
    };
    p.mark = [](const HopitalLit& r, const QString& serverId, const Json&) {
        store().markHopitalLitSynced(*r.id, serverId);
    };
    p.deleteLocal = [](int64_t id) { store().deleteHopitalLitLocal(id); };
    return p;
}

// The families' rows under the fetch's company and branch, with no reference to translate.
template <class Row>
void mergePlain(const Json& data, const FetchArgs& args, std::vector<Row> local, const Reconciler& key,
                Row (*fromJson)(const Json&)) {
    // The lambda captures args and fromJson by reference, so it is valid only while mergePlain
    // runs. The pointer type takes the JSON item alone; patients and beds need a translated parent
    // id as well, so they call SectorFrame::merge themselves.
    SectorFrame::merge<Row>(data, std::move(local), key, [&](const Json& item) {
        Row r = fromJson(item);
        hospital::scopeOf(r, item, args);
        return r;
    });
}

} // namespace

// Has three results for the client link: an empty optional holds the whole patient back, a value
// from sent() goes out as client_id, and otherwise the key is left out of the payload.
std::optional<Json> HospitalRegistrySync::patientFields(const Patient& p, bool update) {
    const hospital::Link client = hospital::link("clients", p.clientId, p.companyId);
    // Sent without the link, the server would keep a patient with no client for good.
    if (client.waits()) return std::nullopt;
    Json f = scoped(p, update);
    if (const std::optional<Json> sent = client.sent()) f["client_id"] = *sent;
    // Every text of the file, an empty one as "".
    const Json texts = Patient::declared().valuesOf(p, Patient::declared().pushed());
    // A null text is replaced rather than skipped, so each pushed text key is present in the
    // payload. These keys are written last and would overwrite a key of the same name set above.
    for (const auto& [key, value] : texts.items()) f[key] = value.is_null() ? Json("") : value;
    return f;
}

// Rebuilds each server patient with a local client id. It needs two lookups prepared first: server
// client id to local client, and server patient id to the client that the local row has now.
void HospitalRegistrySync::mergePatients(const Json& data, const FetchArgs& args) {
    // A fetch without a branch is read here as branch 0.
    const int64_t branch = args.succursaleId.value_or(0);
    std::vector<Patient> local = store().getAllPatients(branch, args.companyId, false);
    // A server copy without a known client keeps the link the row has here.
    std::unordered_map<QString, std::optional<int64_t>> clientOf;
    // This index must be built before local is moved into the merge below. Rows without a server
    // id are left out, as no server item could name them; the check also guards the dereference of
    // syncId.
    for (const Patient& p : local)
        if (hasServerId(p.syncId)) clientOf.try_emplace(*p.syncId, p.clientId);
    // Loaded once for the whole merge, so resolving a client costs a map lookup per item rather
    // than a query.
    const std::map<QString, int64_t> clients = SyncService::_buildClientSyncIdMap(args.companyId);
    SectorFrame::merge<Patient>(data, std::move(local), patientReconciler(), [&](const Json& item) {
        std::optional<int64_t> clientId;
        const std::optional<QString> serverClient = SectorFrame::idOf(item, "client_id");
        // If client_id "12" maps to local client 5, the patient gets 5. If client_id is absent or
        // unmapped and the item is patient "7", whose local row has client 3, the patient keeps 3.
        // A patient not indexed here gets no client.
        if (const auto known = serverClient ? clients.find(*serverClient) : clients.end(); known != clients.end())
            clientId = known->second;
        else if (const std::optional<QString> id = SectorFrame::idOf(item); id)
            if (const auto mine = clientOf.find(*id); mine != clientOf.end()) clientId = mine->second;
        Patient p = Patient::fromJson(item, clientId);
        hospital::scopeOf(p, item, args);
        return p;
    });
}

// The flag true keeps the standard reply reader, so refusals of patients are logged. The four
// pushes below pass false.
QCoro::Task<void> HospitalRegistrySync::_syncPatientsToServer() {
    return hospital::pushInBranch(registryDeclaration(patientsPush(), true));
}
QCoro::Task<void> HospitalRegistrySync::_syncHopitalPersonnelToServer() {
    return hospital::pushInBranch(registryDeclaration(personnelPush(), false));
}
QCoro::Task<void> HospitalRegistrySync::_syncHopitalServicesToServer() {
    return hospital::pushInBranch(registryDeclaration(servicesPush(), false));
}
QCoro::Task<void> HospitalRegistrySync::_syncHopitalChambresToServer() {
    return hospital::pushInBranch(registryDeclaration(chambresPush(), false));
}
QCoro::Task<void> HospitalRegistrySync::_syncHopitalLitsToServer() {
    return hospital::pushInBranch(registryDeclaration(litsPush(), false));
}

namespace {
// A create sent without an answer is the server record with the same texts.
// The key the record declares, its columns read from the row under the server's names.
template <class R>
Reconciler declaredReconciler(std::string_view table, void (*adopt)(int64_t rowId, const QString& serverId)) {
    // The callback receives the local row's id and the server id found for it. It stores the id
    // through adopt first and logs afterwards, so the message follows a finished call. adopt is a
    // plain function pointer, so the lambdas passed in cannot capture anything.
    return SectorFrame::keyReconciler<R>(table, [adopt](int64_t rowId, const QString& id) {
        adopt(rowId, id);
        log(QStringLiteral("  🔗 Déjà enregistré sur le serveur: #%1").arg(id));
    });
}
} // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid
// for fetches that outlive the caller. The same holds for the four reconcilers below. Adoption
// knows only the two ids, so it passes no file number.
const Reconciler& HospitalRegistrySync::patientReconciler() {
    static const Reconciler r = declaredReconciler<Patient>(
        "patients", [](int64_t rowId, const QString& id) { store().markPatientSyncedWithNumero(rowId, id, std::nullopt); });
    return r;
}
// As with patients, adoption has no reply at hand to take a number from, so the matricule is
// passed as empty.
const Reconciler& HospitalRegistrySync::personnelReconciler() {
    static const Reconciler r = declaredReconciler<HopitalPersonnel>(
        "hopital_personnel",
        [](int64_t rowId, const QString& id) { store().markHopitalPersonnelSynced(rowId, id, std::nullopt); });
    return r;
}
const Reconciler& HospitalRegistrySync::serviceReconciler() {
    static const Reconciler r = declaredReconciler<HopitalService>(
        "hopital_services", [](int64_t rowId, const QString& id) { store().markHopitalServiceSynced(rowId, id); });
    return r;
}
const Reconciler& HospitalRegistrySync::chambreReconciler() {
    static const Reconciler r = declaredReconciler<HopitalChambre>(
        "hopital_chambres", [](int64_t rowId, const QString& id) { store().markHopitalChambreSynced(rowId, id); });
    return r;
}
const Reconciler& HospitalRegistrySync::litReconciler() {
    // Beds are numbered per room: the room's server id is part of the key.
    static const Reconciler r = declaredReconciler<HopitalLit>(
        "hopital_lits", [](int64_t rowId, const QString& id) { store().markHopitalLitSynced(rowId, id); });
    return r;
}

// Uses mergePatients rather than mergePlain, because each item's client has to be translated to a
// local id.
QCoro::Task<void> HospitalRegistrySync::_fetchPatientsFromServer(FetchArgs args) {
    return SectorFrame::fetch(hospital::branchFetch(kPatients, QStringLiteral("  ❌ Erreur récupération patients: "),
                                                    patientReconciler(), &mergePatients),
                              std::move(args));
}

QCoro::Task<void> HospitalRegistrySync::_fetchHopitalPersonnelFromServer(FetchArgs args) {
    return SectorFrame::fetch(
        hospital::branchFetch(kPersonnel, QStringLiteral("  ❌ Erreur récupération personnel hôpital: "),
                              personnelReconciler(),
                              [](const Json& data, const FetchArgs& a) {
                                  // The local rows are read when the merge step runs, not when the
                                  // fetch is set up, so they include changes made while the reply
                                  // was awaited. The branch is dereferenced without a check: args
                                  // must carry one here, and in the three fetches below.
                                  mergePlain<HopitalPersonnel>(
                                      data, a, store().getAllHopitalPersonnel(*a.succursaleId, a.companyId, false),
                                      personnelReconciler(), &HopitalPersonnel::fromJson);
                              }),
        std::move(args));
}

QCoro::Task<void> HospitalRegistrySync::_fetchHopitalServicesFromServer(FetchArgs args) {
    return SectorFrame::fetch(
        hospital::branchFetch(kServices, QStringLiteral("  ❌ Erreur récupération services hôpital: "),
                              serviceReconciler(),
                              [](const Json& data, const FetchArgs& a) {
                                  mergePlain<HopitalService>(
                                      data, a, store().getAllHopitalServices(*a.succursaleId, a.companyId, false),
                                      serviceReconciler(), &HopitalService::fromJson);
                              }),
        std::move(args));
}

// Rooms are a plain merge, but their result matters to the beds: a bed can be merged only when its
// room is already stored locally with its server id.
QCoro::Task<void> HospitalRegistrySync::_fetchHopitalChambresFromServer(FetchArgs args) {
    return SectorFrame::fetch(
        hospital::branchFetch(kChambres, QStringLiteral("  ❌ Erreur récupération chambres: "), chambreReconciler(),
                              [](const Json& data, const FetchArgs& a) {
                                  mergePlain<HopitalChambre>(
                                      data, a, store().getAllHopitalChambres(*a.succursaleId, a.companyId, false),
                                      chambreReconciler(), &HopitalChambre::fromJson);
                              }),
        std::move(args));
}

// Merges beds in three steps: collect the beds an unsent stay keeps occupied, drop the items whose
// room is unknown, then build each row and correct its status.
QCoro::Task<void> HospitalRegistrySync::_fetchHopitalLitsFromServer(FetchArgs args) {
    return SectorFrame::fetch(
        hospital::branchFetch(
            kLits, QStringLiteral("  ❌ Erreur récupération lits: "), litReconciler(),
            [](const Json& data, const FetchArgs& a) {
                // Maps a room's server id to its local id within this branch. It serves both the
                // filter and the row builder below, so the two agree on which rooms are known.
                const SyncIdMap rooms = SectorFrame::_buildHopitalChambreSyncIdMap(*a.succursaleId, a.companyId);
                // A bed is kept "occupe" here only while a stay in it waits to reach the server and
                // has not been refused: the server learns of that admission only with it. Otherwise
                // the bed is the server's. A discharge waiting to go does not keep its bed "libre":
                // until the server has it, the server may give the bed to no one else, and a desk
                // that took the bed as free would admit a second patient to it; the fetch after the
                // discharge brings it back free. A refused stay will never tell the server.
                std::unordered_set<QString> heldOccupied;
                // Beds without a server id are skipped, as the set is compared with ids from the
                // server. A stay with no entry in sync_row_keys counts as not refused. For a bed
                // with an unsynced "en_cours" stay, no entry puts it in the set, while an entry
                // with refusals = 1 leaves it out. The query covers the whole company, which is
                // harmless because only ids present in the reply are looked up.
                for (const Json& row : sqlite::query(
                         SyncService::_db().database(),
                         "SELECT l.sync_id FROM hopital_lits l WHERE l.company_id = ? AND l.sync_id IS NOT NULL "
                         "AND EXISTS (SELECT 1 FROM hospitalisations h WHERE h.lit_id = l.id AND h.is_synced = 0 "
                         "AND h.statut = 'en_cours' AND NOT EXISTS (SELECT 1 FROM sync_row_keys k "
                         "WHERE k.table_name = 'hospitalisations' AND k.row_id = h.id "
                         "AND (k.refusal IS NOT NULL OR k.refusals > 0)))",
                         {a.companyId}))
                    heldOccupied.insert(fields::textFormOf(row["sync_id"]));
                // A bed of a room not stored here waits for a fetch that brings the room.
                Json known = Json::array();
                // Entries that are not objects are passed on untouched; only objects are tested
                // for their room.
                for (const Json& item : data)
                    if (!item.is_object() || rooms.local(lookup(item, "chambre_id"))) known.push_back(item);
                // The filter above is what allows the builder to dereference the room's local id
                // without a check; removing the filter would break that for a bed of an unknown
                // room.
                SectorFrame::merge<HopitalLit>(known, store().getAllHopitalLits(*a.succursaleId, a.companyId, false),
                                               litReconciler(), [&](const Json& item) {
                                                   HopitalLit l = HopitalLit::fromJson(
                                                       item, *rooms.local(lookup(item, "chambre_id")));
                                                   hospital::scopeOf(l, item, a);
                                                   // Runs after fromJson so that it overrides the
                                                   // server's status. It can only turn a bed to
                                                   // "occupe": if the server sends bed "41" as "libre"
                                                   // and "41" is in the set, the row becomes "occupe";
                                                   // otherwise the server's value stands.
                                                   if (const std::optional<QString> id = SectorFrame::idOf(item);
                                                       id && heldOccupied.count(*id))
                                                       l.statut = QStringLiteral("occupe");
                                                   return l;
                                               });
            }),
        std::move(args));
}

// Gives each family its name, push and fetch. Dependencies are not stated here but in the parents
// of the push descriptions: patients name clients and beds name rooms, while the other three name
// none.
void registerHospitalRegistryFamilies() {
    registerFamily(Family::patients, {.name = QStringLiteral("patients"),
                                      .push = &HospitalRegistrySync::_syncPatientsToServer,
                                      .fetch = &HospitalRegistrySync::_fetchPatientsFromServer});
    registerFamily(Family::hopitalPersonnel, {.name = QStringLiteral("personnel hôpital"),
                                              .push = &HospitalRegistrySync::_syncHopitalPersonnelToServer,
                                              .fetch = &HospitalRegistrySync::_fetchHopitalPersonnelFromServer});
    registerFamily(Family::hopitalServices, {.name = QStringLiteral("services hôpital"),
                                             .push = &HospitalRegistrySync::_syncHopitalServicesToServer,
                                             .fetch = &HospitalRegistrySync::_fetchHopitalServicesFromServer});
    registerFamily(Family::hopitalChambres, {.name = QStringLiteral("chambres"),
                                             .push = &HospitalRegistrySync::_syncHopitalChambresToServer,
                                             .fetch = &HospitalRegistrySync::_fetchHopitalChambresFromServer});
    registerFamily(Family::hopitalLits, {.name = QStringLiteral("lits"),
                                         .push = &HospitalRegistrySync::_syncHopitalLitsToServer,
                                         .fetch = &HospitalRegistrySync::_fetchHopitalLitsFromServer});
}

} // namespace kesoru::sync
