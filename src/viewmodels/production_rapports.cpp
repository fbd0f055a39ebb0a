/*
 * Gathers and prints the three production documents: product stock, production movements and the
 * production report. For each one a loader reads the stores into plain values, a cells function
 * turns a record into texts, and a PDF function lays those texts out without reading a store
 * itself. The PDF functions share one page frame, built from the header that chargerEnTete fills,
 * and one table style. The moment of printing is passed in as `now`. The user names used by the
 * report live in a map owned by the caller, which chargerRapport must fill before the rows are
 * built.
 */
#include "viewmodels/production_rapports.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/fields.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/production_store.h"
#include "services/database/user_store.h"
#include "utils/money_format.h"
#include "utils/report_pdf.h"

#include <algorithm>

namespace kesoru::production {

namespace {

const QColor kEntree(0x2E, 0x7D, 0x32);
const QColor kSortie(0xC6, 0x28, 0x28);
const QColor kRougeStock(0xD3, 0x2F, 0x2F);

// Pads to two digits with a zero: 5 gives "05" and 12 stays "12".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The slashes suit display only; file names go through fileDate, which turns 01/05/2025 into
// 01-05-2025.
QString frDate(const DateTime& d) { return two(d.day()) + QLatin1Char('/') + two(d.month()) + QLatin1Char('/') + QString::number(d.year()); }

// dd/MM/yyyy with "/" made "-", for file names.
QString fileDate(const DateTime& d) { return frDate(d).replace(QLatin1Char('/'), QLatin1Char('-')); }

// A missing company, a missing key and a stored null all read as "-", so the header line keeps its
// place. Other values are returned in their text form as they are.
QString companyText(const std::optional<Json>& company, const char* key) {
    if (!company) return QStringLiteral("-");
    const Json* v = lookup(*company, key);
    if (!v || v->is_null()) return QStringLiteral("-");
    return fields::textFormOf(*v);
}

// The A4 landscape frame of every production document: header on each page, footer with pages.
void cadre(ReportWriter& w, const EnTeteRapport& h, const QString& titre, const DateTime& now) {
    // Both blocks must hold at least one line, because left[0] and right[0] are read without a
    // check. blocGauche and blocDroit each return four.
    const QStringList left = blocGauche(h);
    const QStringList right = blocDroit(h, titre, now);
    // The first line of each block is its bold title; the loop starts at 1 so that it is not
    // repeated among the small lines.
    std::vector<ReportLine> l{{left[0], 13, true}};
    for (int i = 1; i < left.size(); ++i) l.push_back({left[i], 9, false});
    std::vector<ReportLine> r{{right[0], 12, true}};
    for (int i = 1; i < right.size(); ++i) r.push_back({right[i], 9, false});
    w.headerColumns(l, r);
    w.headerSpace(8);
    w.headerRule(0.5, QColor(0xBD, 0xBD, 0xBD));
    w.headerSpace(4);
    w.setFooter(reportGeneratedText());
    w.setKeepsAllCharacters(true);
}

// Sets the look shared by the production tables and leaves the rows and styles empty. Callers push
// their cells in the order of the columns given here.
ReportTable tableau(std::vector<ReportColumn> columns) {
    ReportTable t;
    t.columns = std::move(columns);
    t.fontSize = 9;
    t.padding = 5;
    t.horizontalPadding = 6;
    t.rules = ReportTable::Rules::Horizontal;
    t.headingOnEveryPage = false;
    return t;
}

constexpr Qt::Alignment kRight = Qt::AlignRight;

} // namespace

// The end keeps the time of day: on 17 May at 14:30 the period runs from 1 May 00:00 to 17 May
// 14:30. The loaders of movements and runs stretch it to the end of that day themselves.
std::pair<DateTime, DateTime> periodeParDefaut(const DateTime& now) {
    return {DateTime::local(now.year(), now.month(), 1), now};
}

// Takes the branch and the agent from the current session, so the header names whoever is logged
// in when it is loaded. The company may stay empty, which blocGauche handles; without a user the
// agent stays an empty text.
EnTeteRapport chargerEnTete(int64_t companyId, const DateTime& debut, const DateTime& fin) {
    EnTeteRapport h;
    h.company = CompanyStore().getCompanyLocal(companyId);
    AuthService& auth = AuthService::instance();
    h.succursale = auth.getCurrentSuccursale().nom.value_or(QString());
    if (const std::optional<User> user = auth.getCurrentUser()) {
        // Trimmed before the test, so a full name made of spaces alone also falls back to the user
        // name.
        const QString full = user->fullNameUser().trimmed();
        h.agent = full.isEmpty() ? user->username : full;
    }
    h.debut = debut;
    h.fin = fin;
    return h;
}

QString isoDate(const DateTime& d) {
    // The first arg fills %1; the call with two texts then fills %2 and %3 together. 1 May 2025
    // gives 2025-05-01.
    return QStringLiteral("%1-%2-%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(two(d.month()), two(d.day()));
}

QString isoDateTime(const DateTime& d) {
    return isoDate(d) + QLatin1Char(' ') + two(d.hour()) + QLatin1Char(':') + two(d.minute()) + QLatin1Char(':') + two(d.second());
}

QString formatDateTime(const DateTime& d) { return dayMinuteText(d); }

QString francs(double value) { return money::fc(value); }

QStringList blocGauche(const EnTeteRapport& h) {
    // This default title stays when there is no company, no name, a null or an empty text, so the
    // bold first line of the header is not left blank.
    QString name = QStringLiteral("KESORU");
    if (h.company)
        if (const Json* v = lookup(*h.company, "company_name"); v && !v->is_null()) {
            const QString text = fields::textFormOf(*v);
            if (!text.isEmpty()) name = text;
        }
    return {name, QStringLiteral("Succursale: ") + h.succursale, QStringLiteral("Adresse: ") + companyText(h.company, "address"),
            QStringLiteral("Téléphone: ") + companyText(h.company, "phone")};
}

QStringList blocDroit(const EnTeteRapport& h, const QString& titre, const DateTime& now) {
    // Only the dates of the period are printed, so an end widened to 23:59:59 or left at 14:30
    // reads the same here.
    return {titre, QStringLiteral("Agent: ") + h.agent, QStringLiteral("Date: ") + isoDateTime(now),
            QStringLiteral("Période: ") + isoDate(h.debut) + QStringLiteral(" - ") + isoDate(h.fin)};
}

// --- Product stock

std::vector<Product> produitsEnStock(int64_t companyId, std::optional<int64_t> succursaleId) {
    std::vector<Product> all = CatalogueStore().getAllProducts(companyId, ProductFilter::offeredIn(succursaleId));
    std::vector<Product> out;
    // Kept products are moved out of `all`, which must not be read after this loop.
    for (Product& p : all)
        if (p.nature != QStringLiteral("service")) out.push_back(std::move(p));
    // Character codes, as the stored texts compare: upper case before lower case.
    const auto codes = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; };
    // Three keys in turn: in stock or not, nature, then name. A quantity of zero or less counts as
    // out of stock, so 0.5 comes before 0 whatever the names. Products equal on all three keep the
    // order in which the store gave them.
    std::stable_sort(out.begin(), out.end(), [&](const Product& a, const Product& b) {
        const bool ia = a.stock > 0, ib = b.stock > 0;
        if (ia != ib) return ia;
        if (a.nature != b.nature) return codes(a.nature, b.nature);
        return codes(a.name, b.name);
    });
    return out;
}

QString natureLibelle(const Product& p) {
    // Whatever is not a consumable reads as a finished product, services included; produitsEnStock
    // has already left those out of its list.
    return p.isConsommable() ? QStringLiteral("Matière première") : QStringLiteral("Produit fini");
}

QByteArray stockPdf(const PdfTheme& theme, const EnTeteRapport& h, const std::vector<Product>& produits, const DateTime& now) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    cadre(w, h, QStringLiteral("Stock de produit"), now);
    ReportTable t = tableau({{QStringLiteral("Produit"), 2.4}, {QStringLiteral("Nature"), 1.6},
                             {QStringLiteral("Stock disponible"), 1.4, kRight}});
    // Each product adds one row and one style row together, which keeps the two lists aligned by
    // index. The quantity is black above zero and red at zero or below.
    for (const Product& p : produits) {
        t.rows.push_back({p.name, natureLibelle(p), Product::formatQuantity(p.stock)});
        t.styles.push_back({{}, {}, {.bold = true, .color = p.stock > 0 ? QColor(Qt::black) : kRougeStock}});
    }
    // An empty list still prints one row, a single cell saying so.
    if (produits.empty()) t.rows.push_back({QStringLiteral("Aucun produit")});
    w.table(t);
    return w.render();
}

QString stockFileName(const DateTime& today) { return QStringLiteral("stock_produit_") + fileDate(today) + QStringLiteral(".pdf"); }

// --- Production movements

std::vector<Json> mouvementsProduction(int64_t companyId, const DateTime& debut, const DateTime& fin) {
    // Read once, before the movements, so that naming the rows below needs no further query for
    // each movement.
    const std::vector<Product> produits = CatalogueStore().getAllProducts(companyId);
    const DateTime from = DateTime::local(debut.year(), debut.month(), debut.day());
    // The bounds cover whole days whatever times the caller passes: 3 May 14:20 to 5 May 09:00
    // reads from 3 May 00:00:00 to 5 May 23:59:59.
    const DateTime to = DateTime::local(fin.year(), fin.month(), fin.day(), 23, 59, 59);
    std::vector<Json> rows = ProductionStore().getProductionStockMovements(companyId, from, to, kMouvementsListes);
    for (Json& row : rows) {
        const int64_t productId = _toInt(row, "product_id");
        const QString asText = QString::number(productId);
        QString name = QStringLiteral("Produit #") + asText;
        // A movement may name its product by the local id or by the sync id, which is a text. For
        // 42, a product with id 42 or sync id "42" matches, and the first in list order wins. With
        // no match the row shows "Produit #42".
        for (const Product& p : produits)
            if (p.id == productId || (p.syncId && *p.syncId == asText)) {
                name = p.name;
                break;
            }
        // Written into the row itself because cellulesMouvement reads the name back from this key.
        row["product_name"] = name.toStdString();
    }
    return rows;
}

CellulesMouvement cellulesMouvement(const Json& row, const DateTime& now) {
    CellulesMouvement c;
    const Json* at = lookup(row, "created_at");
    std::optional<DateTime> when;
    if (at && at->is_string()) when = DateTime::parse(std::string_view(at->get_ref<const std::string&>()));
    // A date that is absent, not a text or not readable is replaced by `now`, so the cell always
    // holds a date.
    c.date = formatDateTime(when.value_or(now));
    const Json* ref = lookup(row, "reference");
    c.reference = ref && !ref->is_null() ? fields::textFormOf(*ref) : QString();
    const Json* name = lookup(row, "product_name");
    c.produit = name ? fields::textFormOf(*name) : QString();
    const Json* type = lookup(row, "movement_type");
    // Only the exact text "in" is an entry; any other type, or none, is shown as an exit. This
    // flag also picks the colour through couleurSens.
    c.entree = type && type->is_string() && type->get_ref<const std::string&>() == "in";
    c.sens = c.entree ? QStringLiteral("↑ Entrée (produit)") : QStringLiteral("↓ Sortie (consommé)");
    c.quantite = Product::formatQuantity(_toDouble(row, "quantity"));
    c.valeur = francs(_toDouble(row, "total_price"));
    return c;
}

QColor couleurSens(bool entree) { return entree ? kEntree : kSortie; }

QByteArray mouvementsPdf(const PdfTheme& theme, const EnTeteRapport& h, const std::vector<Json>& rows, const DateTime& now) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    cadre(w, h, QStringLiteral("Mouvement de production"), now);
    ReportTable t = tableau({{QStringLiteral("Date"), 1.7},
                             {QStringLiteral("Référence"), 1.5},
                             {QStringLiteral("Produit"), 1.8},
                             {QStringLiteral("Sens"), 1.8},
                             {QStringLiteral("Quantité"), 1.3, kRight},
                             {QStringLiteral("Valeur"), 1.4, kRight}});
    for (const Json& row : rows) {
        const CellulesMouvement c = cellulesMouvement(row, now);
        t.rows.push_back({c.date, c.reference, c.produit, c.sens, c.quantite, c.valeur});
        // The style row stops at the fourth cell, the direction, which is the only one coloured.
        t.styles.push_back({{}, {}, {}, {.bold = true, .color = couleurSens(c.entree)}});
    }
    if (rows.empty()) t.rows.push_back({QStringLiteral("Aucun mouvement sur cette période")});
    w.table(t);
    return w.render();
}

QString mouvementsFileName(const DateTime& debut, const DateTime& fin) {
    // 1 to 31 May 2025 gives mouvements_production_01-05-2025_31-05-2025.pdf.
    return QStringLiteral("mouvements_production_") + fileDate(debut) + QLatin1Char('_') + fileDate(fin) + QStringLiteral(".pdf");
}

// --- Production report

RapportProduction chargerRapport(int64_t companyId, const DateTime& debut, const DateTime& fin,
                                 std::map<int64_t, QString>& noms) {
    RapportProduction r;
    const DateTime from = DateTime::local(debut.year(), debut.month(), debut.day());
    const DateTime to = DateTime::local(fin.year(), fin.month(), fin.day(), 23, 59, 59);
    // As for the movements, the bounds run from the first second of the first day to 23:59:59 on
    // the last.
    r.runs = ProductionStore().getProductionMouvementsOfPeriod(companyId, from, to);
    UserStore users;
    for (const ProductionMouvement& run : r.runs) {
        // The total is summed from the same runs that are listed, so the last row of the PDF
        // agrees with them: costs of 12000 and 8500 give 20500.
        r.total += run.coutTotalMatieres;
        // A user already in `noms` is not read again, within this call or in a later one given the
        // same map. The name is fetched before the entry is created, so a lookup that throws
        // leaves no blank name behind.
        if (run.createdBy && !noms.count(*run.createdBy)) noms[*run.createdBy] = users.getUserDisplayName(*run.createdBy);
    }
    return r;
}

// Returns seven cells in the column order of rapportPdf; a change to one must be made in the
// other.
QStringList cellulesRun(const ProductionMouvement& run, const std::map<int64_t, QString>& noms) {
    // A run without a recipe name shows its recipe id, as in "Recette #7", or a bare "Recette #"
    // when it has neither.
    const QString recette = run.recetteNom ? *run.recetteNom
                                           : QStringLiteral("Recette #") + (run.recetteId ? QString::number(*run.recetteId) : QString());
    // The trim removes the separating space when the run has no unit.
    const QString produite =
        (Product::formatQuantity(run.quantiteProduiteReelle) + QLatin1Char(' ') + run.uniteProduit.value_or(QString())).trimmed();
    QString par = QStringLiteral("-");
    // The name comes only from the map; a user missing from it shows "-", as does a run without an
    // author.
    if (run.createdBy)
        if (const auto found = noms.find(*run.createdBy); found != noms.end()) par = found->second;
    return {run.numeroProduction, formatDateTime(run.createdAt), recette, Product::formatQuantity(run.quantiteReferenceSaisie),
            produite, francs(run.coutTotalMatieres), par};
}

QByteArray rapportPdf(const PdfTheme& theme, const EnTeteRapport& h, const RapportProduction& rapport,
                      const std::map<int64_t, QString>& noms, const DateTime& now) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    cadre(w, h, QStringLiteral("Rapport de production"), now);
    ReportTable t = tableau({{QStringLiteral("N°"), 1.4},
                             {QStringLiteral("Date"), 1.7},
                             {QStringLiteral("Recette"), 2.1},
                             {QStringLiteral("Réf. saisie"), 1.3, kRight},
                             {QStringLiteral("Quantité produite"), 1.8, kRight},
                             {QStringLiteral("Coût matières"), 1.5, kRight},
                             {QStringLiteral("Par"), 1.5}});
    for (const ProductionMouvement& run : rapport.runs) t.rows.push_back(cellulesRun(run, noms));
    // Five blank cells place the total in the sixth column, under the material costs.
    t.rows.push_back({QString(), QString(), QString(), QString(), QString(), francs(rapport.total), QString()});
    // Must follow the last push: the styles then match the rows in number and back() is the total
    // row. That row exists even without runs, so back() is valid.
    t.styles.resize(t.rows.size());
    t.styles.back() = {{}, {}, {}, {}, {}, {.bold = true}};
    w.table(t);
    return w.render();
}

QString rapportFileName(const DateTime& debut, const DateTime& fin) {
    return QStringLiteral("rapport_production_") + fileDate(debut) + QLatin1Char('_') + fileDate(fin) + QStringLiteral(".pdf");
}

} // namespace kesoru::production
