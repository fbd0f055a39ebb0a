/*
 * Sends pending tenants, lease contracts and rent payments to the server and merges the server's
 * lists back into the local tables. For each family, small builders describe the requests, how a
 * row is marked and how an item becomes a row; the LettingsSync methods hand them to the shared
 * push and fetch code. The families depend on each other: a contract needs the server ids of its
 * tenant and room, a payment that of its contract, and a row waits until they exist. On the way
 * back server ids are translated to local ones, and payments are filtered by client key before the
 * merge.
 */
#include "services/sync/sectors/lettings_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/hotel_store.h"
#include "services/sync/sectors/hotel_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_set>

namespace kesoru::sync {

namespace {

const QString kLocataires = QStringLiteral("locataires.php");
const QString kContrats = QStringLiteral("contrats_location.php");
const QString kPaiements = QStringLiteral("paiements_loyer.php");
const QString kPaymentError = QStringLiteral("  ❌ Erreur sync paiement loyer: ");

// Made afresh for each use from the service's database, so the callbacks below capture no store
// and need none to outlive them.
HotelStore store() { return HotelStore(SyncService::_db()); }

// An absent text goes out as JSON null here and as "" through textOrEmpty; which one a field uses
// is part of what the server receives, so the two are not interchangeable.
Json textOrNull(const std::optional<QString>& v) { return v ? Json(toStd(*v)) : Json(); }
Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }

// ---- tenants --------------------------------------------------------------------------------

SectorPush<Locataire> locatairesPush() {
    SectorPush<Locataire> p;
    p.family = Family::locataires;
    p.table = "locataires";
    p.endpoint = kLocataires;
    p.idKey = "id";
    p.label = QStringLiteral("locataire");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression locataire: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedLocataires(companyId); };
    p.name = [](const Locataire& l) { return l.nomComplet(); };
    // The flag is ignored: a creation and an update send the same full set of fields. The result
    // always holds a value, since a tenant refers to nothing that could make it wait.
    p.fields = [](const Locataire& l, bool) {
        Json f = Json::object();
        f["nom"] = toStd(l.nom);
        f["prenom"] = toStd(l.prenom);
        f["telephone"] = toStd(l.telephone);
        f["email"] = textOrNull(l.email);
        f["piece_identite"] = textOrNull(l.pieceIdentite);
        f["num_piece"] = textOrNull(l.numPiece);
        f["adresse"] = textOrNull(l.adresse);
        f["photo"] = textOrNull(l.photo);
        return std::optional<Json>(std::move(f));
    };
    // `id` is the server's, `*l.id` the local row's. Storing the server id is what later lets a
    // contract that refers to this tenant leave.
    p.mark = [](const Locataire& l, const QString& id, const Json&) { store().markLocataireSynced(*l.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteLocataireLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearLocatairePendingAction(id); };
    return p;
}

SectorFetch locatairesFetch() {
    SectorFetch f;
    f.endpoint = kLocataires;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération locataires: ");
    // Points at a function-local static, so the address stays valid however long the fetch keeps
    // it.
    f.reconciler = &LettingsSync::locatairesReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        SectorFrame::merge<Locataire>(data, store().getAllLocataires(args.companyId, false), LettingsSync::locatairesReconciler(),
                                      [&](const Json& item) {
                                          Locataire l = Locataire::fromJson(item);
                                          // The company comes from the call, not from the item, so
                                          // the row is stored under the company whose local rows
                                          // it was compared with.
                                          l.companyId = args.companyId;
                                          return l;
                                      });
    };
    return f;
}

// ---- lease contracts ------------------------------------------------------------------------

// The terms an "edit" and a creation send.
Json terms(const ContratLocation& c) {
    // The keys here must stay distinct from "action", "locataire_id" and "room_id": contratCreate
    // copies these terms over its own body, and a shared key would replace the value already
    // there.
    Json t = Json::object();
    t["date_debut"] = toStd(SyncService::_formatDate(c.dateDebut));
    t["date_fin"] = toStd(SyncService::_formatDate(c.dateFin));
    t["loyer_mensuel"] = c.loyerMensuel;
    t["caution"] = c.caution;
    t["devise"] = toStd(c.devise);
    t["type_contrat"] = toStd(c.typeContrat);
    t["conditions"] = textOrEmpty(c.conditions);
    return t;
}

Prepared contratCreate(const ContratLocation& c, int64_t companyId) {
    // A reference the server does not know yet waits; a local id never goes in its place.
    const hotel::SentRef locataire = hotel::sentRef("locataires", c.locataireId, companyId, Json(c.locataireId));
    // Both references are resolved before the test, and one that waits is enough to hold the whole
    // contract back: with a synced tenant and a new room, nothing is sent.
    const hotel::SentRef room = hotel::sentRef("rooms", c.roomId, companyId, Json(c.roomId));
    if (locataire.waits || room.waits)
        return Prepared::wait(
            QStringLiteral("  ⏳ Contrat %1 en attente (locataire ou chambre pas encore synchronisé)").arg(c.numeroContrat));
    Json b = Json::object();
    b["action"] = "create";
    b["locataire_id"] = locataire.value;
    b["room_id"] = room.value;
    const Json t = terms(c);
    for (auto it = t.begin(); it != t.end(); ++it) b[it.key()] = it.value();
    return Prepared::send(SectorFrame::writeCall(kContrats, std::move(b)));
}

// "edit" resends all the terms, "resilier" sends the pending date and reason, and another
// operation name gives an empty object, so a new operation that carries data needs its own branch
// here.
Json operationFields(const ContratLocation& c, const QString& operation) {
    if (operation == QStringLiteral("edit")) return terms(c);
    Json f = Json::object();
    if (operation == QStringLiteral("resilier")) {
        // The first ten characters of the ISO form are the day alone: "2024-03-31T10:15:00"
        // becomes "2024-03-31". Without a pending date the field is null, whereas a missing reason
        // below is sent as "".
        f["date_resiliation"] = c.dateResiliationPending ? Json(toStd(c.dateResiliationPending->toIso().left(10))) : Json();
        f["motif_resiliation"] = textOrEmpty(c.motifResiliationPending);
    }
    return f;
}

hotel::ConflictPush<ContratLocation> contratsPush() {
    hotel::ConflictPush<ContratLocation> p;
    p.family = Family::contratsLocation;
    p.table = "contrats_location";
    p.endpoint = kContrats;
    p.label = QStringLiteral("contrat");
    p.idKey = "id";
    // Must be spelled as in operationFields, which returns an empty object for a name it does not
    // know.
    p.defaultOperation = QStringLiteral("edit");
    p.pending = [](int64_t companyId) { return store().getUnsyncedContratsLocation(companyId); };
    p.name = [](const ContratLocation& c) { return c.numeroContrat; };
    // Creation has its own builder because it must resolve references and may wait; the later
    // operations send no tenant or room and go through operationFields.
    p.create = &contratCreate;
    p.operationFields = &operationFields;
    p.mark = [](int64_t id, const QString& serverId) { store().markContratLocationSynced(id, serverId); };
    p.markConflict = [](int64_t id, const QString& reason) { store().markContratLocationConflict(id, reason); };
    p.clearConflict = [](int64_t id) { store().clearContratLocationConflict(id); };
    return p;
}

SectorFetch contratsFetch() {
    SectorFetch f;
    f.endpoint = kContrats;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération contrats de location: ");
    f.reconciler = &LettingsSync::contratsReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        // Rows pending deletion translate nothing; what is not held keeps the server's id.
        const auto rooms = hotel::firstIds(store().getAllRooms(args.companyId, true));
        // Both maps are built once per merge, before the items are read, so a tenant or room has
        // to be stored already for its server id to be translated below.
        const auto locataires = hotel::firstIds(store().getAllLocataires(args.companyId, true));
        SectorFrame::merge<ContratLocation>(
            data, store().getAllContratsLocation(args.companyId), LettingsSync::contratsReconciler(), [&](const Json& item) {
                ContratLocation c = ContratLocation::fromJson(item);
                if (const auto room = hotel::localOf(rooms, item, "room_id")) c.roomId = *room;
                if (const auto locataire = hotel::localOf(locataires, item, "locataire_id")) c.locataireId = *locataire;
                c.companyId = args.companyId;
                return c;
            });
    };
    return f;
}

// ---- rent payments --------------------------------------------------------------------------

Prepared paiementCreate(const PaiementLoyer& p, int64_t companyId) {
    // A contract that is not found in this company and one without a server id end the same way:
    // `contratId` is empty and the payment waits, with no message to log.
    const std::optional<ContratLocation> contrat = store().getContratLocationById(p.contratId, companyId);
    // Waits for its contract's server id; a local id never goes in its place.
    const std::optional<int64_t> contratId = contrat ? serverIdOf(contrat->syncId) : std::nullopt;
    if (!contratId) return Prepared::wait(QString());
    // The month is taken in local time. For a clock one hour ahead of UTC, a date held as 31 March
    // 23:30 UTC is already 1 April, and the payment is sent for April.
    const DateTime mois = p.mois.toLocal();
    Json b = Json::object();
    b["action"] = "create";
    // The key comes from the row, so a resend carries the same one, and mergePaiementsLoyer can
    // recognise the payment in a fetched list even if the reply to the push was lost.
    b["client_uuid"] = toStd(p.clientUuid);
    b["contrat_id"] = *contratId;
    // The day is fixed to the first and the numbers are padded with zeros: year 2024 and month 3
    // give "2024-03-01".
    b["mois"] = toStd(QStringLiteral("%1-%2-01").arg(mois.year(), 4, 10, QLatin1Char('0')).arg(mois.month(), 2, 10, QLatin1Char('0')));
    b["montant"] = p.montant;
    b["devise"] = toStd(p.devise);
    b["mode_paiement"] = toStd(p.modePaiement);
    b["reference"] = textOrEmpty(p.reference);
    b["notes"] = textOrEmpty(p.notes);
    return Prepared::send(SectorFrame::writeCall(kPaiements, std::move(b)));
}

// Settles one payment from its reply. A success with an id marks the row, a success without one is
// `unknown` and leaves the row as it is, and a refusal is logged and leaves it too, except for a
// month already paid, which removes the local row and counts as accepted. A `data` of the wrong
// shape throws before the row is touched.
Outcome readPaiement(const PaiementLoyer& p, const Reply& reply, int64_t) {
    if (!reply.success()) {
        const Json* code = reply.field("error_code");
        // The type is tested before the value is read, since reading a number or null as a string
        // would throw and hide the refusal.
        if (code && code->is_string() && code->get<std::string>() == "duplicate_month") {
            // The server holds that month already: its payment comes with the fetch. Nothing of
            // this row is left to send.
            store().deletePaiementLoyerLocal(*p.id);
            log(QStringLiteral("  ⚠️ Paiement loyer %1 annulé localement : %2").arg(QString::number(*p.id), SectorFrame::messageOf(reply)));
            return Outcome::accepted;
        }
        log(kPaymentError + SectorFrame::messageOf(reply));
        return Outcome::refused;
    }
    const Json data = reply.data();
    // A null `data` passes this test: the payment was accepted, and what is missing is its id,
    // which is dealt with below.
    if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
    const std::optional<QString> serverId = SectorFrame::idOf(data);
    // Taken under an id we were not told: the fetch finds it by its key before it goes again.
    if (!serverId) return Outcome::unknown;
    store().markPaiementLoyerSynced(*p.id, *serverId);
    return Outcome::accepted;
}

PushDeclaration<PaiementLoyer> paiementsDeclaration() {
    PushDeclaration<PaiementLoyer> decl;
    decl.family = Family::paiementsLoyer;
    decl.table = "paiements_loyer";
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedPaiementsLoyer(companyId); };
    decl.rowId = [](const PaiementLoyer& p) { return p.id; };
    // A payment is not edited after it is made, so a pending row is treated as a creation whatever
    // its state.
    decl.isCreate = [](const PaiementLoyer&) { return true; };
    decl.name = [](const PaiementLoyer& p) { return QStringLiteral("Paiement loyer %1").arg(*p.id); };
    decl.request = &paiementCreate;
    decl.read = &readPaiement;
    decl.failureLine = [](const PaiementLoyer&, const QString& why) { return kPaymentError + why; };
    return decl;
}

SectorFetch paiementsFetch() {
    SectorFetch f;
    f.endpoint = kPaiements;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération paiements loyer: ");
    f.reconciler = &LettingsSync::paiementsReconciler();
    // The count of inserted payments is of no use to the fetch and is dropped here.
    f.merge = [](const Json& data, const FetchArgs& args) { LettingsSync::mergePaiementsLoyer(data, args); };
    return f;
}

} // namespace

QCoro::Task<void> LettingsSync::_syncLocatairesToServer() { return push(SectorFrame::declaration(locatairesPush())); }
QCoro::Task<void> LettingsSync::_syncContratsLocationToServer() { return push(hotel::conflictDeclaration(contratsPush())); }
QCoro::Task<void> LettingsSync::_syncPaiementsLoyerToServer() { return push(paiementsDeclaration()); }

QCoro::Task<void> LettingsSync::_fetchLocatairesFromServer(FetchArgs args) {
    return SectorFrame::fetch(locatairesFetch(), std::move(args));
}
QCoro::Task<void> LettingsSync::_fetchContratsLocationFromServer(FetchArgs args) {
    return SectorFrame::fetch(contratsFetch(), std::move(args));
}
QCoro::Task<void> LettingsSync::_fetchPaiementsLoyerFromServer(FetchArgs args) {
    return SectorFrame::fetch(paiementsFetch(), std::move(args));
}

// Works in two passes: the first drops items whose client key is already known, the second lets
// mergeFetched match the rest and insert the new ones. With key A held locally and the list A, B
// (id 7), B (id 7), the first item is skipped as held, the second is kept, the third is skipped as
// a repeat, and the result is 1.
int LettingsSync::mergePaiementsLoyer(const Json& data, const FetchArgs& args) {
    const auto contrats = hotel::firstIds(store().getAllContratsLocation(args.companyId));
    std::vector<PaiementLoyer> local = store().getAllPaiementsLoyer(args.companyId);
    // Used both to filter and to fill the stored row, so a key is compared in the same text form
    // as it is saved. A missing key reads as an empty string, which is treated as no key.
    const auto keyOf = [](const Json& item) {
        const Json* key = lookup(item, "client_uuid");
        return key ? fields::textFormOf(*key) : QString();
    };
    // Recorded here, whether or not its push was answered: a payment whose key a row holds is
    // that row's, stored once.
    std::unordered_set<QString> keys;
    // Empty keys stay out of the set, or rows without a key would seem to be one and the same
    // payment. The set keeps its own strings, so `local` can be moved away afterwards.
    for (const PaiementLoyer& p : local)
        if (!p.clientUuid.isEmpty()) keys.insert(p.clientUuid);
    Json items = Json::array();
    for (const Json& item : data) {
        // Thrown while the list is still being filtered, before mergeFetched starts, so one bad
        // element means nothing from the list is written.
        if (!item.is_object()) throw std::runtime_error("élément de la liste qui n'est pas un objet");
        const QString clientUuid = keyOf(item);
        if (!clientUuid.isEmpty() && keys.count(clientUuid)) continue;
        // Only an item with a server id claims its key. If B comes first without an id and then
        // with id 7, both pass, and the usable one is not lost to the other.
        if (!clientUuid.isEmpty() && SectorFrame::idOf(item)) keys.insert(clientUuid);
        items.push_back(item);
    }
    // Captured by reference and raised once for each row reported as fresh; the merge has finished
    // when it returns, so the total is complete at the end.
    int inserted = 0;
    // A payment is never changed once made: one held here is never written again.
    mergeFetched<PaiementLoyer>(items, std::move(local),
                                {.store = FamilyStore(SyncService::_db(), "paiements_loyer", SyncKind::PendingAction),
                                 .build =
                                     [&](const Json& item) {
                                         PaiementLoyer p = PaiementLoyer::fromJson(item);
                                         // When the contract is not held here, `contratId` keeps
                                         // what fromJson read from the item.
                                         if (const auto contrat = hotel::localOf(contrats, item, "contrat_id"))
                                             p.contratId = *contrat;
                                         const QString clientUuid = keyOf(item);
                                         // An item without a key gets a generated one. It can't be
                                         // found by that key in the next fetch, since the server
                                         // does not send it, so it is then recognised by its
                                         // server id.
                                         p.clientUuid = clientUuid.isEmpty() ? PaiementLoyer::generateClientUuid() : clientUuid;
                                         p.companyId = args.companyId;
                                         // With no pending action and the synced mark set, a
                                         // payment that came from the server is not taken for one
                                         // still to be sent.
                                         p.pendingAction.reset();
                                         p.isSynced = 1;
                                         return p;
                                     },
                                 .byKey = &paiementsReconciler(),
                                 .insertOnly = true,
                                 .afterWrite = [&](const Json&, int64_t, bool fresh) { inserted += fresh ? 1 : 0; }});
    return inserted;
}

// Built on first use and kept for the life of the program, so the fetch and its merge share one
// instance. A match by key records the server id through the same store call as an answered push.
const Reconciler& LettingsSync::locatairesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<Locataire>(
        "locataires", [](int64_t rowId, const QString& serverId) { store().markLocataireSynced(rowId, serverId); });
    return r;
}

const Reconciler& LettingsSync::contratsReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<ContratLocation>(
        "contrats_location", [](int64_t rowId, const QString& serverId) { store().markContratLocationSynced(rowId, serverId); });
    return r;
}

// Its callback is the store call readPaiement makes, so a payment left `unknown` there ends in the
// same state once a fetch has matched it.
const Reconciler& LettingsSync::paiementsReconciler() {
    // Beside the client key, which a server that keeps it sends back: the contract, month and amount.
    static const Reconciler r = SectorFrame::keyReconciler<PaiementLoyer>(
        "paiements_loyer", [](int64_t rowId, const QString& serverId) { store().markPaiementLoyerSynced(rowId, serverId); });
    return r;
}

// Server ids are needed in the order tenant, contract, payment. Pushes run in that order can send
// a new tenant, its lease and the first rent one after the other; in another order the dependent
// rows wait for a later push.
void registerLettingsFamilies() {
    registerFamily(Family::locataires, {.name = QStringLiteral("locataires"),
                                        .push = &LettingsSync::_syncLocatairesToServer,
                                        .fetch = &LettingsSync::_fetchLocatairesFromServer});
    registerFamily(Family::contratsLocation, {.name = QStringLiteral("contrats de location"),
                                              .push = &LettingsSync::_syncContratsLocationToServer,
                                              .fetch = &LettingsSync::_fetchContratsLocationFromServer});
    registerFamily(Family::paiementsLoyer, {.name = QStringLiteral("paiements loyer"),
                                            .push = &LettingsSync::_syncPaiementsLoyerToServer,
                                            .fetch = &LettingsSync::_fetchPaiementsLoyerFromServer});
}

} // namespace kesoru::sync
