#pragma once

#include "core/date_time.h"
#include "viewmodels/ventes_backup.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace kesoru {

class KesoruScreen;

// The sale screen's menu entries that lead away from the sale in progress. Each tells its outcome
// by opening a screen or by a snack bar, only while `screen` is still mounted; the cart is left
// as it is.

// "Voir par caissier" (administrators): picks one synchronised user and opens that user's sales.
void choisirCaissier(KesoruScreen* screen);
// "Rapport de ventes": picks a period and opens the sales report of it.
void ouvrirRapportPeriode(KesoruScreen* screen);
// "Exporter les ventes": the company's sales to a JSON file in the documents folder.
void exporterVentes(KesoruScreen* screen);
// "Importer les ventes": reads such a file back; `apresImport` runs after a successful import
// (the sale screen reloads its products).
void importerVentes(KesoruScreen* screen, std::function<void()> apresImport);

// The snack bar of an outcome, in its colour.
void showVenteOutcome(QWidget* context, const VenteActionOutcome& outcome);

// The platform pickers these flows use; tests install their own. Empty restores the dialogs.
struct PeriodeChoice {
    QString helpText;
    QDate first, last;            // selectable days
    QDate proposedStart, proposedEnd;
};
using JsonFilePicker = std::function<QString(QWidget* parent)>;              // empty: cancelled
using PeriodPicker = std::function<std::optional<std::pair<QDate, QDate>>(QWidget* parent, const PeriodeChoice&)>;
void setJsonFilePicker(JsonFilePicker picker);
void setPeriodPicker(PeriodPicker picker);
// Both wait with the event loop running: run them through the screen's `run`.
QCoro::Task<QString> askJsonFile(QWidget* parent);
QCoro::Task<std::optional<std::pair<QDate, QDate>>> askPeriod(QWidget* parent, PeriodeChoice choice);

} // namespace kesoru
