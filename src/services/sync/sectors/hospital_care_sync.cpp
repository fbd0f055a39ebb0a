/*
 * Sends the hospital care records (tickets, consultations, stays, lab analyses, imaging
 * examinations) to their endpoints and merges the server's lists back into the local stores. Each
 * family fills a CarePush; careDeclaration turns it into the declaration that
 * hospital::pushInBranch runs, and readCare turns each reply into an outcome and a store write.
 * Stays, analyses and examinations also have a status step, sent alone for a row the server has,
 * or right after a creation that could not carry the status. In the other direction a fetched list
 * is reconciled with creations left unanswered, then filtered to items whose parents are stored
 * here, then merged. The two directions meet in the rows' pendingAction and syncId, and in the
 * StatusRules that both use to settle a step.
 */
#include "services/sync/sectors/hospital_care_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/hospital_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"


#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace kesoru::sync {

using hospital::textOrEmpty;

namespace {

// Each endpoint serves both directions of its family: the push writes to it and the fetch reads
// its list from it, so a change here moves both.
const QString kFiches = QStringLiteral("hopital_fiches.php");
const QString kConsultations = QStringLiteral("hopital_consultations.php");
const QString kHospitalisations = QStringLiteral("hopital_hospitalisations.php");
const QString kLaboratoire = QStringLiteral("hopital_laboratoire.php");
const QString kImagerie = QStringLiteral("hopital_imagerie.php");

// Stores are built at each call from SyncService::_db(), so the lambdas kept in pushes, static
// rules and static reconcilers hold no store of their own.
HospitalStore registry() { return HospitalStore(SyncService::_db()); }
HospitalCareStore care() { return HospitalCareStore(SyncService::_db()); }

// Reads the status as it is stored now, not as a copied row remembers it. The table name is
// spliced into the SQL, since a placeholder cannot stand for one, so it must come from this code's
// own literals; the id is bound.
QString statutOf(std::string_view table, int64_t id) {
    const auto rows = sqlite::query(SyncService::_db().database(),
                                    "SELECT statut FROM " + std::string(table) + " WHERE id = ?", {id});
    // A missing row or a status that is not text gives an empty string. It equals neither "sortie"
    // nor "demande", so comparisons with those treat such a row as having another status.
    return rows.empty() || !rows.front()["statut"].is_string() ? QString()
                                                                : toQString(rows.front()["statut"].get<std::string>());
}

// A status step goes for a row the server has whose action is "update".
template <class Row>
bool stepWaits(const Row& r) {
    // Both conditions count: an "update" on a row without a server id is still a creation, because
    // there is nothing on the server to update yet.
    return r.pendingAction == QStringLiteral("update") && hasServerId(r.syncId);
}

// The discharge: the stay's "sortie".
const StatusRule<Hospitalisation>& dischargeRule() {
    // Static because hospitalisationsPush keeps this rule's address in `status`, and the push goes
    // on after the function that built it has returned.
    static const StatusRule<Hospitalisation> rule{
        .table = "hospitalisations",
        .label = QStringLiteral("Hospitalisation"),
        .stateField = "statut",
        .sent = [](const Hospitalisation& h) -> std::optional<QString> {
            // No value means that this row has no discharge for the rule to look for.
            if (!stepWaits(h) || h.statut != QStringLiteral("sortie")) return std::nullopt;
            return h.statut;
        },
        .applied =
            [](const Hospitalisation& h) {
                // `h` was read before the exchange with the server. If the stored status has
                // changed since then, false is returned and nothing is marked, so the later change
                // keeps its pending action.
                if (statutOf("hospitalisations", *h.id) != h.statut) return false;
                // The discharge gives the row no new identity, so its own server id and number are
                // handed back to the store.
                care().markHospitalisationSynced(*h.id, *h.syncId, h.numeroHospitalisation);
                return true;
            },
    };
    return rule;
}

// A lab or imaging step: its status, and its result once entered.
template <class Row>
StatusRule<Row> requestRule(std::string_view table, QString label, std::optional<QString> Row::*result, const char* resultKey,
                            void (HospitalCareStore::*clear)(int64_t) const) {
    // One body serves both row types through member pointers. `result` is read from the row and
    // `resultKey` from the server's record, so they must name the same piece of data, and `clear`
    // must act on the rows of `table`.
    return {
        .table = table,
        .label = std::move(label),
        .stateField = "statut",
        .sent = [](const Row& r) -> std::optional<QString> {
            // Unlike the discharge, whatever status the row holds is a state to look for.
            if (!stepWaits(r)) return std::nullopt;
            return r.statut;
        },
        .alsoShown =
            [result, resultKey](const Row& r, const Json& record) {
                // With no result here, or one made of spaces only, the status alone decides. With
                // "12 g/L " entered, the record is also asked for "12 g/L" under `resultKey`: the
                // same status with an older result does not settle the step.
                const QString mine = (r.*result).value_or(QString()).trimmed();
                return mine.isEmpty() || recordShows(record, resultKey, mine);
            },
        .applied =
            [table, clear](const Row& r) {
                // As for the discharge, a status changed since `r` was read leaves the row
                // pending, so that the newer status is still sent.
                if (statutOf(table, *r.id) != r.statut) return false;
                (care().*clear)(*r.id);
                return true;
            },
    };
}

// The push and the fetch both use this one rule: analysesPush keeps its address and mergeAnalyses
// passes it to the merge, hence the static.
const StatusRule<AnalyseLabo>& analyseRule() {
    static const StatusRule<AnalyseLabo> rule = requestRule<AnalyseLabo>(
        "analyses_labo", QStringLiteral("Analyse"), &AnalyseLabo::resultat, "resultat", &HospitalCareStore::clearAnalyseLaboPending);
    return rule;
}
// For an examination the result is the report, `rapport` both in the row and in the server's
// record.
const StatusRule<ExamenImagerie>& examenRule() {
    static const StatusRule<ExamenImagerie> rule =
        requestRule<ExamenImagerie>("examens_imagerie", QStringLiteral("Examen"), &ExamenImagerie::rapport, "rapport",
                                    &HospitalCareStore::clearExamenImageriePending);
    return rule;
}

using Number = std::optional<QString>;
using MarkFn = std::function<void(int64_t id, const QString& serverId, const Number& number)>;

// The push of a care family. A family with a status step ("sortie", "update_statut") sends it for
// a row the server has whose action is "update", and right after a creation that needs it.
template <class Row>
struct CarePush {
    // A CarePush is copied into lambdas and coroutine frames, so whatever it refers to without
    // owning must outlive the push.
    Family family;
    // A view, not a copy: it must point to a string literal or other text that lasts as long as
    // the program. The same holds for `numberKey`.
    std::string_view table;
    QString endpoint;
    QString label;         // for the protocol's own lines
    QString failurePrefix; // "  ❌ Erreur sync consultation: "
    // The families whose server ids `createBody` puts in the body. A family added to the body as a
    // link belongs here too.
    std::vector<Family> parents;
    // Key of the record's number in the creation's reply, such as "numero_fiche".
    const char* numberKey;
    // Creations and steps come in the same list; isStep tells them apart row by row.
    std::function<std::vector<Row>(int64_t companyId)> pending;
    // The creation, none while a parent has no server id.
    std::function<std::optional<Json>(const Row&, int64_t companyId)> createBody;
    // Called when the creation is accepted and no step is left to send.
    MarkFn mark;
    // --- The status step, for the families that have one.
    std::function<Json(const Row&, const QString& serverId)> step;
    std::function<QString(const Row&)> stepState; // the state the step sends: the row's own
    // Called whenever `step` is set, so a family with a step must also fill this, `settleStep` and
    // `recordCreation`: calling an empty std::function throws.
    std::function<bool(const Row&)> stepAfterCreate;
    std::function<void(const Row&)> settleStep; // accepted for a row the server had
    MarkFn recordCreation;                      // created, the step still to go
    // Used when the server answers the step without success; `stepFailedPrefix` is for a step with
    // no answer, an unreadable one or an exception.
    QString stepRefusedPrefix;
    QString stepFailedPrefix;
    // Not owned, and null for tickets and consultations, which have no step.
    const StatusRule<Row>* status = nullptr; // the step's rule
};

// In a family without a step, each pending row counts as a creation whatever its action, because
// `p.step` is tested first.
template <class Row>
bool isStep(const CarePush<Row>& p, const Row& r) {
    return p.step && stepWaits(r);
}

// The step that follows a creation, with the new server id; whether the server took it.
template <class Row>
QCoro::Task<bool> stepAfterCreation(CarePush<Row> p, Row r, QString serverId) {
    // The creation has already succeeded when this runs. An exception leaving here would make
    // readCare skip its store write and lose the new server id, so failures are caught, logged and
    // turned into false. The parameters are taken by value because the coroutine still needs them
    // after it suspends.
    try {
        Call call = SectorFrame::writeCall(p.endpoint, p.step(r, serverId));
        auto sent = send(std::move(call));
        const Reply reply = co_await sent;
        // Thrown only to reach the catch below, which logs it under `stepFailedPrefix`. Without an
        // answer it is not known whether the server applied the step, so it counts as not taken.
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        // Tested before the shape of the reply, so an error page is not reported as an invalid
        // reply. This path returns false without a log line of its own.
        if (reply.status != 200) co_return false;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        if (reply.success()) co_return true;
        // Reached with a 200 reply whose object does not report success: the server's message is
        // logged and control falls through to the final false.
        log(p.stepRefusedPrefix + SectorFrame::messageOf(reply));
    } catch (const std::exception& e) {
        log(p.stepFailedPrefix + errorText(e));
    }
    co_return false;
}

// A step the server answers "already" ("Ce patient est déjà sorti") is settled by the protocol's
// status rule before the reply reaches here.
template <class Row>
QCoro::Task<Outcome> readCare(CarePush<Row> p, Row r, Reply reply) {
    // A refusal writes nothing to the store from here, for a creation and a step alike.
    if (!reply.success()) co_return Outcome::refused;
    // This is the test that chose the request in careDeclaration, so the reply is read as the
    // answer to what was sent: a step's reply is not searched for a created id.
    if (isStep(p, r)) {
        p.settleStep(r);
        co_return Outcome::accepted;
    }
    // Filled by createdId; the record's number is then read from it.
    Json data;
    const std::optional<QString> serverId = hospital::createdId(reply, data);
    // A success that names no id cannot be tied to the row. The outcome is unknown, and nothing is
    // marked.
    if (!serverId) co_return Outcome::unknown;
    const Number number = SectorFrame::idOf(data, p.numberKey);
    // Example: a stay was entered and discharged before its first push, and the creation returns
    // id 57. The discharge is sent at once for 57. If it is taken, `mark` closes the row; if not,
    // `recordCreation` stores 57 and the next push sends the discharge alone, without creating a
    // second stay.
    if (p.step && p.stepAfterCreate(r)) {
        auto following = stepAfterCreation(p, r, *serverId);
        // Not taken: the row keeps what the server gave it and goes again as the step alone.
        if (!co_await following) {
            // The outcome is still accepted, because the creation itself was taken; only the step
            // remains due.
            p.recordCreation(*r.id, *serverId, number);
            co_return Outcome::accepted;
        }
    }
    p.mark(*r.id, *serverId, number);
    co_return Outcome::accepted;
}

// Adapts a CarePush to the push protocol. The lambdas capture `p` by value because the declaration
// is used after this function has returned.
template <class Row>
PushDeclaration<Row> careDeclaration(CarePush<Row> p) {
    PushDeclaration<Row> decl;
    decl.family = p.family;
    decl.table = p.table;
    decl.parents = p.parents;
    decl.oneAtATime = true;
    decl.pending = p.pending;
    decl.rowId = [](const Row& r) { return r.id; };
    // The exact opposite of isStep, so the protocol and the request below agree on what each row
    // sends.
    decl.isCreate = [p](const Row& r) { return !isStep(p, r); };
    decl.name = [label = p.label](const Row& r) { return QStringLiteral("%1 #%2").arg(label).arg(*r.id); };
    decl.request = [p](const Row& r, int64_t companyId) {
        // isStep has checked that `syncId` holds a server id, so it can be dereferenced here.
        if (isStep(p, r)) return Prepared::send(SectorFrame::writeCall(p.endpoint, p.step(r, *r.syncId)));
        std::optional<Json> body = p.createBody(r, companyId);
        // Without a body a parent still lacks its server id: the row waits for a later push
        // instead of going out with a broken link.
        if (!body) return Prepared::wait(QString());
        return Prepared::send(SectorFrame::writeCall(p.endpoint, std::move(*body)));
    };
    decl.readThen = [p](Row r, Reply reply, int64_t) { return readCare(p, std::move(r), std::move(reply)); };
    decl.failureLine = [prefix = p.failurePrefix](const Row&, const QString& why) { return prefix + why; };
    decl.status = p.status;
    return decl;
}

// A doctor stored here whose server id is not known yet holds the row back; one we do not have
// goes as null.
bool putDoctor(Json& body, std::optional<int64_t> medecinId, int64_t companyId) {
    // False leaves `body` without a doctor, and the callers then give up the creation for this
    // push. Otherwise the key is always put, as an id or as null, so a record without a doctor
    // still goes.
    const hospital::Link doctor = hospital::link("hopital_personnel", medecinId, companyId);
    if (doctor.waits()) return false;
    body["medecin_id"] = doctor.sent().value_or(Json(nullptr));
    return true;
}

Json created() {
    Json body = Json::object();
    body["action"] = "create";
    return body;
}

// ---- tickets ----------------------------------------------------------------------------------

CarePush<FicheConsultation> fichesPush() {
    const hospital::LazyMap patients{&SectorFrame::_buildPatientSyncIdMap};
    CarePush<FicheConsultation> p;
    p.family = Family::fichesConsultation;
    p.table = "fiches_consultation";
    p.endpoint = kFiches;
    p.label = QStringLiteral("Fiche");
    p.failurePrefix = QStringLiteral("  ❌ Erreur sync fiche consultation: ");
    p.parents = {Family::patients};
    p.numberKey = "numero_fiche";
    p.pending = [](int64_t companyId) { return registry().getUnsyncedFichesConsultation(companyId); };
    p.createBody = [patients](const FicheConsultation& f, int64_t companyId) -> std::optional<Json> {
        const QString patient = patients.server(f.patientId, companyId);
        // The ticket cannot be created before its patient exists on the server.
        if (patient.isEmpty()) return std::nullopt;
        Json body = created();
        body["patient_id"] = hospital::numberOrNull(patient);
        // The branch id goes as the row holds it; unlike the patient's, it is not translated
        // through a map.
        body["succursale_id"] = f.succursaleId;
        body["montant"] = f.montant;
        body["devise"] = toStd(f.devise);
        body["mode_paiement"] = toStd(f.modePaiement);
        body["date_achat"] = toStd(f.dateAchat);
        return body;
    };
    // A ticket has no step, so this is the one store write that follows its accepted creation.
    p.mark = [](int64_t id, const QString& serverId, const Number& n) { registry().markFicheSynced(id, serverId, n); };
    return p;
}

// ---- consultations ----------------------------------------------------------------------------

CarePush<Consultation> consultationsPush() {
    const hospital::LazyMap patients{&SectorFrame::_buildPatientSyncIdMap};
    const hospital::LazyMap fiches{&SectorFrame::_buildFicheSyncIdMap};
    CarePush<Consultation> p;
    p.family = Family::consultations;
    p.table = "consultations";
    p.endpoint = kConsultations;
    p.label = QStringLiteral("Consultation");
    p.failurePrefix = QStringLiteral("  ❌ Erreur sync consultation: ");
    p.parents = {Family::patients, Family::hopitalPersonnel, Family::fichesConsultation};
    p.numberKey = "numero_consultation";
    p.pending = [](int64_t companyId) { return registry().getUnsyncedConsultations(companyId); };
    p.createBody = [patients, fiches](const Consultation& c, int64_t companyId) -> std::optional<Json> {
        const QString patient = patients.server(c.patientId, companyId);
        const QString fiche = fiches.server(c.ficheId, companyId);
        // Patient and ticket are both required. A consultation entered together with a new ticket
        // therefore waits until that ticket has its server id.
        if (patient.isEmpty() || fiche.isEmpty()) return std::nullopt;
        Json body = created();
        body["patient_id"] = hospital::numberOrNull(patient);
        body["fiche_id"] = hospital::numberOrNull(fiche);
        if (!putDoctor(body, c.medecinId, companyId)) return std::nullopt;
        body["succursale_id"] = c.succursaleId;
        // The table holds pointers into `c`, which avoids copying the texts; they are used only in
        // the loop below, while `c` is alive.
        const std::pair<const char*, const std::optional<QString>*> texts[] = {
            {"motif", &c.motif},         {"observations", &c.observations},
            {"poids", &c.poids},         {"taille", &c.taille},
            {"tension", &c.tension},     {"temperature", &c.temperature},
            {"pouls", &c.pouls},         {"diagnostic", &c.diagnostic},
            {"prescription", &c.prescription}, {"examens_demandes", &c.examensDemandes},
            {"traitement", &c.traitement},
        };
        // Each key is written even when its field has no value, so the body has the same shape for
        // each consultation.
        for (const auto& [key, value] : texts) body[key] = textOrEmpty(*value);
        body["date_consultation"] = toStd(c.dateConsultation);
        // An absent follow-up date goes as null, where the optional texts above go through
        // textOrEmpty.
        body["date_suivi"] = c.dateSuivi ? Json(toStd(*c.dateSuivi)) : Json(nullptr);
        return body;
    };
    p.mark = [](int64_t id, const QString& serverId, const Number& n) {
        registry().markConsultationSynced(id, serverId, n);
    };
    return p;
}

// ---- stays ------------------------------------------------------------------------------------

Json dischargeBody(const Hospitalisation& h, const QString& serverId) {
    // The id is a parameter instead of being read from `h.syncId`: right after a creation, the
    // copy `h` does not hold the new server id yet.
    Json body = Json::object();
    body["action"] = "sortie";
    body["hospitalisation_id"] = toStd(serverId);
    body["date_sortie"] = textOrEmpty(h.dateSortie);
    return body;
}

// A stay needs the server ids of its patient, service, room and bed before it can be created; its
// doctor may go as null.
CarePush<Hospitalisation> hospitalisationsPush() {
    const hospital::LazyMap patients{&SectorFrame::_buildPatientSyncIdMap};
    const hospital::LazyMap rooms{&SectorFrame::_buildHopitalChambreSyncIdMap};
    // The branch's services and beds, pending deletions included, read once per push.
    struct Lists {
        std::vector<HopitalService> services;
        std::vector<HopitalLit> beds;
    };
    // The pointer is never null; the optional inside is empty until the first creation fills it.
    // `createBody` is copied along with the CarePush, and sharing the pointer makes those copies
    // use one set of lists instead of each reading its own.
    auto lists = std::make_shared<std::optional<Lists>>();
    CarePush<Hospitalisation> p;
    p.family = Family::hospitalisations;
    p.table = "hospitalisations";
    p.endpoint = kHospitalisations;
    p.label = QStringLiteral("Hospitalisation");
    p.failurePrefix = QStringLiteral("  ❌ Erreur sync hospitalisation: ");
    p.parents = {Family::patients,        Family::hopitalPersonnel, Family::hopitalServices,
                 Family::hopitalChambres, Family::hopitalLits};
    p.numberKey = "numero_hospitalisation";
    p.pending = [](int64_t companyId) { return care().getUnsyncedHospitalisations(companyId); };
    p.createBody = [patients, rooms, lists](const Hospitalisation& h, int64_t companyId) -> std::optional<Json> {
        // Loaded on the first creation, so a push made only of discharges reads neither list. The
        // creations after it in the same push reuse what was read.
        if (!*lists) {
            const int64_t branch = SectorFrame::currentBranch();
            *lists = Lists{registry().getAllHopitalServices(branch, companyId, false),
                           registry().getAllHopitalLits(branch, companyId, false)};
        }
        const QString patient = patients.server(h.patientId, companyId);
        const QString room = rooms.server(h.chambreId, companyId);
        const std::optional<QString> service = hospital::serverIdAmong((*lists)->services, h.serviceId);
        const std::optional<QString> bed = hospital::serverIdAmong((*lists)->beds, h.litId);
        // The maps show a missing server id as empty text and the lists show it as an empty
        // optional, hence the two forms of test.
        if (patient.isEmpty() || room.isEmpty() || !service || !bed) return std::nullopt;
        Json body = created();
        body["patient_id"] = hospital::numberOrNull(patient);
        body["service_id"] = hospital::numberOrNull(service);
        body["chambre_id"] = hospital::numberOrNull(room);
        body["lit_id"] = hospital::numberOrNull(bed);
        if (!putDoctor(body, h.medecinId, companyId)) return std::nullopt;
        body["succursale_id"] = h.succursaleId;
        body["motif"] = textOrEmpty(h.motif);
        body["date_entree"] = toStd(h.dateEntree);
        return body;
    };
    p.mark = [](int64_t id, const QString& serverId, const Number& n) {
        care().markHospitalisationSynced(id, serverId, n);
    };
    p.step = &dischargeBody;
    p.stepState = [](const Hospitalisation& h) { return h.statut; };
    // The creation body carries neither status nor discharge date, so a stay already discharged
    // needs the step for the server to learn of it. A stay still under way is finished by its
    // creation.
    p.stepAfterCreate = [](const Hospitalisation& h) { return h.statut == QStringLiteral("sortie"); };
    p.settleStep = [](const Hospitalisation& h) {
        care().markHospitalisationSynced(*h.id, *h.syncId, h.numeroHospitalisation);
    };
    p.recordCreation = [](int64_t id, const QString& serverId, const Number& n) {
        care().recordHospitalisationCreation(id, serverId, n);
    };
    p.stepRefusedPrefix = QStringLiteral("  ⚠️ Sortie non appliquée après création: ");
    p.stepFailedPrefix = QStringLiteral("  ⚠️ Erreur sortie après création hospitalisation: ");
    // Only the address is kept, which is valid because the rule is a static.
    p.status = &dischargeRule();
    return p;
}

// ---- analyses and imaging ---------------------------------------------------------------------

// What an analysis and an examination differ by.
struct RequestKind {
    Family family;
    // The view and the `const char*` keys do not own their text. Copies of this struct live on in
    // lambdas, so these fields must be given literals.
    std::string_view table;
    QString endpoint, label, failurePrefix;
    const char* numberKey;
    const char* typeKey; // "type_analyse"
    const char* idKey;   // "analyse_id"
    const char* resultKey; // "resultat"
};

// A request whose status moved on before its creation reached the server is followed by its step.
const QString kStatusRefused = QStringLiteral("  ⚠️ Statut non appliqué après création: ");

// Builds the push for both kinds of request. What differs comes in through `k`, the member
// pointers and the store callbacks; `mark`, `clear` and `record` must all act on the table that
// `k` names.
template <class Row>
CarePush<Row> requestPush(const RequestKind& k, std::function<std::vector<Row>(int64_t)> pending,
                          QString Row::*type, std::optional<QString> Row::*result, MarkFn mark,
                          std::function<void(int64_t)> clear, MarkFn record, const StatusRule<Row>& rule) {
    const hospital::LazyMap patients{&SectorFrame::_buildPatientSyncIdMap};
    CarePush<Row> p;
    p.family = k.family;
    p.table = k.table;
    p.endpoint = k.endpoint;
    p.label = k.label;
    p.failurePrefix = k.failurePrefix;
    p.parents = {Family::patients, Family::hopitalPersonnel};
    p.numberKey = k.numberKey;
    p.pending = std::move(pending);
    // `k` is a reference to the caller's temporary; capturing it by value gives the lambda its own
    // copy, which it needs since it runs after requestPush has returned.
    p.createBody = [patients, k, type](const Row& r, int64_t companyId) -> std::optional<Json> {
        const QString patient = patients.server(r.patientId, companyId);
        if (patient.isEmpty()) return std::nullopt;
        Json body = created();
        body["patient_id"] = hospital::numberOrNull(patient);
        if (!putDoctor(body, r.medecinId, companyId)) return std::nullopt;
        body["succursale_id"] = r.succursaleId;
        body[k.typeKey] = toStd(r.*type);
        // A price of 0 goes as 0; only an absent price goes as null.
        body["prix"] = r.prix ? Json(*r.prix) : Json(nullptr);
        body["devise"] = toStd(r.devise);
        body["date_demande"] = toStd(r.dateDemande);
        return body;
    };
    p.mark = std::move(mark);
    // Status and result travel together, and the result's key is present even when none has been
    // entered. As with the discharge, the id comes from the caller because a newly created row's
    // copy lacks it.
    p.step = [k, result](const Row& r, const QString& serverId) {
        Json body = Json::object();
        body["action"] = "update_statut";
        body[k.idKey] = toStd(serverId);
        body["statut"] = toStd(r.statut);
        body[k.resultKey] = textOrEmpty(r.*result);
        return body;
    };
    p.stepState = [](const Row& r) { return r.statut; };
    // The creation body has no status, so a request already past "demande" needs the step to tell
    // the server. One still at "demande" is complete once created.
    p.stepAfterCreate = [](const Row& r) { return r.statut != QStringLiteral("demande"); };
    p.settleStep = [clear = std::move(clear)](const Row& r) { clear(*r.id); };
    p.recordCreation = std::move(record);
    // A refused step and a failed one are logged under the same words here; only the text after
    // them differs.
    p.stepRefusedPrefix = kStatusRefused;
    p.stepFailedPrefix = kStatusRefused;
    // Keeps the address of `rule`, so the caller must pass one that outlives the push, as the
    // static rules do.
    p.status = &rule;
    return p;
}

// The braces fill RequestKind by position. Its last four fields are all plain text keys (number,
// type, id, result), so two of them swapped would still compile.
CarePush<AnalyseLabo> analysesPush() {
    return requestPush<AnalyseLabo>(
        {Family::analysesLabo, "analyses_labo", kLaboratoire, QStringLiteral("Analyse"),
         QStringLiteral("  ❌ Erreur sync analyse labo: "), "numero_analyse", "type_analyse", "analyse_id", "resultat"},
        [](int64_t companyId) { return care().getUnsyncedAnalysesLabo(companyId); }, &AnalyseLabo::typeAnalyse,
        &AnalyseLabo::resultat,
        [](int64_t id, const QString& serverId, const Number& n) { care().markAnalyseLaboSynced(id, serverId, n); },
        [](int64_t id) { care().clearAnalyseLaboPending(id); },
        [](int64_t id, const QString& serverId, const Number& n) { care().recordAnalyseLaboCreation(id, serverId, n); },
        analyseRule());
}

// The callbacks go in the order mark, clear, record. The first and the last have the same type, so
// swapping them would compile, yet a request whose step was refused would then be marked as
// finished.
CarePush<ExamenImagerie> examensPush() {
    return requestPush<ExamenImagerie>(
        {Family::examensImagerie, "examens_imagerie", kImagerie, QStringLiteral("Examen"),
         QStringLiteral("  ❌ Erreur sync examen imagerie: "), "numero_examen", "type_examen", "examen_id", "rapport"},
        [](int64_t companyId) { return care().getUnsyncedExamensImagerie(companyId); }, &ExamenImagerie::typeExamen,
        &ExamenImagerie::rapport,
        [](int64_t id, const QString& serverId, const Number& n) { care().markExamenImagerieSynced(id, serverId, n); },
        [](int64_t id) { care().clearExamenImageriePending(id); },
        [](int64_t id, const QString& serverId, const Number& n) { care().recordExamenImagerieCreation(id, serverId, n); },
        examenRule());
}

// ---- fetches ----------------------------------------------------------------------------------

// The items whose required parents are stored here; what is not an object stays, for the merge
// to refuse.
Json knownItems(const Json& items, const std::function<bool(const Json&)>& known) {
    // The merges' builders dereference their parent lookups without testing them, so each filter
    // must check every parent that its builder dereferences. An item left out is not an error: it
    // is simply not merged this time.
    Json out = Json::array();
    for (const Json& item : items)
        if (!item.is_object() || known(item)) out.push_back(item);
    return out;
}

// Turns the server id that the item gives under `key` into the id of the local row, which is what
// the local records use for their links.
std::optional<int64_t> localOf(const SyncIdMap& map, const Json& item, std::string_view key) {
    return map.local(lookup(item, key));
}

// The first of the branch's rows whose server id the item names under `key`.
template <class Row>
std::optional<int64_t> localAmong(const std::vector<Row>& rows, const Json& item, std::string_view key) {
    // Used for services and beds, which are read here as lists and not as maps. The result is
    // empty both when the item names no id and when no row of the list has that id.
    const std::optional<QString> id = SectorFrame::idOf(item, key);
    if (!id) return std::nullopt;
    for (const Row& r : rows)
        if (r.syncId == *id) return r.id;
    return std::nullopt;
}

// A fetch whose items are a list under a key of `data`.
QCoro::Task<void> nestedFetch(QString endpoint, const char* key, QString failurePrefix, const Reconciler* reconciler,
                              void (*merge)(const Json& items, const FetchArgs& args), FetchArgs args) {
    // Errors end here as a log line, so one family's failed fetch does not throw into its caller.
    // `reconciler` is a plain pointer used after a suspension, so it must point to a static one.
    try {
        // An absent branch and branch 0 both end the fetch. The merges rely on this, as they
        // dereference `succursaleId` without a test.
        if (args.succursaleId.value_or(0) == 0) co_return;
        auto read = hospital::readLists(endpoint, args, {key});
        const std::optional<std::vector<Json>> lists = co_await read;
        if (!lists) co_return;
        // Must come before the merge, which reads the local rows afresh. Example: local row 5 was
        // sent without an answer and the server lists it as 57; row 5 first takes id 57, so the
        // merge can recognise it instead of adding a second record.
        reconcileFetched(*reconciler, (*lists)[0], args.companyId);
        // An empty list has still been through the reconciler, but it goes no further, so the
        // merge never runs on it.
        if ((*lists)[0].empty()) co_return;
        merge((*lists)[0], args);
    } catch (const std::exception& e) {
        log(failurePrefix + errorText(e));
    }
}

// Merges the tickets of one branch, taking care not to reopen a ticket that a consultation waiting
// here has used.
void mergeFiches(const Json& items, const FetchArgs& a) {
    const int64_t branch = *a.succursaleId;
    const SyncIdMap patients = SectorFrame::_buildPatientSyncIdMap(branch, a.companyId);
    // A card consumed here keeps its "utilisee" until its consultation reaches the server: the
    // server still has it paid, and its copy would offer the card again.
    std::vector<FicheConsultation> local = registry().getAllFichesConsultation(branch, a.companyId);
    std::unordered_set<int64_t> consumed;
    // Read for the whole company while `local` covers one branch; the ids of tickets from other
    // branches simply match nothing below.
    for (const Consultation& c : registry().getUnsyncedConsultations(a.companyId)) consumed.insert(c.ficheId);
    // Changes only the copy in memory, never the stored ticket. If ticket 8 belongs to an unsent
    // consultation, its copy is shown to the merge as pending, and the merge keeps pending rows as
    // they are. An action the row already has is left alone.
    for (FicheConsultation& f : local)
        if (f.id && consumed.contains(*f.id) && !f.pendingAction) f.pendingAction = QStringLiteral("update");
    SectorFrame::merge<FicheConsultation>(
        knownItems(items, [&](const Json& i) { return localOf(patients, i, "patient_id").has_value(); }),
        std::move(local), HospitalCareSync::ficheReconciler(), [&](const Json& item) {
            FicheConsultation f = FicheConsultation::fromJson(item, *localOf(patients, item, "patient_id"));
            hospital::scopeOf(f, item, a);
            return f;
        });
}

// Patient and ticket must be stored here for a consultation to be merged, so the tickets need to
// have been fetched before it.
void mergeConsultations(const Json& items, const FetchArgs& a) {
    const int64_t branch = *a.succursaleId;
    const SyncIdMap patients = SectorFrame::_buildPatientSyncIdMap(branch, a.companyId);
    const SyncIdMap staff = SectorFrame::_buildHopitalPersonnelSyncIdMap(branch, a.companyId);
    const SyncIdMap fiches = SectorFrame::_buildFicheSyncIdMap(branch, a.companyId);
    SectorFrame::merge<Consultation>(
        knownItems(items,
                   [&](const Json& i) { return localOf(patients, i, "patient_id") && localOf(fiches, i, "fiche_id"); }),
        registry().getAllConsultations(branch, a.companyId), HospitalCareSync::consultationReconciler(), [&](const Json& item) {
            // The doctor is passed as an optional, not dereferenced: a consultation whose doctor
            // is not known here is kept without that link.
            Consultation c = Consultation::fromJson(item, *localOf(fiches, item, "fiche_id"),
                                                    localOf(staff, item, "medecin_id"),
                                                    *localOf(patients, item, "patient_id"));
            hospital::scopeOf(c, item, a);
            return c;
        });
}

// Merges the stays of one branch. Patient, room, service and bed must be known here; the doctor
// may be missing.
void mergeHospitalisations(const Json& items, const FetchArgs& a) {
    const int64_t branch = *a.succursaleId;
    const SyncIdMap patients = SectorFrame::_buildPatientSyncIdMap(branch, a.companyId);
    const SyncIdMap staff = SectorFrame::_buildHopitalPersonnelSyncIdMap(branch, a.companyId);
    const SyncIdMap rooms = SectorFrame::_buildHopitalChambreSyncIdMap(branch, a.companyId);
    // Passing `false` keeps rows that await deletion in the list, so a stay that still refers to
    // such a service or bed can be linked. The beds are read the same way.
    const std::vector<HopitalService> services = registry().getAllHopitalServices(branch, a.companyId, false);
    const std::vector<HopitalLit> beds = registry().getAllHopitalLits(branch, a.companyId, false);
    std::vector<Hospitalisation> local = care().getAllHospitalisations(branch, a.companyId);
    // A discharge whose answer was lost and that the server shows is settled before the merge,
    // which keeps a pending row as it is.
    settleStatusesShown(dischargeRule(), items, local);
    SectorFrame::merge<Hospitalisation>(
        knownItems(items,
                   [&](const Json& i) {
                       return localOf(patients, i, "patient_id") && localOf(rooms, i, "chambre_id") &&
                              localAmong(services, i, "service_id") && localAmong(beds, i, "lit_id");
                   }),
        std::move(local), HospitalCareSync::hospitalisationReconciler(), [&](const Json& item) {
            // The local ids go in the order room, bed, doctor, patient, service. They are plain
            // numbers, so a swapped pair would compile and link the stay to the wrong rows.
            Hospitalisation h = Hospitalisation::fromJson(
                item, *localOf(rooms, item, "chambre_id"), *localAmong(beds, item, "lit_id"),
                localOf(staff, item, "medecin_id"), *localOf(patients, item, "patient_id"),
                *localAmong(services, item, "service_id"));
            hospital::scopeOf(h, item, a);
            return h;
        });
}

// The shared merge of analyses and examinations. The caller reads `local`, since each type has its
// own store method, and `rule` must be the one for the same table.
template <class Row>
void mergeRequests(const Json& items, const FetchArgs& a, std::vector<Row> local, const Reconciler& key,
                   const StatusRule<Row>& rule) {
    // Comes before the merge for the same reason as with stays: a step whose answer was lost
    // leaves the row pending, and the merge would keep it so even though the server already shows
    // the new state.
    settleStatusesShown(rule, items, local);
    const int64_t branch = *a.succursaleId;
    const SyncIdMap patients = SectorFrame::_buildPatientSyncIdMap(branch, a.companyId);
    const SyncIdMap staff = SectorFrame::_buildHopitalPersonnelSyncIdMap(branch, a.companyId);
    SectorFrame::merge<Row>(
        knownItems(items, [&](const Json& i) { return localOf(patients, i, "patient_id").has_value(); }),
        std::move(local), key, [&](const Json& item) {
            Row r = Row::fromJson(item, localOf(staff, item, "medecin_id"), *localOf(patients, item, "patient_id"));
            hospital::scopeOf(r, item, a);
            return r;
        });
}

// The branch is dereferenced here, before mergeRequests does so, which is allowed because
// nestedFetch has already turned away a fetch without one.
void mergeAnalyses(const Json& items, const FetchArgs& a) {
    mergeRequests<AnalyseLabo>(items, a, care().getAllAnalysesLabo(*a.succursaleId, a.companyId),
                               HospitalCareSync::analyseReconciler(), analyseRule());
}
void mergeExamens(const Json& items, const FetchArgs& a) {
    mergeRequests<ExamenImagerie>(items, a, care().getAllExamensImagerie(*a.succursaleId, a.companyId),
                                  HospitalCareSync::examenReconciler(), examenRule());
}

// A create sent without an answer is the server record of the same patient, day and kind; taken
// over, a row whose step was due keeps it to send.
template <class R>
Reconciler careReconciler(std::string_view table, std::function<void(int64_t rowId, const QString& serverId)> adopt) {
    // `adopt` runs first, so the line is logged only when the store write did not throw.
    return SectorFrame::keyReconciler<R>(table, [adopt = std::move(adopt)](int64_t rowId, const QString& serverId) {
                                           adopt(rowId, serverId);
                                           log(QStringLiteral("  🔗 Déjà enregistré sur le serveur: #%1").arg(serverId));
                                       });
}

} // namespace

// A plain function that returns the task of pushInBranch. The declaration is built anew at each
// call, so the id maps and lists it captures serve one push and are not carried into the next.
QCoro::Task<void> HospitalCareSync::_syncFichesConsultationToServer() {
    return hospital::pushInBranch(careDeclaration(fichesPush()));
}
QCoro::Task<void> HospitalCareSync::_syncConsultationsToServer() {
    return hospital::pushInBranch(careDeclaration(consultationsPush()));
}
QCoro::Task<void> HospitalCareSync::_syncHospitalisationsToServer() {
    return hospital::pushInBranch(careDeclaration(hospitalisationsPush()));
}
QCoro::Task<void> HospitalCareSync::_syncAnalysesLaboToServer() {
    return hospital::pushInBranch(careDeclaration(analysesPush()));
}
QCoro::Task<void> HospitalCareSync::_syncExamensImagerieToServer() {
    return hospital::pushInBranch(careDeclaration(examensPush()));
}

// Static because nestedFetch holds its address while waiting for the server. A ticket has no step,
// so adoption marks it as synced outright; the number is left out because the reconciler hands
// over only the ids.
const Reconciler& HospitalCareSync::ficheReconciler() {
    static const Reconciler r = careReconciler<FicheConsultation>(
        "fiches_consultation",
        [](int64_t id, const QString& serverId) { registry().markFicheSynced(id, serverId, std::nullopt); });
    return r;
}
// Like a ticket, a consultation has no step, so adopting its server record completes it.
const Reconciler& HospitalCareSync::consultationReconciler() {
    static const Reconciler r = careReconciler<Consultation>(
        "consultations",
        [](int64_t id, const QString& serverId) { registry().markConsultationSynced(id, serverId, std::nullopt); });
    return r;
}
const Reconciler& HospitalCareSync::hospitalisationReconciler() {
    static const Reconciler r = careReconciler<Hospitalisation>(
        "hospitalisations", [](int64_t id, const QString& serverId) {
            // The lost creation carried no discharge. A stay discharged since then takes the
            // server id but keeps its step due; marking it as synced would leave the server with
            // the patient still admitted. The status is read from the table because only the row's
            // id is given.
            if (statutOf("hospitalisations", id) == QStringLiteral("sortie"))
                care().recordHospitalisationCreation(id, serverId, std::nullopt);
            else care().markHospitalisationSynced(id, serverId, std::nullopt);
        });
    return r;
}
const Reconciler& HospitalCareSync::analyseReconciler() {
    static const Reconciler r = careReconciler<AnalyseLabo>(
        "analyses_labo", [](int64_t id, const QString& serverId) {
            // Same choice as for stays, seen from the other side: any status but "demande" is news
            // to the server, so the id is recorded and the step stays due.
            if (statutOf("analyses_labo", id) != QStringLiteral("demande"))
                care().recordAnalyseLaboCreation(id, serverId, std::nullopt);
            else care().markAnalyseLaboSynced(id, serverId, std::nullopt);
        });
    return r;
}
const Reconciler& HospitalCareSync::examenReconciler() {
    static const Reconciler r = careReconciler<ExamenImagerie>(
        "examens_imagerie", [](int64_t id, const QString& serverId) {
            // An examination follows the analysis rule: beyond "demande" it keeps its step, at
            // "demande" the adoption completes it.
            if (statutOf("examens_imagerie", id) != QStringLiteral("demande"))
                care().recordExamenImagerieCreation(id, serverId, std::nullopt);
            else care().markExamenImagerieSynced(id, serverId, std::nullopt);
        });
    return r;
}

// "fiches" is the key of the list in the reply; nestedFetch hands that list to the reconciler and
// then to mergeFiches.
QCoro::Task<void> HospitalCareSync::_fetchFichesConsultationFromServer(FetchArgs args) {
    return nestedFetch(kFiches, "fiches", QStringLiteral("  ❌ Erreur récupération fiches consultation: "),
                       &ficheReconciler(), &mergeFiches, std::move(args));
}
QCoro::Task<void> HospitalCareSync::_fetchConsultationsFromServer(FetchArgs args) {
    return nestedFetch(kConsultations, "consultations", QStringLiteral("  ❌ Erreur récupération consultations: "),
                       &consultationReconciler(), &mergeConsultations, std::move(args));
}
// Stays go through SectorFrame::fetch instead of nestedFetch, with a reconciler and a merge of the
// same form. mergeHospitalisations dereferences the branch as the other merges do, so it must be
// called with one.
QCoro::Task<void> HospitalCareSync::_fetchHospitalisationsFromServer(FetchArgs args) {
    return SectorFrame::fetch(hospital::branchFetch(kHospitalisations,
                                                    QStringLiteral("  ❌ Erreur récupération hospitalisations: "),
                                                    hospitalisationReconciler(), &mergeHospitalisations),
                              std::move(args));
}
QCoro::Task<void> HospitalCareSync::_fetchAnalysesLaboFromServer(FetchArgs args) {
    return nestedFetch(kLaboratoire, "analyses", QStringLiteral("  ❌ Erreur récupération analyses labo: "),
                       &analyseReconciler(), &mergeAnalyses, std::move(args));
}
QCoro::Task<void> HospitalCareSync::_fetchExamensImagerieFromServer(FetchArgs args) {
    return nestedFetch(kImagerie, "examens", QStringLiteral("  ❌ Erreur récupération examens imagerie: "),
                       &examenReconciler(), &mergeExamens, std::move(args));
}

// Ties each family to its push and fetch. The Family value must be the one that the push declares
// in `CarePush::family` and that other pushes list among their parents. The functions are static
// members, so plain pointers are enough and no object has to be kept alive.
void registerHospitalCareFamilies() {
    registerFamily(Family::fichesConsultation, {.name = QStringLiteral("fiches consultation"),
                                                .push = &HospitalCareSync::_syncFichesConsultationToServer,
                                                .fetch = &HospitalCareSync::_fetchFichesConsultationFromServer});
    registerFamily(Family::consultations, {.name = QStringLiteral("consultations"),
                                           .push = &HospitalCareSync::_syncConsultationsToServer,
                                           .fetch = &HospitalCareSync::_fetchConsultationsFromServer});
    registerFamily(Family::hospitalisations, {.name = QStringLiteral("hospitalisations"),
                                              .push = &HospitalCareSync::_syncHospitalisationsToServer,
                                              .fetch = &HospitalCareSync::_fetchHospitalisationsFromServer});
    registerFamily(Family::analysesLabo, {.name = QStringLiteral("analyses labo"),
                                          .push = &HospitalCareSync::_syncAnalysesLaboToServer,
                                          .fetch = &HospitalCareSync::_fetchAnalysesLaboFromServer});
    registerFamily(Family::examensImagerie, {.name = QStringLiteral("examens imagerie"),
                                             .push = &HospitalCareSync::_syncExamensImagerieToServer,
                                             .fetch = &HospitalCareSync::_fetchExamensImagerieFromServer});
}

} // namespace kesoru::sync
