#pragma once

#include "viewmodels/commandes_viewmodel.h"
#include "viewmodels/livraisons_viewmodel.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kesoru {

// The A4 period reports of the orders and deliveries screens: a table on as many pages as it
// needs, the title and period on every page, "Généré le …" at the foot of every page.

// "RAPPORT DES COMMANDES" of the rows the screen's filter keeps; dollars at 2800 in the totals.
QCoro::Task<QByteArray> buildCommandesReport(std::vector<commandes::CommandeRow> orders, commandes::Period period, QString filterKey);
// "RAPPORT DES LIVRAISONS" of every delivery of the period; the USD total at `taux`.
QCoro::Task<QByteArray> buildLivraisonsReport(std::vector<livraisons::LivraisonRow> deliveries, commandes::Period period, double taux);

// "rapport_commandes_2025-03-05.pdf", "rapport_livraisons_2025-03-05.pdf": today's date.
QString commandesReportFileName();
QString livraisonsReportFileName();

} // namespace kesoru
