#pragma once

#include "core/deletion.h"
#include "documents/hopital_documents.h"
#include "models/patient.h"
#include "models/user.h"
#include "services/database/patient_nom.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/sector_values.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// What every hospital screen shares without a widget: who may manage, the amounts as typed, the
// failed read's text (the period test and the amounts as shown are the documents' own,
// documents/hopital_documents.h). The session, the marks, the plain search
// and the dates are the sector lists' own (viewmodels/sector_session.h, sector_values.h).
namespace kesoru {
class HospitalStore;
}

namespace kesoru::hopital {

using sector::Session;

// The flag of the user that lets him manage a screen; none: administrators only.
using Droit = bool User::*;
inline constexpr Droit kAdministrateursSeulement = nullptr;

// Administrators ("super_admin", "company_admin") always; otherwise the screen's flag; no user,
// no right.
bool peutGerer(const std::optional<User>& user, Droit droit);

// The range offered by the period chooser: 1 January three years back to today, proposed from
// the first of the month.
struct BornesPeriode {
    QDate first;
    QDate last;
    std::pair<QDate, QDate> proposed;
};
BornesPeriode bornesPeriode(QDate today);

// "12,5" is 12.5; what does not read as a finite number is 0 (no sign or range test).
double lireMontant(const QString& text);
// The currency choice of the forms: (code, label).
std::vector<std::pair<QString, QString>> devises();

// Runs a local read; its failure carries "Erreur de lecture locale : " and the reason.
template <class F>
auto lecture(F read) {
    try {
        return read();
    } catch (const sector::SessionInvalide&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error((sector::kLectureLocale + QString::fromUtf8(e.what())).toStdString());
    }
}

// The lists hold the patients' names only; what needs the whole file reads it when asked.
// The patient's whole file, for a document or a payment; the placeholder "Patient" without id when
// the session has no company or none is stored.
Patient patientDe(const Session& s, int64_t id, const HospitalStore& store);
// The branch's patients, whole, by name: the patient choice of a form, read as it opens; none
// without a company and a branch.
std::vector<Patient> patientsAChoisir(const Session& s, const HospitalStore& store);

inline const QString kSuppressionBloquee =
    QStringLiteral("Suppression impossible : des enregistrements liés ne sont pas encore synchronisés");

} // namespace kesoru::hopital
