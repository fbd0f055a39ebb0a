#include "viewmodels/hopital_consultations.h"

#include "core/clock.h"
#include "services/database/hospital_store.h"
#include "viewmodels/form_record.h"

#include <QStringList>

#include <algorithm>

namespace kesoru::hopital {

namespace {
const QString kEnAttente = QStringLiteral("En attente de synchronisation");
const QString kNonAssigne = QStringLiteral("Non assigné");
} // namespace

void Consultations::indexer() { indexPatients = indexParId(patients); }

QString Consultations::patientNom(int64_t id) const {
    if (const PatientNom* p = hopital::trouverPatient(patients, indexPatients, id)) return p->fullName();
    return QStringLiteral("Patient");
}

QString Consultations::medecinNom(const std::optional<int64_t>& id) const {
    if (!id) return kNonAssigne;
    for (const HopitalPersonnel& m : personnel)
        if (m.id == id) return m.fullName();
    return kNonAssigne;
}

Consultations chargerConsultations(const Session& s, const HospitalStore& store) {
    const auto [c, b] = sector::societeEtSuccursale(s);
    return lecture([&, c = c, b = b] {
        Consultations d;
        d.consultations = store.getAllConsultations(b, c);
        d.patients = store.getNomsPatients(b, c);
        d.personnel = store.getAllHopitalPersonnel(b, c);
        d.indexer();
        return d;
    });
}

QString detailsConsultation(const Consultation& c) {
    QStringList parts{c.numeroConsultation.value_or(kEnAttente), c.dateConsultation};
    if (c.motif && !c.motif->isEmpty()) parts << *c.motif;
    return parts.join(QStringLiteral(" · "));
}

std::vector<FicheConsultation> fichesUtilisables(const Session& s, const HospitalStore& store, const Patient& patient) {
    if (!s.companyId || !patient.id) return {};
    return store.getFichesDisponiblesPourPatient(*patient.id, *s.companyId);
}

QString libelleFiche(const FicheConsultation& f) { return f.numeroAffiche() + QStringLiteral(" - ") + montant(f.montant, f.devise); }

Enregistrement enregistrerConsultation(const Consultation& saisie, const Session& s, const HospitalStore& store) {
    Enregistrement out;
    if (saisie.patientId <= 0) {
        out.refus = QStringLiteral("Choisissez un patient");
        return out;
    }
    if (saisie.ficheId <= 0) {
        out.refus = kChoisirFiche;
        return out;
    }
    if (!s.companyId || !s.succursaleId) {
        out.session = sector::kSessionInvalide;
        return out;
    }
    const QString jour = sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd"));
    Consultation c = sector::depuisFormulaire<Consultation>(std::nullopt, saisie, sector::TexteVide::Vide);
    c.dateConsultation = jour;
    c.succursaleId = *s.succursaleId;
    c.companyId = *s.companyId;
    c.isSynced = 0;
    c.pendingAction = QStringLiteral("create");
    c.createdAt = Clock::now();
    const std::optional<int64_t> id = store.enregistrerConsultation(c, jour);
    if (!id) {
        out.refus = kFicheIndisponible;
        out.ficheIndisponible = true;
        return out;
    }
    c.id = *id;
    out.consultation = std::move(c);
    return out;
}

std::vector<Consultation> consultationsDePeriode(const std::vector<Consultation>& consultations, QDate from, QDate to,
                                                 bool plusRecentesDabord) {
    std::vector<Consultation> out;
    for (const Consultation& c : consultations)
        if (dansPeriode(c.dateConsultation, from, to)) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [plusRecentesDabord](const Consultation& a, const Consultation& b) {
        return plusRecentesDabord ? a.dateConsultation > b.dateConsultation : a.dateConsultation < b.dateConsultation;
    });
    return out;
}

std::vector<std::pair<QString, int>> parMedecin(const Consultations& d, const std::vector<Consultation>& consultations) {
    std::vector<std::pair<QString, int>> out;
    for (const Consultation& c : consultations) {
        const QString nom = d.medecinNom(c.medecinId);
        const auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == nom; });
        if (it == out.end()) out.emplace_back(nom, 1);
        else ++it->second;
    }
    return out;
}

QString detailsHistoriqueConsultation(const Consultations& d, const Consultation& c) {
    QStringList parts{c.numeroConsultation.value_or(kEnAttente), c.dateConsultation, d.medecinNom(c.medecinId)};
    if (c.motif && !c.motif->isEmpty()) parts << *c.motif;
    return parts.join(QStringLiteral(" · "));
}

QString numeroConsultation(const Consultation& c) {
    return c.numeroConsultation.value_or(QStringLiteral("CONS-%1").arg(c.id.value_or(0)));
}

} // namespace kesoru::hopital
