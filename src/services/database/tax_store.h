#pragma once

#include "core/json.h"
#include "models/pending_tax_payment.h"
#include "models/pending_tax_reversement.h"
#include "models/pending_tax_tarif.h"
#include "models/tax_contribuable.h"
#include "models/tax_payment_line.h"
#include "models/tax_reversement.h"
#include "models/tax_tarif.h"
#include "models/tax_type.h"
#include "services/database/family_store.h"
#include "services/database/school_payments_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// Tax collection: copies of what the server owns (taxpayers, tax types, tariffs, remittances,
// booked payments), replaced wholesale and never edited here, and the three offline queues of
// what an agent does on the workstation (one row, one batch, per action).
class TaxStore {
public:
    explicit TaxStore(DatabaseService& service);
    TaxStore();

    // --- Booked payments, latest first. With `dateFrom`, the lines whose day lies from `dateFrom`
    // to `dateTo` (YYYY-MM-DD, both included; nothing without `dateTo`); without, every line.
    std::vector<TaxPaymentLine> getAllTaxPaymentLines(int64_t companyId, const std::optional<QString>& dateFrom = {},
                                                      const std::optional<QString>& dateTo = {}) const;
    // The lines paid on the days from `firstDay` to `lastDay` (see day_bounds.h), latest first.
    std::vector<TaxPaymentLine> getTaxPaymentLinesOfDays(int64_t companyId, const DateTime& firstDay,
                                                         const DateTime& lastDay) const;
    // Each line keeps the company id it carries and gets a new local id.
    void replaceTaxPaymentLinesForWindow(int64_t companyId, const QString& dateFrom, const QString& dateTo,
                                         const std::vector<TaxPaymentLine>& lines) const;

    // --- Queues, oldest first, every branch of the company. A batch is removed by its id in every
    // company, so whether an id is taken is asked of every company too.
    int64_t insertPendingTaxPayment(const PendingTaxPayment& payment) const;
    std::vector<PendingTaxPayment> getAllPendingTaxPayments(int64_t companyId) const;
    // The server's messages of the queued payments it refused, by local id.
    std::unordered_map<int64_t, QString> pendingTaxPaymentsRefused() const;
    bool hasPendingTaxPaymentBatch(const QString& localBatchId) const;
    void deletePendingTaxPaymentsByBatch(const QString& localBatchId) const;

    int64_t insertPendingTaxTarif(const PendingTaxTarif& tarif) const;
    std::vector<PendingTaxTarif> getAllPendingTaxTarifs(int64_t companyId) const;
    bool hasPendingTaxTarifBatch(const QString& localBatchId) const;
    void deletePendingTaxTarifsByBatch(const QString& localBatchId) const;

    int64_t insertPendingTaxReversement(const PendingTaxReversement& reversement) const;
    std::vector<PendingTaxReversement> getAllPendingTaxReversements(int64_t companyId) const;
    bool hasPendingTaxReversementBatch(const QString& localBatchId) const;
    void deletePendingTaxReversementsByBatch(const QString& localBatchId) const;

    // --- Server copies. Each replacement is one transaction: a failure (such as a server id given
    // twice) keeps that table's previous rows.
    void replaceTaxContribuables(int64_t succursaleId, int64_t companyId,
                                 const std::vector<TaxContribuable>& contribuables) const;
    void replaceTaxTypes(int64_t companyId, const std::vector<TaxType>& types) const;
    void replaceTaxTarifs(int64_t companyId, const std::vector<TaxTarif>& tarifs) const;
    void replaceTaxReversements(int64_t companyId, const std::vector<TaxReversement>& reversements) const;

    std::vector<TaxContribuable> getAllTaxContribuables(int64_t succursaleId, int64_t companyId) const; // by name
    std::vector<TaxType> getAllTaxTypes(int64_t companyId) const;                                      // by name
    std::vector<TaxTarif> getAllTaxTarifs(int64_t companyId) const;
    std::vector<TaxReversement> getAllTaxReversements(int64_t companyId) const; // latest server id first

private:
    DatabaseService& _service;
    PaymentLineWindow _lines;
    FamilyStore _pendingPayments;
    FamilyStore _pendingTarifs;
    FamilyStore _pendingReversements;
    FamilyStore _contribuables;
    FamilyStore _types;
    FamilyStore _tarifs;
    FamilyStore _reversements;
};

} // namespace kesoru
