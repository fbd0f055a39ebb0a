#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/vente.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// Sale headers (`ventes`) and lines (`vente_details`). Sales are never deleted: an abandoned or
// server-cancelled sale stays with `cancelled` 1.
class SalesStore {
public:
    explicit SalesStore(DatabaseService& service);
    SalesStore();

    // A quantity the sale takes out of a product's stock.
    struct StockTaken {
        int64_t productId = 0;
        double quantity = 0;
    };

    // The whole sale in one transaction: the header, then each quantity taken from its product's
    // stock as it stands in the database (services keep theirs), then the lines (their `vente_id`
    // set to the new sale). The new local id; on any failure nothing is written.
    int64_t enregistrerVente(Vente vente, std::vector<VenteDetail> lines,
                             const std::vector<StockTaken>& stock = {}) const;

    int64_t insertVente(const Vente& vente) const;
    // One INSERT per line, in order; the number inserted.
    int insertVenteDetails(const std::vector<VenteDetail>& lines) const;
    // Every column of the record's row map, synchronisation columns included; rows changed.
    int updateVente(const Vente& vente) const;
    // Newest first; every branch unless a branch id of at least 1 is given; cancelled sales included.
    std::vector<Vente> getAllVentes(int64_t companyId, std::optional<int64_t> succursaleId = {}) const;
    // Like getAllVentes, limited to the sales whose stored date text is not before `day`'s date
    // ("YYYY-MM-DD"). Walks the date index from that day on, so its cost follows the period
    // asked for, not the length of the history.
    std::vector<Vente> getVentesFromDay(int64_t companyId, const DateTime& day,
                                        std::optional<int64_t> succursaleId = {}) const;
    // The same, also limited to the sales whose stored date text is not after `lastDay`'s date: a
    // period in the past reads its own days, not every later sale.
    std::vector<Vente> getVentesOfDays(int64_t companyId, const DateTime& firstDay, const DateTime& lastDay,
                                       std::optional<int64_t> succursaleId = {}) const;
    std::optional<Vente> getVenteById(int64_t id, int64_t companyId) const;
    // The lines of a sale; `product_name` is the name stored at sale time, else the product's.
    std::vector<VenteDetail> getVenteDetails(int64_t venteId) const;
    // The lines of all these sales in one read, by sale id, each sale's lines in the order
    // getVenteDetails gives them.
    std::vector<VenteDetail> getVenteDetailsOf(const std::vector<int64_t>& venteIds) const;
    void deleteVenteDetailById(int64_t id) const;
    // The three totals alone, as the server recomputed them; rows changed.
    int updateVenteTotals(int64_t id, int64_t companyId, double totalHt, double tva, double totalTtc) const;
    // Abandoned or cancelled by the server: never pushed again.
    void cancelVenteLocal(int64_t id) const;

    // Unpushed sales whose conflict reason is NULL or empty, in table order.
    std::vector<Vente> getUnsyncedVentes(int64_t companyId) const;
    // The loyalty figures are written when given; the number only when given and not empty.
    void markVenteAsSynced(int64_t id, const QString& serverId, std::optional<int64_t> pointsBalance = {},
                           std::optional<int64_t> pointsEarned = {},
                           const std::optional<QString>& numeroVente = {}) const;
    void markVenteConflict(int64_t id, const QString& reason) const;
    void clearVenteConflict(int64_t id) const;

    // A sale a customer may bring back: not cancelled, with a client and a server id, and no return
    // recorded against it yet, pushed or not. The few columns the return's list shows.
    struct ReturnableVente {
        int64_t id = 0;
        QString numeroVente;
        int64_t clientId = 0;
        QString dateVente; // ISO text, as stored
        double totalTtc = 0;
        QString paymentCurrency; // "CDF" when not stored
    };
    // Newest first.
    std::vector<ReturnableVente> getReturnableVentes(int64_t companyId) const;

    // Rows `date_operation`, `reference`, `quantite` of the product's non-cancelled sales, oldest first.
    std::vector<Json> getVentesForProduct(int64_t productId, int64_t companyId, std::optional<DateTime> start = {},
                                          std::optional<DateTime> end = {}) const;

    // --- The sales history: lines of the company's sales that are not cancelled.
    struct HistoryQuery {
        int64_t companyId = 0;
        std::optional<int64_t> succursaleId; // applied when at least 1
        std::optional<int64_t> createdBy;
        std::optional<QString> paymentStatus;
        std::optional<DateTime> after;  // strictly after
        std::optional<DateTime> before; // strictly before
        QString search; // in the sale number, the product or the client's name ("Anonyme" without one), any case
    };
    // The ids of the lines that pass, newest sale first.
    std::vector<int64_t> historyLineIds(const HistoryQuery& query) const;
    // `ventes` (integer) and `total_ttc` (real) over the sales that pass: a sale counts once when its
    // number, its client or one of its lines holds the search.
    Json historyStats(const HistoryQuery& query) const;
    // The rows of these lines, in no order: `id`, `vente_id`, `product_id`, `quantity`, `unit_price`,
    // `tva_amount`, `total_price`, `product_name`, `numero_vente`, `date_vente`, `payment_currency`,
    // `remise_montant`, `sync_id`, `conflict_reason`, `client_id` and `client_name`.
    std::vector<Json> historyLines(const std::vector<int64_t>& lineIds) const;

    // Every sale of the company, newest first, as its row map with its lines under "details".
    // Each sale carries `client_sync_id` and each line `product_sync_id`, the server ids another
    // workstation knows its own rows by.
    Json exportVentes(int64_t companyId) const;

    struct ImportResult {
        int imported = 0;
        int alreadyHeld = 0; // the same sale: same server id, or same number, date and total
        int renumbered = 0;  // imported under the next free number: another sale held theirs
        int withoutNumber = 0;
    };
    // Adds the listed sales the company does not hold yet, all or none in one transaction. A
    // sale's client and lines' products are found by the server ids the file carries (a client not
    // found leaves the sale without one); a line whose product is not found throws with its name.
    // Elements of another company are skipped. Stock is not changed.
    ImportResult importVentes(int64_t companyId, const Json& ventes) const;

private:
    std::vector<Vente> _ventesOfDays(int64_t companyId, const DateTime& firstDay, const std::optional<DateTime>& lastDay,
                                     std::optional<int64_t> succursaleId) const;

    DatabaseService& _service;
    FamilyStore _ventes;
    FamilyStore _details;
};

} // namespace kesoru
