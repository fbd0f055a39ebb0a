#include "viewmodels/location_catalogue.h"

#include "core/clock.h"
#include "core/readers.h"
#include "services/database/rental_store.h"
#include "utils/money_format.h"

namespace kesoru::location {

namespace {
const QString kUpdate = QStringLiteral("update");
const QString kCreate = QStringLiteral("create");

Json texteOuNul(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json reelOuNul(const std::optional<double>& v) { return v ? Json(*v) : Json(); }
Json entierOuNul(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }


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
    return {code, StatusTone::Neutral};
}

const std::vector<std::pair<QString, QString>>& devisesCatalogue() {
    static const std::vector<std::pair<QString, QString>> list = {{QStringLiteral("CDF"), QStringLiteral("FC")},
                                                                  {QStringLiteral("USD"), QStringLiteral("USD")}};
    return list;
}

QString arrondiTexte(double value) { return money::fixe(value, 0); }

QString texteCourt(double value) { return QString::number(value, 'g', 15); }

std::optional<double> lireNombre(const QString& text) { return money::lireMontant(text); }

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
    if (existante && existante->id) {
        LocationCategorie c = *existante;
        c.nom = nom;
        c.pendingAction = kUpdate;
        c.isSynced = 0;
        Json columns{{"nom", nom.toStdString()}};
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

SaisieMateriel saisieDe(const std::optional<LocationMateriel>& m) {
    SaisieMateriel s;
    if (!m) {
        s.quantite = QStringLiteral("1");
        s.prix = QStringLiteral("0");
        s.caution = QStringLiteral("0");
        return s;
    }
    s.nom = m->nom;
    s.categorieId = m->categorieId;
    s.quantite = texteCourt(m->quantiteTotale);
    s.prix = texteCourt(m->prixJour);
    s.caution = texteCourt(m->caution);
    s.devise = m->devise.isEmpty() ? QStringLiteral("CDF") : m->devise;
    s.etat = m->etat.isEmpty() ? QStringLiteral("disponible") : m->etat;
    s.code = m->codeBarre.value_or(QString());
    s.description = m->description.value_or(QString());
    return s;
}

Enregistrement enregistrerMateriel(const std::optional<LocationMateriel>& existant, const SaisieMateriel& s,
                                   const std::vector<LocationCategorie>& categories, int64_t succursaleId,
                                   int64_t companyId, std::vector<LocationMateriel>& rows, const RentalStore& store) {
    const QString nom = s.nom.trimmed();
    const double prix = lireNombre(s.prix).value_or(-1);
    const double quantite = lireNombre(s.quantite).value_or(0);
    if (nom.isEmpty() || prix < 0 || !(quantite > 0)) return {true, kMaterielInvalide};
    const double caution = lireNombre(s.caution).value_or(0);

    LocationMateriel m = existant.value_or(LocationMateriel{});
    m.nom = nom;
    m.categorieId = s.categorieId;
    m.categorieNom = nomCategorie(s.categorieId, categories);
    m.quantiteTotale = quantite;
    m.prixJour = prix;
    m.caution = caution;
    m.devise = s.devise.isEmpty() ? QStringLiteral("CDF") : s.devise;
    m.etat = s.etat.isEmpty() ? QStringLiteral("disponible") : s.etat;
    m.codeBarre = s.code.trimmed();
    m.description = s.description.trimmed();
    m.isSynced = 0;
    if (existant && existant->id) {
        m.pendingAction = kUpdate;
        Json columns{{"nom", m.nom.toStdString()},
                     {"categorie_id", entierOuNul(m.categorieId)},
                     {"categorie_nom", texteOuNul(m.categorieNom)},
                     {"quantite_totale", m.quantiteTotale},
                     {"prix_jour", m.prixJour},
                     {"caution", m.caution},
                     {"devise", m.devise.toStdString()},
                     {"etat", m.etat.toStdString()},
                     {"code_barre", m.codeBarre->toStdString()},
                     {"description", m.description->toStdString()}};
        store.editLocationMateriel(*m.id, columns);
        remplacer(rows, m);
        trierParNom(rows);
        return {false, QStringLiteral("Article modifié")};
    }
    m.succursaleId = succursaleId;
    m.companyId = companyId;
    m.pendingAction = kCreate;
    m.createdAt = Clock::now();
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
    if (!(caution > 0)) return std::nullopt;
    return QStringLiteral("Caution : ") + arrondiTexte(caution) + QLatin1Char(' ') + devise;
}

// ---- halls

SaisieSalle saisieDe(const std::optional<LocationSalle>& s) {
    SaisieSalle out;
    if (!s) {
        out.prix = QStringLiteral("0");
        out.caution = QStringLiteral("0");
        return out;
    }
    out.nom = s->nom;
    out.categorieId = s->categorieId;
    out.capacite = s->capacite ? QString::number(*s->capacite) : QString();
    out.prix = texteCourt(s->prixJour);
    out.devise = s->devise.isEmpty() ? QStringLiteral("CDF") : s->devise;
    out.prix6h = s->prix6h ? texteCourt(*s->prix6h) : QString();
    out.prixSoiree = s->prixSoiree ? texteCourt(*s->prixSoiree) : QString();
    out.caution = texteCourt(s->caution);
    out.etat = s->etat.isEmpty() ? QStringLiteral("disponible") : s->etat;
    out.code = s->codeBarre.value_or(QString());
    out.equipements = s->equipementsInclus.value_or(QString());
    out.description = s->description.value_or(QString());
    return out;
}

Enregistrement enregistrerSalle(const std::optional<LocationSalle>& existante, const SaisieSalle& s,
                                const std::vector<LocationCategorie>& categories, int64_t succursaleId,
                                int64_t companyId, std::vector<LocationSalle>& rows, const RentalStore& store) {
    const QString nom = s.nom.trimmed();
    const double prix = lireNombre(s.prix).value_or(-1);
    if (nom.isEmpty() || prix < 0) return {true, kSalleInvalide};

    LocationSalle h = existante.value_or(LocationSalle{});
    h.nom = nom;
    h.categorieId = s.categorieId;
    h.categorieNom = nomCategorie(s.categorieId, categories);
    h.capacite = parseWholeText(s.capacite.trimmed().toStdString());
    h.prixJour = prix;
    h.prix6h = lireNombre(s.prix6h);
    h.prixSoiree = lireNombre(s.prixSoiree);
    h.caution = lireNombre(s.caution).value_or(0);
    h.devise = s.devise.isEmpty() ? QStringLiteral("CDF") : s.devise;
    h.etat = s.etat.isEmpty() ? QStringLiteral("disponible") : s.etat;
    h.codeBarre = s.code.trimmed();
    h.description = s.description.trimmed();
    h.equipementsInclus = s.equipements.trimmed();
    h.isSynced = 0;
    if (existante && existante->id) {
        h.pendingAction = kUpdate;
        Json columns{{"nom", h.nom.toStdString()},
                     {"categorie_id", entierOuNul(h.categorieId)},
                     {"categorie_nom", texteOuNul(h.categorieNom)},
                     {"capacite", entierOuNul(h.capacite)},
                     {"prix_jour", h.prixJour},
                     {"prix_6h", reelOuNul(h.prix6h)},
                     {"prix_soiree", reelOuNul(h.prixSoiree)},
                     {"caution", h.caution},
                     {"devise", h.devise.toStdString()},
                     {"etat", h.etat.toStdString()},
                     {"code_barre", h.codeBarre->toStdString()},
                     {"description", h.description->toStdString()},
                     {"equipements_inclus", h.equipementsInclus->toStdString()}};
        store.editLocationSalle(*h.id, columns);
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

QString compteLabel(const LocationSalle& s) {
    QStringList parts;
    if (s.prix6h) parts << arrondiTexte(*s.prix6h) + QLatin1Char(' ') + s.devise + QStringLiteral(" / 6h");
    if (s.prixSoiree) parts << arrondiTexte(*s.prixSoiree) + QLatin1Char(' ') + s.devise + QStringLiteral(" / soirée");
    return parts.join(QStringLiteral(" · "));
}

QString prixSalle(const LocationSalle& s) {
    QString out = arrondiTexte(s.prixJour) + QLatin1Char(' ') + s.devise + QStringLiteral(" / jour");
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
