#include "services/sync/families/ventes_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/sales_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kesoru::sync {

namespace {

using IdMap = std::map<QString, int64_t>;

std::optional<int64_t> wholeNumber(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return parseWholeText(text->toStdString());
}

Json textOrNull(const std::optional<QString>& v) { return v ? Json(toStd(*v)) : Json(); }
Json intOrNull(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

// Server and local amounts of one sale: the server keeps money to the cent.
bool sameAmount(double a, double b) { return std::fabs(a - b) < 0.005; }

// Columns come from the records' own row maps, checked against the schema: never a payload's keys.
std::vector<std::string> columnsOf(const Json& row, const char* table) {
    checkColumns(tableDefinition(table), row);
    std::vector<std::string> out;
    for (auto it = row.begin(); it != row.end(); ++it) out.push_back(it.key());
    return out;
}

void runStatement(SQLite::Statement& s) {
    s.exec();
    s.reset();
    s.clearBindings();
}

// Server sales written into the local tables inside the caller's transaction, every statement
// prepared once. The local index is read once and kept current, so a record repeated later in
// the same reply finds the row the first one wrote.
class VentesMerge {
public:
    struct Outcome {
        int64_t localId = 0;
        bool added = false;
    };

    // `only`: a single record's merge reads just the local sales it could match.
    VentesMerge(SQLite::Database& db, int64_t companyId, const IdMap& products, const IdMap& clients,
                const Json* only = nullptr)
        : _db(db), _companyId(companyId), _products(products), _clients(clients),
          _venteColumns(columnsOf(Vente(Vente::Unread{}).toMap(), "ventes")),
          _lineColumns(columnsOf(VenteDetail{}.toMap(), "vente_details")) {
        _prepare();
        _loadLocals(companyId, only);
    }

    std::optional<Outcome> merge(const Json& record) {
        // A record that cannot be read ends the whole merge: the caller rolls it back.
        Vente built = Vente::fromJson(record);
        const std::optional<QString> serverId = SyncService::_idText(lookup(record, "id"));
        if (!serverId) return std::nullopt;
        // The signed-in company's sales are matched, so they are stored under it too: a record
        // stored elsewhere would be missed by the next fetch and come back as a second row.
        // Another company's sale has no place among ours.
        if (built.companyId != 0 && built.companyId != _companyId) return std::nullopt;
        built.companyId = _companyId;
        built.syncId = *serverId;
        built.clientId.reset();
        if (const Json* client = lookup(record, "client_id")) {
            const auto found = _clients.find(*SyncService::_idText(client));
            if (found != _clients.end()) built.clientId = found->second;
        }
        built.isSynced = 1;
        built.conflictReason.reset();

        Outcome outcome;
        if (const std::optional<size_t> match = _match(*serverId, built)) {
            Local& local = _locals[*match];
            built.id = local.id;
            if (local.cancelledByReturn) built.cancelled = true;
            Json row = built.toMap();
            int index = 1;
            for (const std::string& c : _venteColumns)
                if (c != "id") sqlite::bind(*_update, index++, row[c]);
            sqlite::bind(*_update, index++, local.id);
            sqlite::bind(*_update, index++, built.companyId);
            runStatement(*_update);
            local.hasSyncId = true;
            _bySyncId.try_emplace(serverId->toStdString(), *match);
            outcome.localId = local.id;
        } else {
            // The server's id becomes the local id only when it is free: a taken id would make the
            // insert fail, and with it every later fetch.
            std::optional<int64_t> wanted = parseWholeText(serverId->toStdString());
            if (wanted && (*wanted < 1 || _idTaken(*wanted))) wanted.reset();
            built.id = wanted;
            Json row = built.toMap();
            row["id"] = intOrNull(wanted);
            int index = 1;
            for (const std::string& c : _venteColumns) sqlite::bind(*_insert, index++, row[c]);
            runStatement(*_insert);
            outcome.localId = _db.getLastInsertRowid();
            outcome.added = true;
            _locals.push_back({outcome.localId, true, {}, built.totalTtc});
            _bySyncId.try_emplace(serverId->toStdString(), _locals.size() - 1);
        }

        const Json* details = lookup(record, "details");
        if (details && details->is_array() && !details->empty() && built.details) {
            _deleteLines->bind(1, static_cast<int64_t>(outcome.localId));
            runStatement(*_deleteLines);
            for (size_t i = 0; i < built.details->size(); ++i) {
                VenteDetail line = (*built.details)[i];
                line.id.reset();
                line.venteId = outcome.localId;
                if (const Json* product = lookup((*details)[i], "product_id")) {
                    const auto found = _products.find(*SyncService::_idText(product));
                    if (found != _products.end()) line.productId = found->second;
                }
                const Json lineRow = line.toMap();
                int index = 1;
                for (const std::string& c : _lineColumns) sqlite::bind(*_insertLine, index++, lineRow[c]);
                runStatement(*_insertLine);
            }
        }
        return outcome;
    }

private:
    struct Local {
        int64_t id = 0;
        bool hasSyncId = false;
        std::string dateVente;
        double totalTtc = 0;
        bool cancelledByReturn = false;
    };

    void _prepare() {
        std::string cols, marks, set;
        for (const std::string& c : _venteColumns) {
            if (!cols.empty()) cols += ", ", marks += ", ";
            cols += "\"" + c + "\"";
            marks += "?";
            if (c == "id") continue;
            if (!set.empty()) set += ", ";
            set += "\"" + c + "\" = ?";
        }
        _insert = std::make_unique<SQLite::Statement>(_db, "INSERT INTO ventes (" + cols + ") VALUES (" + marks + ")");
        _update = std::make_unique<SQLite::Statement>(_db, "UPDATE ventes SET " + set +
                                                               " WHERE id = ? AND company_id = ?");
        std::string lineCols, lineMarks;
        for (const std::string& c : _lineColumns) {
            if (!lineCols.empty()) lineCols += ", ", lineMarks += ", ";
            lineCols += "\"" + c + "\"";
            lineMarks += "?";
        }
        _insertLine = std::make_unique<SQLite::Statement>(
            _db, "INSERT INTO vente_details (" + lineCols + ") VALUES (" + lineMarks + ")");
        _deleteLines = std::make_unique<SQLite::Statement>(_db, "DELETE FROM vente_details WHERE vente_id = ?");
        // Local ids are shared by every company of the file.
        _taken = std::make_unique<SQLite::Statement>(_db, "SELECT 1 FROM ventes WHERE id = ?");
    }

    // Newest sale first, as the sales list reads them: the first match wins.
    void _loadLocals(int64_t companyId, const Json* only) {
        // A sale a local return cancelled stays cancelled until the return reaches the server: the
        // server's copy does not know of it yet.
        std::string sql =
            "SELECT id, numero_vente, sync_id, date_vente, total_ttc, (cancelled = 1 AND EXISTS (SELECT 1 FROM "
            "retours_produits r WHERE r.vente_id = ventes.id AND r.is_synced = 0)) FROM ventes WHERE company_id = ?";
        std::vector<Json> values{companyId};
        if (only) {
            sql += " AND (sync_id = ? OR numero_vente = ?)";
            const Json* id = lookup(*only, "id");
            values.emplace_back(id ? Json(toStd(*SyncService::_idText(id))) : Json());
            const Json* number = lookup(*only, "numero_vente");
            values.emplace_back(number && number->is_string() ? *number : Json());
        }
        sql += " ORDER BY date_vente DESC";
        SQLite::Statement stmt(_db, sql);
        sqlite::bindAll(stmt, values);
        while (stmt.executeStep()) {
            Local local;
            local.id = stmt.getColumn(0).getInt64();
            const std::string number = stmt.getColumn(1).getString();
            const SQLite::Column syncId = stmt.getColumn(2);
            local.hasSyncId = !syncId.isNull() && syncId.getBytes() > 0;
            local.dateVente = stmt.getColumn(3).getString();
            local.totalTtc = stmt.getColumn(4).getDouble();
            local.cancelledByReturn = stmt.getColumn(5).getInt() != 0;
            _locals.push_back(std::move(local));
            const size_t index = _locals.size() - 1;
            if (_locals[index].hasSyncId) _bySyncId.try_emplace(syncId.getString(), index);
            _byNumber[number].push_back(index);
        }
    }

    // By server id; else by number, only for a sale never pushed that is plainly the same one:
    // numbers are counted per workstation, and another workstation's sale must not overwrite it.
    std::optional<size_t> _match(const QString& serverId, const Vente& built) const {
        if (auto it = _bySyncId.find(serverId.toStdString()); it != _bySyncId.end()) return it->second;
        const auto candidates = _byNumber.find(built.numeroVente.toStdString());
        if (candidates == _byNumber.end()) return std::nullopt;
        for (const size_t index : candidates->second) {
            const Local& local = _locals[index];
            if (local.hasSyncId || !sameAmount(local.totalTtc, built.totalTtc)) continue;
            const std::optional<DateTime> date = DateTime::parse(std::string_view(local.dateVente));
            if (date && *date == built.dateVente) return index;
        }
        return std::nullopt;
    }

    bool _idTaken(int64_t id) {
        _taken->bind(1, static_cast<int64_t>(id));
        const bool taken = _taken->executeStep();
        _taken->reset();
        _taken->clearBindings();
        return taken;
    }

    SQLite::Database& _db;
    int64_t _companyId;
    const IdMap& _products;
    const IdMap& _clients;
    std::vector<std::string> _venteColumns;
    std::vector<std::string> _lineColumns;
    std::vector<Local> _locals;
    std::unordered_map<std::string, size_t> _bySyncId;
    std::unordered_map<std::string, std::vector<size_t>> _byNumber;
    std::unique_ptr<SQLite::Statement> _insert, _update, _insertLine, _deleteLines, _taken;
};

} // namespace

// ---- push ------------------------------------------------------------------------------------

std::optional<Json> VentesSync::venteBody(const Vente& v, int64_t companyId) {
    DatabaseService& service = SyncService::_db();
    std::optional<Json> clientId = docs::clientRef(v.clientId, companyId);
    if (!clientId) return std::nullopt;

    const CatalogueStore catalogue(service);
    Json lines = Json::array();
    for (const VenteDetail& d : SalesStore(service).getVenteDetails(*v.id)) {
        const std::optional<Product> product = catalogue.getProduct(d.productId, companyId);
        const std::optional<int64_t> productId = product ? wholeNumber(product->syncId) : std::nullopt;
        if (!productId) return std::nullopt;
        Json line = Json::object();
        line["id"] = intOrNull(d.id);
        line["vente_id"] = d.venteId;
        line["product_id"] = *productId;
        line["quantity"] = d.quantity;
        line["unit_price"] = d.unitPrice;
        line["total_price"] = d.totalPrice;
        line["purchase_price"] = d.purchasePrice;
        line["benefice"] = d.benefice;
        line["unit_price_usd"] = d.unitPriceUsd;
        line["tva_amount"] = d.tvaAmount;
        line["tva_rate"] = d.tvaRate;
        line["product_name"] = textOrNull(d.productName);
        lines.push_back(std::move(line));
    }

    const bool update = v.syncId && !v.syncId->isEmpty();
    Json body = Json::object();
    body["action"] = update ? "update" : "add";
    if (update) body["id"] = toStd(*v.syncId);
    body["numero_vente"] = toStd(v.numeroVente);
    body["client_id"] = std::move(*clientId);
    body["date_vente"] = v.dateVente.toIsoString();
    body["total_ht"] = v.totalHt;
    body["remise_type"] = toStd(v.remiseType);
    body["remise_value"] = v.remiseValue;
    body["remise_montant"] = v.remiseMontant;
    body["total_apres_remise"] = v.totalApresRemise;
    body["tva"] = v.tva;
    body["total_ttc"] = v.totalTtc;
    body["payment_method"] = toStd(v.paymentMethod);
    body["payment_currency"] = toStd(v.paymentCurrency);
    body["payment_status"] = toStd(v.paymentStatus);
    body["montant_paye"] = v.montantPaye;
    body["monnaie"] = v.monnaie;
    body["montant_du"] = v.montantDu;
    body["statut"] = toStd(v.statut);
    body["notes"] = textOrNull(v.notes);
    body["created_by"] = v.createdBy;
    body["company_id"] = v.companyId;
    body["benefice_total"] = v.beneficeTotal;
    body["succursale_id"] = intOrNull(v.succursaleId);
    body["fidelite_points_used"] = v.fidelitePointsUsed;
    body["fidelite_discount"] = v.fideliteDiscount;
    body["details"] = std::move(lines);
    return body;
}

QCoro::Task<void> VentesSync::_syncVentesToServer() {
    PushDeclaration<Vente> decl;
    decl.family = Family::ventes;
    decl.table = "ventes";
    decl.noneLine = QStringLiteral("📦 Aucune vente à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 vente(s)...");
    decl.parents = {Family::products, Family::clients};
    decl.pending = [](int64_t companyId) { return SalesStore(SyncService::_db()).getUnsyncedVentes(companyId); };
    decl.rowId = [](const Vente& v) { return v.id; };
    decl.isCreate = [](const Vente& v) { return !v.syncId || v.syncId->isEmpty(); };
    decl.name = [](const Vente& v) { return QStringLiteral("Vente ") + v.numeroVente; };
    decl.request = [](const Vente& v, int64_t companyId) {
        if (!docs::clientRef(v.clientId, companyId))
            return Prepared::wait(QStringLiteral("  ⏳ Vente %1 en attente (client pas encore synchronisé)").arg(v.numeroVente));
        std::optional<Json> body = venteBody(v, companyId);
        if (!body)
            return Prepared::wait(QStringLiteral("  ⏳ Vente %1 en attente (produit pas encore synchronisé)").arg(v.numeroVente));
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("ventes.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
        call.body = std::move(*body);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const Vente& v, const Reply& reply, int64_t) { return _readVenteReply(v, reply); };
    decl.failureLine = [](const Vente& v, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync vente %1: %2").arg(v.numeroVente, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

Outcome VentesSync::_readVenteReply(const Vente& v, const Reply& reply) {
    const QString number = v.numeroVente;
    const SalesStore sales(SyncService::_db());
    if (reply.success()) {
        const QString serverId = SyncService::_idText(reply.field("id")).value_or(QString::number(*v.id));
        std::optional<int64_t> earned, balance;
        if (const Json* e = reply.field("fidelite_points_earned")) earned = SyncService::_toInt(*e);
        if (const Json* b = reply.field("fidelite_points_balance")) balance = SyncService::_toInt(*b);
        std::optional<QString> serverNumber;
        if (const Json* n = reply.field("numero_vente")) serverNumber = SyncService::_idText(n);
        sales.markVenteAsSynced(*v.id, serverId, balance, earned, serverNumber);
        log(QStringLiteral("  ✅ Vente synchronisée: ") + number);
        return Outcome::accepted;
    }
    const Json* conflict = reply.field("conflict");
    if (conflict && conflict->is_boolean() && conflict->get<bool>()) {
        // An empty reason would not hold the sale back: it would be refused again at every push.
        QString reason = reply.message();
        if (reason.isEmpty()) reason = QStringLiteral("Stock insuffisant");
        sales.markVenteConflict(*v.id, reason);
        log(QStringLiteral("  ⚠️ Conflit vente %1: %2").arg(number, reason));
        return Outcome::refused;
    }
    log(QStringLiteral("  ❌ Erreur sync vente %1: %2").arg(number, reply.message()));
    return Outcome::refused;
}

// ---- reconciliation ----------------------------------------------------------------------------

const Reconciler& VentesSync::reconciler() {
    // The server numbers its sales itself: a sale is known by its time to the second, its total,
    // its cashier and its branch, whatever number either side gave it.
    static const Reconciler r{
        .table = "ventes",
        .keys = {{.parts = {{KeyKind::dateTime, "date_vente", true}, {KeyKind::money, "total_ttc"},
                            {KeyKind::id, "created_by"}, {KeyKind::id, "succursale_id"}},
                  .rowSql = "SELECT date_vente, total_ttc, created_by, succursale_id FROM ventes WHERE id = ?"}},
        .storedAt = "created_at",
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t) {
                std::optional<QString> serverNumber;
                if (const Json* n = lookup(record, "numero_vente")) serverNumber = SyncService::_idText(n);
                SalesStore(SyncService::_db()).markVenteAsSynced(rowId, serverId, std::nullopt, std::nullopt, serverNumber);
                log(QStringLiteral("  🔗 Vente déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// ---- fetch -----------------------------------------------------------------------------------

std::pair<int, int> VentesSync::mergeVentes(const Json& list, int64_t companyId) {
    DatabaseService& service = SyncService::_db();
    const IdMap products = SyncService::_buildProductSyncIdMap(companyId);
    const IdMap clients = SyncService::_buildClientSyncIdMap(companyId);
    int added = 0, updated = 0;
    service.runInTransaction([&] {
        VentesMerge merge(service.database(), companyId, products, clients);
        for (const Json& record : list) {
            const auto outcome = merge.merge(record);
            if (!outcome) continue;
            ++(outcome->added ? added : updated);
        }
    });
    return {added, updated};
}

QCoro::Task<void> VentesSync::_fetchVentesFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("ventes.php");
        call.tokenValue = args.token;
        call.addQuery(QStringLiteral("company_id"), QString::number(args.companyId));
        if (args.succursaleId) call.addQuery(QStringLiteral("succursale_id"), QString::number(*args.succursaleId));
        call.jsonContentType = true;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        const Json list = reply.dataList();
        reconcileFetched(reconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucune vente trouvée"));
            co_return;
        }
        log(QStringLiteral("📦 %1 vente(s) reçue(s)").arg(list.size()));
        const auto [added, updated] = mergeVentes(list, args.companyId);
        log(QStringLiteral("✅ Ventes: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération ventes: ") + errorText(e));
    }
}

std::optional<int64_t> VentesSync::insertVenteFromServerData(const Json& record, int64_t companyId) {
    if (!SyncService::_idText(lookup(record, "id"))) return std::nullopt;
    DatabaseService& service = SyncService::_db();
    const IdMap products = SyncService::_buildProductSyncIdMap(companyId);
    const IdMap clients = SyncService::_buildClientSyncIdMap(companyId);
    return service.runInTransaction([&]() -> std::optional<int64_t> {
        VentesMerge merge(service.database(), companyId, products, clients, &record);
        const auto outcome = merge.merge(record);
        if (!outcome) return std::nullopt;
        return outcome->localId;
    });
}

void registerVentesFamily() {
    registerFamily(Family::ventes, {.name = QStringLiteral("ventes"),
                                    .push = &VentesSync::_syncVentesToServer,
                                    .fetch = &VentesSync::_fetchVentesFromServer});
}

} // namespace kesoru::sync

namespace kesoru {
std::optional<int64_t> SyncService::insertVenteFromServerData(const Json& record, int64_t companyId) {
    return sync::VentesSync::insertVenteFromServerData(record, companyId);
}
} // namespace kesoru
