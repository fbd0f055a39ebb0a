#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "documents/ecole_labels.h"
#include "models/pending_school_payment.h"
#include "models/school_payment_line.h"
#include "models/student.h"
#include "models/student_fee_due.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru::ecole {

// What the ticket needs of a queued batch: its rows and the figures as they stood before it.
struct RecuPaiement {
    QString localBatchId;
    Student eleve;
    std::vector<PendingSchoolPayment> rows;
    std::vector<StudentFeeDue> dues; // the pupil's
    std::vector<double> avant;       // per row: what remained on which it was paid
    std::vector<std::optional<double>> montantDu; // per row: the assignment's due, none without one
    std::unordered_map<QString, double> totalAvant; // per normal currency
    DateTime quand;
};

// A receipt of the history: the lines of one receipt number with the pupil's paid and remaining
// figures.
struct Recu {
    QString numero;
    std::optional<int64_t> studentId;
    QString eleve;
    std::optional<QString> classe;
    QString date;
    QString mode;
    QString statut;
    std::optional<QString> caissier;
    bool provisoire = false;
    QStringList frais;
    std::vector<SchoolPaymentLine> lignes;
    double totalFc = 0, totalUsd = 0;
    double payeFc = 0, payeUsd = 0, resteFc = 0, resteUsd = 0;
    int position = 0; // 1 for the first of the list shown

    bool annule() const { return statut == QStringLiteral("annule"); }
    bool aRegler() const { return resteFc > 0.009 || resteUsd > 0.009; }
};

// The PDF and the on-screen duplicate read the same rows.
struct LigneRecu {
    QString label;
    QString value;
};
std::vector<LigneRecu> entete(const Recu& r, bool pdf); // "N° reçu" …
QString montantLigne(const SchoolPaymentLine& l);         // "40000 CDF", "12.50 USD"

// The provisional receipt of a queued batch on 58 mm paper: CP1252 first, 32 columns, each amount
// paid with what remains of it, the totals per currency.
QByteArray _buildRecuTicketBytes(const RecuPaiement& recu, const std::optional<Json>& company,
                                 const std::optional<QString>& caissier, const DateTime& now);

// Prints it on the saved printer when Bluetooth is on; says nothing whatever happens: the
// payment is queued already and its receipt stays in the history.
QCoro::Task<void> _imprimerRecuBluetooth(RecuPaiement recu, int64_t companyId);

// A receipt of the history on one A4 page, 32-point margins.
QCoro::Task<QByteArray> _buildReceiptPdfBytes(Recu recu, std::optional<Json> company);

} // namespace kesoru::ecole
