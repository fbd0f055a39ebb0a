#include "services/sync/sectors/tax_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/database/tax_store.h"
#include "services/sync/families/families.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <array>
#include <map>
#include <stdexcept>

namespace kesoru::sync {

namespace {

const QString kCollection = QStringLiteral("tax_collection.php");
const QString kHistory = QStringLiteral("tax_payments_history.php");
constexpr std::string_view kPaymentsTable = "pending_tax_payments";

TaxStore store() { return TaxStore(SyncService::_db()); }

Json textOrNull(const std::optional<QString>& v) { return v ? Json(toStd(*v)) : Json(); }

// What the three queues share: one request per row, in local id order; an accepted row's batch
// leaves the queue, anything else leaves it for the next run.
template <class Row>
PushDeclaration<Row> queueDeclaration(Family family, std::string_view table, QString prefix,
                                      std::function<Json(const Row&)> body,
                                      std::function<void(const QString& batch)> deleteBatch) {
    PushDeclaration<Row> decl;
    decl.family = family;
    decl.table = table;
    decl.oneAtATime = true;
    decl.rowId = [](const Row& r) { return r.id; };
    // Only a payment is a create the server must take once: tariffs and remittances go again
    // after a lost reply.
    decl.isCreate = [keyed = table == kPaymentsTable](const Row&) { return keyed; };
    decl.name = [](const Row& r) { return r.localBatchId; };
    decl.request = [body](const Row& r, int64_t) { return Prepared::send(SectorFrame::writeCall(kCollection, body(r))); };
    decl.read = [prefix, deleteBatch](const Row& r, const Reply& reply, int64_t) {
        if (!reply.success()) {
            log(prefix + reply.message());
            return Outcome::refused;
        }
        deleteBatch(r.localBatchId);
        return Outcome::accepted;
    };
    decl.failureLine = [prefix](const Row&, const QString& why) { return prefix + why; };
    return decl;
}

Json paymentBody(const PendingTaxPayment& p) {
    Json b = Json::object();
    b["action"] = "pay_quick";
    b["succursale_id"] = p.succursaleId;
    b["tax_type_id"] = p.taxTypeId;
    b["nom"] = toStd(p.nom);
    b["champ_extra_valeur"] = textOrNull(p.champExtraValeur);
    b["montant"] = p.montant;
    b["devise"] = toStd(p.devise);
    b["mode_paiement"] = toStd(p.modePaiement);
    return b;
}

Json tarifBody(const PendingTaxTarif& t) {
    Json b = Json::object();
    b["action"] = "create_tarif";
    b["tax_type_id"] = t.taxTypeId;
    b["montant"] = t.montant;
    b["devise"] = toStd(t.devise);
    b["periodicite"] = toStd(t.periodicite);
    return b;
}

Json reversementBody(const PendingTaxReversement& r, int64_t branch) {
    Json b = Json::object();
    b["action"] = "create_reversement";
    b["succursale_id"] = branch;
    b["agent_id"] = r.agentUserId;
    b["date_debut"] = toStd(r.dateDebut);
    b["date_fin"] = toStd(r.dateFin);
    b["devise"] = toStd(r.devise);
    b["montant_reverse"] = r.montantReverse;
    b["note"] = textOrNull(r.note);
    return b;
}

template <class Row>
QCoro::Task<void> pushQueue(PushDeclaration<Row> decl) {
    auto run = push(std::move(decl));
    co_await run;
}

// A list of the reply converted item by item; missing or null counts as empty.
template <class R>
std::vector<R> converted(const Json& reply, std::string_view key, const std::function<R(const Json&)>& convert) {
    std::vector<R> out;
    const Json* items = lookup(reply, key);
    if (!items) return out;
    if (!items->is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    out.reserve(items->size());
    for (const Json& item : *items) out.push_back(convert(item));
    return out;
}

// What a payment made here and its booked line share.
QString paymentKey(const QString& nom, double montant, const QString& devise, const QString& extra) {
    return naturalKey("tp", {nom.trimmed().toLower(), http::formatReal(montant), devise.trimmed().toUpper(),
                             extra.trimmed().toLower()});
}

QString textOf(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    return v ? fields::textFormOf(*v) : QString();
}

} // namespace

QCoro::Task<void> TaxSync::_syncPendingTaxPaymentsToServer() {
    auto decl = queueDeclaration<PendingTaxPayment>(
        Family::taxPayments, kPaymentsTable, QStringLiteral("  ❌ Erreur sync paiement taxe: "), &paymentBody,
        [](const QString& batch) { store().deletePendingTaxPaymentsByBatch(batch); });
    decl.pending = [](int64_t companyId) { return store().getAllPendingTaxPayments(companyId); };
    return pushQueue(std::move(decl));
}

QCoro::Task<void> TaxSync::_syncPendingTaxTarifsToServer() {
    auto decl = queueDeclaration<PendingTaxTarif>(
        Family::taxTarifs, "pending_tax_tarifs", QStringLiteral("  ❌ Erreur sync tarif taxe: "), &tarifBody,
        [](const QString& batch) { store().deletePendingTaxTarifsByBatch(batch); });
    decl.pending = [](int64_t companyId) { return store().getAllPendingTaxTarifs(companyId); };
    return pushQueue(std::move(decl));
}

QCoro::Task<void> TaxSync::_syncPendingTaxReversementsToServer() {
    auto decl = queueDeclaration<PendingTaxReversement>(
        Family::taxReversements, "pending_tax_reversements", QStringLiteral("  ❌ Erreur sync rapprochement taxe: "),
        // The branch of the run: the remittance row has none of its own.
        [](const PendingTaxReversement& r) { return reversementBody(r, SectorFrame::currentBranch()); },
        [](const QString& batch) { store().deletePendingTaxReversementsByBatch(batch); });
    decl.pending = [](int64_t companyId) {
        if (SectorFrame::currentBranch() == 0) return std::vector<PendingTaxReversement>{};
        return store().getAllPendingTaxReversements(companyId);
    };
    return pushQueue(std::move(decl));
}

const Reconciler& TaxSync::paymentsReconciler() {
    static const Reconciler r{
        .table = kPaymentsTable,
        .rowKeys =
            [](int64_t rowId, int64_t) {
                std::vector<QString> keys;
                const auto rows = sqlite::query(SyncService::_db().database(),
                                                "SELECT nom, montant, devise, champ_extra_valeur FROM pending_tax_payments "
                                                "WHERE id = ?",
                                                {rowId});
                if (rows.empty()) return keys;
                const Json& row = rows.front();
                keys.push_back(paymentKey(textOf(row, "nom"), SyncService::_toDouble(row, "montant"), textOf(row, "devise"),
                                          textOf(row, "champ_extra_valeur")));
                return keys;
            },
        .recordKeys =
            [](const Json& line) {
                return std::vector<QString>{paymentKey(textOf(line, "contribuable_nom"), SyncService::_toDouble(line, "montant"),
                                                       textOf(line, "devise"), textOf(line, "champ_extra_valeur"))};
            },
        .adopt =
            [](int64_t rowId, const QString& receipt, const Json&, int64_t) {
                const auto rows = sqlite::query(SyncService::_db().database(),
                                                "SELECT local_batch_id FROM pending_tax_payments WHERE id = ?", {rowId});
                if (rows.empty()) return;
                store().deletePendingTaxPaymentsByBatch(textOf(rows.front(), "local_batch_id"));
                log(QStringLiteral("  🔗 Paiement taxe déjà enregistré sur le serveur: ") + receipt);
            },
    };
    return r;
}

QCoro::Task<void> TaxSync::_lookForUncertainPayments(FetchArgs args) {
    try {
        const auto uncertain = SyncKeys(SyncService::_db()).unknownOutcomes(kPaymentsTable);
        // From the first day a payment without an answer was taken, per branch.
        std::map<int64_t, QString> firstDay;
        for (const PendingTaxPayment& p : store().getAllPendingTaxPayments(args.companyId)) {
            if (!p.id || !uncertain.count(*p.id)) continue;
            const QString day = SyncService::_formatDate(p.createdAt);
            auto [it, fresh] = firstDay.try_emplace(p.succursaleId, day);
            if (!fresh && day < it->second) it->second = day;
        }
        const QString today = SyncService::_formatDate(Clock::now());
        Json lines = Json::array();
        for (const auto& [branch, from] : firstDay) {
            Call call;
            call.endpoint = kHistory;
            call.tokenValue = args.token;
            call.addQuery(QStringLiteral("date_from"), from);
            call.addQuery(QStringLiteral("date_to"), today);
            call.addQuery(QStringLiteral("succursale_id"), QString::number(branch));
            auto exchange = send(std::move(call));
            const Reply reply = co_await exchange;
            // Not read: the payments wait rather than go again unseen.
            if (!reply.ok() || !reply.success()) co_return;
            for (Json line : reply.dataList()) {
                // The lines carry no id of their own: the receipt names the record.
                if (!line.is_object()) continue;
                line["id"] = toStd(textOf(line, "numero_recu").isEmpty() ? QStringLiteral("ligne-%1").arg(lines.size())
                                                                         : textOf(line, "numero_recu"));
                lines.push_back(std::move(line));
            }
        }
        reconcileFetched(paymentsReconciler(), lines, args.companyId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération historique taxes: ") + errorText(e));
    }
}

QCoro::Task<bool> TaxSync::_fetchTaxCollectionFromServer(QString token, int64_t companyId, int64_t succursaleId) {
    if (succursaleId == 0) co_return false;
    try {
        Call call;
        call.endpoint = kCollection;
        call.tokenValue = token;
        call.addQuery(QStringLiteral("succursale_id"), QString::number(succursaleId));
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) co_return false;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        if (!reply.success()) co_return false;
        const Json& body = *reply.json;
        // Four transactions: a failing list keeps its table and leaves the later ones untouched.
        const TaxStore tax = store();
        tax.replaceTaxContribuables(succursaleId, companyId,
                                    converted<TaxContribuable>(body, "contribuables", [&](const Json& item) {
                                        return TaxContribuable::fromJson(item, succursaleId, companyId);
                                    }));
        tax.replaceTaxTypes(companyId, converted<TaxType>(body, "tax_types", [&](const Json& item) {
                                return TaxType::fromJson(item, companyId);
                            }));
        tax.replaceTaxTarifs(companyId, converted<TaxTarif>(body, "tax_tarifs", [&](const Json& item) {
                                 // A text that is no number is no amount, not a free tariff.
                                 const Json* montant = lookup(item, "montant");
                                 if (montant && montant->is_string() && !parseDecimalText(montant->get<std::string>()))
                                     throw std::runtime_error("montant: nombre attendu");
                                 return TaxTarif::fromJson(item, companyId);
                             }));
        tax.replaceTaxReversements(companyId, converted<TaxReversement>(body, "reversements", [&](const Json& item) {
                                       return TaxReversement::fromJson(item, companyId);
                                   }));
        co_return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération collecte taxes: ") + errorText(e));
    }
    co_return false;
}

void registerTaxFamilies() {
    registerFamily(Family::taxPayments, {.name = QStringLiteral("paiements taxes"),
                                         .push = &TaxSync::_syncPendingTaxPaymentsToServer,
                                         .fetch = &TaxSync::_lookForUncertainPayments});
    registerFamily(Family::taxTarifs,
                   {.name = QStringLiteral("tarifs taxes"), .push = &TaxSync::_syncPendingTaxTarifsToServer, .fetch = {}});
    registerFamily(Family::taxReversements, {.name = QStringLiteral("rapprochements taxes"),
                                             .push = &TaxSync::_syncPendingTaxReversementsToServer,
                                             .fetch = {}});
}

} // namespace kesoru::sync

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

namespace {

QCoro::Task<SyncResult> taxCollectionBody() {
    const sync::FetchArgs args = SectorFrame::sessionArgs();
    static constexpr std::array kQueues{Family::taxPayments, Family::taxTarifs, Family::taxReversements};
    for (Family family : kQueues) {
        auto run = sync::pushFamily(family);
        co_await run;
    }
    auto fetch = sync::TaxSync::_fetchTaxCollectionFromServer(args.token, args.companyId, args.succursaleId.value_or(0));
    co_return co_await fetch ? SyncResult::success : SyncResult::error;
}

QCoro::Task<SyncResult> taxHistoryBody(QString dateFrom, QString dateTo) {
    AuthService& auth = SyncService::_authService();
    const std::optional<int64_t> companyId = auth.getCompanyId();
    const std::optional<int64_t> branch = auth.getCurrentSuccursale().id;
    const std::optional<QString> token = auth.getToken();
    if (!companyId || !branch || !token) co_return SyncResult::error;
    sync::Call call;
    call.endpoint = sync::kHistory;
    call.tokenValue = *token;
    call.addQuery(QStringLiteral("date_from"), dateFrom);
    call.addQuery(QStringLiteral("date_to"), dateTo);
    call.addQuery(QStringLiteral("succursale_id"), QString::number(*branch));
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
    if (reply.status != 200) co_return SyncResult::error;
    if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
    if (!reply.success()) co_return SyncResult::error;
    std::vector<TaxPaymentLine> lines;
    for (const Json& item : reply.dataList()) {
        TaxPaymentLine line = TaxPaymentLine::fromJson(item);
        // Stored under the company that asked: a line without one would fall out of every window.
        line.companyId = *companyId;
        lines.push_back(std::move(line));
    }
    TaxStore(SyncService::_db()).replaceTaxPaymentLinesForWindow(*companyId, dateFrom, dateTo, lines);
    co_return SyncResult::success;
}

} // namespace

QCoro::Task<SyncResult> SyncService::syncTaxCollectionOnly() {
    return SectorFrame::runEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync collecte taxes: ")},
                                 [] { return taxCollectionBody(); });
}

QCoro::Task<SyncResult> SyncService::fetchTaxPaymentHistory(QString dateFrom, QString dateTo) {
    return SectorFrame::runEntry({QString(), QString(), QStringLiteral("  ❌ Erreur récupération historique taxes: ")},
                                 [dateFrom, dateTo] { return taxHistoryBody(dateFrom, dateTo); });
}

} // namespace kesoru
