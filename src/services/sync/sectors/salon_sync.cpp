/*
 * Keeps stylists, services and chairs in step with the server in both directions, and brings in
 * performed services and stylist payouts one way. Each catalogue is described by a SectorPush,
 * which SectorFrame turns into a push declaration, and by a masterFetch whose merge joins the
 * server's items to the local rows with the catalogue's reconciler. The two one-way families skip
 * all that and hand their rows to a store upsert. The entry points at the end only name families;
 * registerSalonFamilies gives those families their push and fetch functions.
 */
#include "services/sync/sectors/salon_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/database/salon_store.h"
#include "services/sync/families/families.h"
#include "services/sync/sectors/keyed_catalogue.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

namespace kesoru::sync {

namespace {

const QString kCoiffeurs = QStringLiteral("coiffeurs.php");
const QString kServices = QStringLiteral("services_coiffure.php");
const QString kTables = QStringLiteral("tables_coiffeur.php");

SalonStore store() { return SalonStore(SyncService::_db()); }

// An absent value is sent as an empty text and not left out, so a phone number removed here still
// appears in the body as an empty field.
Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }

// Describes how a stylist is pushed. The lambdas capture nothing and ask store() for the database
// at each call, so the description can outlive this function.
SectorPush<Coiffeur> coiffeursPush() {
    SectorPush<Coiffeur> p;
    p.family = Family::coiffeurs;
    p.table = "coiffeurs";
    p.endpoint = kCoiffeurs;
    p.idKey = "coiffeur_id";
    p.label = QStringLiteral("coiffeur");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression coiffeur: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedCoiffeurs(companyId); };
    p.name = [](const Coiffeur& c) { return c.nom; };
    // Builds the body for both a creation and an update; the flag tells which one is being sent.
    p.fields = [](const Coiffeur& c, bool update) {
        Json f = Json::object();
        f["nom"] = toStd(c.nom);
        f["telephone"] = textOrEmpty(c.telephone);
        f["pourcentage_defaut"] = c.pourcentageDefaut;
        f["status"] = toStd(c.status);
        // The branch goes out only with a creation; an update does not name it.
        if (!update) f["succursale_id"] = c.succursaleId;
        // The optional is always filled here, because a stylist's body depends on no other row's
        // server id.
        return std::optional<Json>(std::move(f));
    };
    // The local id is read without a check, so the row given must be one that already has its id
    // in the local table.
    p.mark = [](const Coiffeur& c, const QString& id, const Json&) { store().markCoiffeurSynced(*c.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteCoiffeurLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearCoiffeurPendingAction(id); };
    return p;
}

// Same shape as coiffeursPush, with the service's price, currency and the two shares in the body;
// the branch again goes with a creation only.
SectorPush<ServiceCoiffure> servicesPush() {
    SectorPush<ServiceCoiffure> p;
    p.family = Family::servicesCoiffure;
    p.table = "services_coiffure";
    p.endpoint = kServices;
    p.idKey = "service_id";
    p.label = QStringLiteral("service coiffure");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression service coiffure: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedServicesCoiffure(companyId); };
    p.name = [](const ServiceCoiffure& s) { return s.nom; };
    p.fields = [](const ServiceCoiffure& s, bool update) {
        Json f = Json::object();
        f["nom"] = toStd(s.nom);
        // The category is optional and goes out as an empty text when there is none, while the
        // other texts here are sent as they stand.
        f["categorie"] = textOrEmpty(s.categorie);
        f["prix"] = s.prix;
        f["devise"] = toStd(s.devise);
        f["pourcentage_coiffeur"] = s.pourcentageCoiffeur;
        f["pourcentage_proprietaire"] = s.pourcentageProprietaire;
        f["status"] = toStd(s.status);
        if (!update) f["succursale_id"] = s.succursaleId;
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const ServiceCoiffure& s, const QString& id, const Json&) { store().markServiceCoiffureSynced(*s.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteServiceCoiffureLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearServiceCoiffurePendingAction(id); };
    return p;
}

// Describes how a chair is pushed. _syncTablesCoiffeurToServer does not use it as it stands but
// wraps the request made from it.
SectorPush<TableCoiffeur> tablesPush() {
    SectorPush<TableCoiffeur> p;
    p.family = Family::tablesCoiffeur;
    p.table = "tables_coiffeur";
    p.endpoint = kTables;
    p.idKey = "table_id";
    p.label = QStringLiteral("table coiffeur");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression table coiffeur: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedTablesCoiffeur(companyId); };
    // The chair's number serves as its name; the separate nom is optional and goes out as an empty
    // text when absent.
    p.name = [](const TableCoiffeur& t) { return t.numero; };
    // The update flag is ignored: a chair that has its server id is settled before any body is
    // built, unless it is being deleted, so this body serves creations and can always carry the
    // branch.
    p.fields = [](const TableCoiffeur& t, bool) {
        Json f = Json::object();
        f["numero"] = toStd(t.numero);
        f["nom"] = textOrEmpty(t.nom);
        f["succursale_id"] = t.succursaleId;
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const TableCoiffeur& t, const QString& id, const Json&) { store().markTableCoiffeurSynced(*t.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteTableCoiffeurLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearTableCoiffeurPendingAction(id); };
    return p;
}

// ---- master fetches ---------------------------------------------------------------------------

template <class Row>
SectorFetch masterFetch(QString endpoint, QString failurePrefix, const Reconciler& reconciler, std::string_view table,
                        std::function<std::vector<Row>(int64_t branch, int64_t companyId)> local) {
    // Builds the fetch shared by the three catalogues; only the endpoint, the error text, the
    // reconciler, the table name and the reader of local rows change from one to the next.
    SectorFetch f;
    f.endpoint = std::move(endpoint);
    f.failurePrefix = std::move(failurePrefix);
    // The merge below reads args.succursaleId without a check, so it relies on a branch being
    // present.
    f.branchScoped = true;
    // Only the address is kept, so the reconciler must outlive the fetch. The three passed in are
    // static objects and do.
    f.reconciler = &reconciler;
    // The reconciler is captured as a pointer because the plain copy capture would copy the whole
    // object. The table name is a view, so it must point to text that stays in memory, as the
    // literals given by the callers do.
    f.merge = [=, key = &reconciler](const Json& data, const FetchArgs& args) {
        // The local rows are read here, once the server's data is in hand, so changes made while
        // waiting for the reply are taken into account.
        mergeByKey<Row>(data, local(*args.succursaleId, args.companyId), table, *key, [&](const Json& item) {
            Row r = Row::fromJson(item);
            // The company comes from the fetch's arguments, whatever the item says, so a row is
            // stored under the company that asked for it.
            r.companyId = args.companyId;
            r.succursaleId = itemBranch(item, args);
            return r;
        });
    };
    return f;
}

} // namespace

QCoro::Task<void> SalonSync::_syncCoiffeursToServer() { return pushDeclared(SectorFrame::declaration(coiffeursPush())); }
QCoro::Task<void> SalonSync::_syncServicesCoiffureToServer() {
    return pushDeclared(SectorFrame::declaration(servicesPush()));
}

QCoro::Task<void> SalonSync::_syncTablesCoiffeurToServer() {
    // Starts from the usual declaration and replaces only its request; pending rows, marking and
    // deletion stay as tablesPush describes them.
    PushDeclaration<TableCoiffeur> decl = SectorFrame::declaration(tablesPush());
    // A chair is never edited: one that already has its server id only needs settling here.
    decl.request = [request = decl.request](const TableCoiffeur& t, int64_t companyId) {
        // A chair with server id 57 and any pending action but a deletion is marked synced here
        // and nothing is sent. A chair without a server id, or one to delete, goes on to the usual
        // request.
        if (t.pendingAction != QStringLiteral("delete") && hasServerId(t.syncId)) {
            store().markTableCoiffeurSynced(*t.id, *t.syncId);
            return Prepared::done();
        }
        // This is the request as it was before the replacement: the capture copied it first, so
        // the call builds the usual message and does not come back to this lambda.
        return request(t, companyId);
    };
    return pushDeclared(std::move(decl));
}

QCoro::Task<void> SalonSync::_fetchCoiffeursFromServer(FetchArgs args) {
    // The row type has to be spelled out, since it cannot be deduced from a lambda passed where a
    // std::function is expected.
    return SectorFrame::fetch(
        masterFetch<Coiffeur>(
            kCoiffeurs, QStringLiteral("  ❌ Erreur récupération coiffeurs: "), coiffeursReconciler(), "coiffeurs",
            [](int64_t branch, int64_t company) { return store().getAllCoiffeurs(branch, company, false); }),
        std::move(args));
}

QCoro::Task<void> SalonSync::_fetchServicesCoiffureFromServer(FetchArgs args) {
    return SectorFrame::fetch(
        masterFetch<ServiceCoiffure>(
            kServices, QStringLiteral("  ❌ Erreur récupération services coiffure: "), servicesReconciler(),
            "services_coiffure",
            [](int64_t branch, int64_t company) { return store().getAllServicesCoiffure(branch, company, false); }),
        std::move(args));
}

QCoro::Task<void> SalonSync::_fetchTablesCoiffeurFromServer(FetchArgs args) {
    return SectorFrame::fetch(
        masterFetch<TableCoiffeur>(
            kTables, QStringLiteral("  ❌ Erreur récupération tables coiffeur: "), tablesReconciler(), "tables_coiffeur",
            [](int64_t branch, int64_t company) { return store().getAllTablesCoiffeur(branch, company, false); }),
        std::move(args));
}

QCoro::Task<void> SalonSync::_fetchSalonServicesRealisesFromServer(FetchArgs args) {
    http::QueryItems query = branchQuery(args);
    // Must come before the mirror call, which takes the query by move.
    addWholeHistory(query);
    return mirror<SalonServiceRealise>(QStringLiteral("coiffage.php"), std::move(query),
                                       QStringLiteral("  ❌ Erreur récupération services coiffure réalisés: "), args,
                                       [](std::vector<SalonServiceRealise>& rows, const FetchArgs& a) {
                                           // Works on the rows in place and has to run before the
                                           // upsert, which receives a single branch and company
                                           // for the whole batch. That branch is read without a
                                           // check, so it must be present by now.
                                           inScope(rows, a);
                                           store().upsertSalonServicesRealises(rows, *a.succursaleId, a.companyId);
                                       });
}

QCoro::Task<void> SalonSync::_fetchSalonPaiementsCoiffeursFromServer(FetchArgs args) {
    http::QueryItems query{{QStringLiteral("get_paiements"), QStringLiteral("1")}};
    query.append(branchQuery(args));
    return mirror<SalonPaiementCoiffeur>(QStringLiteral("revenu_coiffure.php"), std::move(query),
                                         QStringLiteral("  ❌ Erreur récupération paiements coiffeurs: "), args,
                                         [](std::vector<SalonPaiementCoiffeur>& rows, const FetchArgs&) {
                                             // Unlike the performed services, the payouts are
                                             // stored without a branch or company beside them:
                                             // whatever places a payout must already be in its
                                             // row.
                                             store().upsertSalonPaiementsCoiffeurs(rows);
                                         });
}

// Built at the first call and kept until the program ends, which is why masterFetch may hold its
// address. Its callback settles a matched row by storing the server id with the same call that a
// successful push uses.
const Reconciler& SalonSync::coiffeursReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<Coiffeur>(
        "coiffeurs", [](int64_t rowId, const QString& serverId) { store().markCoiffeurSynced(rowId, serverId); });
    return r;
}

const Reconciler& SalonSync::servicesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<ServiceCoiffure>(
        "services_coiffure", [](int64_t rowId, const QString& serverId) { store().markServiceCoiffureSynced(rowId, serverId); });
    return r;
}

// A chair settled here, after a push or by the shortcut in _syncTablesCoiffeurToServer goes
// through the same store call, so a change to what being synced means for a chair belongs in that
// call.
const Reconciler& SalonSync::tablesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<TableCoiffeur>(
        "tables_coiffeur", [](int64_t rowId, const QString& serverId) { store().markTableCoiffeurSynced(rowId, serverId); });
    return r;
}

void registerSalonFamilies() {
    registerFamily(Family::coiffeurs, {.name = QStringLiteral("coiffeurs"),
                                       .push = &SalonSync::_syncCoiffeursToServer,
                                       .fetch = &SalonSync::_fetchCoiffeursFromServer});
    registerFamily(Family::servicesCoiffure, {.name = QStringLiteral("services coiffure"),
                                              .push = &SalonSync::_syncServicesCoiffureToServer,
                                              .fetch = &SalonSync::_fetchServicesCoiffureFromServer});
    registerFamily(Family::tablesCoiffeur, {.name = QStringLiteral("tables coiffeur"),
                                            .push = &SalonSync::_syncTablesCoiffeurToServer,
                                            .fetch = &SalonSync::_fetchTablesCoiffeurFromServer});
    // The empty push fits a family that is only read; the matching entry points below likewise
    // leave their list of families to push empty.
    registerFamily(Family::salonServicesRealises, {.name = QStringLiteral("services coiffure réalisés"),
                                                   .push = {},
                                                   .fetch = &SalonSync::_fetchSalonServicesRealisesFromServer});
    registerFamily(Family::salonPaiementsCoiffeurs, {.name = QStringLiteral("paiements coiffeurs"),
                                                     .push = {},
                                                     .fetch = &SalonSync::_fetchSalonPaiementsCoiffeursFromServer});
}

} // namespace kesoru::sync

namespace kesoru {

using sync::Family;

// The values are positional: two empty texts, the error prefix, the families to push, then the
// families to fetch. Swapping the two lists would still compile, as both hold families.
QCoro::Task<SyncResult> SyncService::syncCoiffeursOnly() {
    return sync::runOwnBranchEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync coiffeurs: "),
                                    {Family::coiffeurs}, {Family::coiffeurs}});
}

QCoro::Task<SyncResult> SyncService::syncServicesCoiffureOnly() {
    return sync::runOwnBranchEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync services coiffure: "),
                                    {Family::servicesCoiffure}, {Family::servicesCoiffure}});
}

QCoro::Task<SyncResult> SyncService::syncTablesCoiffeurOnly() {
    return sync::runOwnBranchEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync tables coiffeur: "),
                                    {Family::tablesCoiffeur}, {Family::tablesCoiffeur}});
}

// The first list is empty because this family has no push function; only the fetch is asked for.
QCoro::Task<SyncResult> SyncService::syncSalonServicesRealisesOnly() {
    return sync::runOwnBranchEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync services coiffure réalisés: "),
                                    {}, {Family::salonServicesRealises}});
}

QCoro::Task<SyncResult> SyncService::syncSalonPaiementsCoiffeursOnly() {
    return sync::runOwnBranchEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync paiements coiffeurs: "),
                                    {}, {Family::salonPaiementsCoiffeurs}});
}

} // namespace kesoru
