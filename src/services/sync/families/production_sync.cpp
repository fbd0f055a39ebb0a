#include "services/sync/families/production_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/production_store.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <map>
#include <stdexcept>

namespace kesoru::sync {

namespace {

using IdMap = std::map<QString, int64_t>;

ProductionStore store() { return ProductionStore(SyncService::_db()); }

int64_t serverIdOr(const std::optional<QString>& syncId, int64_t localId) {
    if (syncId)
        if (const std::optional<int64_t> server = parseWholeText(syncId->toStdString())) return *server;
    return localId;
}

int64_t serverProduct(const CatalogueStore& catalogue, int64_t localId, int64_t companyId) {
    const std::optional<Product> p = catalogue.getProduct(localId, companyId);
    return serverIdOr(p ? p->syncId : std::nullopt, localId);
}

std::optional<int64_t> localProduct(const IdMap& products, std::optional<int64_t> serverId) {
    if (!serverId) return std::nullopt;
    const auto found = products.find(QString::number(*serverId));
    return found != products.end() ? found->second : *serverId;
}

bool hasSyncId(const std::optional<QString>& id) { return id && !id->isEmpty(); }

// A write to the endpoint: JSON body, token in the query.
QCoro::Task<Reply> post(QString token, Json body) {
    Call call;
    call.method = http::Method::Post;
    call.endpoint = QStringLiteral("stock_production.php");
    call.tokenValue = token;
    call.body = std::move(body);
    auto exchange = send(std::move(call));
    co_return co_await exchange;
}

// A recipe and its lines go together: lines left without their recipe would never be cleaned up.
void deleteRecette(int64_t id) {
    SyncService::_db().runInTransaction([&] {
        store().deleteRecetteIngredients(id);
        store().deleteRecetteLocal(id);
    });
}

void checkReplied(const Reply& reply) {
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
}

} // namespace

// ---- recipes push -----------------------------------------------------------------------------

std::optional<Json> ProductionSync::recetteBody(const ProductionRecette& r, int64_t companyId) {
    if (!r.produitFiniId || !r.id) return std::nullopt;
    const CatalogueStore catalogue(SyncService::_db());
    Json ingredients = Json::array();
    for (const RecetteIngredient& i : store().getRecetteIngredients(*r.id)) {
        if (!i.produitIngredientId) return std::nullopt;
        ingredients.push_back(i.toJson(serverProduct(catalogue, *i.produitIngredientId, companyId)));
    }
    if (ingredients.empty()) return std::nullopt;
    const bool update = hasSyncId(r.syncId);
    Json body = Json::object();
    body["action"] = update ? "update_recette" : "add_recette";
    if (update) body["recette_id"] = toStd(*r.syncId);
    body["nom"] = toStd(r.nom);
    body["produit_fini_id"] = serverProduct(catalogue, *r.produitFiniId, companyId);
    body["quantite_produite"] = r.quantiteProduite;
    body["unite_produit"] = toStd(r.uniteProduit.value_or(QString()));
    body["ingredients"] = std::move(ingredients);
    body["succursale_id"] = r.succursaleId ? Json(*r.succursaleId) : Json();
    return body;
}

QCoro::Task<void> ProductionSync::_syncRecettesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<ProductionRecette> rows = store().getUnsyncedRecettes(*companyId);
    if (rows.empty()) {
        log(QStringLiteral("🥖 Aucune recette de production à synchroniser"));
        co_return;
    }
    auto productsPush = pushFamily(Family::products);
    co_await productsPush;
    log(QStringLiteral("📤 Synchronisation de %1 recette(s) de production...").arg(rows.size()));
    for (const ProductionRecette& r : rows) {
        try {
            const std::optional<QString> token = SyncService::_authService().getToken();
            if (!token || !r.id) continue;
            if (r.pendingAction == QStringLiteral("delete")) {
                if (!hasSyncId(r.syncId)) {
                    deleteRecette(*r.id);
                    continue;
                }
                Json body = {{"action", "delete_recette"}, {"recette_id", toStd(*r.syncId)}};
                auto exchange = post(*token, std::move(body));
                const Reply reply = co_await exchange;
                checkReplied(reply);
                if (reply.status != 200) continue;
                if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
                if (reply.success()) {
                    deleteRecette(*r.id);
                    log(QStringLiteral("  ✅ Recette supprimée côté serveur: ") + r.nom);
                } else {
                    log(QStringLiteral("  ❌ Erreur suppression recette %1: %2").arg(r.nom, reply.message()));
                }
                continue;
            }
            std::optional<Json> body = recetteBody(r, *companyId);
            if (!body) continue;
            auto exchange = post(*token, std::move(*body));
            const Reply reply = co_await exchange;
            checkReplied(reply);
            if (reply.status != 200) continue;
            if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
            if (!reply.success()) {
                log(QStringLiteral("  ❌ Erreur sync recette %1: %2").arg(r.nom, reply.message()));
                continue;
            }
            const std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
            if (!serverId) continue;
            store().markRecetteSynced(*r.id, *serverId);
            log(QStringLiteral("  ✅ Recette de production synchronisée: ") + r.nom);
        } catch (const std::exception& e) {
            log(QStringLiteral("  ❌ Erreur sync recette %1: %2").arg(r.nom, errorText(e)));
        }
    }
}

// ---- runs push --------------------------------------------------------------------------------

Json ProductionSync::productionBody(const ProductionMouvement& run, int64_t companyId) {
    const std::optional<ProductionRecette> recette = store().getRecetteById(*run.recetteId, companyId);
    Json body = Json::object();
    body["action"] = "do_production";
    body["recette_id"] = serverIdOr(recette ? recette->syncId : std::nullopt, *run.recetteId);
    body["quantite_reference_saisie"] = run.quantiteReferenceSaisie;
    body["notes"] = toStd(run.notes.value_or(QString()));
    body["succursale_id"] = run.succursaleId ? Json(*run.succursaleId) : Json();
    return body;
}

QCoro::Task<void> ProductionSync::_syncProductionToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<ProductionMouvement> rows = store().getUnsyncedProductionMouvements(*companyId);
    if (rows.empty()) {
        log(QStringLiteral("🥖 Aucun mouvement de production à synchroniser"));
        co_return;
    }
    log(QStringLiteral("📤 Synchronisation de %1 production(s)...").arg(rows.size()));
    for (const ProductionMouvement& run : rows) {
        const QString localNumber = run.numeroProduction;
        try {
            const std::optional<QString> token = SyncService::_authService().getToken();
            if (!token || !run.id) continue;
            if (run.pendingAction != QStringLiteral("create")) continue;
            if (!run.recetteId) {
                store().clearProductionMouvementPendingAction(*run.id);
                continue;
            }
            auto exchange = post(*token, productionBody(run, *companyId));
            const Reply reply = co_await exchange;
            checkReplied(reply);
            if (reply.status != 200) continue;
            if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
            if (reply.success()) {
                const Json data = reply.data();
                const std::optional<QString> serverId = SyncService::_idText(lookup(data, "id"));
                const std::optional<QString> serverNumber = SyncService::_idText(lookup(data, "numero_production"));
                if (!serverId || !serverNumber) continue;
                // The run and the removal of its local movements land together: the server wrote
                // its own movements for the run, which come back with the stock fetch.
                DatabaseService& service = SyncService::_db();
                service.runInTransaction([&] {
                    store().markProductionMouvementSynced(*run.id, *serverId, *serverNumber);
                    CatalogueStore(service).deleteStockMovementsByReference(localNumber, *companyId);
                });
                log(QStringLiteral("  ✅ Production synchronisée: ") + *serverNumber);
                continue;
            }
            const Json* conflict = reply.field("conflict");
            if (conflict && conflict->is_boolean() && conflict->get<bool>()) {
                store().clearProductionMouvementPendingAction(*run.id);
                log(QStringLiteral("  ⚠️ Conflit stock production %1: %2").arg(localNumber, reply.message()));
                continue;
            }
            log(QStringLiteral("  ❌ Erreur sync production %1: %2").arg(localNumber, reply.message()));
        } catch (const std::exception& e) {
            log(QStringLiteral("  ❌ Erreur sync production %1: %2").arg(localNumber, errorText(e)));
        }
    }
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
        const Json list = reply.dataList();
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
            const ProductionRecette* match = nullptr;
            for (const ProductionRecette& l : locals)
                if (l.syncId == *id) {
                    match = &l;
                    break;
                }
            if (match && match->pendingAction) continue;
            ProductionRecette r = ProductionRecette::fromJson(item);
            r.syncId = *id;
            r.isSynced = 1;
            r.pendingAction.reset();
            r.produitFiniId = localProduct(products, r.produitFiniId);
            int64_t localId = 0;
            if (match) {
                localId = *match->id;
                r.id = localId;
                recettes.updateRecette(r);
            } else {
                r.id.reset();
                localId = recettes.insertRecette(r);
                r.id = localId;
                locals.push_back(r);
            }
            std::vector<RecetteIngredient> lines = r.ingredients.value_or(std::vector<RecetteIngredient>{});
            for (RecetteIngredient& line : lines) {
                line.id.reset();
                line.recetteId = localId;
                line.produitIngredientId = localProduct(products, line.produitIngredientId);
            }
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
    // Every run the server knows, not only the newest: an older one would be inserted again at
    // every fetch.
    const FamilyStore runs(service, "production_mouvements", SyncKind::PendingAction);
    std::map<QString, std::pair<int64_t, bool>> bySyncId; // local id, has a pending action
    runs.forEach(companyId, {.where = "sync_id IS NOT NULL AND sync_id <> ''", .orderBy = "created_at DESC",
                             .excludePendingDelete = false},
                 [&](const Json& row) {
                     bySyncId.try_emplace(fields::textFormOf(row["sync_id"]),
                                          std::make_pair(row["id"].get<int64_t>(), !row["pending_action"].is_null()));
                 });
    IdMap recettes;
    for (const ProductionRecette& r : ProductionStore(service).getAllRecettes(companyId))
        if (r.id && hasSyncId(r.syncId)) recettes.try_emplace(*r.syncId, *r.id);

    service.runInTransaction([&] {
        for (const Json& item : list) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            const auto match = bySyncId.find(*id);
            if (match != bySyncId.end() && match->second.second) continue;
            ProductionMouvement run = ProductionMouvement::fromJson(item);
            run.syncId = *id;
            run.isSynced = 1;
            run.pendingAction.reset();
            run.recetteId.reset();
            if (const Json* recette = lookup(item, "recette_id")) {
                const auto found = recettes.find(*SyncService::_idText(recette));
                if (found != recettes.end()) run.recetteId = found->second;
            }
            if (match != bySyncId.end()) {
                run.id = match->second.first;
                runs.updateById(*run.id, run.toMap(), run.companyId);
            } else {
                run.id.reset();
                const int64_t localId = runs.insert(run.toMap());
                bySyncId.try_emplace(*id, std::make_pair(localId, false));
            }
        }
    });
}

QCoro::Task<void> ProductionSync::_fetchProductionFromServer(FetchArgs args) {
    try {
        const DateTime now = Clock::now();
        Call call;
        call.endpoint = QStringLiteral("stock_production.php");
        call.tokenValue = args.token;
        call.addQuery(QStringLiteral("get_mouvements"), QStringLiteral("1"));
        call.addQuery(QStringLiteral("date_from"), SyncService::_formatDate(now.addSeconds(-5184000)));
        call.addQuery(QStringLiteral("date_to"), SyncService::_formatDate(now));
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        checkReplied(reply);
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        const Json list = reply.dataList();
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
