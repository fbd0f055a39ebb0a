#pragma once

#include "core/date_time.h"
#include "models/depense.h"
#include "models/school_fee.h"
#include "models/school_payment_line.h"
#include "models/student.h"
#include "models/student_fee_due.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The school's A4 reports: the title block on every page and "Généré le " + the date in the
// footer, without page numbers. Each takes the rows it prints.
namespace kesoru::ecole {

// ---- the reductions granted

struct LigneReduction {
    Student eleve;
    SchoolFee frais;
    StudentFeeDue due;
    std::optional<QString> classe;
    // The reduction in percent of the standard amount (0 for a fee of no amount).
    double pct() const;
};
using Plage = std::optional<std::pair<QDate, QDate>>;

QDate jourLocal(const DateTime& t);
// "45%", or "Prise en charge" for a due of nothing.
QString typeReduction(const LigneReduction& r);
bool priseEnCharge(const LigneReduction& r);
QString jourCreation(const StudentFeeDue& due); // dd/MM/yyyy, local day

struct TotalDevise {
    QString devise;
    double total = 0;
};
// Standard minus due per currency, currencies in the order they first occur.
std::vector<TotalDevise> totauxReduits(const std::vector<LigneReduction>& rows);

// ---- the recovery of the fees

struct LigneRecouvrement {
    StudentFeeDue due;
    QString eleve;    // full name or "Élève #7"
    QString details;  // matricule · class · fee, the unknown ones left out
    QString matricule, classe, frais;
    double solde = 0; // due − paid
    bool enRetard = false;
};

struct Synthese {
    double duFc = 0, duUsd = 0, payeFc = 0, payeUsd = 0;
    int enOrdre = 0, enRetard = 0;
    std::optional<double> tauxFc() const;
    std::optional<double> tauxUsd() const;
};

// ---- the cash report

struct Totaux {
    double encaisseFc = 0, encaisseUsd = 0, depensesFc = 0, depensesUsd = 0;
    int paiements = 0;
    double netFc() const { return encaisseFc - depensesFc; }
    double netUsd() const { return encaisseUsd - depensesUsd; }
};

struct Groupe {
    QString cle;
    double fc = 0, usd = 0, nombre = 0;
};
struct Repartitions {
    std::vector<Groupe> parRubrique, parClasse, parMode, parCaissier;
};

// What the cash report prints of a period.
struct RapportImprime {
    QDate from, to;
    Totaux totaux;                          // unfiltered
    std::vector<SchoolPaymentLine> lignes;  // what the filter keeps, newest date first
    Repartitions repartitions;              // of `lignes`
    std::vector<Depense> depenses;          // the period's, latest first
};

} // namespace kesoru::ecole

namespace kesoru {

// Landscape: the rows of the range, their count and the totals reduced per currency.
QCoro::Task<QByteArray> historiqueReductionsPdf(std::vector<ecole::LigneReduction> rows, ecole::Plage plage);
// Portrait: the summary of the scope, then the rows shown, in their order.
QCoro::Task<QByteArray> recouvrementPdf(std::vector<ecole::LigneRecouvrement> rows, ecole::Synthese synthese);

// Landscape: the unfiltered totals, then the breakdowns and the detail of what the filter keeps,
// then the period's expenses.
QCoro::Task<QByteArray> rapportCaissePdf(ecole::RapportImprime rapport);

} // namespace kesoru
