/*
 * Builds the figures of an analysis period from rows already fetched and a list of expenses.
 * compute reads the headline figures, sorts expenses into running costs and investments, lays out
 * a daily trend, then copies the category, product and currency rows. The net result comes last
 * because it needs both the gross margin and the finished expense total. The small readers give a
 * default when a key is not found and throw std::invalid_argument on a value of the wrong type,
 * which ends compute without a result.
 */
#include "utils/analyse_calculator.h"

#include "core/readers.h"

#include <QDate>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace kesoru {

namespace {

const QString kSansCategorie = QStringLiteral("Sans catégorie");

[[noreturn]] void typeError(const char* key, const char* expected) {
    throw std::invalid_argument(std::string("valeur de type inattendu pour ") + key + " (" + expected + " attendu)");
}

// The fallback stands in only when lookup finds nothing; an empty string in the row is kept as it
// is.
QString textOr(const Json& row, const char* key, const QString& fallback) {
    const Json* v = lookup(row, key);
    if (!v) return fallback;
    if (!v->is_string()) typeError(key, "texte");
    return QString::fromStdString(v->get<std::string>());
}

// Converted to local time before the day is taken, so a moment near midnight falls on the user's
// calendar day.
QDate dateOf(const DateTime& at) {
    const DateTime t = at.toLocal();
    return {t.year(), t.month(), t.day()};
}

} // namespace

double AnalyseCalculator::_toDouble(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    if (!v) return 0;
    if (!v->is_number()) typeError(key, "nombre");
    return v->get<double>();
}

int64_t AnalyseCalculator::_toInt(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    if (!v) return 0;
    // Integers are read directly, since a detour through double would lose precision above 2^53;
    // only fractional numbers go through truncateToInt.
    if (v->is_number_integer()) return v->get<int64_t>();
    if (!v->is_number()) typeError(key, "nombre");
    return truncateToInt(v->get<double>());
}

// Codes match exactly, in lower case. An unlisted code is shown with its first letter raised, so
// "divers" gives "Divers", and an empty one joins "Autre".
QString AnalyseCalculator::categorieLabel(const QString& categorie) {
    static const std::map<QString, QString> labels = {
        {QStringLiteral("charge"), QStringLiteral("Charge")},
        {QStringLiteral("achat"), QStringLiteral("Achat")},
        {QStringLiteral("salaire"), QStringLiteral("Salaire")},
        {QStringLiteral("entretien"), QStringLiteral("Entretien")},
        {QStringLiteral("transport"), QStringLiteral("Transport")},
        {QStringLiteral("communication"), QStringLiteral("Communication")},
        {QStringLiteral("electricite"), QStringLiteral("Électricité")},
        {QStringLiteral("eau"), QStringLiteral("Eau")},
        {QStringLiteral("internet"), QStringLiteral("Internet")},
        {QStringLiteral("loyer"), QStringLiteral("Loyer")},
        {QStringLiteral("impot"), QStringLiteral("Impôt")},
        {QStringLiteral("assurance"), QStringLiteral("Assurance")},
        {QStringLiteral("fourniture"), QStringLiteral("Fourniture")},
        {QStringLiteral("marketing"), QStringLiteral("Marketing")},
        {QStringLiteral("autre"), QStringLiteral("Autre")}};
    const auto it = labels.find(categorie);
    if (it != labels.end()) return it->second;
    if (categorie.isEmpty()) return QStringLiteral("Autre");
    return categorie.left(1).toUpper() + categorie.mid(1);
}

AnalyseResult AnalyseCalculator::compute(const AnalyseInput& in) {
    AnalyseResult r;

    AnalyseKpi& k = r.kpi;
    k.nbVentes = _toInt(in.kpiRow, "nb_ventes");
    k.caHt = _toDouble(in.kpiRow, "ca_ht");
    k.caTtc = _toDouble(in.kpiRow, "ca_ttc");
    k.margeBrute = _toDouble(in.kpiRow, "marge_brute");
    // Held at zero when the margin exceeds the sales: 100 of sales with a margin of 120 gives 0,
    // not -20.
    k.coutMarchandises = std::max(0.0, k.caHt - k.margeBrute);

    // Labels in the order first met, so equal amounts keep a stable order.
    std::vector<std::pair<QString, double>> parCategorie;
    for (const Depense& d : in.depenses) {
        // Both bounds belong to the period and are compared as full date-times, not as days.
        if (d.dateDepense < in.debut || d.dateDepense > in.fin) continue;
        // The rate is the FC value of one USD: 10 USD at 2800 counts as 28000. An amount in any
        // other currency code is added unchanged.
        const double amount = d.devise == QLatin1String("USD") ? d.montant * in.tauxUsd : d.montant;
        // Investments have their own total and skip the rest of the loop, so they touch neither
        // the categories nor the net result.
        if (d.natureSortie == QLatin1String("investment")) {
            r.totalInvestissements += amount;
            continue;
        }
        const QString label = categorieLabel(d.categorie);
        // Grouped by label rather than by code, so an expense with an empty category and one
        // marked "autre" share a line.
        auto it = std::find_if(parCategorie.begin(), parCategorie.end(), [&](const auto& e) { return e.first == label; });
        if (it == parCategorie.end()) parCategorie.emplace_back(label, amount);
        else it->second += amount;
        r.totalDepenses += amount;
    }
    std::stable_sort(parCategorie.begin(), parCategorie.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    r.depensesParCategorie = std::move(parCategorie);

    const QDate first = dateOf(in.debut);
    const QDate last = dateOf(in.fin);
    const qint64 span = first.daysTo(last);
    // The span counts steps between days: 1 to 31 January is 30, labelled "01" to "31", while 1
    // January to 28 February is 58 and needs the month too.
    const bool dayOnly = span < 32;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        r.tendanceLabels << (dayOnly ? day.toString(QStringLiteral("dd")) : day.toString(QStringLiteral("dd/MM")));
        // A day without an entry still gets 0, which keeps labels and values the same length and
        // index for index.
        const auto it = in.tendance.find(day.toString(QStringLiteral("yyyy-MM-dd")));
        r.tendanceValeurs.push_back(it == in.tendance.end() ? 0.0 : it->second);
    }

    r.revenuParCategorie.reserve(in.revenuCategorieRows.size());
    for (const Json& row : in.revenuCategorieRows)
        r.revenuParCategorie.push_back({textOr(row, "categorie", kSansCategorie), _toDouble(row, "revenu")});

    std::set<int64_t> seen;
    for (const Json& row : in.topProduitRows) {
        // The first row of each cat_id wins, so the order of the rows decides which product stands
        // for a category. Rows where cat_id is not found all read as 0 and count as one category.
        if (!seen.insert(_toInt(row, "cat_id")).second) continue;
        r.topProduits.push_back({textOr(row, "categorie", kSansCategorie), textOr(row, "produit", QStringLiteral("Produit")),
                                 _toDouble(row, "qte"), _toDouble(row, "revenu")});
    }

    r.produitsNonVendus.reserve(in.nonVenduRows.size());
    for (const Json& row : in.nonVenduRows)
        r.produitsNonVendus.push_back({_toInt(row, "id"), textOr(row, "name", QString()), _toDouble(row, "stock"),
                                       textOr(row, "categorie", kSansCategorie)});

    for (const Json& row : in.deviseRows) {
        const double amount = _toDouble(row, "total_fc");
        if (_toInt(row, "currency_id") == 1) {
            // Totals arrive in FC, so USD sales are divided back: 28000 at 2800 gives 10. Without
            // a positive rate they are left out, which avoids dividing by zero.
            if (in.tauxUsd > 0) r.venduUsd += amount / in.tauxUsd;
        } else {
            r.venduFc += amount;
        }
    }

    // With a margin of 500, expenses of 300 and investments of 1000, the result is 200.
    r.resultatNet = k.margeBrute - r.totalDepenses;
    return r;
}

} // namespace kesoru
