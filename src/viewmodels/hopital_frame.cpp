/*
 * Gives the hospital screens their shared answers: the right to manage, the period limits,
 * patients read from the store and typed amounts. Missing users, sessions or values lead to a
 * fallback instead of an error, while failed reads still throw through lecture().
 */
#include "viewmodels/hopital_frame.h"

#include "services/database/hospital_store.h"
#include "utils/money_format.h"

#include <algorithm>

namespace kesoru::hopital {

bool peutGerer(const std::optional<User>& user, Droit droit) {
    if (!user) return false;
    if (user->isAdmin()) return true;
    // A null member pointer tests false, so kAdministrateursSeulement stops here before it is
    // dereferenced.
    return droit && (*user).*droit;
}

BornesPeriode bornesPeriode(QDate today) {
    // For 2024-05-17: from 2021-01-01 to 2024-05-17, proposing 2024-05-01 to 2024-05-17.
    return {QDate(today.year() - 3, 1, 1), today, {QDate(today.year(), today.month(), 1), today}};
}

Patient patientDe(const Session& s, int64_t id, const HospitalStore& store) {
    if (s.companyId)
        if (std::optional<Patient> p = lecture([&] { return store.getPatient(id, *s.companyId); })) return std::move(*p);
    Patient placeholder;
    placeholder.nom = QStringLiteral("Patient");
    return placeholder;
}

std::vector<Patient> patientsAChoisir(const Session& s, const HospitalStore& store) {
    if (!s.companyId || !s.succursaleId) return {};
    return lecture([&] { return store.getAllPatients(*s.succursaleId, *s.companyId); });
}

double lireMontant(const QString& text) { return money::lireMontant(text).value_or(0.0); }

std::vector<std::pair<QString, QString>> devises() {
    return {{QStringLiteral("CDF"), QStringLiteral("FC")}, {QStringLiteral("USD"), QStringLiteral("USD")}};
}

} // namespace kesoru::hopital
