#include "viewmodels/salon_catalogue.h"

#include "core/clock.h"
#include "services/database/salon_store.h"
#include "utils/money_format.h"

#include <cmath>

namespace kesoru::salon_catalogue {

namespace {

QString champ(const Json& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end() || it->is_null()) return QString();
    if (it->is_string()) return toQString(it->get<std::string>());
    return toQString(it->dump());
}

double lireOu(const QString& text, double otherwise) { return coiffage::lireNombre(text).value_or(otherwise); }

QString statut(const QString& s) { return s.isEmpty() ? QStringLiteral("actif") : s; }

// One the server has (or may have, a push carrying it) is marked; any other goes at once.
template <class Known, class Mark, class Remove>
Deletion marquerOuSupprimer(int64_t id, Known known, Mark mark, Remove remove) {
    if (known(id)) {
        mark(id);
        return Deletion::MarkedForServer;
    }
    remove(id);
    return Deletion::Removed;
}

} // namespace

QString texteCourt(double value) { return QString::number(value, 'g', 15); }

QString entier(double value) { return money::fixe(value, 0); }

bool estActif(const QString& status) { return status == QLatin1String("actif"); }

// ---- stylists

Json valeursCoiffeur(const std::optional<Coiffeur>& c) {
    Json v = Json::object();
    v["nom"] = c ? toStd(c->nom) : "";
    v["telephone"] = c ? toStd(c->telephone.value_or(QString())) : "";
    v["pourcentage"] = c ? toStd(texteCourt(c->pourcentageDefaut)) : "50";
    v["status"] = c ? toStd(c->status) : "actif";
    return v;
}

CoiffeurSaisie saisieCoiffeur(const Json& v) {
    return {champ(v, "nom"), champ(v, "telephone"), champ(v, "pourcentage"), statut(champ(v, "status"))};
}

Resultat enregistrerCoiffeur(const std::optional<Coiffeur>& existant, const CoiffeurSaisie& s,
                             const sector::Session& session, const SalonStore& store) {
    if (!session.complete()) return {false, kAucuneSuccursale};
    const QString nom = s.nom.trimmed();
    if (nom.isEmpty()) return {false, QStringLiteral("Le nom est requis")};
    Coiffeur c = existant.value_or(Coiffeur{});
    c.nom = nom;
    c.telephone = s.telephone.trimmed();
    c.pourcentageDefaut = lireOu(s.pourcentage, 50);
    c.status = statut(s.status);
    if (existant && existant->id) {
        store.modifierCoiffeur(*existant->id, c);
        return {true, QStringLiteral("Coiffeur modifié")};
    }
    c.id.reset();
    c.syncId.reset();
    c.createdBy.reset();
    c.succursaleId = *session.succursaleId;
    c.companyId = *session.companyId;
    c.isSynced = 0;
    c.pendingAction = QStringLiteral("create");
    c.createdAt = Clock::now();
    store.insertCoiffeur(c);
    return {true, QStringLiteral("Coiffeur ajouté")};
}

Deletion supprimerCoiffeur(int64_t id, const SalonStore& store) {
    return marquerOuSupprimer(
        id, [&](int64_t i) { return store.isCoiffeurKnownToServer(i); },
        [&](int64_t i) { store.markCoiffeurPendingDelete(i); }, [&](int64_t i) { store.deleteCoiffeurLocal(i); });
}

// ---- services

Json valeursService(const std::optional<ServiceCoiffure>& s) {
    Json v = Json::object();
    v["nom"] = s ? toStd(s->nom) : "";
    v["categorie"] = s ? toStd(s->categorie.value_or(QString())) : "";
    v["prix"] = s ? toStd(texteCourt(s->prix)) : "";
    v["devise"] = s ? toStd(s->devise) : "CDF";
    v["pourcentage_coiffeur"] = s ? toStd(texteCourt(s->pourcentageCoiffeur)) : "50";
    v["pourcentage_proprietaire"] = s ? toStd(texteCourt(s->pourcentageProprietaire)) : "50";
    v["status"] = s ? toStd(s->status) : "actif";
    return v;
}

ServiceSaisie saisieService(const Json& v) {
    ServiceSaisie s;
    s.nom = champ(v, "nom");
    s.categorie = champ(v, "categorie");
    s.prix = champ(v, "prix");
    s.devise = champ(v, "devise").isEmpty() ? QStringLiteral("CDF") : champ(v, "devise");
    s.pourcentageCoiffeur = champ(v, "pourcentage_coiffeur");
    s.pourcentageProprietaire = champ(v, "pourcentage_proprietaire");
    s.status = statut(champ(v, "status"));
    return s;
}

std::optional<QString> complement(const QString& typed) {
    const std::optional<double> v = coiffage::lireNombre(typed);
    if (!v || *v < 0 || *v > 100) return std::nullopt;
    return entier(100 - *v);
}

Resultat enregistrerService(const std::optional<ServiceCoiffure>& existant, const ServiceSaisie& s,
                            const sector::Session& session, const SalonStore& store) {
    if (!session.complete()) return {false, kAucuneSuccursale};
    const QString nom = s.nom.trimmed();
    const double prix = lireOu(s.prix, -1);
    if (nom.isEmpty() || !(prix > 0)) return {false, QStringLiteral("Veuillez remplir correctement le nom et le prix")};
    const double pc = lireOu(s.pourcentageCoiffeur, 50);
    const double pp = lireOu(s.pourcentageProprietaire, 50);
    if (std::abs(pc + pp - 100) > 0.01) return {false, QStringLiteral("La somme des pourcentages doit être égale à 100")};
    ServiceCoiffure sv = existant.value_or(ServiceCoiffure{});
    sv.nom = nom;
    sv.categorie = s.categorie.trimmed();
    sv.prix = prix;
    sv.devise = s.devise;
    sv.pourcentageCoiffeur = pc;
    sv.pourcentageProprietaire = pp;
    sv.status = statut(s.status);
    if (existant && existant->id) {
        store.modifierServiceCoiffure(*existant->id, sv);
        return {true, QStringLiteral("Service modifié")};
    }
    sv.id.reset();
    sv.syncId.reset();
    sv.createdBy.reset();
    sv.succursaleId = *session.succursaleId;
    sv.companyId = *session.companyId;
    sv.isSynced = 0;
    sv.pendingAction = QStringLiteral("create");
    sv.createdAt = Clock::now();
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

Resultat ajouterTable(const QString& numero, const QString& nom, const sector::Session& session,
                      const SalonStore& store) {
    if (!session.complete()) return {false, kAucuneSuccursale};
    const QString n = numero.trimmed();
    if (n.isEmpty()) return {false, QStringLiteral("Le numéro est requis")};
    TableCoiffeur t;
    t.numero = n;
    if (const QString name = nom.trimmed(); !name.isEmpty()) t.nom = name;
    t.succursaleId = *session.succursaleId;
    t.companyId = *session.companyId;
    t.isSynced = 0;
    t.pendingAction = QStringLiteral("create");
    t.createdAt = Clock::now();
    store.insertTableCoiffeur(t);
    return {true, QStringLiteral("Table ajoutée")};
}

Deletion supprimerTable(int64_t id, const SalonStore& store) {
    return marquerOuSupprimer(
        id, [&](int64_t i) { return store.isTableCoiffeurKnownToServer(i); },
        [&](int64_t i) { store.markTableCoiffeurPendingDelete(i); }, [&](int64_t i) { store.deleteTableCoiffeurLocal(i); });
}

} // namespace kesoru::salon_catalogue
