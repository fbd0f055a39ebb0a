/*
 * Runs a physical stock count: keeps the quantity typed for each product, sends the counts to the
 * server and lays out the PDF report of the adjustments. ComptageModel holds the products, the
 * typed texts by local product id and the filtered rows. Its soumission() turns the readable texts
 * into server counts, which valider() sends through a ServerOperation that asks for confirmation
 * just before sending. appliquerAjustements() then brings the counted stocks into the database and
 * the rows, and viderEnvoyes() drops the texts that went out. Positions in `_products` link the
 * model's lookup tables, so setProducts() rebuilds them all together.
 */
#include "viewmodels/inventaire_comptage.h"

#include "core/clock.h"
#include "core/http.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "utils/document_layout.h"
#include "utils/file_name_part.h"
#include "utils/report_pdf.h"
#include "viewmodels/inventaire.h"

#include <algorithm>
#include <cmath>

namespace kesoru {

namespace comptage {

namespace {
const QColor kTeal(0x35, 0xD0, 0xA0);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGrey(0x9E, 0x9E, 0x9E);

double ecartOf(const Json& a) { return _toDouble(a, "ecart"); }

// The steps run in a fixed order: the operation still exists, the user agrees, the token is
// usable, then the counts go. A stop at one of the first three reports notSent, since no request
// has left yet.
QCoro::Task<OperationAttempt> envoyerSiConfirme(QPointer<ServerOperation> op, std::vector<Comptage> comptages,
                                                std::function<QCoro::Task<bool>()> confirmer, ReadBackSession session) {
    // Asked once the probe has answered; the screen that asks is gone with its operation.
    if (!op) co_return OperationAttempt::notSent();
    QCoro::Task<bool> asking = confirmer();
    if (!co_await asking) co_return OperationAttempt::notSent();
    // Tested after the question, because the user may take long to answer it.
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    QCoro::Task<ServiceResult> sending = InventaireService::soumettre(std::move(session), std::move(comptages));
    const ServiceResult reply = co_await sending;
    OperationAttempt attempt = OperationAttempt::of(reply);
    // The adjustments and the number are beside `data`, in the reply itself.
    if (attempt.outcome == OperationAttempt::Outcome::Accepted) attempt.data = reply.reply;
    co_return attempt;
}
} // namespace

std::optional<double> valeur(const QString& text) { return inventaire::lireQuantite(text); }

// The margin absorbs the rounding of double subtraction: 0.3 - 0.1 is not exactly 0.2, and that
// must not count as a gap.
bool estEcart(double difference) { return std::abs(difference) > 0.0001; }

// A negative number brings its own sign, so only the plus is added: 2.5 gives "+2.50", -3 gives
// "-3" and zero gives "+0".
QString ecartTexte(double d) {
    const QString sign = d >= 0 ? QStringLiteral("+") : QString();
    return sign + inventaire::formatQte(d);
}

// Same sign rule as ecartTexte, but the digits come from http::formatReal instead of the rounding
// to two decimals.
QString ecartRapport(double d) { return (d >= 0 ? QStringLiteral("+") : QString()) + http::formatReal(d); }

QString confirmation(size_t comptes, size_t nonSynchronises) {
    QString text = QString::number(comptes) + QStringLiteral(" produit(s) seront ajustés au stock compté.");
    if (nonSynchronises > 0)
        text += QStringLiteral("\n\n") + QString::number(nonSynchronises) +
                QStringLiteral(" produit(s) non synchronisé(s) seront ignorés.");
    return text;
}

// Null gives an empty text instead of the word "null"; a number gives its JSON form, so 12.5 reads
// "12.5".
QString texteServeur(const Json& value) {
    if (value.is_null()) return QString();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Without a number in the reply, one is made from the milliseconds of `now`, so another `now`
// gives another number.
QString numeroDe(const Json& reply, const DateTime& now) {
    const Json* n = lookup(reply, "numero");
    if (n) return texteServeur(*n);
    return QStringLiteral("INV-") + QString::number(now.millisecondsSinceEpoch());
}

QString rapportFileName(const QString& numero) {
    return QStringLiteral("inventaire_physique_") + fileNamePart(numero) + QStringLiteral(".pdf");
}

// Gaps of +3, -2 and +1.5 give 4.5 here and 2 in totalNegatif, which sums absolute values.
double totalPositif(const Json& ajustements) {
    double t = 0;
    for (const Json& a : ajustements)
        if (ecartOf(a) > 0) t += ecartOf(a);
    return t;
}

double totalNegatif(const Json& ajustements) {
    double t = 0;
    for (const Json& a : ajustements)
        if (ecartOf(a) <= 0) t += std::abs(ecartOf(a));
    return t;
}

// Everything printed comes from the arguments, which lets buildRapport hand this function to
// layOutOnWorker. `v.at` dates the count in the heading, while `now` dates the document in the
// footer.
QByteArray renderRapport(const PdfTheme& theme, const Json& company, const ComptageValide& v, const DateTime& now) {
    ReportWriter report(theme, ReportOrientation::Portrait, 24);
    // value() throws on JSON that is not an object, hence the test first. No company name, or an
    // empty one, prints the default heading.
    const std::optional<QString> name = companyFieldOrNull(company.is_object() ? company.value("company_name", Json()) : Json());
    report.headerText(name && !name->isEmpty() ? *name : QStringLiteral("KESORU"), 16, true);
    report.headerSpace(6);
    report.headerRule();
    report.headerText(QStringLiteral("RAPPORT D'INVENTAIRE PHYSIQUE"), 13, true);
    report.headerText(QStringLiteral("N ") + v.numero + QStringLiteral(" - ") + inventaire::formatDateTime(v.at), 9);
    report.headerRule();
    report.headerSpace(6);
    report.setFooter(QStringLiteral("Généré le ") + inventaire::formatDateTime(now), false, kGrey);

    ReportTable table;
    table.columns = {{QStringLiteral("Produit"), 3},
                     {QStringLiteral("Stock système"), 1.6, Qt::AlignRight},
                     {QStringLiteral("Compté"), 1.6, Qt::AlignRight},
                     {QStringLiteral("Écart"), 1.6, Qt::AlignRight}};
    table.gridColor = QColor(0xBD, 0xBD, 0xBD);
    table.headingColor = QColor(0xE0, 0xE0, 0xE0);
    table.padding = 6;
    const QColor green(0x38, 0x8E, 0x3C);
    const QColor red(0xD3, 0x2F, 0x2F);
    for (const Json& a : v.ajustements) {
        const double e = ecartOf(a);
        // `a` is const, and reading an absent key of a const object with [] is not allowed, so
        // each key is tested first and an absent one leaves its cell empty.
        table.rows.push_back({sanitizeForPdfText(a.contains("name") ? texteServeur(a["name"]) : QString()),
                              a.contains("ancien") ? texteServeur(a["ancien"]) : QString(),
                              a.contains("compte") ? texteServeur(a["compte"]) : QString(), ecartRapport(e)});
        // One style row is added for each data row, in the same order and with the same four
        // cells. A zero gap is green, in line with the plus sign ecartRapport gives it.
        table.styles.push_back({ReportCellStyle{}, ReportCellStyle{}, ReportCellStyle{}, ReportCellStyle{false, e >= 0 ? green : red}});
    }
    report.table(table);
    report.space(14);
    report.text(QString::number(v.ajustements.size()) + QStringLiteral(" produit(s) ajusté(s)"), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total écarts positifs : +") + QString::number(totalPositif(v.ajustements), 'f', 2), 10, false,
                Qt::AlignRight);
    // The minus is part of the label because the total is a sum of absolute values; with no
    // negative gap it reads "-0.00".
    report.text(QStringLiteral("Total écarts négatifs : -") + QString::number(totalNegatif(v.ajustements), 'f', 2), 10, false,
                Qt::AlignRight);
    return report.render();
}

QCoro::Task<QByteArray> buildRapport(Json company, ComptageValide valide) {
    return layOutOnWorker(&renderRapport, std::move(company), std::move(valide), Clock::now());
}

// Sorting a copy by product id makes the same counts give the same subject in whatever order they
// arrive. The quantities are part of it, so a changed count gives another subject.
QString sujet(const std::vector<Comptage>& comptages) {
    std::vector<Comptage> sorted = comptages;
    std::sort(sorted.begin(), sorted.end(), [](const Comptage& a, const Comptage& b) { return a.productId < b.productId; });
    QStringList parts;
    for (const Comptage& c : sorted) parts << QString::number(c.productId) + QLatin1Char('=') + http::formatReal(c.quantite);
    return QStringLiteral("comptage:") + parts.join(QLatin1Char(','));
}

// Nothing is written locally here, unlike in ajusterStock: the caller gets the result and applies
// the adjustments. The sending and verifying closures each hold their own copy of the counts,
// since either may run after this function has returned.
QCoro::Task<OperationResult> valider(ServerOperation& op, int64_t companyId, std::vector<Comptage> comptages,
                                     std::map<int64_t, double> stocksAvant, std::function<QCoro::Task<bool>()> confirmer) {
    const std::optional<int64_t> succursaleId = AuthService::instance().getCurrentSuccursale().id;
    const QString subject = sujet(comptages);
    // The guarded pointer turns null when the operation is destroyed, which envoyerSiConfirme
    // tests before it calls `confirmer`.
    ServerOperation::Send send = [guard = QPointer<ServerOperation>(&op), comptages, confirmer](ReadBackSession session) {
        return envoyerSiConfirme(guard, comptages, confirmer, std::move(session));
    };
    ServerOperation::Verify verify = [companyId, succursaleId, comptages, stocksAvant] {
        return inventaire::relireStocks(companyId, succursaleId, comptages, stocksAvant);
    };
    return op.run(QStringLiteral("Connexion requise pour valider un inventaire physique"), std::move(send), std::move(verify),
                  subject);
}

} // namespace comptage

// ---- model --------------------------------------------------------------------------------

namespace {
// A whole quantity as an integer, as the server writes it.
Json nombre(double v) {
    // The range is tested before the cast, as converting a double too large for int64_t is
    // undefined. 5.0 becomes 5, and 2.5 stays a real number.
    if (std::abs(v) < 9.0e15 && v == std::trunc(v)) return Json(int64_t(v));
    return Json(v);
}
} // namespace

// Replaces the products and recomputes every table of positions inside one model reset. `_counts`
// is left alone: it is keyed by product id and not by row, so typed texts survive a reload or a
// new filter.
void ComptageModel::setProducts(std::vector<Product> products) {
    beginResetModel();
    _products = std::move(products);
    _keys.clear();
    _barcodes.clear();
    _indexById.clear();
    _keys.reserve(_products.size());
    _barcodes.reserve(_products.size());
    for (size_t i = 0; i < _products.size(); ++i) {
        const Product& p = _products[i];
        // The lowercase names and barcodes sit at the same positions as their products, ready for
        // the filter test below.
        _keys.push_back(p.name.toLower());
        _barcodes.push_back(p.barcode.value_or(QString()).toLower());
        // The first product with a given id wins. One without an id is shown but cannot be found
        // by id, nor hold a count.
        if (p.id && !_indexById.contains(*p.id)) _indexById.insert(*p.id, i);
    }
    _visible.clear();
    // -1 marks a product hidden by the filter; `_visible` maps the other way, from row to product.
    _visibleRowOf.assign(_products.size(), -1);
    const QString f = _filter.toLower();
    for (size_t i = 0; i < _products.size(); ++i)
        if (f.isEmpty() || _keys[i].contains(f) || _barcodes[i].contains(f)) {
            _visibleRowOf[i] = int(_visible.size());
            _visible.push_back(int(i));
        }
    endResetModel();
    _recount();
}

// The filter must be stored first, because setProducts reads it. The products are moved out and
// handed back, which reuses the whole rebuild.
void ComptageModel::setFilter(const QString& text) {
    _filter = text;
    std::vector<Product> same = std::move(_products);
    setProducts(std::move(same));
}

// No id, no text or an unreadable text all mean no gap. With a stock of 10, "12" is a gap, while
// "10" and "abc" are not.
bool ComptageModel::_hasEcart(size_t i) const {
    const Product& p = _products[i];
    if (!p.id) return false;
    const auto it = _counts.constFind(*p.id);
    if (it == _counts.constEnd()) return false;
    const std::optional<double> v = comptage::valeur(*it);
    return v && comptage::estEcart(*v - p.stock);
}

// Goes through all products, hidden ones included, so the filter does not change the number. The
// signal goes out only when the number moves.
void ComptageModel::_recount() {
    int n = 0;
    for (size_t i = 0; i < _products.size(); ++i)
        if (_hasEcart(i)) ++n;
    if (n != _ecarts) {
        _ecarts = n;
        emit ecartsChanged(n);
    }
}

void ComptageModel::_rowChanged(int64_t productId) {
    const auto it = _indexById.constFind(productId);
    if (it == _indexById.constEnd()) return;
    const int row = _visibleRowOf[*it];
    // A hidden row has nothing to repaint, and its text is read again when the filter shows it.
    if (row >= 0) emit dataChanged(index(row), index(row));
}

void ComptageModel::setCountText(int64_t productId, const QString& text) {
    const auto it = _indexById.constFind(productId);
    // The earlier state must be taken before the insert below replaces the text. Comparing both
    // states moves `_ecarts` by one at most, without a pass over all products at each keystroke.
    const bool before = it != _indexById.constEnd() && _hasEcart(*it);
    // value() gives an empty text for an absent key, so contains() is what tells a stored empty
    // text from no text at all.
    if (_counts.value(productId) == text && _counts.contains(productId)) return;
    _counts.insert(productId, text);
    const bool after = it != _indexById.constEnd() && _hasEcart(*it);
    _rowChanged(productId);
    if (before != after) {
        _ecarts += after ? 1 : -1;
        emit ecartsChanged(_ecarts);
    }
}

// Takes every readable count, hidden rows included. With a stock of 10, typing "12" fills both
// `comptages` and `attendus` (10, 12, gap 2), while typing "10" goes into `comptages` alone. An
// emptied or unreadable text is skipped.
ComptageSoumission ComptageModel::soumission() const {
    ComptageSoumission s;
    for (const Product& p : _products) {
        if (!p.id) continue;
        const auto it = _counts.constFind(*p.id);
        if (it == _counts.constEnd()) continue;
        const std::optional<double> v = comptage::valeur(*it);
        if (!v) continue;
        const std::optional<int64_t> serverId = inventaire::syncIdEntier(p.syncId);
        if (!serverId) {
            // The name is kept for the caller, and the text stays out of `textes`, so viderEnvoyes
            // will not clear it.
            s.nonSynchronises << p.name;
            continue;
        }
        s.comptages.push_back({*serverId, *v});
        // Keyed by server id, as relireStocks looks up the earlier stock when it has to settle a
        // lost reply.
        s.stocksAvant[*serverId] = p.stock;
        s.textes.insert(*p.id, *it);
        if (comptage::estEcart(*v - p.stock))
            s.attendus.push_back({{"product_id", *serverId}, {"name", p.name.toStdString()}, {"ancien", nombre(p.stock)},
                                  {"compte", nombre(*v)}, {"ecart", nombre(*v - p.stock)}});
    }
    return s;
}

// A text is dropped only if it is still the one sent: if "12" went out and the user has since
// typed "15", the "15" stays.
void ComptageModel::viderEnvoyes(const QHash<int64_t, QString>& envoyes) {
    for (auto it = envoyes.constBegin(); it != envoyes.constEnd(); ++it)
        if (_counts.value(it.key()) == it.value()) {
            _counts.remove(it.key());
            _rowChanged(it.key());
        }
    _recount();
}

void ComptageModel::viderTout() {
    beginResetModel();
    _counts.clear();
    endResetModel();
    _recount();
}

// Works in three passes: collect the changes, write them in one transaction, then update the rows.
// The positions collected stay valid because `_products` is not reordered in between.
void ComptageModel::appliquerAjustements(const Json& ajustements, DatabaseService& db) {
    if (!ajustements.is_array()) return;
    QHash<int64_t, size_t> byServerId;
    for (size_t i = 0; i < _products.size(); ++i)
        if (const auto id = inventaire::syncIdEntier(_products[i].syncId); id && !byServerId.contains(*id)) byServerId.insert(*id, i);
    std::vector<std::pair<size_t, double>> changes;
    for (const Json& a : ajustements) {
        const Json* pid = lookup(a, "product_id");
        if (!pid) continue;
        std::optional<int64_t> id;
        // The id may come as 42, 42.0 or "42", and all three lead to the same product. Any other
        // type skips the entry.
        if (pid->is_number_integer()) id = pid->get<int64_t>();
        else if (pid->is_number_float()) id = inventaire::syncIdEntier(QString::fromStdString(pid->dump()));
        else if (pid->is_string()) id = inventaire::syncIdEntier(QString::fromStdString(pid->get<std::string>()));
        if (!id) continue;
        const auto it = byServerId.constFind(*id);
        // Products unknown here or without a local id are skipped, which is what allows the ids to
        // be dereferenced below.
        if (it == byServerId.constEnd() || !_products[*it].id) continue;
        // "compte" is the new stock itself, not a difference to add.
        changes.emplace_back(*it, _toDouble(a, "compte"));
    }
    const CatalogueStore catalogue(db);
    db.runInTransaction([&] {
        for (const auto& [i, stock] : changes) catalogue.updateProductStock(*_products[i].id, stock);
    });
    for (const auto& [i, stock] : changes) {
        _products[i].stock = stock;
        _rowChanged(*_products[i].id);
    }
    // The stocks have moved under the typed texts: once the stock is 12, a text "12" is no longer
    // a gap.
    _recount();
}

int ComptageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant ComptageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_visible.size())) return {};
    // A row is a position among the visible products, so it goes through `_visible` to reach the
    // product.
    const Product& p = _products[size_t(_visible[size_t(index.row())])];
    const QString count = p.id ? _counts.value(*p.id) : QString();
    // An empty or unreadable text gives no value, and the gap then shows as a grey dash.
    const std::optional<double> v = comptage::valeur(count);
    switch (role) {
    case NameRole: return p.name;
    case CountRole: return count;
    case SystemeRole: return QStringLiteral("Système: ") + Product::formatQuantity(p.stock);
    case EcartRole: return v ? comptage::ecartTexte(*v - p.stock) : QStringLiteral("—");
    case EcartColorRole: {
        if (!v) return comptage::kGrey;
        const double d = *v - p.stock;
        return d > 0 ? comptage::kTeal : d < 0 ? comptage::kRed : comptage::kGrey;
    }
    case ProductIdRole: return p.id ? QVariant(qlonglong(*p.id)) : QVariant();
    default: return {};
    }
}

bool ComptageModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != CountRole || !index.isValid() || index.row() >= int(_visible.size())) return false;
    const Product& p = _products[size_t(_visible[size_t(index.row())])];
    // Counts are keyed by the local id, so a product without one refuses the edit.
    if (!p.id) return false;
    // setCountText emits dataChanged and updates the number of gaps, so neither is done here.
    setCountText(*p.id, value.toString());
    return true;
}

Qt::ItemFlags ComptageModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

} // namespace kesoru
