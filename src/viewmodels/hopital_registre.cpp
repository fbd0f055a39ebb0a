/*
 * Loads, describes, saves and deletes the patients, staff, services, rooms and beds of a branch.
 * The saves share one path: required fields, then the session, then the form laid over the
 * existing record, then an edit or a marked insert; an empty FormErrors means the record was
 * written. Deletions go through two shared templates that decide between refusing, marking the row
 * for the server and removing it at once. Loads throw when the session lacks a company or branch,
 * whereas saves report that as a form error.
 */
#include "viewmodels/hopital_registre.h"

#include "core/clock.h"
#include "services/database/hospital_store.h"
#include "viewmodels/form_record.h"

#include <QStringList>

namespace kesoru::hopital {

namespace {

const QString kCreate = QStringLiteral("create");
const QString kEnAttente = QStringLiteral("En attente de synchronisation");

// The message goes under the field to fill (its key in the form).
FormErrors refus(const QString& field, const QString& message) { return {{field, message}}; }
// Filed under the session key instead of a field's key, so a form can tell it apart from an input
// to correct.
FormErrors sessionRefusee() { return {{sector::kSessionKey, sector::kSessionInvalide}}; }

// Stamps a record as created here and still to be sent. Both session ids are dereferenced
// unchecked, so callers must have passed sessionComplete() first. Edits must not come through
// here, because it would overwrite the creation time and turn the pending action back into
// "create".
template <class R>
void marquerNouveau(R& r, const Session& s) {
    r.succursaleId = *s.succursaleId;
    r.companyId = *s.companyId;
    r.isSynced = 0;
    r.pendingAction = kCreate;
    r.createdAt = Clock::now();
}

// The non-throwing test used by the saves; loads use sessionIds() instead.
bool sessionComplete(const Session& s) { return s.companyId && s.succursaleId; }

// (company, branch) as plain values a read's lambda can capture; throws without them.
struct Ids {
    int64_t c;
    int64_t b;
};
// Call it before entering lecture(), as the loads do. The named fields also help at the call
// sites, where the store's reads want the branch before the company.
Ids sessionIds(const Session& s) {
    const auto ids = sector::societeEtSuccursale(s);
    return {ids.first, ids.second};
}

// Known to the server (or possibly): marked; otherwise removed at once, nothing to send.
template <bool (HospitalStore::*Known)(int64_t) const, void (HospitalStore::*Mark)(int64_t) const,
          int (HospitalStore::*Delete)(int64_t) const>
Deletion marquerOuSupprimer(int64_t id, const HospitalStore& store) {
    // The test must come before any change: removing a row the server knows would leave nothing
    // locally from which to send the deletion.
    if ((store.*Known)(id)) {
        (store.*Mark)(id);
        return Deletion::MarkedForServer;
    }
    (store.*Delete)(id);
    return Deletion::Removed;
}

// The three store methods are template arguments, so each kind of record names its own test, mark
// and delete while the order of steps stays the same.
template <bool (HospitalStore::*Known)(int64_t) const, void (HospitalStore::*Mark)(int64_t) const,
          int (HospitalStore::*Delete)(int64_t) const>
Deletion supprimerSiSansDependants(HospitalParent parent, int64_t id, const HospitalStore& store) {
    // Checked before either kind of deletion, so a blocked record is left untouched.
    if (store.hasUnpushedDependents(parent, id)) return Deletion::Blocked;
    return marquerOuSupprimer<Known, Mark, Delete>(id, store);
}

} // namespace

std::vector<std::pair<QString, QString>> avecValeurStockee(std::vector<std::pair<QString, QString>> choices,
                                                           const QString& stored) {
    // Compares the stored code with the codes, not with the labels. With "actif" and "inactif" as
    // choices, a stored "conge" is put first as ("conge", "conge"), while a stored "actif" returns
    // the list unchanged. An empty stored value adds a blank entry unless the list already has an
    // empty code, as sexes() does.
    for (const auto& c : choices)
        if (c.first == stored) return choices;
    choices.insert(choices.begin(), {stored, stored});
    return choices;
}

QString initiale(const QString& nom) { return nom.isEmpty() ? QStringLiteral("?") : nom.left(1).toUpper(); }

// The required-field checks go through this, so a name made of spaces counts as empty.
QString texte(const QString& typed) { return typed.trimmed(); }

// ---- patients

std::vector<Patient> chargerPatients(const Session& s, const HospitalStore& store) {
    const Ids id = sessionIds(s);
    return lecture([&] { return store.getPatientsListes(id.b, id.c); });
}

QString detailsPatient(const Patient& p) {
    // The waiting text replaces an absent number, not an empty one: value_or keeps an empty string
    // that is present.
    QString out = p.numeroDossier.value_or(kEnAttente);
    if (p.telephone && !p.telephone->isEmpty()) out += QStringLiteral(" · ") + *p.telephone;
    return out;
}

QString clePatient(const Patient& p) {
    // Absent values become empty strings, so the key is built from three parts for every patient.
    return sector::cleRecherche({p.fullName(), p.numeroDossier.value_or(QString()), p.telephone.value_or(QString())});
}

std::vector<std::pair<QString, QString>> sexes() {
    return {{QString(), QStringLiteral("-- Non précisé --")},
            {QStringLiteral("M"), QStringLiteral("Masculin")},
            {QStringLiteral("F"), QStringLiteral("Féminin")}};
}

std::vector<std::pair<QString, QString>> groupesSanguins() {
    std::vector<std::pair<QString, QString>> out = {{QString(), QStringLiteral("-- Non précisé --")}};
    // The code and the label are the same text here, so the stored value is what the user sees.
    for (const char* g : {"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"})
        out.emplace_back(QString::fromLatin1(g), QString::fromLatin1(g));
    return out;
}

FormErrors enregistrerPatient(const std::optional<Patient>& existing, const Patient& saisie, const Session& s,
                              const HospitalStore& store) {
    // Both checks come before the record is built, so a refusal writes nothing. The name is tested
    // before the session, so with both wrong the form shows the name's error.
    if (texte(saisie.nom).isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom du patient est requis"));
    if (!sessionComplete(s)) return sessionRefusee();
    Patient p = sector::depuisFormulaire(existing, saisie);
    // The birth day is set apart from the other columns because its result depends on the stored
    // value as well as on the text shown in the form. It must follow depuisFormulaire, which
    // produces the record it is written into.
    p.dateNaissance = sector::dateAEnregistrer(existing ? existing->dateNaissance : std::nullopt,
                                               saisie.dateNaissance.value_or(QString()));
    // The edit returns before marquerNouveau, so the new-record stamps are never applied to an
    // existing patient.
    if (existing) {
        store.editPatient(p);
        return {};
    }
    marquerNouveau(p, s);
    store.insertPatient(p);
    return {};
}

Deletion supprimerPatient(int64_t id, const HospitalStore& store) {
    return supprimerSiSansDependants<&HospitalStore::isPatientKnownToServer, &HospitalStore::markPatientPendingDelete,
                                     &HospitalStore::deletePatientLocal>(HospitalParent::Patient, id, store);
}

// ---- staff

std::vector<HopitalPersonnel> chargerPersonnel(const Session& s, const HospitalStore& store) {
    const Ids id = sessionIds(s);
    return lecture([&] { return store.getAllHopitalPersonnel(id.b, id.c); });
}

std::vector<std::pair<QString, QString>> fonctions() {
    return {{QStringLiteral("medecin"), QStringLiteral("Médecin")},
            {QStringLiteral("infirmier"), QStringLiteral("Infirmier(ère)")},
            {QStringLiteral("sage_femme"), QStringLiteral("Sage-femme")},
            {QStringLiteral("laborantin"), QStringLiteral("Laborantin")},
            {QStringLiteral("technicien_imagerie"), QStringLiteral("Technicien imagerie")},
            {QStringLiteral("pharmacien"), QStringLiteral("Pharmacien")},
            {QStringLiteral("administratif"), QStringLiteral("Administratif")},
            {QStringLiteral("autre"), QStringLiteral("Autre")}};
}

std::vector<std::pair<QString, QString>> statutsPersonnel() {
    return {{QStringLiteral("actif"), QStringLiteral("Actif")}, {QStringLiteral("inactif"), QStringLiteral("Inactif")}};
}

QString libelleFonction(const QString& key) {
    // Walks the same list the form offers, so a function added there gets its label here too.
    // "medecin" gives "Médecin"; a code outside the list, such as "chauffeur", is returned as it
    // is.
    for (const auto& [k, label] : fonctions())
        if (k == key) return label;
    return key;
}

QString detailsPersonnel(const HopitalPersonnel& m) {
    return libelleFonction(m.fonction) + QStringLiteral(" · ") + m.matricule.value_or(kEnAttente);
}

QString clePersonnel(const HopitalPersonnel& m) { return sector::cleRecherche({m.fullName(), m.matricule.value_or(QString())}); }

FormErrors enregistrerPersonnel(const std::optional<HopitalPersonnel>& existing, const HopitalPersonnel& saisie,
                                const Session& s, const HospitalStore& store) {
    if (texte(saisie.nom).isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom est requis"));
    if (!sessionComplete(s)) return sessionRefusee();
    // The form is laid over a copy of the existing record, so columns the form does not hold keep
    // their stored values on an edit.
    HopitalPersonnel m = sector::depuisFormulaire(existing, saisie);
    if (existing) {
        store.editHopitalPersonnel(m);
        return {};
    }
    marquerNouveau(m, s);
    store.insertHopitalPersonnel(m);
    return {};
}

Deletion supprimerPersonnel(int64_t id, const HospitalStore& store) {
    // Staff go straight to the mark-or-remove step with no test for dependents, so this deletion
    // never answers Blocked.
    return marquerOuSupprimer<&HospitalStore::isHopitalPersonnelKnownToServer,
                              &HospitalStore::markHopitalPersonnelPendingDelete,
                              &HospitalStore::deleteHopitalPersonnelLocal>(id, store);
}

// ---- services

std::vector<HopitalService> chargerServices(const Session& s, const HospitalStore& store) {
    const Ids id = sessionIds(s);
    return lecture([&] { return store.getAllHopitalServices(id.b, id.c); });
}

QString detailsService(const HopitalService& sv) {
    QString out = montant(sv.prix, sv.devise);
    // An absent description and an empty one are treated alike, so no separator is left hanging
    // after the price.
    if (sv.description && !sv.description->isEmpty()) out += QStringLiteral(" · ") + *sv.description;
    return out;
}

FormErrors enregistrerService(const std::optional<HopitalService>& existing, const HopitalService& saisie,
                              const Session& s, const HospitalStore& store) {
    if (texte(saisie.nom).isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom du service est requis"));
    if (!sessionComplete(s)) return sessionRefusee();
    // From here the record has passed both checks; existing decides whether it is edited in place
    // or stamped and inserted.
    HopitalService sv = sector::depuisFormulaire(existing, saisie);
    if (existing) {
        store.editHopitalService(sv);
        return {};
    }
    marquerNouveau(sv, s);
    store.insertHopitalService(sv);
    return {};
}

Deletion supprimerService(int64_t id, const HospitalStore& store) {
    return supprimerSiSansDependants<&HospitalStore::isHopitalServiceKnownToServer,
                                     &HospitalStore::markHopitalServicePendingDelete,
                                     &HospitalStore::deleteHopitalServiceLocal>(HospitalParent::Service, id, store);
}

// ---- rooms and beds

StatutLit statutLit(const QString& statut) {
    if (statut == QLatin1String("libre")) return {QStringLiteral("Libre"), StatusTone::Success};
    if (statut == QLatin1String("occupe")) return {QStringLiteral("Occupé"), StatusTone::Danger};
    if (statut == QLatin1String("reserve")) return {QStringLiteral("Réservé"), StatusTone::Warning};
    return {statut, StatusTone::Neutral};
}

Chambres chargerChambres(const Session& s, const HospitalStore& store) {
    const Ids id = sessionIds(s);
    // Rooms and beds are read within one lecture(), so a failure of either gives an error and no
    // half-filled result.
    return lecture([&] {
        Chambres out;
        out.chambres = store.getAllHopitalChambres(id.b, id.c);
        // Groups the beds under their room's id. A room without beds gets no entry in the map, so
        // a reader should use find() and take a missing key as zero beds.
        for (HopitalLit& l : store.getLitsDesChambres(id.b, id.c)) out.lits[l.chambreId].push_back(std::move(l));
        return out;
    });
}

// The bed count comes from the caller, since the room record is not asked for it; chargerChambres
// provides the beds to count.
QString detailsChambre(const HopitalChambre& c, size_t lits) {
    return montant(c.prixJour, c.devise) + QStringLiteral("/j · ") + QString::number(lits) + QStringLiteral(" lit(s)");
}

FormErrors enregistrerChambre(const std::optional<HopitalChambre>& existing, const HopitalChambre& saisie,
                              const Session& s, const HospitalStore& store) {
    // A room is identified to the user by its number, so that is its required field and the key
    // the error goes under.
    if (texte(saisie.numero).isEmpty())
        return refus(QStringLiteral("numero"), QStringLiteral("Le numéro de chambre est requis"));
    if (!sessionComplete(s)) return sessionRefusee();
    HopitalChambre c = sector::depuisFormulaire(existing, saisie);
    if (existing) {
        store.editHopitalChambre(c);
        return {};
    }
    marquerNouveau(c, s);
    store.insertHopitalChambre(c);
    return {};
}

Deletion supprimerChambre(int64_t id, const HospitalStore& store) {
    return supprimerSiSansDependants<&HospitalStore::isHopitalChambreKnownToServer,
                                     &HospitalStore::markHopitalChambrePendingDelete,
                                     &HospitalStore::deleteHopitalChambreLocal>(HospitalParent::Chambre, id, store);
}

Lits chargerLits(const Session& s, const HospitalStore& store) {
    const Ids id = sessionIds(s);
    // The initializers follow the member order of Lits, beds then rooms; reordering the struct
    // means reordering them here as well.
    return lecture([&] { return Lits{store.getAllHopitalLits(id.b, id.c), store.getAllHopitalChambres(id.b, id.c)}; });
}

QString numeroChambre(int64_t chambreId, const std::vector<HopitalChambre>& chambres) {
    for (const HopitalChambre& c : chambres)
        if (c.id == chambreId) return c.numero;
    // Reached when the bed's room is not in the list passed, for instance when that list is empty.
    return QStringLiteral("?");
}

FormErrors enregistrerLit(const std::optional<HopitalLit>& existing, const HopitalLit& saisie, const Session& s,
                          const HospitalStore& store) {
    // One message serves both missing values, and this flag picks the field it goes under. With
    // neither filled in, the error lands on "chambre_id"; once a room is chosen, a blank number
    // puts it on "numero".
    const bool sansChambre = saisie.chambreId == kAucuneChambreChoisie;
    if (sansChambre || texte(saisie.numero).isEmpty())
        return refus(sansChambre ? QStringLiteral("chambre_id") : QStringLiteral("numero"),
                     QStringLiteral("La chambre et le numéro du lit sont requis"));
    if (!sessionComplete(s)) return sessionRefusee();
    HopitalLit l = sector::depuisFormulaire(existing, saisie);
    if (existing) {
        store.editHopitalLit(l);
        return {};
    }
    // Placed after the edit branch, so it sets the status of new beds alone and replaces whatever
    // saisie carried.
    l.statut = QStringLiteral("libre");
    marquerNouveau(l, s);
    store.insertHopitalLit(l);
    return {};
}

std::optional<int64_t> chambreParDefaut(const std::vector<HopitalChambre>& chambres) {
    // With no room, or with two or more, nothing is preselected and the choice is left to the
    // user.
    if (chambres.size() == 1) return chambres.front().id;
    return std::nullopt;
}

std::optional<int64_t> chambreDuLit(const HopitalLit& lit, const std::vector<HopitalChambre>& chambres) {
    // Confirms that the bed's room is among those offered instead of returning lit.chambreId
    // directly, so the form never starts on a room missing from its list.
    for (const HopitalChambre& c : chambres)
        if (c.id == lit.chambreId) return c.id;
    return std::nullopt;
}

Deletion supprimerLit(int64_t id, const HospitalStore& store) {
    return supprimerSiSansDependants<&HospitalStore::isHopitalLitKnownToServer, &HospitalStore::markHopitalLitPendingDelete,
                                     &HospitalStore::deleteHopitalLitLocal>(HospitalParent::Lit, id, store);
}

} // namespace kesoru::hopital
