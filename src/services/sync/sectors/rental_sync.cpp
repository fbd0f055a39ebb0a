/*
 * Keeps the rental catalogue (categories, halls, equipment) in step in both directions and copies
 * reservations, returns and payments from the server. Catalogue families go through push
 * descriptions and key-based merges, where a hall or equipment item waits for its category's
 * server id when sent, and has that id turned back into a local one when fetched. The other three
 * have no push and go through mirror, which scopes the records to the call's branch and company
 * before storing them. The SyncService entries at the end run one family each, the categories for
 * the whole company and the rest on the user's own branch.
 */
#include "services/sync/sectors/rental_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/database/rental_store.h"
#include "services/sync/families/families.h"
#include "services/sync/sectors/keyed_catalogue.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

namespace kesoru::sync {

namespace {

const QString kCategories = QStringLiteral("location_categories.php");
const QString kSalles = QStringLiteral("location_salles.php");
const QString kMateriel = QStringLiteral("location_materiel.php");
const QString kReservations = QStringLiteral("location_reservations.php");
const QString kRetours = QStringLiteral("location_retours.php");

// A store is opened on the service's database at each use, so the callbacks hold no reference to
// one.
RentalStore store() { return RentalStore(SyncService::_db()); }

// A text that was cleared or never set goes out as "", unlike the optional numbers, which
// valueOrNull sends as null.
Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }
// Presence decides, not the value: a price of 0 is sent as 0, and only an unset one as null.
template <class T>
Json valueOrNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json();
}

// The category a hall or an equipment item goes with: its server id, null without a category;
// none (the row waits) while the category is here but not yet on the server.
template <class Row>
std::optional<Json> categoryOf(const Row& r) {
    // The two levels of "nothing" differ. An empty optional holds the row back; an optional that
    // contains JSON null lets it go without a category. Folding them together would either send
    // rows too early or block those that have no category.
    const auto category = SectorFrame::parentRef("location_categories", r.categorieId, r.companyId);
    if (category.waits()) return std::nullopt;
    return valueOrNull(category.serverId);
}

SectorPush<LocationCategorie> categoriesPush() {
    SectorPush<LocationCategorie> p;
    p.family = Family::locationCategories;
    p.table = "location_categories";
    p.endpoint = kCategories;
    // The categories' id travels as "categorie_id", while halls and equipment both use "item_id";
    // the name must match the endpoint.
    p.idKey = "categorie_id";
    p.label = QStringLiteral("catégorie location");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression catégorie location: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedLocationCategories(companyId); };
    p.name = [](const LocationCategorie& c) { return c.nom; };
    // The nested braces make an object with one key, as in {"nom": "Mariage"}. A value is always
    // returned, so a category never waits.
    p.fields = [](const LocationCategorie& c, bool) { return std::optional<Json>(Json{{"nom", toStd(c.nom)}}); };
    // Once the server id is stored here, categoryOf stops holding back the halls and equipment of
    // this category.
    p.mark = [](const LocationCategorie& c, const QString& id, const Json&) { store().markLocationCategorieSynced(*c.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteLocationCategorieLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearLocationCategoriePendingAction(id); };
    return p;
}

SectorPush<LocationSalle> sallesPush() {
    SectorPush<LocationSalle> p;
    p.family = Family::locationSalles;
    p.table = "location_salles";
    p.endpoint = kSalles;
    p.idKey = "item_id";
    p.label = QStringLiteral("salle");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression salle: ");
    // Declared because categoryOf makes a hall depend on its category; a new reference to another
    // family would belong in this list too.
    p.parents = {Family::locationCategories};
    p.pending = [](int64_t companyId) { return store().getUnsyncedLocationSalles(companyId); };
    p.name = [](const LocationSalle& s) { return s.nom; };
    // Returns the fields to send, or nothing while the category has no server id. `update` changes
    // one thing, the branch at the end.
    p.fields = [](const LocationSalle& s, bool update) -> std::optional<Json> {
        std::optional<Json> category = categoryOf(s);
        if (!category) return std::nullopt;
        Json f = Json::object();
        f["nom"] = toStd(s.nom);
        // The category's server id, or null; the local `categorieId` would mean nothing to the
        // server.
        f["categorie_id"] = std::move(*category);
        f["capacite"] = valueOrNull(s.capacite);
        f["prix_jour"] = s.prixJour;
        // The six-hour and evening prices are optional and go out as null when unset, while the
        // day price is a plain number and is always sent.
        f["prix_6h"] = valueOrNull(s.prix6h);
        f["prix_soiree"] = valueOrNull(s.prixSoiree);
        f["caution"] = s.caution;
        f["devise"] = toStd(s.devise);
        f["etat"] = toStd(s.etat);
        f["code_barre"] = textOrEmpty(s.codeBarre);
        f["description"] = textOrEmpty(s.description);
        f["equipements_inclus"] = textOrEmpty(s.equipementsInclus);
        // The branch is given at creation alone; an update leaves the field out, so a local change
        // of branch is not sent.
        if (!update) f["succursale_id"] = s.succursaleId;
        return f;
    };
    p.mark = [](const LocationSalle& s, const QString& id, const Json&) { store().markLocationSalleSynced(*s.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteLocationSalleLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearLocationSallePendingAction(id); };
    return p;
}

// Follows sallesPush step by step, with a total quantity in place of the capacity and a day price
// alone. A rule changed in one, such as waiting for the category or leaving the branch out of
// updates, most likely has to change in the other.
SectorPush<LocationMateriel> materielPush() {
    SectorPush<LocationMateriel> p;
    p.family = Family::locationMateriel;
    p.table = "location_materiel";
    p.endpoint = kMateriel;
    p.idKey = "item_id";
    p.label = QStringLiteral("matériel");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression matériel: ");
    // Equipment shares the categories of the halls, hence the same parent.
    p.parents = {Family::locationCategories};
    p.pending = [](int64_t companyId) { return store().getUnsyncedLocationMateriel(companyId); };
    p.name = [](const LocationMateriel& m) { return m.nom; };
    p.fields = [](const LocationMateriel& m, bool update) -> std::optional<Json> {
        std::optional<Json> category = categoryOf(m);
        // No value means no request for this row now; it stays pending and can go once the
        // category has its server id.
        if (!category) return std::nullopt;
        Json f = Json::object();
        f["nom"] = toStd(m.nom);
        f["categorie_id"] = std::move(*category);
        // Sent on updates as well as at creation, as the whole stock and not as a difference from
        // the previous value.
        f["quantite_totale"] = m.quantiteTotale;
        f["prix_jour"] = m.prixJour;
        f["caution"] = m.caution;
        f["devise"] = toStd(m.devise);
        f["etat"] = toStd(m.etat);
        f["code_barre"] = textOrEmpty(m.codeBarre);
        f["description"] = textOrEmpty(m.description);
        // As for halls, the branch is part of the creation only.
        if (!update) f["succursale_id"] = m.succursaleId;
        return f;
    };
    p.mark = [](const LocationMateriel& m, const QString& id, const Json&) { store().markLocationMaterielSynced(*m.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteLocationMaterielLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearLocationMaterielPendingAction(id); };
    return p;
}

// ---- catalogue fetches ------------------------------------------------------------------------

SectorFetch categoriesFetch() {
    SectorFetch f;
    f.endpoint = kCategories;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération catégories location: ");
    f.reconciler = &RentalSync::categoriesReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        mergeByKey<LocationCategorie>(data, store().getAllLocationCategories(args.companyId, false),
                                      "location_categories", RentalSync::categoriesReconciler(), [&](const Json& item) {
                                          // The natural key is compared after this function has
                                          // built the row, so the company must be set here and not
                                          // after the merge.
                                          LocationCategorie c = LocationCategorie::fromJson(item);
                                          c.companyId = args.companyId;
                                          return c;
                                      });
    };
    return f;
}

SectorFetch sallesFetch() {
    SectorFetch f;
    f.endpoint = kSalles;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération salles location: ");
    // The merge below dereferences `args.succursaleId`, so this fetch needs a branch to be set by
    // the time the list is merged.
    f.branchScoped = true;
    f.reconciler = &RentalSync::sallesReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        // Built once for the whole list from the categories stored at this moment. Categories
        // should therefore be fetched before halls: one that arrives later is not in the map.
        const SyncIdMap categories = SectorFrame::_buildLocationCategorieSyncIdMap(args.companyId);
        mergeByKey<LocationSalle>(
            data, store().getAllLocationSalles(*args.succursaleId, args.companyId, false), "location_salles",
            RentalSync::sallesReconciler(), [&](const Json& item) {
                // The item's "categorie_id" is the server's number; fromJson receives the local
                // one, which is what the row keeps. If server category 40 is local row 3, the hall
                // is stored with 3.
                LocationSalle s = LocationSalle::fromJson(item, categories.local(lookup(item, "categorie_id")));
                s.companyId = args.companyId;
                // The item's own branch wins: with a call for branch 2, an item that says 4 is
                // stored under 4, and one that gives no branch under 2.
                s.succursaleId = itemBranch(item, args);
                return s;
            });
    };
    return f;
}

SectorFetch materielFetch() {
    SectorFetch f;
    f.endpoint = kMateriel;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération matériel location: ");
    // Needed for the same reason as for halls: the local rows are read for one branch.
    f.branchScoped = true;
    f.reconciler = &RentalSync::materielReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        // Equipment resolves its categories as the halls do, through a map that holds for this
        // merge alone.
        const SyncIdMap categories = SectorFrame::_buildLocationCategorieSyncIdMap(args.companyId);
        mergeByKey<LocationMateriel>(
            data, store().getAllLocationMateriel(*args.succursaleId, args.companyId, false), "location_materiel",
            RentalSync::materielReconciler(), [&](const Json& item) {
                LocationMateriel m = LocationMateriel::fromJson(item, categories.local(lookup(item, "categorie_id")));
                m.companyId = args.companyId;
                m.succursaleId = itemBranch(item, args);
                return m;
            });
    };
    return f;
}

// ---- operation mirrors ------------------------------------------------------------------------

} // namespace

QCoro::Task<void> RentalSync::_syncLocationCategoriesToServer() {
    return pushDeclared(SectorFrame::declaration(categoriesPush()));
}
QCoro::Task<void> RentalSync::_syncLocationSallesToServer() {
    return pushDeclared(SectorFrame::declaration(sallesPush()));
}
QCoro::Task<void> RentalSync::_syncLocationMaterielToServer() {
    return pushDeclared(SectorFrame::declaration(materielPush()));
}

QCoro::Task<void> RentalSync::_fetchLocationCategoriesFromServer(FetchArgs args) {
    return SectorFrame::fetch(categoriesFetch(), std::move(args));
}
QCoro::Task<void> RentalSync::_fetchLocationSallesFromServer(FetchArgs args) {
    return SectorFrame::fetch(sallesFetch(), std::move(args));
}
QCoro::Task<void> RentalSync::_fetchLocationMaterielFromServer(FetchArgs args) {
    return SectorFrame::fetch(materielFetch(), std::move(args));
}

// Without a branch the query is built with a `succursale_id` of 0, but mirror returns before
// sending it. No dates are added, unlike the returns and payments below.
QCoro::Task<void> RentalSync::_fetchLocationReservationsFromServer(FetchArgs args) {
    http::QueryItems query = branchQuery(args);
    return mirror<LocationReservation>(kReservations, std::move(query),
                                       QStringLiteral("  ❌ Erreur récupération réservations location: "), args,
                                       [](std::vector<LocationReservation>& rows, const FetchArgs& a) {
                                           // The records take the branch and company of the call
                                           // before they are stored; whatever the items themselves
                                           // say about either is replaced.
                                           inScope(rows, a);
                                           store().upsertLocationReservations(rows, a.companyId);
                                       });
}

QCoro::Task<void> RentalSync::_fetchLocationRetoursFromServer(FetchArgs args) {
    http::QueryItems query = branchQuery(args);
    // Asks for all the returns since 2000 at each fetch, so one recorded or corrected long ago is
    // still brought in.
    addWholeHistory(query);
    return mirror<LocationRetour>(kRetours, std::move(query), QStringLiteral("  ❌ Erreur récupération retours location: "),
                                  args, [](std::vector<LocationRetour>& rows, const FetchArgs& a) {
                                      inScope(rows, a);
                                      // The branch can be dereferenced here because mirror has
                                      // already left when it is absent or 0.
                                      store().upsertLocationRetours(rows, *a.succursaleId, a.companyId);
                                  });
}

QCoro::Task<void> RentalSync::_fetchLocationPaymentsFromServer(FetchArgs args) {
    // Payments are read from the reservations endpoint, and this flag tells the two reads apart.
    // For branch 3 the items are get_payments=1, succursale_id=3, date_from=2000-01-01, then
    // date_to with today's date.
    http::QueryItems query{{QStringLiteral("get_payments"), QStringLiteral("1")}};
    query.append(branchQuery(args));
    addWholeHistory(query);
    return mirror<LocationPayment>(kReservations, std::move(query),
                                   QStringLiteral("  ❌ Erreur récupération paiements location: "), args,
                                   [](std::vector<LocationPayment>& rows, const FetchArgs& a) {
                                       inScope(rows, a);
                                       // Reached with a real branch, as for returns. An accepted
                                       // empty list also gets here, with no rows, while a refused
                                       // reply does not.
                                       store().upsertLocationPayments(rows, *a.succursaleId, a.companyId);
                                   });
}

// One instance serves both the fetch description and mergeByKey, which keep its address; being
// static, it outlives them. It marks a matched row with the same store call as a push.
const Reconciler& RentalSync::categoriesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<LocationCategorie>(
        "location_categories", [](int64_t rowId, const QString& serverId) { store().markLocationCategorieSynced(rowId, serverId); });
    return r;
}

// The table name and the store call must speak of the same table, since the row id passed to the
// callback is a row of "location_salles".
const Reconciler& RentalSync::sallesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<LocationSalle>(
        "location_salles", [](int64_t rowId, const QString& serverId) { store().markLocationSalleSynced(rowId, serverId); });
    return r;
}

// The same holds here for "location_materiel": a callback borrowed from the halls would compile
// and mark an unrelated row.
const Reconciler& RentalSync::materielReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<LocationMateriel>(
        "location_materiel", [](int64_t rowId, const QString& serverId) { store().markLocationMaterielSynced(rowId, serverId); });
    return r;
}

// The empty `push` of the last three families is deliberate: their rows are copies of the server's
// lists, with nothing made here to send. Naming one of them in an entry's `pushes` would ask for
// work that is not defined.
void registerRentalFamilies() {
    registerFamily(Family::locationCategories, {.name = QStringLiteral("catégories location"),
                                                .push = &RentalSync::_syncLocationCategoriesToServer,
                                                .fetch = &RentalSync::_fetchLocationCategoriesFromServer});
    registerFamily(Family::locationSalles, {.name = QStringLiteral("salles location"),
                                            .push = &RentalSync::_syncLocationSallesToServer,
                                            .fetch = &RentalSync::_fetchLocationSallesFromServer});
    registerFamily(Family::locationMateriel, {.name = QStringLiteral("matériel location"),
                                              .push = &RentalSync::_syncLocationMaterielToServer,
                                              .fetch = &RentalSync::_fetchLocationMaterielFromServer});
    registerFamily(Family::locationReservations, {.name = QStringLiteral("réservations location"),
                                                  .push = {},
                                                  .fetch = &RentalSync::_fetchLocationReservationsFromServer});
    registerFamily(Family::locationRetours, {.name = QStringLiteral("retours location"),
                                             .push = {},
                                             .fetch = &RentalSync::_fetchLocationRetoursFromServer});
    registerFamily(Family::locationPayments, {.name = QStringLiteral("paiements location"),
                                              .push = {},
                                              .fetch = &RentalSync::_fetchLocationPaymentsFromServer});
}

} // namespace kesoru::sync

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

// Uses the plain entry and not the own-branch one, since categories are shared by the company and
// can be synced by a user without a branch.
QCoro::Task<SyncResult> SyncService::syncLocationCategoriesOnly() {
    return SectorFrame::runEntry({QStringLiteral("🔄 Synchronisation des catégories location uniquement..."),
                                  QStringLiteral("✅ Synchronisation des catégories location terminée"),
                                  QStringLiteral("  ❌ Erreur sync catégories location: ")},
                                 [] {
                                     return SectorFrame::pushThenFetch({Family::locationCategories},
                                                                       {Family::locationCategories});
                                 });
}

// The values are positional: start line, end line, error prefix, pushes, fetches. The last two
// have the same type, so swapping them would still compile. Pushing first lets local changes reach
// the server before its list is read back.
QCoro::Task<SyncResult> SyncService::syncLocationSallesOnly() {
    return sync::runOwnBranchEntry({QStringLiteral("🔄 Synchronisation des salles location uniquement..."),
                                    QStringLiteral("✅ Synchronisation des salles location terminée"),
                                    QStringLiteral("  ❌ Erreur sync salles location: "),
                                    {Family::locationSalles},
                                    {Family::locationSalles}});
}

QCoro::Task<SyncResult> SyncService::syncLocationMaterielOnly() {
    return sync::runOwnBranchEntry({QStringLiteral("🔄 Synchronisation du matériel location uniquement..."),
                                    QStringLiteral("✅ Synchronisation du matériel location terminée"),
                                    QStringLiteral("  ❌ Erreur sync matériel location: "),
                                    {Family::locationMateriel},
                                    {Family::locationMateriel}});
}

// The two empty strings suppress the start and end lines, and the first empty list means no push,
// so a run without errors logs nothing from the entry itself.
QCoro::Task<SyncResult> SyncService::syncLocationReservationsOnly() {
    return sync::runOwnBranchEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync réservations location: "),
                                    {},
                                    {Family::locationReservations}});
}

QCoro::Task<SyncResult> SyncService::syncLocationRetoursOnly() {
    return sync::runOwnBranchEntry(
        {QString(), QString(), QStringLiteral("  ❌ Erreur sync retours location: "), {}, {Family::locationRetours}});
}

// Payments are fetched without the reservations they belong to; those have their own entry.
QCoro::Task<SyncResult> SyncService::syncLocationPaymentsOnly() {
    return sync::runOwnBranchEntry(
        {QString(), QString(), QStringLiteral("  ❌ Erreur sync paiements location: "), {}, {Family::locationPayments}});
}

} // namespace kesoru
