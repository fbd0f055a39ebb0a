#pragma once

#include "models/coiffeur.h"
#include "models/salon_paiement_coiffeur.h"
#include "models/salon_service_realise.h"
#include "models/service_coiffure.h"
#include "models/table_coiffeur.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// What is added up for one stylist (by the stylist's server id) in one currency: "USD", or
// "CDF" for every other code.
struct SalonSomme {
    int64_t coiffeurId = 0;
    QString devise;
    double total = 0;
};

// A service performed as the history lists it: what orders, counts and sizes its card and keeps
// it in a period. The card itself is drawn from the whole service, read by its local id.
struct SalonServiceListe {
    int64_t id = 0;
    std::optional<QString> syncId;
    bool client = false; // a client name to show
    DateTime createdAt;
};

// The hair and beauty salon. Stylists, services and chairs are written here first and pushed;
// services performed and payouts to stylists are made on the server and only mirrored here, keyed
// by the server's id and never deleted locally.
class SalonStore {
public:
    explicit SalonStore(DatabaseService& service);
    SalonStore();

    // --- Catalogue lists of a branch; rows waiting for the server's deletion are hidden by default.
    std::vector<Coiffeur> getAllCoiffeurs(int64_t succursaleId, int64_t companyId,
                                          bool excludePendingDelete = true) const;
    std::vector<ServiceCoiffure> getAllServicesCoiffure(int64_t succursaleId, int64_t companyId,
                                                        bool excludePendingDelete = true) const;
    // By chair number as text: "10" comes before "9".
    std::vector<TableCoiffeur> getAllTablesCoiffeur(int64_t succursaleId, int64_t companyId,
                                                    bool excludePendingDelete = true) const;

    // --- Mirror reads, newest first: every service performed of the branch; the 200 newest
    // payouts of the table, which has no branch or company.
    std::vector<SalonServiceRealise> getAllSalonServicesRealises(int64_t succursaleId, int64_t companyId) const;
    // The branch's services performed on the days from `firstDay` to `lastDay` (see day_bounds.h).
    std::vector<SalonServiceRealise> getSalonServicesRealisesOfDays(int64_t succursaleId, int64_t companyId,
                                                                    const DateTime& firstDay,
                                                                    const DateTime& lastDay) const;
    std::vector<SalonPaiementCoiffeur> getAllSalonPaiementsCoiffeurs() const;
    // The rows of getAllSalonServicesRealises in its order, as the history lists them.
    std::vector<SalonServiceListe> getSalonServicesListes(int64_t succursaleId, int64_t companyId) const;
    // The company's services performed of these local ids, by id; an id gone is left out.
    std::unordered_map<int64_t, SalonServiceRealise> getSalonServicesRealises(int64_t companyId,
                                                                              const std::vector<int64_t>& ids) const;

    // --- Stylists' dues, added up in SQL over every row: the shares of the branch's services
    // performed, and every payout of the table.
    std::vector<SalonSomme> sumPartCoiffeurParCoiffeur(int64_t succursaleId, int64_t companyId) const;
    std::vector<SalonSomme> sumMontantPayeParCoiffeur() const;
    // The 200 newest payouts made to these stylists (server ids).
    std::vector<SalonPaiementCoiffeur> getSalonPaiementsCoiffeurs(const std::vector<int64_t>& coiffeurIds) const;

    // --- Deleting a catalogue row: one the server has or may have (a server id, a push carrying
    // it, an unanswered create) is marked "delete"; any other is removed at once.
    bool isCoiffeurKnownToServer(int64_t id) const;
    bool isServiceCoiffureKnownToServer(int64_t id) const;
    bool isTableCoiffeurKnownToServer(int64_t id) const;
    void markCoiffeurPendingDelete(int64_t id) const;
    void markServiceCoiffurePendingDelete(int64_t id) const;
    void markTableCoiffeurPendingDelete(int64_t id) const;

    // --- Catalogue writes: the record's synchronisation state is the caller's. Inserts return the
    // new local id, updates (every column, by the record's id) the rows changed. Chairs are never
    // edited: their update only carries a soft delete.
    int64_t insertCoiffeur(const Coiffeur& coiffeur) const;
    int64_t insertServiceCoiffure(const ServiceCoiffure& service) const;
    int64_t insertTableCoiffeur(const TableCoiffeur& table) const;
    int updateCoiffeur(const Coiffeur& coiffeur) const;
    int updateServiceCoiffure(const ServiceCoiffure& service) const;
    int updateTableCoiffeur(const TableCoiffeur& table) const;

    // --- Edits from a form: only the columns the form holds, so a server id written meanwhile by
    // a push stays; queued by editQueued's rule.
    int modifierCoiffeur(int64_t id, const Coiffeur& edited) const;
    int modifierServiceCoiffure(int64_t id, const ServiceCoiffure& edited) const;

    // --- Catalogue synchronisation: rows with a pending action, of every branch of the company.
    std::vector<Coiffeur> getUnsyncedCoiffeurs(int64_t companyId) const;
    std::vector<ServiceCoiffure> getUnsyncedServicesCoiffure(int64_t companyId) const;
    std::vector<TableCoiffeur> getUnsyncedTablesCoiffeur(int64_t companyId) const;
    void markCoiffeurSynced(int64_t id, const QString& serverId) const;
    void markServiceCoiffureSynced(int64_t id, const QString& serverId) const;
    void markTableCoiffeurSynced(int64_t id, const QString& serverId) const;
    // After a refused deletion: the row comes back into the lists, still unsynchronised.
    void clearCoiffeurPendingAction(int64_t id) const;
    void clearServiceCoiffurePendingAction(int64_t id) const;
    void clearTableCoiffeurPendingAction(int64_t id) const;
    int deleteCoiffeurLocal(int64_t id) const;
    int deleteServiceCoiffureLocal(int64_t id) const;
    int deleteTableCoiffeurLocal(int64_t id) const;

    // --- Mirror upserts, each in one transaction: a failure leaves the mirror as it was.
    // Stored under the given branch and company whatever the payload names.
    void upsertSalonServicesRealises(const std::vector<SalonServiceRealise>& services, int64_t succursaleId,
                                     int64_t companyId) const;
    // Matched by the server's id alone: the table does not know which branch fetched a payout.
    void upsertSalonPaiementsCoiffeurs(const std::vector<SalonPaiementCoiffeur>& paiements) const;

private:
    DatabaseService& _service;
    FamilyStore _coiffeurs;
    FamilyStore _services;
    FamilyStore _tables;
    FamilyStore _realises;
    FamilyStore _paiements;
};

} // namespace kesoru
