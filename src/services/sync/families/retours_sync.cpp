/*
 * Pushes the customer returns made here to retours_produits.php and merges the server's list of
 * returns back into the local table. On the way out, an unsynced row becomes a form whose sale and
 * product ids are the server's, and it waits while one of these is missing; the reply's id and
 * figures are then written to the row. On the way in, the reconciler first ties listed returns to
 * local rows whose create was left in doubt, and only then is the list merged, with the record's
 * ids translated to local ones. The reconciler serves both steps of the fetch, so a change to its
 * keys affects both.
 */
#include "services/sync/families/retours_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "models/retour_detail.h"
#include "models/retour_produit.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/server_ids.h"
#include "services/sync/sync_service.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace kesoru::sync {

namespace {

using IdMap = std::map<QString, int64_t>;

QString textOf(const Json& v) { return fields::textFormOf(v); }


using docs::localOrServer;

// The company's sales by server id, the newest sale winning as in the sales fetch.
IdMap salesMap(int64_t companyId) {
    IdMap map;
    // The rows come newest first and try_emplace keeps the first entry of a key: of two sales
    // holding sync_id 12, the one with the later date_vente is mapped. Reversing the sort would
    // silently turn this around.
    for (const Json& row : sqlite::query(SyncService::_db().database(),
                                         "SELECT id, sync_id FROM ventes WHERE company_id = ? AND sync_id IS NOT NULL "
                                         "AND sync_id <> '' ORDER BY date_vente DESC",
                                         {companyId}))
        map.try_emplace(textOf(row["sync_id"]), row["id"].get<int64_t>());
    return map;
}

} // namespace

// The lines are built before the body, so a product without a server id ends the work early and
// the caller makes the return wait as a whole. A return is not sent with some of its lines left
// out.
std::optional<http::FormFields> RetoursSync::retourForm(const RetourProduit& retour, int64_t venteId,
                                                        int64_t companyId) {
    Json produits = Json::array();
    for (const Json& row : RetoursStore(SyncService::_db()).getRetourDetails(retour.id.value_or(0))) {
        const RetourDetail line = RetourDetail::fromMap(row);
        // The server would read a local id as one of its own products.
        const std::optional<int64_t> product = docs::productServerId(line.produitId, companyId);
        if (!product) return std::nullopt;
        Json item = RetourDetail::declared().pushedValues(line);
        // Set after the declared values are copied, so the server's product id stands whatever
        // those values held under "id".
        item["id"] = *product;
        produits.push_back(std::move(item));
    }
    Json body = Json::object();
    body["action"] = "add";
    // The lines travel as one form field holding JSON text, for example produits =
    // [{"id":31,...}], because a form has no nested values.
    const Json handed = {{"produits", produits.dump()}};
    body.update(RetourProduit::declared().pushedValues(retour, handed));
    // Written after the declared values are merged in, so that the sale's server id replaces a
    // local vente_id they may carry.
    body["vente_id"] = venteId;
    if (retour.echange()) {
        // An exchange that names no product is looked up as product 0; without a server id for the
        // product the whole return waits, just as for a line.
        const std::optional<int64_t> exchanged = docs::productServerId(retour.nouveauProduitId.value_or(0), companyId);
        if (!exchanged) return std::nullopt;
        body["nouveau_produit_id"] = *exchanged;
    } else {
        // A refund names no product taken in exchange.
        for (const char* word : {"nouveau_produit_id", "nouvelle_quantite"}) body.erase(word);
    }
    return docs::formOf(body);
}

namespace {
// The sale's server id; none while the sale has not reached the server, or keeps an id that reads
// as no number: our own id there would name another sale of the server.
std::optional<int64_t> saleServerId(int64_t venteId, int64_t companyId) {
    // The lookup is bound to the company, and a sale that is not found gives none, just like one
    // not yet sent: in both cases the return waits.
    const std::optional<Vente> vente = SalesStore(SyncService::_db()).getVenteById(venteId, companyId);
    return vente ? serverIdOf(vente->syncId) : std::nullopt;
}
} // namespace

// Only what is particular to returns is set here, as callbacks; push() drives them. A row is
// turned into a call by request, and the answer to that call is handed to read, which alone writes
// to the row.
QCoro::Task<void> RetoursSync::_syncRetoursToServer() {
    PushDeclaration<RetourProduit> decl;
    decl.family = Family::retours;
    decl.table = "retours_produits";
    decl.noneLine = QStringLiteral("📦 Aucun retour à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 retour(s)...");
    // The form carries server ids of products and of the sale, so those families belong before
    // this one; a row whose ids are still missing is held back by request all the same.
    decl.parents = {Family::products, Family::clients, Family::ventes};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) {
        std::vector<RetourProduit> rows;
        for (const Json& row : RetoursStore(SyncService::_db()).getUnsyncedRetours(companyId))
            rows.push_back(RetourProduit::fromMap(row));
        return rows;
    };
    decl.rowId = [](const RetourProduit& r) { return r.id; };
    // The form knows a single action, "add", so a pending return is a create each time and sending
    // it twice could record it twice.
    decl.isCreate = [](const RetourProduit&) { return true; };
    decl.name = [](const RetourProduit& r) { return QStringLiteral("Retour #%1").arg(r.id.value_or(0)); };
    decl.request = [](const RetourProduit& r, int64_t companyId) {
        const int64_t id = r.id.value_or(0);
        // The sale is checked before the form is built, since retourForm needs its server id as an
        // argument. Waiting changes nothing on the row.
        const std::optional<int64_t> venteId = saleServerId(r.venteId, companyId);
        if (!venteId) return Prepared::wait(QStringLiteral("  ⏳ Retour #%1 en attente (vente pas encore synchronisée)").arg(id));
        std::optional<http::FormFields> form = retourForm(r, *venteId, companyId);
        // No form means a product without a server id, be it on a line or the one taken in
        // exchange.
        if (!form) return Prepared::wait(QStringLiteral("  ⏳ Retour #%1 en attente (produit pas encore synchronisé)").arg(id));
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("retours_produits.php");
        call.token = TokenPlacement::Both;
        call.body = std::move(*form);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const RetourProduit& r, const Reply& reply, int64_t) {
        const int64_t id = r.id.value_or(0);
        // A refusal leaves before any column is written, so the row stays unsynced.
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync retour #%1: %2").arg(id).arg(reply.message()));
            return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        if (!serverId) {
            log(QStringLiteral("  ⚠️ Retour #%1 accepté sans identifiant, renvoyé au prochain passage").arg(id));
            // Stored there under an id we were not told: the next fetch finds it by its key.
            return Outcome::unknown;
        }
        // Only what the reply names is overwritten. A reply with id 57 and montant_rembourse 12.5
        // but no difference_prix writes the flag, the id and the refund, and the local price
        // difference stays.
        Json columns = {{"is_synced", 1}, {"sync_id", toStd(*serverId)}};
        // Starts as the local number so that the log line has one even when the reply gives none.
        QString number = r.numeroRetour;
        if (const Json* n = reply.field("numero_retour")) {
            number = textOf(*n);
            columns["numero_retour"] = toStd(number);
        }
        if (const Json* m = reply.field("montant_rembourse")) columns["montant_rembourse"] = SyncService::_toDouble(*m);
        if (const Json* d = reply.field("difference_prix")) columns["difference_prix"] = SyncService::_toDouble(*d);
        RetoursStore(SyncService::_db()).updateRetour(id, columns);
        log(QStringLiteral("  ✅ Retour synchronisé: ") + number);
        return Outcome::accepted;
    };
    decl.failureLine = [](const RetourProduit& r, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync retour #%1: %2").arg(r.id.value_or(0)).arg(why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

namespace {
// The server ids of the products a return lists, in one order on both sides: what a return made
// here and its server copy share, with the sale and the day. Any product of the row the server
// does not know yet leaves the row without this key.
constexpr const char* kProductsOfRow =
    "(SELECT CASE WHEN COUNT(*) = COUNT(NULLIF(s.sid, '')) THEN group_concat(s.sid, ',') END FROM "
    "(SELECT p.sync_id AS sid FROM retour_details d LEFT JOIN products p ON p.id = d.produit_id "
    "WHERE d.retour_id = retours_produits.id ORDER BY CAST(p.sync_id AS INTEGER), p.sync_id) s)";

// The record's side of the key that kProductsOfRow works out for a row; both must give the same
// text or nothing matches. Lines with products 12, 3 and 12 give "3,12,12": a repeated product
// stays repeated, as in the query. A record without a list of lines gives an empty text.
Json productsOf(const Json& record) {
    std::vector<int64_t> ids;
    if (const Json* details = lookup(record, "details"); details && details->is_array())
        for (const Json& d : *details) ids.push_back(SyncService::_toInt(d, "produit_id"));
    // Sorted as numbers, like the CAST in the query: sorted as text, 12 would come before 3 and
    // the two sides would differ.
    std::sort(ids.begin(), ids.end());
    QStringList out;
    for (const int64_t id : ids) out.push_back(QString::number(id));
    return toStd(out.join(QLatin1Char(',')));
}
} // namespace

// Two keys are declared. The first compares the product lists. The second sets an empty text on
// the row's side, and productsOf gives that only for a record without lines, so a record listing
// "3,12" cannot match through it.
const Reconciler& RetoursSync::reconciler() {
    // A record listed without its lines is matched by the sale and the day alone.
    static const Reconciler r{
        .table = "retours_produits",
        .keys = {declaredKey<RetourProduit>("retours_produits", 0, {{"details", WorkedOutPart{kProductsOfRow, productsOf}}}),
                 declaredKey<RetourProduit>("retours_produits", 1, {{"details", WorkedOutPart{"''", productsOf}}})},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // Only the flag and the server id are set; the record's other fields are not read
                // here.
                RetoursStore(SyncService::_db()).updateRetour(rowId, {{"is_synced", 1}, {"sync_id", toStd(serverId)}});
                log(QStringLiteral("  🔗 Retour déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Failures leave in two ways: no reply at all or an unreadable one is thrown and logged by the
// catch below, while a bad status or a refusal is logged on the spot and ends the fetch.
QCoro::Task<void> RetoursSync::_fetchRetoursFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("retours_produits.php");
        call.token = TokenPlacement::Both;
        call.tokenValue = args.token;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        // Tested before the JSON, so that an error page is reported by its status and not as an
        // invalid reply.
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les retours").arg(reply.status));
            co_return;
        }
        if (!reply.json) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        if (!reply.success()) {
            // Only an object can carry a message; otherwise the raw text is logged, with its URLs
            // redacted because the token travels in the query.
            log(QStringLiteral("❌ Erreur récupération retours: ") +
                (reply.isObject() ? reply.message() : http::redactUrls(reply.text)));
            co_return;
        }
        const Json list = reply.dataList();
        // Runs before the local rows are listed for the merge, so that the ids it adopts are
        // already on them when they are read.
        reconcileFetched(reconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucun retour trouvé"));
            co_return;
        }
        const RetoursStore store(SyncService::_db());
        // These maps are built once for the whole list. The callbacks below hold them by
        // reference, which works because the merge runs to its end without suspending this
        // coroutine.
        const IdMap products = SyncService::_buildProductSyncIdMap(args.companyId);
        const IdMap clients = SyncService::_buildClientSyncIdMap(args.companyId);
        const IdMap sales = salesMap(args.companyId);
        const FamilyStore table(SyncService::_db(), "retours_produits", SyncKind::StateFlag);
        int added = 0, updated = 0;
        mergeFetched<RetourProduit>(
            list, table.listAs<RetourProduit>(args.companyId),
            {.store = table,
             .build =
                 [&](const Json& item) {
                     // The record names its sale, client and products by server ids, so each
                     // reference read by fromJson is replaced through the maps. A sale that
                     // resolves to nothing becomes 0, as venteId is not optional.
                     RetourProduit r = RetourProduit::fromJson(item);
                     r.venteId = localOrServer(sales, lookup(item, "vente_id")).value_or(0);
                     // A sale without a client: none, never a client 0.
                     r.clientId = localOrServer(clients, lookup(item, "client_id"));
                     r.nouveauProduitId = localOrServer(products, lookup(item, "nouveau_produit_id"));
                     // The company is that of the fetch, whatever the record says.
                     r.companyId = args.companyId;
                     r.isSynced = 1;
                     return r;
                 },
             .byKey = &reconciler(),
             .strictItems = false,
             // A return listed with lines replaces its own; one without keeps them.
             .afterWrite =
                 [&](const Json& r, int64_t localId, bool inserted) {
                     // Counted before the early return below, so a return listed without lines is
                     // still in the totals.
                     ++(inserted ? added : updated);
                     const Json* details = lookup(r, "details");
                     if (!details || !details->is_array() || details->empty()) return;
                     std::vector<Json> lines;
                     for (const Json& d : *details) {
                         // A line that is no object is read as one of no field.
                         RetourDetail line = RetourDetail::fromJson(d.is_object() ? d : Json::object());
                         // A line whose product resolves to nothing is kept with product 0, so its
                         // other values are not lost.
                         line.produitId = localOrServer(products, lookup(d, "produit_id")).value_or(0);
                         lines.push_back(line.toMap());
                     }
                     // The lines are attached by the local row id, which exists by now for an
                     // inserted return too: this is why they are written after the row and not in
                     // build.
                     store.replaceRetourDetails(localId, lines);
                 }});
        log(QStringLiteral("✅ Retours: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération retours: ") + errorText(e));
    }
}

void registerRetoursFamily() {
    registerFamily(Family::retours, {.name = QStringLiteral("retours produits"),
                                     .push = &RetoursSync::_syncRetoursToServer,
                                     .fetch = &RetoursSync::_fetchRetoursFromServer});
}

} // namespace kesoru::sync
