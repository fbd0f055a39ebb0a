/*
 * Sends locally made exchanges to echanges_contrevaleur.php and copies the server's exchanges into
 * the local table. The push hands push() a declaration made of callbacks: request turns local
 * links into server ids or makes the row wait, and read stores the id and number that come back.
 * The fetch first runs the reconciler, which ties downloaded records to rows whose create was left
 * without an id, and then merges the list. Both directions meet in the same row update,
 * markEchangeContrevaleurSynced, called by read and by adopt.
 */
#include "services/sync/families/echanges_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/retours_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/families.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/server_ids.h"
#include "services/sync/sync_service.h"

#include <map>
#include <set>
#include <stdexcept>

namespace kesoru::sync {

namespace {

// A product not found for this company and one without a server id give the same empty result, so
// the request treats both as a reason to wait.
std::optional<QString> productSyncId(const CatalogueStore& catalogue, int64_t localId, int64_t companyId) {
    const std::optional<Product> p = catalogue.getProduct(localId, companyId);
    if (!p || !hasServerId(p->syncId)) return std::nullopt;
    return p->syncId;
}

} // namespace

// The declared values are laid down first and the links written over them, because the record
// holds local ids. With local product 5 known to the server as 88, nouveau_produit_id ends up as
// "88". Setting a link before update() would let a declared value replace it.
Json EchangesSync::echangeBody(const EchangeContrevaleur& e, const std::optional<QString>& clientId,
                               const std::optional<QString>& ancienId, const QString& nouveauId) {
    Json body = Json::object();
    body["action"] = "create";
    body.update(EchangeContrevaleur::declared().pushedValues(e));
    // The links as the server knows them; a client or an old product it does not know is left out.
    if (clientId) body["client_id"] = toStd(*clientId);
    else body.erase("client_id");
    if (ancienId) body["ancien_produit_id"] = toStd(*ancienId);
    else body.erase("ancien_produit_id");
    body["nouveau_produit_id"] = toStd(nouveauId);
    // An outside customer's details only for one.
    if (e.typeClient != QStringLiteral("externe"))
        for (const char* word : {"externe_nom", "externe_telephone", "externe_boutique"}) body.erase(word);
    return body;
}

QCoro::Task<void> EchangesSync::_syncEchangesContrevaleurToServer() {
    PushDeclaration<EchangeContrevaleur> decl;
    decl.family = Family::echangesContrevaleur;
    decl.table = "echanges_contrevaleur";
    decl.parents = {Family::products, Family::clients};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) {
        return RetoursStore(SyncService::_db()).getUnsyncedEchangesContrevaleur(companyId);
    };
    decl.rowId = [](const EchangeContrevaleur& e) { return e.id; };
    decl.isCreate = [](const EchangeContrevaleur& e) { return !hasServerId(e.syncId); };
    decl.name = [](const EchangeContrevaleur& e) { return QStringLiteral("Échange ") + e.numeroEchange; };
    decl.request = [](const EchangeContrevaleur& e, int64_t companyId) {
        DatabaseService& service = SyncService::_db();
        const CatalogueStore catalogue(service);
        const std::optional<QString> nouveauId = productSyncId(catalogue, e.nouveauProduitId, companyId);
        if (!nouveauId)
            return Prepared::wait(
                QStringLiteral("  ⏳ Échange %1 en attente (nouveau produit pas encore synchronisé)").arg(e.numeroEchange));
        std::optional<QString> ancienId;
        // An exchange without an old product is valid and leaves ancienId empty. One that is named
        // but not known to the server must not be dropped silently, so it holds the row back.
        if (e.ancienProduitId) {
            ancienId = productSyncId(catalogue, *e.ancienProduitId, companyId);
            if (!ancienId)
                return Prepared::wait(
                    QStringLiteral("  ⏳ Échange %1 en attente (ancien produit pas encore synchronisé)").arg(e.numeroEchange));
        }
        std::optional<QString> clientId;
        // Unlike the products, the client does not hold the exchange back. No client, a client not
        // found and a client without a server id all leave clientId empty, and the exchange goes
        // out without it.
        if (e.clientId)
            if (const std::optional<Client> c = ClientsStore(service).getClientById(*e.clientId, companyId))
                if (hasServerId(c->syncId)) clientId = c->syncId;
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("echanges_contrevaleur.php");
        call.token = TokenPlacement::Both;
        call.body = echangeBody(e, clientId, ancienId, *nouveauId);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const EchangeContrevaleur& e, const Reply& reply, int64_t) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync échange %1: %2").arg(e.numeroEchange, reply.message()));
            return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        // Stored there under an id we were not told: the next fetch finds it by its key.
        if (!serverId) return Outcome::unknown;
        std::optional<QString> number;
        // The number is optional but must be text when given: "57" is kept, while a bare 57 throws
        // before the row is marked as synced. An absent number is passed on as empty.
        if (const Json* n = reply.field("numero_echange")) {
            if (!n->is_string()) throw std::runtime_error("champ \"numero_echange\": texte attendu");
            number = toQString(n->get<std::string>());
        }
        RetoursStore(SyncService::_db()).markEchangeContrevaleurSynced(*e.id, *serverId, number);
        return Outcome::accepted;
    };
    decl.failureLine = [](const EchangeContrevaleur& e, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync échange %1: %2").arg(e.numeroEchange, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

const Reconciler& EchangesSync::reconciler() {
    static const Reconciler r{
        .table = "echanges_contrevaleur",
        .keys = {declaredKey<EchangeContrevaleur>("echanges_contrevaleur")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t) {
                // More lenient than the push's read: a number that is not text is ignored here and
                // the row still gets its server id.
                std::optional<QString> number;
                if (const Json* n = lookup(record, "numero_echange"); n && n->is_string())
                    number = toQString(n->get<std::string>());
                RetoursStore(SyncService::_db()).markEchangeContrevaleurSynced(rowId, serverId, number);
                log(QStringLiteral("  🔗 Échange déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Standard exceptions end in the log line at the bottom and do not reach whoever awaits the fetch.
QCoro::Task<void> EchangesSync::_fetchEchangesContrevaleurFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("echanges_contrevaleur.php");
        call.token = TokenPlacement::Both;
        call.tokenValue = args.token;
        call.jsonContentType = true;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200 || !reply.success()) co_return;
        const Json list = reply.dataList();
        // Has to run before the local rows are listed below, so that a row adopted here is listed
        // with its server id and recognised instead of inserted a second time.
        reconcileFetched(reconciler(), list, args.companyId);
        if (list.empty()) co_return;

        DatabaseService& service = SyncService::_db();
        const std::map<QString, int64_t> products = SyncService::_buildProductSyncIdMap(args.companyId);
        const std::map<QString, int64_t> clients = SyncService::_buildClientSyncIdMap(args.companyId);
        const RetoursStore store(service);
        const auto local = [](const std::map<QString, int64_t>& map, const Json* serverId) -> std::optional<int64_t> {
            if (!serverId) return std::nullopt;
            const auto found = map.find(*SyncService::_idText(serverId));
            if (found == map.end()) return std::nullopt;
            return found->second;
        };
        // Those awaiting deletion too: the fetch must not bring them back as new rows.
        const FamilyStore table(service, "echanges_contrevaleur", SyncKind::PendingAction);
        mergeFetched<EchangeContrevaleur>(
            list, table.listAs<EchangeContrevaleur>(args.companyId, {.excludePendingDelete = false}),
            {.store = table,
             .build =
                 [&](const Json& item) {
                     const Json* nouveau = lookup(item, "nouveau_produit_id");
                     // A known product gives its local id; otherwise the server's number is kept,
                     // and 0 when the field is absent. With server product 88 held locally as 5
                     // the result is 5, and with 88 not held it stays 88.
                     const int64_t nouveauId = local(products, nouveau).value_or(nouveau ? SyncService::_toInt(*nouveau) : 0);
                     // The old product and the client have no such fallback: an id not in the maps
                     // leaves the link empty.
                     EchangeContrevaleur e = EchangeContrevaleur::fromJson(
                         item, local(products, lookup(item, "ancien_produit_id")), local(clients, lookup(item, "client_id")),
                         nouveauId);
                     // Any id read from the record would be the server's, so it is cleared and a
                     // new row does not take it as its local key.
                     e.id.reset();
                     e.isSynced = 1;
                     e.pendingAction.reset();
                     e.companyId = args.companyId;
                     return e;
                 },
             .byKey = &reconciler(),
             .strictItems = false,
             // An exchange is made once: the copy held here is never written over.
             .insertOnly = true});
        // Counts what the server sent, not what was added: five received with four already held
        // still logs 5.
        log(QStringLiteral("✅ Échanges contre-valeur: %1 reçus").arg(list.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération échanges contre-valeur: ") + errorText(e));
    }
}

void registerEchangesFamily() {
    registerFamily(Family::echangesContrevaleur, {.name = QStringLiteral("échanges contre-valeur"),
                                                  .push = &EchangesSync::_syncEchangesContrevaleurToServer,
                                                  .fetch = &EchangesSync::_fetchEchangesContrevaleurFromServer});
}

} // namespace kesoru::sync
