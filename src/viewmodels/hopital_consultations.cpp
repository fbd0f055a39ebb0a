/*
 * Loads the consultations of a session's company and branch, formats them for display and records
 * new ones. A load gathers consultations, patient names and staff into one object and indexes it
 * for the history lines. A save goes through ordered checks, fills in the columns the form does
 * not decide, then lets the store write. Refusals come back as text in the result, not as
 * exceptions.
 */
#include "viewmodels/hopital_consultations.h"

#include "core/clock.h"
#include "services/database/hospital_store.h"
#include "viewmodels/form_record.h"

#include <QStringList>

#include <algorithm>

namespace kesoru::hopital {

namespace {
const QString kEnAttente = QStringLiteral("En attente de synchronisation");
} // namespace

Consultations chargerConsultations(const Session& s, const HospitalStore& store) {
    const auto [c, b] = sector::societeEtSuccursale(s);
    // The init-captures copy both ids, since before C++20 a lambda cannot capture structured
    // bindings directly.
    return lecture([&, c = c, b = b] {
        Consultations d;
        d.consultations = store.getAllConsultations(b, c);
        d.patients = store.getNomsPatients(b, c);
        d.personnel = store.getAllHopitalPersonnel(b, c);
        // Runs last, once the three lists are filled.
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
    // The first failing check decides the message: with patient 0 and card 0, only the patient is
    // asked for.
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
    // Read once, so the consultation's date and the day handed to the store cannot differ around
    // midnight.
    const QString jour = sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd"));
    Consultation c = sector::depuisFormulaire<Consultation>(std::nullopt, saisie, sector::TexteVide::Vide);
    // Set after the form copy, so these values replace whatever the form held.
    c.dateConsultation = jour;
    c.succursaleId = *s.succursaleId;
    c.companyId = *s.companyId;
    c.isSynced = 0;
    c.pendingAction = QStringLiteral("create");
    c.createdAt = Clock::now();
    const std::optional<int64_t> id = store.enregistrerConsultation(c, jour);
    // No id means the card could not be consumed; the flag lets the caller tell this refusal from
    // a missing choice.
    if (!id) {
        out.refus = kFicheIndisponible;
        out.ficheIndisponible = true;
        return out;
    }
    c.id = *id;
    out.consultation = std::move(c);
    return out;
}

QString detailsHistoriqueConsultation(const Consultations& d, const Consultation& c) {
    QStringList parts{c.numeroConsultation.value_or(kEnAttente), c.dateConsultation, d.medecinNom(c.medecinId)};
    if (c.motif && !c.motif->isEmpty()) parts << *c.motif;
    return parts.join(QStringLiteral(" · "));
}

} // namespace kesoru::hopital
