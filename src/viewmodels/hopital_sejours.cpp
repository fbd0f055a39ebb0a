#include "viewmodels/hopital_sejours.h"

#include "core/clock.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"

#include <algorithm>

namespace kesoru::hopital {

namespace {

const QString kEnAttente = QStringLiteral("En attente de synchronisation");

template <class R, class F>
QString nomDe(const std::vector<R>& rows, int64_t id, F texte, const QString& inconnu) {
    for (const R& r : rows)
        if (r.id == id) return texte(r);
    return inconnu;
}

QString jour() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

QString Sejours::patientNom(int64_t id) const {
    return nomDe(patients, id, [](const PatientNom& p) { return p.fullName(); }, QStringLiteral("Patient"));
}
QString Sejours::serviceNom(int64_t id) const {
    return nomDe(services, id, [](const HopitalService& s) { return s.nom; }, QStringLiteral("?"));
}
QString Sejours::chambreNumero(int64_t id) const {
    return nomDe(chambres, id, [](const HopitalChambre& c) { return c.numero; }, QStringLiteral("?"));
}
QString Sejours::litNumero(int64_t id) const {
    return nomDe(lits, id, [](const HopitalLit& l) { return l.numero; }, QStringLiteral("?"));
}

Sejours chargerSejours(const Session& s, const HospitalCareStore& care, const HospitalStore& store) {
    const auto [c, b] = sector::societeEtSuccursale(s);
    return lecture([&, c = c, b = b] {
        Sejours d;
        d.sejours = care.getAllHospitalisations(b, c);
        d.patients = store.getNomsPatients(b, c);
        d.chambres = store.getAllHopitalChambres(b, c);
        d.lits = store.getAllHopitalLits(b, c);
        d.services = store.getAllHopitalServices(b, c);
        return d;
    });
}

std::vector<Hospitalisation> sejoursAffiches(const std::vector<Hospitalisation>& sejours, bool enCoursSeulement) {
    std::vector<Hospitalisation> out;
    out.reserve(sejours.size());
    for (const Hospitalisation& h : sejours)
        if (!enCoursSeulement || h.statut == QLatin1String("en_cours")) out.push_back(h);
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
    for (HopitalLit& l : store.getLitsDisponibles(*s.succursaleId, *s.companyId))
        if (l.chambreId == chambreId) out.push_back(std::move(l));
    return out;
}

std::vector<HopitalPersonnel> medecins(const Session& s, const HospitalStore& store) {
    if (!s.companyId || !s.succursaleId) return {};
    std::vector<HopitalPersonnel> out;
    for (HopitalPersonnel& m : store.getAllHopitalPersonnel(*s.succursaleId, *s.companyId))
        if (m.fonction == QLatin1String("medecin") && m.status == QLatin1String("actif")) out.push_back(std::move(m));
    return out;
}

Admission admettre(const SaisieAdmission& saisie, const Session& s, const HospitalCareStore& care) {
    if (!saisie.patientId || !saisie.serviceId || !saisie.chambreId || !saisie.litId) return Admission::Incomplete;
    if (!s.companyId || !s.succursaleId) return Admission::SessionInvalide;
    Hospitalisation h;
    h.patientId = *saisie.patientId;
    h.serviceId = *saisie.serviceId;
    h.chambreId = *saisie.chambreId;
    h.litId = *saisie.litId;
    h.medecinId = saisie.medecinId;
    h.motif = saisie.motif.trimmed();
    h.dateEntree = jour();
    h.statut = QStringLiteral("en_cours");
    h.succursaleId = *s.succursaleId;
    h.companyId = *s.companyId;
    h.isSynced = 0;
    h.pendingAction = QStringLiteral("create");
    h.createdAt = Clock::now();
    return care.admettre(h) ? Admission::Admise : Admission::LitPris;
}

bool sortir(int64_t sejourId, const HospitalCareStore& care) { return care.sortir(sejourId, jour()); }

std::vector<Hospitalisation> sejoursDePeriode(const std::vector<Hospitalisation>& sejours, QDate from, QDate to,
                                              bool plusRecentsDabord) {
    std::vector<Hospitalisation> out;
    for (const Hospitalisation& h : sejours)
        if (dansPeriode(h.dateEntree, from, to)) out.push_back(h);
    std::stable_sort(out.begin(), out.end(), [plusRecentsDabord](const Hospitalisation& a, const Hospitalisation& b) {
        return plusRecentsDabord ? a.dateEntree > b.dateEntree : a.dateEntree < b.dateEntree;
    });
    return out;
}

QString detailsHistorique(const Sejours& d, const Hospitalisation& h) {
    QString entree = QStringLiteral("Entrée: ") + h.dateEntree;
    if (h.dateSortie) entree += QStringLiteral(" · Sortie: ") + *h.dateSortie;
    return QStringList{h.numeroHospitalisation.value_or(kEnAttente), d.serviceNom(h.serviceId),
                       QStringLiteral("Chambre ") + d.chambreNumero(h.chambreId) + QStringLiteral(" · Lit ") +
                           d.litNumero(h.litId),
                       entree}
        .join(QStringLiteral(" · "));
}

ComptesSejours compterSejours(const Sejours& d, const std::vector<Hospitalisation>& sejours) {
    ComptesSejours c;
    for (const Hospitalisation& h : sejours) {
        const QString nom = d.serviceNom(h.serviceId);
        const auto it = std::find_if(c.parService.begin(), c.parService.end(),
                                     [&](const auto& entry) { return entry.first == nom; });
        if (it == c.parService.end()) c.parService.emplace_back(nom, 1);
        else ++it->second;
        if (h.statut == QLatin1String("en_cours")) ++c.enCours;
        else ++c.sorties;
    }
    return c;
}

QString totalSejours(const ComptesSejours& c) {
    return QStringLiteral("Total : %1 hospitalisation(s) - %2 en cours, %3 sortie(s)")
        .arg(c.total())
        .arg(c.enCours)
        .arg(c.sorties);
}

QString numeroSejour(const Hospitalisation& h) {
    return h.numeroHospitalisation.value_or(QStringLiteral("HOSP-%1").arg(h.id.value_or(0)));
}

} // namespace kesoru::hopital
