/*
 * Keeps recipes and production runs in step with stock_production.php, which serves both. Recipes
 * are pushed as additions, updates or deletions and fetched back over the local copy. A run is
 * only created on the server, under its recipe's server id, so it waits until its recipe has one.
 * Once the server has taken a run, its local stock movements are removed in the same transaction
 * that marks it. Both fetches reconcile first, so rows whose create was answered without an id are
 * claimed before the downloaded records are compared with local ones.
 */
#include "services/sync/families/production_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/production_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/fetched_list.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/server_ids.h"
#include "services/sync/sync_service.h"

#include <map>
#include <stdexcept>

namespace kesoru::sync {

namespace {

using IdMap = std::map<QString, int64_t>;

ProductionStore store() { return ProductionStore(SyncService::_db()); }

// A recipe's server id; none while it has not reached the server (a run naming it waits: the
// server would read the local id as one of its own recipes).
std::optional<int64_t> recetteServerId(int64_t localId, int64_t companyId) {
    // A recipe not found for this company also gives none, so the caller cannot tell it from one
    // that has not been sent yet, and the run waits in both cases.
    const std::optional<ProductionRecette> recette = store().getRecetteById(localId, companyId);
    return recette ? serverIdOf(recette->syncId) : std::nullopt;
}

const QString kEndpoint = QStringLiteral("stock_production.php");

// A recipe and its lines go together: lines left without their recipe would never be cleaned up.
void deleteRecette(int64_t id) {
    SyncService::_db().runInTransaction([&] {
        store().deleteRecetteIngredients(id);
        store().deleteRecetteLocal(id);
    });
}

// Turns a request that got no reply into an exception carrying the transport error, which the
// fetches catch and log. A reply with another status than 200 is a different case and ends them
// without a line.
void checkReplied(const Reply& reply) {
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
}

} // namespace

// ---- recipes push -----------------------------------------------------------------------------

std::optional<Json> ProductionSync::recetteBody(const ProductionRecette& r, int64_t companyId) {
    // An empty result means not sendable yet, whatever the cause, and the push then waits. The
    // recipe also needs its own local id, since its lines are looked up by it.
    if (!r.produitFiniId || !r.id) return std::nullopt;
    // A product without a server id would be read there as one of the server's own.
    const std::optional<int64_t> produitFini = docs::productServerId(*r.produitFiniId, companyId);
    if (!produitFini) return std::nullopt;
    Json ingredients = Json::array();
    for (const RecetteIngredient& i : store().getRecetteIngredients(*r.id)) {
        // One line that cannot be named holds back the whole recipe. Of three ingredients with one
        // still unknown to the server, sending the other two would store an incomplete recipe
        // there.
        if (!i.produitIngredientId) return std::nullopt;
        const std::optional<int64_t> product = docs::productServerId(*i.produitIngredientId, companyId);
        if (!product) return std::nullopt;
        ingredients.push_back(i.toJson(*product));
    }
    if (ingredients.empty()) return std::nullopt;
    const std::optional<int64_t> serverId = serverIdOf(r.syncId);
    // The row has a server id that does not read as a number. Without this return the body would
    // fall through to add_recette and create the recipe a second time.
    if (hasServerId(r.syncId) && !serverId) return std::nullopt; // cannot be named: see the request
    Json body = Json::object();
    body["action"] = serverId ? "update_recette" : "add_recette";
    if (serverId) body["recette_id"] = toStd(*r.syncId); // as stored: the server gave it
    body.update(ProductionRecette::declared().pushedValues(r, {{"ingredients", std::move(ingredients)}}));
    // Written after update() so it replaces a local id put there by the declaration: local product
    // 12 with server id 340 goes out as 340.
    body["produit_fini_id"] = *produitFini; // as the server knows it
    return body;
}

namespace {
bool isDelete(const ProductionRecette& r) { return r.pendingAction == QStringLiteral("delete"); }
} // namespace

QCoro::Task<void> ProductionSync::_syncRecettesToServer() {
    PushDeclaration<ProductionRecette> decl;
    decl.family = Family::recettes;
    decl.table = "production_recettes";
    decl.noneLine = QStringLiteral("🥖 Aucune recette de production à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 recette(s) de production...");
    decl.parents = {Family::products};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedRecettes(companyId); };
    decl.rowId = [](const ProductionRecette& r) { return r.id; };
    decl.isCreate = [](const ProductionRecette& r) { return !isDelete(r) && !hasServerId(r.syncId); };
    decl.name = [](const ProductionRecette& r) { return QStringLiteral("Recette ") + r.nom; };
    decl.isDelete = &isDelete;
    decl.deleteLocal = [](const ProductionRecette& r) { deleteRecette(*r.id); };
    decl.request = [](const ProductionRecette& r, int64_t companyId) {
        if (isDelete(r)) {
            // Without a server id there is nothing to name in a request: the local copy goes at
            // once, and done() ends the row without sending anything.
            if (!hasServerId(r.syncId)) {
                deleteRecette(*r.id);
                return Prepared::done();
            }
            Json body = {{"action", "delete_recette"}, {"recette_id", toStd(*r.syncId)}};
            return Prepared::send(docs::writeCall(kEndpoint, std::move(body)));
        }
        // Checked before recetteBody, which gives an empty result for an unreadable id too; the
        // case would then end in the silent wait below instead of the answer made here for it.
        if (auto waiting = docs::unreadableServerId(r.syncId, QStringLiteral("Recette ") + r.nom)) return *waiting;
        std::optional<Json> body = recetteBody(r, companyId);
        // Waits without a line: a recipe with a line still to complete is not sent.
        if (!body) return Prepared::wait(QString());
        return Prepared::send(docs::writeCall(kEndpoint, std::move(*body)));
    };
    decl.read = [](const ProductionRecette& r, const Reply& reply, int64_t) {
        // A deletion is settled by success alone, with no id to read from the reply. The local
        // recipe and its lines go only once the server has agreed; a refusal leaves them in place.
        if (isDelete(r)) {
            if (!reply.success()) {
                log(QStringLiteral("  ❌ Erreur suppression recette %1: %2").arg(r.nom, reply.message()));
                return Outcome::refused;
            }
            deleteRecette(*r.id);
            log(QStringLiteral("  ✅ Recette supprimée côté serveur: ") + r.nom);
            return Outcome::accepted;
        }
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync recette %1: %2").arg(r.nom, reply.message()));
            return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        // A create answered without an id may well exist on the server, so it is unknown and left
        // to the reconciler. An update already has its server id and nothing to look up by key, so
        // the same reply counts as refused.
        if (!serverId) return hasServerId(r.syncId) ? Outcome::refused : Outcome::unknown;
        store().markRecetteSynced(*r.id, *serverId);
        log(QStringLiteral("  ✅ Recette de production synchronisée: ") + r.nom);
        return Outcome::accepted;
    };
    decl.failureLine = [](const ProductionRecette& r, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync recette %1: %2").arg(r.nom, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

// Only the server id is taken over here. The rest of the record can follow in the same fetch,
// which lists the local recipes after reconciling and finds this one by its new id.
const Reconciler& ProductionSync::recetteReconciler() {
    static const Reconciler r{
        .table = "production_recettes",
        .keys = {declaredKey<ProductionRecette>("production_recettes")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                store().markRecetteSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Recette déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// ---- runs push --------------------------------------------------------------------------------

std::optional<Json> ProductionSync::productionBody(const ProductionMouvement& run, int64_t companyId) {
    const std::optional<int64_t> recette = recetteServerId(*run.recetteId, companyId);
    if (!recette) return std::nullopt;
    Json body = Json::object();
    body["action"] = "do_production";
    body.update(ProductionMouvement::declared().pushedValues(run));
    body["recette_id"] = *recette; // as the server knows it
    return body;
}

namespace {
// The run and the removal of its local movements land together: the server wrote its own
// movements for the run, which come back with the stock fetch.
void settleRun(int64_t id, const QString& serverId, const QString& serverNumber, const QString& localNumber,
               int64_t companyId) {
    // The movements are found by the number the run had locally, not by the server's, so callers
    // read that number before marking the run.
    DatabaseService& service = SyncService::_db();
    service.runInTransaction([&] {
        store().markProductionMouvementSynced(id, serverId, serverNumber);
        CatalogueStore(service).deleteStockMovementsByReference(localNumber, companyId);
    });
}
} // namespace

QCoro::Task<void> ProductionSync::_syncProductionToServer() {
    PushDeclaration<ProductionMouvement> decl;
    decl.family = Family::production;
    decl.table = "production_mouvements";
    decl.noneLine = QStringLiteral("🥖 Aucun mouvement de production à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 production(s)...");
    // No parents are declared for runs; a run whose recipe is not on the server yet is held back
    // by request instead.
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedProductionMouvements(companyId); };
    decl.rowId = [](const ProductionMouvement& run) { return run.id; };
    decl.isCreate = [](const ProductionMouvement& run) { return run.pendingAction == QStringLiteral("create"); };
    decl.name = [](const ProductionMouvement& run) { return QStringLiteral("Production ") + run.numeroProduction; };
    decl.request = [](const ProductionMouvement& run, int64_t companyId) {
        if (run.pendingAction != QStringLiteral("create")) return Prepared::wait(QString());
        // Without a recipe the run cannot be described to the server. Its pending action is
        // cleared so it is not offered for creation again, and no request is made.
        if (!run.recetteId) {
            store().clearProductionMouvementPendingAction(*run.id);
            return Prepared::done();
        }
        std::optional<Json> body = productionBody(run, companyId);
        if (!body)
            return Prepared::wait(QStringLiteral("  ⏳ Production %1 en attente (recette pas encore synchronisée)")
                                      .arg(run.numeroProduction));
        return Prepared::send(docs::writeCall(kEndpoint, std::move(*body)));
    };
    decl.read = [](const ProductionMouvement& run, const Reply& reply, int64_t companyId) {
        const QString localNumber = run.numeroProduction;
        if (reply.success()) {
            const Json data = reply.data();
            const std::optional<QString> serverId = SyncService::_idText(lookup(data, "id"));
            const std::optional<QString> serverNumber = SyncService::_idText(lookup(data, "numero_production"));
            // Taken there under an id or number we were not told: the next fetch finds it by its key.
            if (!serverId || !serverNumber) return Outcome::unknown;
            settleRun(*run.id, *serverId, *serverNumber, localNumber, companyId);
            log(QStringLiteral("  ✅ Production synchronisée: ") + *serverNumber);
            return Outcome::accepted;
        }
        const Json* conflict = reply.field("conflict");
        // Only a JSON true counts as a stock conflict; a 1 or the text "true" takes the ordinary
        // refusal below. After a conflict the pending action is cleared, so request no longer
        // sends the run, and its local movements stay. An ordinary refusal leaves "create" in
        // place for another attempt.
        if (conflict && conflict->is_boolean() && conflict->get<bool>()) {
            store().clearProductionMouvementPendingAction(*run.id);
            log(QStringLiteral("  ⚠️ Conflit stock production %1: %2").arg(localNumber, reply.message()));
            return Outcome::refused;
        }
        log(QStringLiteral("  ❌ Erreur sync production %1: %2").arg(localNumber, reply.message()));
        return Outcome::refused;
    };
    decl.failureLine = [](const ProductionMouvement& run, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync production %1: %2").arg(run.numeroProduction, why);
    };
    auto push_ = push(std::move(decl));
    co_await push_;
}

const Reconciler& ProductionSync::runReconciler() {
    // The recipe, the quantity of its reference ingredient, the notes, the branch and the user who
    // ran it. No day: the run goes without a date and the server dates it when it receives it,
    // perhaps days after it was made here; a record stored before the row's first attempt is
    // another run.
    static const Reconciler r{
        .table = "production_mouvements",
        .keys = {declaredKey<ProductionMouvement>("production_mouvements")},
        .storedAt = "created_at",
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t companyId) {
                // Only the row id is passed in, so the local number is read from the table, and
                // before settleRun, which stores the server's number on the row and needs the
                // local one to remove its movements.
                const auto rows = sqlite::query(SyncService::_db().database(),
                                                "SELECT numero_production FROM production_mouvements WHERE id = ?", {rowId});
                const QString localNumber = rows.empty() ? QString() : fields::textFormOf(rows.front()["numero_production"]);
                const std::optional<QString> serverNumber = SyncService::_idText(lookup(record, "numero_production"));
                settleRun(rowId, serverId, serverNumber.value_or(localNumber), localNumber, companyId);
                log(QStringLiteral("  🔗 Production déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// ---- fetches ----------------------------------------------------------------------------------

QCoro::Task<void> ProductionSync::_fetchRecettesFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("stock_production.php");
        call.tokenValue = args.token;
        call.addQuery(QStringLiteral("get_recettes"), QStringLiteral("1"));
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        checkReplied(reply);
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        refuseFailed(reply);
        const Json list = reply.dataList();
        // Runs even for an empty list and before getAllRecettes, so that the rows it adopts are
        // listed with their server id.
        reconcileFetched(recetteReconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("🥖 Aucune recette de production trouvée"));
            co_return;
        }
        log(QStringLiteral("🥖 %1 recette(s) de production reçue(s)").arg(list.size()));
        const ProductionStore recettes = store();
        const IdMap products = SyncService::_buildProductSyncIdMap(args.companyId);
        std::vector<ProductionRecette> locals = recettes.getAllRecettes(args.companyId);
        for (const Json& item : list) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            // Points into locals, which grows only in the branch where there is no match, so the
            // pointer stays valid for as long as it is used.
            const ProductionRecette* match = nullptr;
            for (const ProductionRecette& l : locals)
                if (l.syncId == *id) {
                    match = &l;
                    break;
                }
            // A local change or deletion still waiting to be pushed wins: the server's version is
            // skipped, lines included, until the push has settled it.
            if (match && match->pendingAction) continue;
            ProductionRecette r = ProductionRecette::fromJson(item);
            r.syncId = *id;
            r.isSynced = 1;
            r.pendingAction.reset();
            r.produitFiniId = docs::localOrServer(products, r.produitFiniId);
            int64_t localId = 0;
            if (match) {
                localId = *match->id;
                r.id = localId;
                recettes.updateRecette(r);
            } else {
                r.id.reset();
                localId = recettes.insertRecette(r);
                r.id = localId;
                // Added to the list so that a second record with the same id in this reply updates
                // the new row instead of inserting another.
                locals.push_back(r);
            }
            std::vector<RecetteIngredient> lines = r.ingredients.value_or(std::vector<RecetteIngredient>{});
            // The lines arrive with the server's ids: each becomes a new row tied to the local
            // recipe, with its product translated through the same map as the finished one.
            for (RecetteIngredient& line : lines) {
                line.id.reset();
                line.recetteId = localId;
                line.produitIngredientId = docs::localOrServer(products, line.produitIngredientId);
            }
            // Lines are replaced as a whole, not matched one by one: four local lines and three
            // received leave three. The delete comes first because it goes by recipe id and would
            // take the new lines as well.
            recettes.deleteRecetteIngredients(localId);
            if (!lines.empty()) recettes.insertRecetteIngredients(lines);
        }
        log(QStringLiteral("✅ Recettes de production synchronisées"));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération recettes de production: ") + errorText(e));
    }
}

void ProductionSync::mergeProduction(const Json& list, int64_t companyId) {
    DatabaseService& service = SyncService::_db();
    const FamilyStore runs(service, "production_mouvements", SyncKind::PendingAction);
    // Every run the server knows, not only the newest: an older one would be inserted again at
    // every fetch.
    std::vector<ProductionMouvement> local = runs.listAs<ProductionMouvement>(
        companyId, {.where = "sync_id IS NOT NULL AND sync_id <> ''", .orderBy = "created_at DESC", .excludePendingDelete = false});
    IdMap recettes;
    for (const ProductionRecette& r : ProductionStore(service).getAllRecettes(companyId))
        if (r.id && hasServerId(r.syncId)) recettes.try_emplace(*r.syncId, *r.id);
    mergeFetched<ProductionMouvement>(list, std::move(local),
                                      {.store = runs,
                                       .build =
                                           [&](const Json& item) {
                                               ProductionMouvement run = ProductionMouvement::fromJson(item);
                                               run.isSynced = 1;
                                               run.pendingAction.reset();
                                               // Works only for recipes already held locally with a
                                               // server id, since the map is built from those.
                                               run.recetteId = docs::mapped(recettes, lookup(item, "recette_id"));
                                               return run;
                                           },
                                       .strictItems = false});
}

QCoro::Task<void> ProductionSync::_fetchProductionFromServer(FetchArgs args) {
    try {
        const DateTime now = Clock::now();
        Call call;
        call.endpoint = QStringLiteral("stock_production.php");
        call.tokenValue = args.token;
        call.addQuery(QStringLiteral("get_mouvements"), QStringLiteral("1"));
        // 5184000 seconds are 60 days of 86400, so a fetch at noon on 30 June asks from 1 May.
        // Both bounds come from the one reading of the clock taken before the request.
        call.addQuery(QStringLiteral("date_from"), SyncService::_formatDate(now.addSeconds(-5184000)));
        call.addQuery(QStringLiteral("date_to"), SyncService::_formatDate(now));
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        checkReplied(reply);
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        refuseFailed(reply);
        const Json list = reply.dataList();
        // Must come before mergeProduction, which lists only runs that have a server id. A run
        // sent but answered without one would be missing there and its record inserted as a second
        // row.
        reconcileFetched(runReconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("🥖 Aucune production trouvée"));
            co_return;
        }
        log(QStringLiteral("🥖 %1 production(s) reçue(s)").arg(list.size()));
        mergeProduction(list, args.companyId);
        log(QStringLiteral("✅ Productions synchronisées"));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération productions: ") + errorText(e));
    }
}

void registerProductionFamilies() {
    registerFamily(Family::recettes, {.name = QStringLiteral("recettes"),
                                      .push = &ProductionSync::_syncRecettesToServer,
                                      .fetch = &ProductionSync::_fetchRecettesFromServer});
    registerFamily(Family::production, {.name = QStringLiteral("production"),
                                        .push = &ProductionSync::_syncProductionToServer,
                                        .fetch = &ProductionSync::_fetchProductionFromServer});
}

} // namespace kesoru::sync
