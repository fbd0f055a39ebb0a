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
#include "services/sync/declared_key.h"
#include "services/sync/families/families.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <array>
#include <map>
#include <memory>
#include <stdexcept>

namespace kesoru::sync {

namespace {

const QString kCollection = QStringLiteral("tax_collection.php");
const QString kHistory = QStringLiteral("tax_payments_history.php");
constexpr std::string_view kPaymentsTable = "pending_tax_payments";
constexpr std::string_view kTarifsTable = "pending_tax_tarifs";
constexpr std::string_view kReversementsTable = "pending_tax_reversements";

TaxStore store() { return TaxStore(SyncService::_db()); }

// The booked lines' window, the branch going after it.
http::QueryItems historyWindow(const QString& from, const QString& to) {
    return {{QStringLiteral("date_from"), from}, {QStringLiteral("date_to"), to}};
}

Json textOrNull(const std::optional<QString>& v) { return v ? Json(toStd(*v)) : Json(); }

// What the three queues share: one request per row, in local id order; an accepted row's batch
// leaves the queue, anything else leaves it for the next run.
template <class Row>
PushDeclaration<Row> queueDeclaration(Family family, std::string_view table, const Reconciler* reconciler, QString prefix,
                                      std::function<Json(const Row&)> body,
                                      std::function<void(const QString& batch)> deleteBatch) {
    PushDeclaration<Row> decl;
    decl.family = family;
    decl.table = table;
    decl.reconciler = reconciler;
    decl.oneAtATime = true;
    decl.rowId = [](const Row& r) { return r.id; };
    // Each row is a create the server must take once: its key goes with it, and after a lost reply
    // it is looked for on the server before it goes again.
    decl.isCreate = [](const Row&) { return true; };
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

// A list of the reply converted item by item.
template <class R>
std::vector<R> converted(const Json& items, const std::function<R(const Json&)>& convert) {
    std::vector<R> out;
    out.reserve(items.size());
    for (const Json& item : items) out.push_back(convert(item));
    return out;
}

QString textOf(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    return v ? fields::textFormOf(*v) : QString();
}

// The history's lines carry no id of their own: the receipt names the record (`from`: the place
// of the first line among those already read). Nor do they name their branch: a line without one
// is of the branch asked.
Json withReceiptIds(const Json& items, int64_t branch, size_t from = 0) {
    Json lines = Json::array();
    for (Json line : items) {
        if (!line.is_object()) continue;
        if (const Json* own = lookup(line, "succursale_id"); !own || own->is_null()) line["succursale_id"] = branch;
        line["id"] = toStd(textOf(line, "numero_recu").isEmpty() ? QStringLiteral("ligne-%1").arg(from + lines.size())
                                                                 : textOf(line, "numero_recu"));
        lines.push_back(std::move(line));
    }
    return lines;
}

// How a queue row made here is found among the server's records once its reply was lost: its
// record's declared key. The row found is the server's already: its batch leaves the queue.
struct QueueMatch {
    std::string_view table;
    NaturalKey key;
    std::string storedAt;
    std::function<void(const QString& batch)> deleteBatch;
    QString foundLine; // "%1": the server's id
};

Reconciler queueReconciler(QueueMatch m) {
    auto match = std::make_shared<const QueueMatch>(std::move(m));
    Reconciler r;
    r.table = match->table;
    r.keys = {match->key};
    r.storedAt = match->storedAt;
    r.adopt = [match](int64_t rowId, const QString& serverId, const Json&, int64_t) {
        const auto rows = sqlite::query(SyncService::_db().database(),
                                        "SELECT local_batch_id FROM " + std::string(match->table) + " WHERE id = ?", {rowId});
        if (rows.empty()) return;
        match->deleteBatch(textOf(rows.front(), "local_batch_id"));
        log(match->foundLine.arg(serverId));
    };
    return r;
}

// A payment's key: its declared parts, then the agent who sent it.
NaturalKey paymentKey() {
    NaturalKey key = declaredKey<PendingTaxPayment>(kPaymentsTable);
    key.parts.push_back(SectorFrame::senderPart("agent_nom"));
    return key;
}

// The look-up of tariffs and remittances sent without an answer, in the tax fetch's reply.
void reconcileQueues(const Reply& reply, int64_t companyId) {
    reconcileFetched(TaxSync::tarifsReconciler(), SectorFrame::listOf(reply, "tax_tarifs"), companyId);
    reconcileFetched(TaxSync::reversementsReconciler(), SectorFrame::listOf(reply, "reversements"), companyId);
}

} // namespace

QCoro::Task<void> TaxSync::_syncPendingTaxPaymentsToServer() {
    auto decl = queueDeclaration<PendingTaxPayment>(
        Family::taxPayments, kPaymentsTable, &paymentsReconciler(), QStringLiteral("  ❌ Erreur sync paiement taxe: "), &paymentBody,
        [](const QString& batch) { store().deletePendingTaxPaymentsByBatch(batch); });
    decl.pending = [](int64_t companyId) { return store().getAllPendingTaxPayments(companyId); };
    return pushQueue(std::move(decl));
}

QCoro::Task<void> TaxSync::_syncPendingTaxTarifsToServer() {
    auto decl = queueDeclaration<PendingTaxTarif>(
        Family::taxTarifs, kTarifsTable, &tarifsReconciler(), QStringLiteral("  ❌ Erreur sync tarif taxe: "), &tarifBody,
        [](const QString& batch) { store().deletePendingTaxTarifsByBatch(batch); });
    decl.pending = [](int64_t companyId) { return store().getAllPendingTaxTarifs(companyId); };
    return pushQueue(std::move(decl));
}

QCoro::Task<void> TaxSync::_syncPendingTaxReversementsToServer() {
    auto decl = queueDeclaration<PendingTaxReversement>(
        Family::taxReversements, kReversementsTable, &reversementsReconciler(), QStringLiteral("  ❌ Erreur sync rapprochement taxe: "),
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
    // The taxpayer, the amount, the currency, the extra field, the branch and the agent; the booked
    // line is dated when paid. A line names no branch: it is the branch its history was asked for.
    static const Reconciler r = queueReconciler({
        .table = kPaymentsTable,
        .key = paymentKey(),
        .storedAt = "date_paiement",
        .deleteBatch = [](const QString& batch) { store().deletePendingTaxPaymentsByBatch(batch); },
        .foundLine = QStringLiteral("  🔗 Paiement taxe déjà enregistré sur le serveur: %1"),
    });
    return r;
}

const Reconciler& TaxSync::tarifsReconciler() {
    static const Reconciler r = queueReconciler({
        .table = kTarifsTable,
        .key = declaredKey<PendingTaxTarif>(kTarifsTable),
        .storedAt = "created_at",
        .deleteBatch = [](const QString& batch) { store().deletePendingTaxTarifsByBatch(batch); },
        .foundLine = QStringLiteral("  🔗 Tarif taxe déjà enregistré sur le serveur: #%1"),
    });
    return r;
}

const Reconciler& TaxSync::reversementsReconciler() {
    // The agent by name: the server lists no agent id.
    static const Reconciler r = queueReconciler({
        .table = kReversementsTable,
        .key = declaredKey<PendingTaxReversement>(kReversementsTable),
        .storedAt = "created_at",
        .deleteBatch = [](const QString& batch) { store().deletePendingTaxReversementsByBatch(batch); },
        .foundLine = QStringLiteral("  🔗 Rapprochement taxe déjà enregistré sur le serveur: #%1"),
    });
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
            const FetchArgs ofBranch{args.token, args.companyId, branch};
            auto read = SectorFrame::readList(kHistory, ofBranch, true, historyWindow(from, today));
            const std::optional<Reply> reply = co_await read;
            // Not read: the payments wait rather than go again unseen.
            if (!reply || !reply->success()) co_return;
            for (Json& line : withReceiptIds(SectorFrame::listOf(*reply, "data"), branch, lines.size())) lines.push_back(std::move(line));
        }
        reconcileFetched(paymentsReconciler(), lines, args.companyId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération historique taxes: ") + errorText(e));
    }
}

QCoro::Task<void> TaxSync::_lookForUncertainQueueRows(FetchArgs args) {
    try {
        // The tax fetch asks for a branch: without one the rows wait rather than go again unseen.
        if (args.succursaleId.value_or(0) == 0) co_return;
        auto read = SectorFrame::readList(kCollection, args, true);
        const std::optional<Reply> reply = co_await read;
        if (!reply || !reply->success()) co_return;
        reconcileQueues(*reply, args.companyId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération collecte taxes: ") + errorText(e));
    }
}

QCoro::Task<bool> TaxSync::_fetchTaxCollectionFromServer(QString token, int64_t companyId, int64_t succursaleId) {
    if (succursaleId == 0) co_return false;
    try {
        const FetchArgs args{token, companyId, succursaleId};
        auto read = SectorFrame::readList(kCollection, args, true);
        const std::optional<Reply> reply = co_await read;
        if (!reply || !reply->success()) co_return false;
        // Four transactions: a failing list keeps its table and leaves the later ones untouched.
        const TaxStore tax = store();
        tax.replaceTaxContribuables(succursaleId, companyId,
                                    converted<TaxContribuable>(SectorFrame::listOf(*reply, "contribuables"),
                                                               [&](const Json& item) {
                                                                   return TaxContribuable::fromJson(item, succursaleId,
                                                                                                    companyId);
                                                               }));
        tax.replaceTaxTypes(companyId, converted<TaxType>(SectorFrame::listOf(*reply, "tax_types"), [&](const Json& item) {
                                return TaxType::fromJson(item, companyId);
                            }));
        // A queued row sent without an answer is found in its list before the table is replaced; one
        // still in doubt is shown alone, the records it may be wait beside it.
        const Json tarifs = SectorFrame::listOf(*reply, "tax_tarifs");
        reconcileFetched(TaxSync::tarifsReconciler(), tarifs, companyId);
        tax.replaceTaxTarifs(companyId, converted<TaxTarif>(withoutHeld(TaxSync::tarifsReconciler(), tarifs), [&](const Json& item) {
                                 // A text that is no number is no amount, not a free tariff.
                                 const Json* montant = lookup(item, "montant");
                                 if (montant && montant->is_string() && !parseDecimalText(montant->get<std::string>()))
                                     throw std::runtime_error("montant: nombre attendu");
                                 return TaxTarif::fromJson(item, companyId);
                             }));
        const Json reversements = SectorFrame::listOf(*reply, "reversements");
        reconcileFetched(TaxSync::reversementsReconciler(), reversements, companyId);
        tax.replaceTaxReversements(companyId, converted<TaxReversement>(withoutHeld(TaxSync::reversementsReconciler(), reversements),
                                                                        [&](const Json& item) {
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
    registerFamily(Family::taxTarifs, {.name = QStringLiteral("tarifs taxes"),
                                       .push = &TaxSync::_syncPendingTaxTarifsToServer,
                                       .fetch = &TaxSync::_lookForUncertainQueueRows});
    registerFamily(Family::taxReversements, {.name = QStringLiteral("rapprochements taxes"),
                                             .push = &TaxSync::_syncPendingTaxReversementsToServer,
                                             .fetch = &TaxSync::_lookForUncertainQueueRows});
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
    const sync::FetchArgs args{*token, *companyId, *branch};
    auto read = SectorFrame::readList(sync::kHistory, args, true, sync::historyWindow(dateFrom, dateTo));
    const std::optional<sync::Reply> reply = co_await read;
    if (!reply || !reply->success()) co_return SyncResult::error;
    // A queued payment whose reply was lost counts alone until it is settled: the lines it may be
    // wait beside it.
    const Json items = sync::withReceiptIds(SectorFrame::listOf(*reply, "data"), *branch);
    const std::vector<bool> held = sync::heldInDoubt(sync::TaxSync::paymentsReconciler(), items);
    std::vector<TaxPaymentLine> lines;
    for (size_t i = 0; i < items.size(); ++i) {
        if (held[i]) continue;
        TaxPaymentLine line = TaxPaymentLine::fromJson(items[i]);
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
