/*
 * Saves, labels and deletes the rental catalogue's categories, equipment and halls. Each save
 * validates the input, writes to the store, then updates the caller's `rows` and sorts them by
 * name, so the list on screen follows without a reload; it returns a flag, true for a refusal,
 * with the message to show. Saved records are marked unsynced with a pending "update" or "create".
 * Deletion touches the store alone, so taking the record out of the list is left to the caller.
 */
#include "viewmodels/location_catalogue.h"

#include "core/clock.h"
#include "core/readers.h"
#include "services/database/rental_store.h"
#include "utils/money_format.h"
#include "viewmodels/form_record.h"

#include <cmath>
#include <string>

namespace kesoru::location {

namespace {
const QString kUpdate = QStringLiteral("update");
const QString kCreate = QStringLiteral("create");

// What an edit writes: the form's columns and the category's name copied with them.
template <class R>
Json colonnesEditees(const R& r) {
    std::vector<std::string> columns = R::declared().formColumns();
    // The name is derived from the category id rather than typed, so it is added by hand; without
    // it the stored name would not follow a change of category.
    columns.emplace_back("categorie_nom");
    return R::declared().valuesOf(r, columns);
}


// Replaces the first row with the same id, or appends when there is none. Callers pass a row that
// has an id, since two absent ids would compare equal, and they sort afterwards because the name
// may have changed.
template <class R>
void remplacer(std::vector<R>& rows, const R& row) {
    for (R& r : rows)
        if (r.id == row.id) {
            r = row;
            return;
        }
    rows.push_back(row);
}
} // namespace

// The codes and labels are repeated in etat, so a new state has to be added in both places.
const std::vector<std::pair<QString, QString>>& etats() {
    static const std::vector<std::pair<QString, QString>> list = {
        {QStringLiteral("disponible"), QStringLiteral("Disponible")},
        {QStringLiteral("loue"), QStringLiteral("Louée")},
        {QStringLiteral("maintenance"), QStringLiteral("En maintenance")},
        {QStringLiteral("endommage"), QStringLiteral("Endommagée")},
    };
    return list;
}

Statut etat(const QString& code) {
    if (code == QLatin1String("disponible")) return {QStringLiteral("Disponible"), StatusTone::Success};
    if (code == QLatin1String("loue")) return {QStringLiteral("Louée"), StatusTone::Warning};
    if (code == QLatin1String("maintenance")) return {QStringLiteral("En maintenance"), StatusTone::Info};
    if (code == QLatin1String("endommage")) return {QStringLiteral("Endommagée"), StatusTone::Danger};
    // An unknown code is shown as it is, in a neutral tone, rather than hidden.
    return {code, StatusTone::Neutral};
}

// Each pair is the currency code, then its label. The price texts below print the record's
// `devise` itself, not this label.
const std::vector<std::pair<QString, QString>>& devisesCatalogue() {
    static const std::vector<std::pair<QString, QString>> list = {{QStringLiteral("CDF"), QStringLiteral("FC")},
                                                                  {QStringLiteral("USD"), QStringLiteral("USD")}};
    return list;
}

QString arrondiTexte(double value) { return money::fixe(value, 0); }

// None for an absent id, an id not in the list and a category with an empty name alike; the lines
// below then read "Sans catégorie".
std::optional<QString> nomCategorie(std::optional<int64_t> id, const std::vector<LocationCategorie>& categories) {
    if (!id) return std::nullopt;
    for (const LocationCategorie& c : categories)
        if (c.id == id) return c.nom.isEmpty() ? std::nullopt : std::optional<QString>(c.nom);
    return std::nullopt;
}

// ---- categories

Enregistrement enregistrerCategorie(const std::optional<LocationCategorie>& existante, const QString& saisi,
                                    int64_t companyId, std::vector<LocationCategorie>& rows, const RentalStore& store) {
    const QString nom = saisi.trimmed();
    if (nom.isEmpty()) return {true, kNomCategorieRequis};
    // A record without an id cannot be edited in the store, so it is saved as a new one.
    if (existante && existante->id) {
        LocationCategorie c = *existante;
        c.nom = nom;
        c.pendingAction = kUpdate;
        c.isSynced = 0;
        Json columns{{"nom", nom.toStdString()}};
        // The store is written before `rows` is touched: if it throws, the list still shows the
        // old name.
        store.editLocationCategorie(*c.id, columns);
        remplacer(rows, c);
        trierParNom(rows);
        return {false, QStringLiteral("Catégorie modifiée")};
    }
    LocationCategorie c;
    c.nom = nom;
    c.nbItems = 0;
    c.companyId = companyId;
    c.isSynced = 0;
    c.pendingAction = kCreate;
    c.createdAt = Clock::now();
    // The id from the store is set before the row joins the list, since later edits find the row
    // by it.
    c.id = store.insertLocationCategorie(c);
    rows.push_back(c);
    trierParNom(rows);
    return {false, QStringLiteral("Catégorie ajoutée")};
}

QString ligneCategorie(const LocationCategorie& c) {
    QString out = QString::number(c.nbItems) + QStringLiteral(" article(s)/salle(s) lié(s)");
    if (c.pendingAction) out += QStringLiteral(" · ") + kEnAttente;
    return out;
}

// ---- equipment

Enregistrement enregistrerMateriel(const std::optional<LocationMateriel>& existant, const LocationMateriel& saisie,
                                   const std::vector<LocationCategorie>& categories, int64_t succursaleId,
                                   int64_t companyId, std::vector<LocationMateriel>& rows, const RentalStore& store) {
    LocationMateriel m = sector::depuisFormulaire(existant, saisie);
    // The negated tests also refuse NaN, for which each comparison is false. A daily price of 0 is
    // accepted, a quantity of 0 is not.
    if (m.nom.isEmpty() || !(m.prixJour >= 0) || !(m.quantiteTotale > 0)) return {true, kMaterielInvalide};
    // An unreadable deposit does not block the save, unlike the price: it counts as no deposit.
    if (std::isnan(m.caution)) m.caution = 0;
    m.categorieNom = nomCategorie(m.categorieId, categories);
    m.isSynced = 0;
    // The test is on `existant`, but the write uses m.id, so depuisFormulaire must carry the id
    // over.
    if (existant && existant->id) {
        m.pendingAction = kUpdate;
        store.editLocationMateriel(*m.id, colonnesEditees(m));
        remplacer(rows, m);
        trierParNom(rows);
        return {false, QStringLiteral("Article modifié")};
    }
    m.succursaleId = succursaleId;
    m.companyId = companyId;
    m.pendingAction = kCreate;
    m.createdAt = Clock::now();
    // A new article starts without a sync id or a creator, whatever the form's record held.
    m.syncId.reset();
    m.createdBy.reset();
    m.id = store.insertLocationMateriel(m);
    rows.push_back(m);
    trierParNom(rows);
    return {false, QStringLiteral("Article ajouté")};
}

QString ligneMateriel(const LocationMateriel& m) {
    return m.categorieNom.value_or(QStringLiteral("Sans catégorie")) + QStringLiteral(" · Qté totale : ") +
           arrondiTexte(m.quantiteTotale);
}

QString prixMateriel(const LocationMateriel& m) {
    return arrondiTexte(m.prixJour) + QLatin1Char(' ') + m.devise + QStringLiteral(" / jour");
}

std::optional<QString> cautionTexte(double caution, const QString& devise) {
    // Catches NaN along with 0 and negative amounts, so no deposit line is shown for them.
    if (!(caution > 0)) return std::nullopt;
    return QStringLiteral("Caution : ") + arrondiTexte(caution) + QLatin1Char(' ') + devise;
}

// ---- halls

Enregistrement enregistrerSalle(const std::optional<LocationSalle>& existante, const LocationSalle& saisie,
                                const std::vector<LocationCategorie>& categories, int64_t succursaleId,
                                int64_t companyId, std::vector<LocationSalle>& rows, const RentalStore& store) {
    // Follows the same steps as enregistrerMateriel, without a quantity to check; a change to one
    // usually concerns the other.
    LocationSalle h = sector::depuisFormulaire(existante, saisie);
    if (h.nom.isEmpty() || !(h.prixJour >= 0)) return {true, kSalleInvalide};
    if (std::isnan(h.caution)) h.caution = 0;
    h.categorieNom = nomCategorie(h.categorieId, categories);
    h.isSynced = 0;
    if (existante && existante->id) {
        h.pendingAction = kUpdate;
        store.editLocationSalle(*h.id, colonnesEditees(h));
        remplacer(rows, h);
        trierParNom(rows);
        return {false, QStringLiteral("Salle modifiée")};
    }
    h.succursaleId = succursaleId;
    h.companyId = companyId;
    h.pendingAction = kCreate;
    h.createdAt = Clock::now();
    h.syncId.reset();
    h.createdBy.reset();
    h.id = store.insertLocationSalle(h);
    rows.push_back(h);
    trierParNom(rows);
    return {false, QStringLiteral("Salle ajoutée")};
}

QString ligneSalle(const LocationSalle& s) {
    QString out = s.categorieNom.value_or(QStringLiteral("Sans catégorie"));
    if (s.capacite) out += QStringLiteral(" · ") + QString::number(*s.capacite) + QStringLiteral(" pers.");
    return out;
}

// Only the prices that are set appear, and a set price of 0 counts as set. With 50 for 6h and 80
// for the evening in USD this gives "50 USD / 6h · 80 USD / soirée"; with neither, an empty text.
QString compteLabel(const LocationSalle& s) {
    QStringList parts;
    if (s.prix6h) parts << arrondiTexte(*s.prix6h) + QLatin1Char(' ') + s.devise + QStringLiteral(" / 6h");
    if (s.prixSoiree) parts << arrondiTexte(*s.prixSoiree) + QLatin1Char(' ') + s.devise + QStringLiteral(" / soirée");
    return parts.join(QStringLiteral(" · "));
}

QString prixSalle(const LocationSalle& s) {
    QString out = arrondiTexte(s.prixJour) + QLatin1Char(' ') + s.devise + QStringLiteral(" / jour");
    // Tested for emptiness so that a hall with just a daily price does not end in a dangling
    // separator.
    const QString extra = compteLabel(s);
    if (!extra.isEmpty()) out += QStringLiteral(" · ") + extra;
    return out;
}

// ---- deleting

bool supprimerCategorie(const LocationCategorie& c, const RentalStore& store) {
    if (!c.id) return false;
    if (store.isLocationCategorieKnownToServer(*c.id)) {
        store.markLocationCategoriePendingDelete(*c.id);
        return true;
    }
    store.deleteLocationCategorieLocal(*c.id);
    return false;
}

bool supprimerMateriel(const LocationMateriel& m, const RentalStore& store) {
    if (!m.id) return false;
    if (store.isLocationMaterielKnownToServer(*m.id)) {
        store.markLocationMaterielPendingDelete(*m.id);
        return true;
    }
    store.deleteLocationMaterielLocal(*m.id);
    return false;
}

bool supprimerSalle(const LocationSalle& s, const RentalStore& store) {
    if (!s.id) return false;
    if (store.isLocationSalleKnownToServer(*s.id)) {
        store.markLocationSallePendingDelete(*s.id);
        return true;
    }
    store.deleteLocationSalleLocal(*s.id);
    return false;
}

} // namespace kesoru::location
