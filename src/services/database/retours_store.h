#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/echange_contrevaleur.h"
#include "models/retour_detail.h"
#include "models/retour_produit.h"
#include "models/retrait_bon.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// After-sale documents: customer returns (`retours_produits`, lines `retour_details`, as records or
// as row maps), withdrawal vouchers (`retrait_bons`, lines kept inside as JSON text) and
// counter-value exchanges (`echanges_contrevaleur`). Nothing here moves stock.
class RetoursStore {
public:
    explicit RetoursStore(DatabaseService& service);
    RetoursStore();

    // --- Returns. Row maps are checked against the table's columns before any statement.
    // Newest first; each bound is compared as ISO text with `date_retour`.
    std::vector<Json> getRetours(int64_t companyId, std::optional<DateTime> dateDebut = {},
                                 std::optional<DateTime> dateFin = {}) const;
    std::vector<RetourProduit> getRetourRecords(int64_t companyId, std::optional<DateTime> dateDebut = {},
                                                std::optional<DateTime> dateFin = {}) const;
    std::optional<Json> getRetour(int64_t id, int64_t companyId) const;
    std::optional<RetourProduit> getRetourRecord(int64_t id, int64_t companyId) const;
    std::vector<Json> getRetourDetails(int64_t retourId) const;
    int64_t insertRetour(const Json& row) const;
    int64_t insertRetour(const RetourProduit& retour) const;
    void updateRetour(int64_t id, const Json& columns) const;
    // Every line with `retour_id` set, all or none.
    void insertRetourDetails(int64_t retourId, const std::vector<Json>& lines) const;
    void insertRetourLines(int64_t retourId, const std::vector<RetourDetail>& lines) const;
    void deleteRetourDetails(int64_t retourId) const;
    // Old lines out, new lines in, in one transaction: a failure keeps the old lines.
    void replaceRetourDetails(int64_t retourId, const std::vector<Json>& lines) const;
    // Header and lines in one transaction; the new local id.
    int64_t insertRetourWithDetails(const Json& row, const std::vector<Json>& lines) const;

    // What the company's returns of these sales refunded, summed per local sale id; a sale with
    // returns is listed even when they refunded nothing (an exchange gives a product, not money).
    std::unordered_map<int64_t, double> getRemboursementsDesVentes(int64_t companyId,
                                                                   const std::vector<int64_t>& venteIds) const;
    // Whether a return of the company already holds that number.
    bool hasRetourNumero(int64_t companyId, const QString& numeroRetour) const;

    std::vector<Json> getUnsyncedRetours(int64_t companyId) const;
    // Returns the server already knows: the fetch matches its rows against these.
    std::vector<Json> getSyncedRetours(int64_t companyId) const;

    // --- Withdrawal vouchers
    // The 500 most recently created.
    std::vector<RetraitBon> getAllRetraitBons(int64_t companyId) const;
    int64_t insertRetraitBon(const RetraitBon& bon) const;
    void updateRetraitBon(const RetraitBon& bon) const;

    std::vector<RetraitBon> getUnsyncedRetraitBons(int64_t companyId) const;
    // Takes the server's number and drops the offline creation payload.
    void markRetraitBonSynced(int64_t id, const QString& serverId, const QString& numeroBon) const;
    int deleteRetraitBonLocal(int64_t id) const;

    // --- Counter-value exchanges
    // Newest first; bounds compared as ISO text with `date_echange`.
    std::vector<EchangeContrevaleur> getAllEchangesContrevaleur(int64_t companyId,
                                                                std::optional<DateTime> dateDebut = {},
                                                                std::optional<DateTime> dateFin = {}) const;
    // Newest first, dated on the days from `firstDay` to `lastDay` (see day_bounds.h).
    std::vector<EchangeContrevaleur> getEchangesContrevaleurOfDays(int64_t companyId, const DateTime& firstDay,
                                                                   const DateTime& lastDay) const;
    int64_t insertEchangeContrevaleur(const EchangeContrevaleur& echange) const;
    // Whether an exchange of the company already holds that number.
    bool hasEchangeNumero(int64_t companyId, const QString& numeroEchange) const;

    std::vector<EchangeContrevaleur> getUnsyncedEchangesContrevaleur(int64_t companyId) const;
    // The local number stays unless the server sends one.
    void markEchangeContrevaleurSynced(int64_t id, const QString& serverId,
                                       const std::optional<QString>& numeroEchange = {}) const;

private:
    DatabaseService& _service;
    FamilyStore _retours;
    FamilyStore _retourDetails;
    FamilyStore _retraitBons;
    FamilyStore _echanges;
};

} // namespace kesoru
