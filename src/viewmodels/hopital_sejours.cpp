/*
 * Follows hospital stays from admission to discharge and prepares their lists and texts.
 * chargerSejours gathers the stays with the patients, rooms, beds and services that their lines
 * refer to, and the detail functions look names and numbers up in that one object. Admission and
 * discharge go to the care store, both dated with today's day; admission first checks the form and
 * the session. The bed and doctor choices return an empty list when the session is incomplete,
 * whereas loading the stays requires a complete one.
 */
#include "viewmodels/hopital_sejours.h"

#include "core/clock.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"

#include <algorithm>

namespace kesoru::hopital {

namespace {

const QString kEnAttente = QStringLiteral("En attente de synchronisation");

// Year first with zero padding, so comparing two such texts also compares the days;
// sejoursAffiches sorts on that.
QString jour() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

Sejours chargerSejours(const Session& s, const HospitalCareStore& care, const HospitalStore& store) {
    const auto [c, b] = sector::societeEtSuccursale(s);
    return lecture([&, c = c, b = b] {
        Sejours d;
        d.sejours = care.getAllHospitalisations(b, c);
        d.patients = store.getNomsPatients(b, c);
        d.chambres = store.getAllHopitalChambres(b, c);
        d.lits = store.getAllHopitalLits(b, c);
        d.services = store.getAllHopitalServices(b, c);
        // Comes after the five lists are filled, and before the object reaches the detail
        // functions.
        d.indexer();
        return d;
    });
}

std::vector<Hospitalisation> sejoursAffiches(const std::vector<Hospitalisation>& sejours, bool enCoursSeulement) {
    std::vector<Hospitalisation> out;
    out.reserve(sejours.size());
    for (const Hospitalisation& h : sejours)
        if (!enCoursSeulement || h.statut == QLatin1String("en_cours")) out.push_back(h);
    // Latest entry first; the stable sort keeps stays of the same day in the order they were
    // passed. Entries of 2024-02-28, 2024-03-02 (A) and 2024-03-02 (B) come out as A, B, then
    // 2024-02-28.
    std::stable_sort(out.begin(), out.end(),
                     [](const Hospitalisation& a, const Hospitalisation& b) { return a.dateEntree > b.dateEntree; });
    return out;
}

QString detailsSejour(const Sejours& d, const Hospitalisation& h) {
    return d.serviceNom(h.serviceId) + QStringLiteral(" · Chambre ") + d.chambreNumero(h.chambreId) +
           QStringLiteral(" · Lit ") + d.litNumero(h.litId) + QStringLiteral(" · Entrée: ") + h.dateEntree;
}

std::vector<Patient> patientsFiltres(const std::vector<Patient>& patients, const QString& recherche) {
    const QString q = recherche.trimmed().toLower();
    // A search of spaces alone is trimmed to nothing and gives the full list. Otherwise " MAR "
    // becomes "mar" and finds "Marie" by name; a patient without a file number can be found by
    // name alone.
    if (q.isEmpty()) return patients;
    std::vector<Patient> out;
    for (const Patient& p : patients)
        if (p.fullName().toLower().contains(q) || p.numeroDossier.value_or(QString()).toLower().contains(q))
            out.push_back(p);
    return out;
}

QString dossierOuAttente(const Patient& p) { return p.numeroDossier.value_or(kEnAttente); }

std::vector<HopitalLit> litsLibres(const Session& s, const HospitalStore& store, int64_t chambreId) {
    if (!s.companyId || !s.succursaleId) return {};
    std::vector<HopitalLit> out;
    // The store answers for the whole branch, so the room is filtered here. The call is not
    // wrapped in lecture(), so a store failure reaches the caller with its own text.
    for (HopitalLit& l : store.getLitsDisponibles(*s.succursaleId, *s.companyId))
        if (l.chambreId == chambreId) out.push_back(std::move(l));
    return out;
}

std::vector<HopitalPersonnel> medecins(const Session& s, const HospitalStore& store) {
    if (!s.companyId || !s.succursaleId) return {};
    std::vector<HopitalPersonnel> out;
    // Both conditions must hold: an inactive doctor is left out of the choice.
    for (HopitalPersonnel& m : store.getAllHopitalPersonnel(*s.succursaleId, *s.companyId))
        if (m.fonction == QLatin1String("medecin") && m.status == QLatin1String("actif")) out.push_back(std::move(m));
    return out;
}

Admission admettre(const Hospitalisation& saisie, const Session& s, const HospitalCareStore& care) {
    // Patient, service, room and bed are required; the doctor and the reason may be missing.
    if (!saisie.patientId || !saisie.serviceId || !saisie.chambreId || !saisie.litId) return Admission::Incomplete;
    if (!s.companyId || !s.succursaleId) return Admission::SessionInvalide;
    Hospitalisation h;
    h.patientId = saisie.patientId;
    h.serviceId = saisie.serviceId;
    h.chambreId = saisie.chambreId;
    h.litId = saisie.litId;
    h.medecinId = saisie.medecinId;
    // A missing reason is stored as an empty text, the same as one made of spaces.
    h.motif = saisie.motif.value_or(QString()).trimmed();
    h.dateEntree = jour();
    h.statut = QStringLiteral("en_cours");
    h.succursaleId = *s.succursaleId;
    h.companyId = *s.companyId;
    h.isSynced = 0;
    h.pendingAction = QStringLiteral("create");
    h.createdAt = Clock::now();
    // The store's false is reported as the bed being taken. The two earlier refusals return before
    // this call, so they write nothing.
    return care.admettre(h) ? Admission::Admise : Admission::LitPris;
}

bool sortir(int64_t sejourId, const HospitalCareStore& care) { return care.sortir(sejourId, jour()); }

QString detailsHistorique(const Sejours& d, const Hospitalisation& h) {
    QString entree = QStringLiteral("Entrée: ") + h.dateEntree;
    // The exit is added once the stay has a discharge date: "Entrée: 2024-03-01 · Sortie:
    // 2024-03-05", against "Entrée: 2024-03-01" for a stay without one.
    if (h.dateSortie) entree += QStringLiteral(" · Sortie: ") + *h.dateSortie;
    return QStringList{h.numeroHospitalisation.value_or(kEnAttente), d.serviceNom(h.serviceId),
                       QStringLiteral("Chambre ") + d.chambreNumero(h.chambreId) + QStringLiteral(" · Lit ") +
                           d.litNumero(h.litId),
                       entree}
        .join(QStringLiteral(" · "));
}

} // namespace kesoru::hopital
