#pragma once

#include "models/depense.h"
#include "documents/bon_pdf.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kesoru::depenses {

// The vocabulary of an expense: stored key and French label, in the order the form lists them.
using Vocabulaire = std::vector<std::pair<QString, QString>>;
const Vocabulaire& categories();
const Vocabulaire& devises();
const Vocabulaire& comptesTresorerie();
const Vocabulaire& natures();
// The label of `key` in `table`; a key the table lacks (a server value) shows as it stands.
QString libelle(const Vocabulaire& table, const QString& key);

inline constexpr double kTauxDefaut = 2800;
// Francs per dollar: `usd_rate` of the company row as stored (0 or below included), 2800 when
// the row or the value is missing.
double tauxDe(const std::optional<Json>& company);
bool estUsd(const Depense& d);
bool estInvestissement(const Depense& d);
// What every total counts: dollars at `taux`, anything else as francs.
double valeurFc(const Depense& d, double taux);
// In its own currency, no conversion: "10.00 USD", "25000 FC".
QString montantTexte(const Depense& d);
// "dd/MM/yyyy".
QString jour(const QDate& date);
QString jour(const DateTime& at);

// "Motif", "Catégorie", "Mode", "Nature", then "Bénéficiaire", "Référence" and "Description"
// each only when not blank.
QList<BonPdfChamp> champsBon(const Depense& d);
// The voucher "BON DE SORTIE" of one expense; the company's legal lines only when it has one.
BonContent bonDeSortie(const Depense& d, const QString& caissier, const Json& company,
                       const std::optional<QByteArray>& logo);

// "RAPPORT DES DÉPENSES": A4 portrait, the expenses as listed, their count and francs total.
struct Rapport {
    std::vector<Depense> depenses;
    double taux = kTauxDefaut;
    QDate du;
    QDate au;
};
QCoro::Task<QByteArray> rapportDepensesPdf(Rapport rapport);
// "rapport_depenses_yyyy-MM-dd.pdf".
QString nomRapport(const QDate& today);

} // namespace kesoru::depenses
