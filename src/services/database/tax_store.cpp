/*
 * Moves tax records between their C++ types and local tables, through a PaymentLineWindow for
 * booked payments and one FamilyStore per remaining table. Server copies come in as whole lists: a
 * replace method turns the records into JSON rows with rowOf and rowsOf, swaps them in for the
 * rows its scope selects, and the matching getter reads them back. Queued actions are written from
 * the record's own toMap, listed oldest first and removed by batch id. The store keeps no rows in
 * memory, only a reference to the service and helpers built on it, so the service must outlive it.
 */
#include "services/database/tax_store.h"

#include "core/fields.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"

namespace kesoru {

namespace {
using fields::valueOf;

// Has no `id` key, unlike the other rowOf overloads, so a payment's local id does not identify it
// from one replacement to the next. The company comes from the record, not from the arguments of
// replaceTaxPaymentLinesForWindow.
Json rowOf(const TaxPaymentLine& l) {
    return Json{
        {"numero_recu", valueOf(l.numeroRecu)},
        {"qr_token", valueOf(l.qrToken)},
        {"contribuable_nom_cache", valueOf(l.contribuableNomCache)},
        {"tax_type_nom_cache", valueOf(l.taxTypeNomCache)},
        {"champ_extra_valeur", valueOf(l.champExtraValeur)},
        {"montant", valueOf(l.montant)},
        {"devise", valueOf(l.devise)},
        {"mode_paiement", valueOf(l.modePaiement)},
        {"date_paiement", valueOf(l.datePaiement)},
        {"agent_nom_cache", valueOf(l.agentNomCache)},
        {"statut", valueOf(l.statut)},
        {"company_id", valueOf(l.companyId)},
    };
}

Json rowOf(const TaxContribuable& c) {
    return Json{
        {"id", valueOf(c.id)},
        {"nom", valueOf(c.nom)},
        {"numero_identification", valueOf(c.numeroIdentification)},
        {"telephone", valueOf(c.telephone)},
        {"activite", valueOf(c.activite)},
        {"solde_cdf", valueOf(c.soldeCdf)},
        {"solde_usd", valueOf(c.soldeUsd)},
        {"succursale_id", valueOf(c.succursaleId)},
        {"company_id", valueOf(c.companyId)},
    };
}

Json rowOf(const TaxType& t) {
    return Json{
        {"id", valueOf(t.id)},
        {"nom", valueOf(t.nom)},
        {"champ_extra_label", valueOf(t.champExtraLabel)},
        {"company_id", valueOf(t.companyId)},
    };
}

// The type's name is stored beside its id, so a tariff can be shown without reading tax_types. The
// copy follows the tariff: replaceTaxTypes does not refresh it.
Json rowOf(const TaxTarif& t) {
    return Json{
        {"id", valueOf(t.id)},
        {"tax_type_id", valueOf(t.taxTypeId)},
        {"tax_type_nom_cache", valueOf(t.taxTypeNomCache)},
        {"montant", valueOf(t.montant)},
        {"devise", valueOf(t.devise)},
        {"periodicite", valueOf(t.periodicite)},
        {"company_id", valueOf(t.companyId)},
    };
}

// `ecart` is stored as the record gives it, not worked out from the expected and remitted amounts.
Json rowOf(const TaxReversement& r) {
    return Json{
        {"id", valueOf(r.id)},
        {"agent_nom_cache", valueOf(r.agentNomCache)},
        {"date_debut", valueOf(r.dateDebut)},
        {"date_fin", valueOf(r.dateFin)},
        {"montant_attendu", valueOf(r.montantAttendu)},
        {"montant_reverse", valueOf(r.montantReverse)},
        {"devise", valueOf(r.devise)},
        {"ecart", valueOf(r.ecart)},
        {"company_id", valueOf(r.companyId)},
    };
}

// Picks the rowOf overload from the record type and keeps the list's order. A new overload must be
// declared above this template: it sits in the unnamed namespace, where argument-dependent lookup
// on the model types does not find it.
template <class R>
std::vector<Json> rowsOf(const std::vector<R>& records) {
    std::vector<Json> rows;
    rows.reserve(records.size());
    for (const R& r : records) rows.push_back(rowOf(r));
    return rows;
}

// Shared by the three queue listings. It sets an order and no condition, since the company is
// passed separately; "oldest" means the smallest local id.
const RowFilter kOldestFirst{.orderBy = "id ASC"};
} // namespace

// Among lines with the same date_paiement, the higher id comes first: ids 4 and 9 are listed as 9,
// then 4. The name "pending_tax_payments" is written again in pendingTaxPaymentsRefused, and the
// two must stay equal.
TaxStore::TaxStore(DatabaseService& service)
    : _service(service), _lines(service, "tax_payment_lines", "date_paiement DESC, id DESC"),
      _pendingPayments(service, "pending_tax_payments", SyncKind::NotPushed),
      _pendingTarifs(service, "pending_tax_tarifs", SyncKind::NotPushed),
      _pendingReversements(service, "pending_tax_reversements", SyncKind::NotPushed),
      _contribuables(service, "tax_contribuables", SyncKind::NotPushed),
      _types(service, "tax_types", SyncKind::NotPushed), _tarifs(service, "tax_tarifs", SyncKind::NotPushed),
      _reversements(service, "tax_reversements", SyncKind::NotPushed) {}

TaxStore::TaxStore() : TaxStore(DatabaseService::instance()) {}

// --- Booked payments

std::vector<TaxPaymentLine> TaxStore::getAllTaxPaymentLines(int64_t companyId, const std::optional<QString>& dateFrom,
                                                            const std::optional<QString>& dateTo) const {
    return _lines.linesAs<TaxPaymentLine>(companyId, dateFrom, dateTo);
}

std::vector<TaxPaymentLine> TaxStore::getTaxPaymentLinesOfDays(int64_t companyId, const DateTime& firstDay,
                                                               const DateTime& lastDay) const {
    // DayBounds derives the limits from the two days, where getAllTaxPaymentLines takes its bounds
    // as text.
    return _lines.linesAs<TaxPaymentLine>(companyId, DayBounds(firstDay, lastDay));
}

void TaxStore::replaceTaxPaymentLinesForWindow(int64_t companyId, const QString& dateFrom, const QString& dateTo,
                                               const std::vector<TaxPaymentLine>& lines) const {
    // The list must be complete for this company and window, because it takes the place of what is
    // stored there.
    _lines.replace(companyId, dateFrom, dateTo, rowsOf(lines));
}

// --- Queues

int64_t TaxStore::insertPendingTaxPayment(const PendingTaxPayment& payment) const {
    return _pendingPayments.insert(payment.toMap());
}
std::unordered_map<int64_t, QString> TaxStore::pendingTaxPaymentsRefused() const {
    // No company is given, so match the map's keys against the ids from getAllPendingTaxPayments
    // instead of showing the whole map as one company's refusals.
    return SyncKeys(_service).refusalsOf("pending_tax_payments");
}

std::vector<PendingTaxPayment> TaxStore::getAllPendingTaxPayments(int64_t companyId) const {
    return _pendingPayments.listAs<PendingTaxPayment>(companyId, kOldestFirst);
}
bool TaxStore::hasPendingTaxPaymentBatch(const QString& localBatchId) const {
    return _pendingPayments.findFirst({.where = "local_batch_id = ?", .values = {localBatchId}}).has_value();
}
void TaxStore::deletePendingTaxPaymentsByBatch(const QString& localBatchId) const {
    // Same condition as hasPendingTaxPaymentBatch, which therefore answers false for this id
    // afterwards. Change both together.
    _pendingPayments.deleteWhere("local_batch_id = ?", {localBatchId});
}

int64_t TaxStore::insertPendingTaxTarif(const PendingTaxTarif& tarif) const {
    return _pendingTarifs.insert(tarif.toMap());
}
std::vector<PendingTaxTarif> TaxStore::getAllPendingTaxTarifs(int64_t companyId) const {
    return _pendingTarifs.listAs<PendingTaxTarif>(companyId, kOldestFirst);
}
bool TaxStore::hasPendingTaxTarifBatch(const QString& localBatchId) const {
    // Looks in the tariff queue alone: an id used by a queued payment or remittance does not count
    // as taken here.
    return _pendingTarifs.findFirst({.where = "local_batch_id = ?", .values = {localBatchId}}).has_value();
}
void TaxStore::deletePendingTaxTarifsByBatch(const QString& localBatchId) const {
    _pendingTarifs.deleteWhere("local_batch_id = ?", {localBatchId});
}

int64_t TaxStore::insertPendingTaxReversement(const PendingTaxReversement& reversement) const {
    return _pendingReversements.insert(reversement.toMap());
}
std::vector<PendingTaxReversement> TaxStore::getAllPendingTaxReversements(int64_t companyId) const {
    return _pendingReversements.listAs<PendingTaxReversement>(companyId, kOldestFirst);
}
bool TaxStore::hasPendingTaxReversementBatch(const QString& localBatchId) const {
    return _pendingReversements.findFirst({.where = "local_batch_id = ?", .values = {localBatchId}}).has_value();
}
void TaxStore::deletePendingTaxReversementsByBatch(const QString& localBatchId) const {
    _pendingReversements.deleteWhere("local_batch_id = ?", {localBatchId});
}

// --- Server copies

void TaxStore::replaceTaxContribuables(int64_t succursaleId, int64_t companyId,
                                       const std::vector<TaxContribuable>& contribuables) const {
    // The values fill the question marks in order, branch first, then company; both are integers,
    // so a swap would go unnoticed by the compiler. With branch 3 and company 7, the rows of
    // branch 4 in company 7 stay. The records should carry these same two ids, as rowOf writes the
    // record's own.
    _contribuables.replaceAll(rowsOf(contribuables),
                              {.where = "succursale_id = ? AND company_id = ?", .values = {succursaleId, companyId}});
}
void TaxStore::replaceTaxTypes(int64_t companyId, const std::vector<TaxType>& types) const {
    // Separate from replaceTaxTarifs: if one succeeds and the other fails, tariffs may name a
    // tax_type_id that tax_types does not hold until the next successful refresh.
    _types.replaceAll(rowsOf(types), {.where = "company_id = ?", .values = {companyId}});
}
void TaxStore::replaceTaxTarifs(int64_t companyId, const std::vector<TaxTarif>& tarifs) const {
    _tarifs.replaceAll(rowsOf(tarifs), {.where = "company_id = ?", .values = {companyId}});
}
void TaxStore::replaceTaxReversements(int64_t companyId, const std::vector<TaxReversement>& reversements) const {
    _reversements.replaceAll(rowsOf(reversements), {.where = "company_id = ?", .values = {companyId}});
}

std::vector<TaxContribuable> TaxStore::getAllTaxContribuables(int64_t succursaleId, int64_t companyId) const {
    // The company goes in as its own argument, so the filter names only the branch.
    return _contribuables.listAs<TaxContribuable>(
        companyId, {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = "nom ASC"});
}
std::vector<TaxType> TaxStore::getAllTaxTypes(int64_t companyId) const {
    return _types.listAs<TaxType>(companyId, {.orderBy = "nom ASC"});
}
std::vector<TaxTarif> TaxStore::getAllTaxTarifs(int64_t companyId) const {
    // Asks for no order, unlike the neighbouring getters; a caller that needs one should sort the
    // result itself.
    return _tarifs.listAs<TaxTarif>(companyId);
}
std::vector<TaxReversement> TaxStore::getAllTaxReversements(int64_t companyId) const {
    return _reversements.listAs<TaxReversement>(companyId, {.orderBy = "id DESC"});
}

} // namespace kesoru
