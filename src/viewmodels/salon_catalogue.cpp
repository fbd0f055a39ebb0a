/*
 * Checks the stylist, service and chair forms and writes them to the local store. A save needs a
 * complete session, merges the typed columns into the record with depuisFormulaire and validates
 * the result, so a refusal returns before the store is touched. A stylist or service with a local
 * id is updated; anything else passes through nouvelleLigne and is inserted, queued for creation.
 * Deletions share marquerOuSupprimer, which asks the store whether the server may know the row.
 */
#include "viewmodels/salon_catalogue.h"

#include "core/clock.h"
#include "services/database/salon_store.h"
#include "utils/money_format.h"
#include "viewmodels/form_record.h"

#include <cmath>

namespace kesoru::salon_catalogue {

namespace {

const QString kActif = QStringLiteral("actif");

// NaN marks a number that did not read. A typed 0 is a real value and stays 0.
double ouSinon(double value, double otherwise) { return std::isnan(value) ? otherwise : value; }

// One the server has (or may have, a push carrying it) is marked; any other goes at once.
template <class Known, class Mark, class Remove>
Deletion marquerOuSupprimer(int64_t id, Known known, Mark mark, Remove remove) {
    // Exactly one of the two callbacks runs. A row the server may hold has to take the marking
    // branch, or no trace would remain here of a deletion to send.
    if (known(id)) {
        mark(id);
        return Deletion::MarkedForServer;
    }
    remove(id);
    return Deletion::Removed;
}

// A new row of the branch, queued for its creation.
template <class R>
void nouvelleLigne(R& r, const sector::Session& session) {
    // Both ids are cleared because the merged record can carry those of the one it was built from.
    // The session is dereferenced unchecked below, so callers test complete() first.
    r.id.reset();
    r.syncId.reset();
    r.succursaleId = *session.succursaleId;
    r.companyId = *session.companyId;
    r.isSynced = 0;
    r.pendingAction = QStringLiteral("create");
    r.createdAt = Clock::now();
}

} // namespace

QString entier(double value) { return money::fixe(value, 0); }

// The comparison is exact and case-sensitive: "Actif" is not active.
bool estActif(const QString& status) { return status == kActif; }

// ---- stylists

Coiffeur nouveauCoiffeur() {
    Coiffeur c;
    c.pourcentageDefaut = 50;
    return c;
}

Resultat enregistrerCoiffeur(const std::optional<Coiffeur>& existant, const Coiffeur& saisi,
                             const sector::Session& session, const SalonStore& store) {
    if (!session.complete()) return {false, kAucuneSuccursale};
    Coiffeur c = sector::depuisFormulaire(existant, saisi);
    if (c.nom.isEmpty()) return {false, QStringLiteral("Le nom est requis")};
    c.pourcentageDefaut = ouSinon(c.pourcentageDefaut, 50);
    // A record without a local id cannot be addressed by an update, so it falls through to the
    // insertion.
    if (existant && existant->id) {
        store.modifierCoiffeur(*existant->id, c);
        return {true, QStringLiteral("Coiffeur modifié")};
    }
    nouvelleLigne(c, session);
    c.createdBy.reset();
    store.insertCoiffeur(c);
    return {true, QStringLiteral("Coiffeur ajouté")};
}

Deletion supprimerCoiffeur(int64_t id, const SalonStore& store) {
    return marquerOuSupprimer(
        id, [&](int64_t i) { return store.isCoiffeurKnownToServer(i); },
        [&](int64_t i) { store.markCoiffeurPendingDelete(i); }, [&](int64_t i) { store.deleteCoiffeurLocal(i); });
}

// ---- services

ServiceCoiffure nouveauService() {
    ServiceCoiffure s;
    s.pourcentageCoiffeur = 50;
    s.pourcentageProprietaire = 50;
    return s;
}

std::optional<QString> complement(const QString& typed) {
    const std::optional<double> v = coiffage::lireNombre(typed);
    // Both bounds are accepted: 0 gives "100", 30 gives "70", 100 gives "0", while 101 gives none.
    if (!v || *v < 0 || *v > 100) return std::nullopt;
    return entier(100 - *v);
}

Resultat enregistrerService(const std::optional<ServiceCoiffure>& existant, const ServiceCoiffure& saisi,
                            const sector::Session& session, const SalonStore& store) {
    if (!session.complete()) return {false, kAucuneSuccursale};
    ServiceCoiffure sv = sector::depuisFormulaire(existant, saisi);
    // The negated comparison refuses a NaN price along with zero and negative ones.
    if (sv.nom.isEmpty() || !(sv.prix > 0)) return {false, QStringLiteral("Veuillez remplir correctement le nom et le prix")};
    // The replacement must precede the sum check: with a NaN the comparison below is false and the
    // record would pass. An unreadable share next to 30 becomes 50, and the total of 80 is
    // refused.
    sv.pourcentageCoiffeur = ouSinon(sv.pourcentageCoiffeur, 50);
    sv.pourcentageProprietaire = ouSinon(sv.pourcentageProprietaire, 50);
    // The tolerance absorbs floating-point rounding: 33.33 and 66.67 pass, 60 and 39.9 do not.
    if (std::abs(sv.pourcentageCoiffeur + sv.pourcentageProprietaire - 100) > 0.01)
        return {false, QStringLiteral("La somme des pourcentages doit être égale à 100")};
    if (existant && existant->id) {
        store.modifierServiceCoiffure(*existant->id, sv);
        return {true, QStringLiteral("Service modifié")};
    }
    nouvelleLigne(sv, session);
    sv.createdBy.reset();
    store.insertServiceCoiffure(sv);
    return {true, QStringLiteral("Service ajouté")};
}

Deletion supprimerService(int64_t id, const SalonStore& store) {
    return marquerOuSupprimer(
        id, [&](int64_t i) { return store.isServiceCoiffureKnownToServer(i); },
        [&](int64_t i) { store.markServiceCoiffurePendingDelete(i); },
        [&](int64_t i) { store.deleteServiceCoiffureLocal(i); });
}

// ---- chairs

Resultat ajouterTable(const TableCoiffeur& saisie, const sector::Session& session, const SalonStore& store) {
    if (!session.complete()) return {false, kAucuneSuccursale};
    // No stored record is passed, as a chair is only added here and not edited.
    TableCoiffeur t = sector::depuisFormulaire<TableCoiffeur>(std::nullopt, saisie, sector::TexteVide::Aucun);
    if (t.numero.isEmpty()) return {false, QStringLiteral("Le numéro est requis")};
    nouvelleLigne(t, session);
    store.insertTableCoiffeur(t);
    return {true, QStringLiteral("Table ajoutée")};
}

Deletion supprimerTable(int64_t id, const SalonStore& store) {
    return marquerOuSupprimer(
        id, [&](int64_t i) { return store.isTableCoiffeurKnownToServer(i); },
        [&](int64_t i) { store.markTableCoiffeurPendingDelete(i); }, [&](int64_t i) { store.deleteTableCoiffeurLocal(i); });
}

} // namespace kesoru::salon_catalogue
