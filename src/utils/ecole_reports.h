#pragma once

#include "viewmodels/ecole_rapport_caisse.h"
#include "viewmodels/ecole_recouvrement.h"
#include "viewmodels/ecole_reductions.h"

#include <QCoro/QCoroTask>

#include <QByteArray>

#include <vector>

namespace kesoru {

// The school's A4 reports: the title block on every page and "Généré le " + the date in the
// footer, without page numbers.

// Landscape: the rows of the range, their count and the totals reduced per currency.
QCoro::Task<QByteArray> historiqueReductionsPdf(std::vector<ecole::LigneReduction> rows, ecole::Plage plage);
// Portrait: the summary of the scope, then the rows shown, in their order.
QCoro::Task<QByteArray> recouvrementPdf(std::vector<ecole::LigneRecouvrement> rows, ecole::Synthese synthese);

// Landscape: the unfiltered totals, then the breakdowns and the detail of what the filter keeps,
// then the period's expenses.
QCoro::Task<QByteArray> rapportCaissePdf(ecole::Rapport rapport, ecole::FiltreRapport filtre, QDate from, QDate to);

} // namespace kesoru
