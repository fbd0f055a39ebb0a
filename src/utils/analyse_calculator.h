#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/depense.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kesoru {

// Headline figures of a period, in francs.
struct AnalyseKpi {
    int64_t nbVentes = 0;
    double caHt = 0;
    double caTtc = 0;
    double margeBrute = 0;
    double coutMarchandises = 0; // caHt - margeBrute, never below 0
};

struct AnalyseRevenuCategorie {
    QString categorie;
    double revenu = 0;
};

struct AnalyseTopProduit {
    QString categorie;
    QString produit;
    double qte = 0;
    double revenu = 0;
};

struct AnalyseProduitNonVendu {
    int64_t id = 0;
    QString name;
    double stock = 0;
    QString categorie;
};

// Everything the analysis page shows for one period; amounts in francs except `venduUsd`.
struct AnalyseResult {
    AnalyseKpi kpi;
    double totalDepenses = 0;        // operating expenses, investments left out
    double totalInvestissements = 0;
    std::vector<std::pair<QString, double>> depensesParCategorie; // largest first
    double resultatNet = 0;
    QStringList tendanceLabels;
    std::vector<double> tendanceValeurs;
    std::vector<AnalyseRevenuCategorie> revenuParCategorie;
    std::vector<AnalyseTopProduit> topProduits;
    std::vector<AnalyseProduitNonVendu> produitsNonVendus;
    double venduUsd = 0;
    double venduFc = 0;
};

// The raw figures of one period: the analytics rows, already merged with the other activities,
// and every expense of the company.
struct AnalyseInput {
    Json kpiRow = Json::object();
    std::map<QString, double> tendance; // "yyyy-MM-dd" → francs
    std::vector<Json> revenuCategorieRows;
    std::vector<Json> topProduitRows;
    std::vector<Json> nonVenduRows;
    std::vector<Json> deviseRows;
    std::vector<Depense> depenses;
    DateTime debut;
    DateTime fin;
    double tauxUsd = 2800;
};

// Pure: no database, clock or state. A row value of the wrong type (text where a number is read)
// throws std::invalid_argument, which the load reports as a local read error.
class AnalyseCalculator {
public:
    static AnalyseResult compute(const AnalyseInput& in);

    // A number as a double, absent or null as 0.
    static double _toDouble(const Json& row, const char* key);
    // A number with its fraction dropped, absent or null as 0.
    static int64_t _toInt(const Json& row, const char* key);
    // The label of an expense category: the known ones, else the text with a capital first, "Autre" when empty.
    static QString categorieLabel(const QString& categorie);
};

} // namespace kesoru
