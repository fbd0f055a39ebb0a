/*
 * Turns the transfer records sent by the server into card rows, status counts and a PDF report,
 * and turns a cart of products into the body of a new transfer. The readers accept missing or odd
 * values and fall back to fixed texts, so one incomplete record does not stop a list from showing.
 * For a creation, the cart is filled first, verifier checks it with the two branches, createBody
 * builds the JSON and creer sends it. Both creer and agir hand a send step and a read-back step to
 * a ServerOperation; the read-back lists one day's transfers and looks for the expected effect.
 */
#include "viewmodels/transfert_stock_viewmodel.h"

#include "core/date_time.h"
#include "core/readers.h"
#include "core/stock_tolerance.h"
#include "core/clock.h"
#include "models/product.h"
#include "services/transferts_service.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"

#include <QColor>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kesoru::transferts {

namespace {
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Anything but an array is read as an empty one, so callers can loop without testing the type. The
// fallback is static because a reference is returned; a local array would be gone by the time the
// caller loops.
const Json& listOf(const Json& value) {
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}
} // namespace

QString text(const Json& map, const char* key) { return mapText(map, key).value_or(QString()); }

// The default applies to a status mapText does not find. An unknown text is returned unchanged and
// becomes autre in statutKind.
QString statut(const Json& transfert) {
    const std::optional<QString> s = mapText(transfert, "statut");
    return s ? *s : QStringLiteral("en_attente");
}

TransfertStatut statutKind(const QString& s) {
    if (s == QLatin1String("en_attente")) return TransfertStatut::enAttente;
    if (s == QLatin1String("valide")) return TransfertStatut::valide;
    if (s == QLatin1String("annule")) return TransfertStatut::annule;
    return TransfertStatut::autre;
}

// An unknown status shares the "En attente" label while its kind is autre, so decisions must rest
// on statutKind or isPending and not on this text.
QString statutLabel(const QString& s) {
    switch (statutKind(s)) {
    case TransfertStatut::valide: return QStringLiteral("Validé");
    case TransfertStatut::annule: return QStringLiteral("Annulé");
    default: return QStringLiteral("En attente");
    }
}

bool isPending(const Json& transfert) { return statutKind(statut(transfert)) == TransfertStatut::enAttente; }

namespace {
// An unknown status raises the total without raising any of the three other counters. Two "valide"
// and one unknown status give total 3 and valides 2, so the total must not be rebuilt by adding
// the parts.
void count(TransfertCounts& c, TransfertStatut kind) {
    ++c.total;
    switch (kind) {
    case TransfertStatut::enAttente: ++c.enAttente; break;
    case TransfertStatut::valide: ++c.valides; break;
    case TransfertStatut::annule: ++c.annules; break;
    case TransfertStatut::autre: break;
    }
}
} // namespace

TransfertCounts counts(const Json& list) {
    TransfertCounts c;
    for (const Json& t : listOf(list)) count(c, statutKind(statut(t)));
    return c;
}

QString formatDateTime(const Json& transfert) {
    const std::optional<QString> iso = mapText(transfert, "date_transfert");
    if (!iso) return QStringLiteral("-");
    // A date that is absent and one that does not parse both end as "-". Single digits are padded
    // by two(), so 9:05 on 1 March 2025 reads 01/03/2025 09:05.
    const std::optional<DateTime> d = DateTime::parse(iso->trimmed());
    if (!d) return QStringLiteral("-");
    return two(d->day()) + QLatin1Char('/') + two(d->month()) + QLatin1Char('/') + QString::number(d->year()) +
           QLatin1Char(' ') + two(d->hour()) + QLatin1Char(':') + two(d->minute());
}

QString detailsText(const Json& transfert) {
    const Json* details = lookup(transfert, "details");
    QStringList parts;
    // Details that are present but not an array go through listOf and add no part, which ends as
    // "-" just like an empty list.
    if (details)
        for (const Json& d : listOf(*details))
            parts << text(d, "product_name") + QStringLiteral(" (x") + text(d, "quantite") + QLatin1Char(')');
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

QString totalQuantiteText(const Json& transfert) {
    const std::optional<QString> t = mapText(transfert, "total_quantite");
    return t ? *t : QStringLiteral("0");
}

QString periodText(QDate from, QDate to) {
    return from.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  →  ") + to.toString(QStringLiteral("dd/MM/yyyy"));
}

// Builds the document from top to bottom and gathers the totals in the same loop that fills the
// table, so the figures under the table cover exactly the rows printed above them. The totals are
// also returned in the Report beside the PDF bytes.
Report report(const PdfTheme& theme, const Json& list, QDate from, QDate to, QDate today) {
    Report r;
    ReportWriter writer(theme);
    writer.headerText(QStringLiteral("RAPPORT DES TRANSFERTS DE STOCK"), 16, true);
    writer.headerText(QStringLiteral("Période du ") + from.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" au ") +
                          to.toString(QStringLiteral("dd/MM/yyyy")),
                      10, false, QColor(0x75, 0x75, 0x75));
    writer.headerRule();
    writer.setFooter(QStringLiteral("Généré le ") + today.toString(QStringLiteral("dd/MM/yyyy")), false);

    ReportTable table;
    table.fontSize = 8;
    table.columns = {{QStringLiteral("N° Transfert"), 2}, {QStringLiteral("Date"), 2},    {QStringLiteral("Source"), 2},
                     {QStringLiteral("Destination"), 2},  {QStringLiteral("Articles"), 3}, {QStringLiteral("Qté"), 1},
                     {QStringLiteral("Statut"), 2}};
    // Kept as a double while summing and cut to a whole number once, after the loop: 1.5 + 1.5
    // gives 3, whereas cutting each transfer first would give 2.
    double quantite = 0;
    for (const Json& t : listOf(list)) {
        ++r.transferts;
        // Counts detail lines, not units: a transfer of "Pain (x2), Lait (x1.5)" adds 2 articles
        // here and its own total_quantite to the quantity.
        if (const Json* details = lookup(t, "details")) r.articles += int(listOf(*details).size());
        quantite += _toDouble(t, "total_quantite");
        table.rows.push_back({text(t, "numero_transfert"), formatDateTime(t), text(t, "source_nom"), text(t, "dest_nom"),
                              detailsText(t), totalQuantiteText(t), statutLabel(statut(t))});
    }
    r.quantite = int64_t(std::trunc(quantite));
    writer.table(table);
    writer.space(12);
    writer.text(QStringLiteral("Total transferts : ") + QString::number(r.transferts), 10, true, Qt::AlignRight);
    writer.text(QStringLiteral("Total articles : ") + QString::number(r.articles), 10, false, Qt::AlignRight);
    writer.text(QStringLiteral("Total quantité : ") + QString::number(r.quantite), 10, false, Qt::AlignRight);
    r.pdf = writer.render();
    // The name carries the day of generation and not the period, so two reports made on the same
    // day for different periods get the same file name.
    r.fileName = QStringLiteral("rapport_transferts_") + today.toString(Qt::ISODate) + QStringLiteral(".pdf");
    return r;
}

// Accepts an integer or a text that parseWholeText can read. A JSON number with a decimal part,
// even 12.0, is not an integer for the library and gives none, as do null and booleans.
std::optional<int64_t> productId(const Json& product) {
    const Json* id = lookup(product, "id");
    if (!id) return std::nullopt;
    if (id->is_number_integer()) return id->get<int64_t>();
    if (id->is_string()) return parseWholeText(id->get<std::string>());
    return std::nullopt;
}

double productStock(const Json& product) {
    const Json* s = lookup(product, "stock");
    if (!s || !(s->is_number() || s->is_string())) return 0;
    return _toDouble(s);
}

// Reuses productId because a branch's id has the same two forms. An entry without a readable id is
// dropped, since it could not be named as a source or destination; a missing name is kept as an
// empty text.
std::vector<Branche> branches(const Json& succursales) {
    std::vector<Branche> out;
    for (const Json& b : listOf(succursales))
        if (const std::optional<int64_t> id = productId(b)) out.push_back({*id, text(b, "nom")});
    return out;
}

// Products are matched by id, which keeps one line per product. A product without a readable id,
// or whose stock counts as used up, changes nothing. On a repeated tap the limit is the stock in
// the product passed now, while the line's own available stays as first recorded; plus and
// setQuantity work against that recorded value.
void TransfertCart::add(const Json& product) {
    const std::optional<int64_t> id = productId(product);
    if (!id) return;
    const double stock = productStock(product);
    if (stockEpuise(stock)) return;
    for (Line& l : _lines)
        if (l.productId == *id) {
            if (stockSuffit(stock, l.quantity + 1)) l.quantity += 1;
            return;
        }
    _lines.push_back({*id, text(product, "name"), stock, 1});
}

void TransfertCart::plus(size_t line) {
    if (line < _lines.size() && _lines[line].quantity < _lines[line].available) _lines[line].quantity += 1;
}

void TransfertCart::minus(size_t line) {
    if (line >= _lines.size()) return;
    // Fractions step down by whole units: 2.5 becomes 1.5, then 0.5, and the next press removes
    // the line because 0.5 is not above 1.
    if (_lines[line].quantity > 1) _lines[line].quantity -= 1;
    else remove(line);
}

void TransfertCart::setQuantity(size_t line, double quantity) {
    // Written as a negated comparison so that NaN is refused along with zero and negatives. A
    // refused value leaves the line as it was; removal goes through minus or remove. With 4
    // available, a request for 7 stores 4.
    if (line >= _lines.size() || !(quantity > 0)) return;
    _lines[line].quantity = std::min(quantity, _lines[line].available);
}

void TransfertCart::remove(size_t line) {
    // Later lines move down by one, so an index taken before a removal may name another product
    // afterwards.
    if (line < _lines.size()) _lines.erase(_lines.begin() + std::ptrdiff_t(line));
}

bool TransfertCart::contains(int64_t productId) const {
    for (const Line& l : _lines)
        if (l.productId == productId) return true;
    return false;
}

std::optional<QString> verifier(std::optional<int64_t> source, std::optional<int64_t> destination,
                                const TransfertCart& cart) {
    // Must come first: the next check dereferences both ids.
    if (!source || !destination) return QStringLiteral("Sélectionnez la source et la destination");
    if (*source == *destination) return QStringLiteral("La source et la destination doivent être différentes");
    if (cart.empty()) return QStringLiteral("Ajoutez au moins un produit à transférer");
    return std::nullopt;
}

// Takes plain ids and checks nothing itself, so verifier has to have returned none beforehand. The
// reason is trimmed here, and retrouverCreation trims the listed one too, so outer spaces cannot
// spoil the match.
Json createBody(int64_t source, int64_t destination, const QString& motif, const TransfertCart& cart) {
    Json body = Json::object();
    body["action"] = "create";
    body["source_succursale_id"] = source;
    body["dest_succursale_id"] = destination;
    body["motif"] = toStd(motif.trimmed());
    Json items = Json::array();
    for (const TransfertCart::Line& l : cart.lines()) {
        Json item = Json::object();
        item["id"] = l.productId;
        item["name"] = toStd(l.name);
        item["quantity"] = double(l.quantity);
        items.push_back(std::move(item));
    }
    body["items"] = std::move(items);
    return body;
}

std::vector<TransfertRow> rows(const Json& list) {
    std::vector<TransfertRow> out;
    if (!list.is_array()) return out;
    out.reserve(list.size());
    for (const Json& t : list) {
        TransfertRow r;
        // The key is tested first because the library's const operator[] requires it to exist.
        // Without an id the row carries a JSON null.
        r.id = t.is_object() && t.contains("id") ? t["id"] : Json(nullptr);
        r.numero = text(t, "numero_transfert");
        r.statut = statut(t);
        r.kind = statutKind(r.statut);
        r.statutLabel = statutLabel(r.statut);
        r.date = formatDateTime(t);
        r.source = text(t, "source_nom");
        r.destination = text(t, "dest_nom");
        r.motif = text(t, "motif");
        r.details = detailsText(t);
        r.totalQuantite = totalQuantiteText(t);
        r.pending = isPending(t);
        r.record = t;
        out.push_back(std::move(r));
    }
    return out;
}

TransfertCounts counts(const std::vector<TransfertRow>& rows) {
    TransfertCounts c;
    for (const TransfertRow& r : rows) count(c, r.kind);
    return c;
}

// Gives one comparable text for both forms of an id: 12 and "12" both become 12. Other values fall
// back to their JSON text, so null becomes "null". The ids in connus must be made the same way to
// match.
QString idText(const Json& id) {
    if (id.is_string()) return QString::fromStdString(id.get<std::string>());
    if (id.is_number_integer()) return QString::number(id.get<int64_t>());
    return QString::fromStdString(id.dump());
}

namespace {
// Without a usable token the attempt is reported as not sent and call is not run. The function is
// taken by value, so what it captured stays alive in this coroutine until the reply arrives.
QCoro::Task<OperationAttempt> envoyerTransfert(ReadBackSession session,
                                               std::function<QCoro::Task<ServiceResult>(ReadBackSession)> call) {
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    QCoro::Task<ServiceResult> sending = call(std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

// The same day serves as both ends of the period. None means the list could not be read, which
// callers keep apart from an empty list that was read.
QCoro::Task<std::optional<Json>> relireJour(ReadBackSession session, QDate jour) {
    QCoro::Task<ServiceResult> listing = TransfertsService::list(jour, jour, std::move(session));
    const ServiceResult r = co_await listing;
    if (!r.success || !r.data.is_array()) co_return std::nullopt;
    co_return r.data;
}

// Looks in today's list for the first transfer that is not in connus and matches the body. None
// leaves the question open, while a list read without a match returns a ReadBack with nothing
// filled in.
QCoro::Task<std::optional<ReadBack>> retrouverCreation(Json body, std::set<QString> connus) {
    QCoro::Task<std::optional<Json>> reading = relireJour(readBackSession(), QDate::fromString(Clock::now().toDateOnly(), Qt::ISODate));
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    const QString motif = text(body, "motif").trimmed();
    // A list that names the branches by id must name these; one that does not is read by the rest.
    const auto same = [](const Json& t, const char* key, const Json& sent) {
        const Json* v = lookup(t, key);
        return !v || v->is_null() || idText(*v) == idText(sent);
    };
    ReadBack found;
    for (const Json& t : *list) {
        const Json* id = lookup(t, "id");
        // Skipping known ids keeps an earlier identical transfer from passing for the new one:
        // with "41" in connus and 41 and 42 both matching, 42 is taken.
        if (!id || connus.count(idText(*id))) continue;
        if (!same(t, "source_succursale_id", body["source_succursale_id"]) ||
            !same(t, "dest_succursale_id", body["dest_succursale_id"]) || text(t, "motif").trimmed() != motif)
            continue;
        found.recorded = true;
        found.record = t;
        break;
    }
    co_return found;
}

QCoro::Task<std::optional<ReadBack>> retrouverEtat(Json id, QString action, QDate jour) {
    QCoro::Task<std::optional<Json>> reading = relireJour(readBackSession(), jour);
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    // Any action other than "validate" is checked as a cancellation, so a new action needs its own
    // expected state here.
    const TransfertStatut attendu = action == QLatin1String("validate") ? TransfertStatut::valide : TransfertStatut::annule;
    for (const Json& t : *list) {
        const Json* tid = lookup(t, "id");
        if (!tid || idText(*tid) != idText(id)) continue;
        ReadBack found;
        // A transfer found in another state is an answer too: it is returned with recorded false
        // and its current record.
        found.recorded = statutKind(statut(t)) == attendu;
        found.record = t;
        co_return found;
    }
    co_return std::nullopt; // not in that day's list: nothing tells
}
} // namespace

// The body and the known ids are copied into the steps because these may run after this function's
// arguments are gone. The ids in connus should be those listed before the press; if they included
// the new transfer, the read-back would skip it.
QCoro::Task<OperationResult> creer(ServerOperation& op, Json body, std::set<QString> connus) {
    ServerOperation::Send send = [body](ReadBackSession session) {
        return envoyerTransfert(std::move(session), [body](ReadBackSession s) { return TransfertsService::create(body, std::move(s)); });
    };
    ServerOperation::Verify verify = [body, connus] { return retrouverCreation(body, connus); };
    // A press stands for the transfer its form describes: an unknown outcome answers only the same
    // transfer pressed again, never another one.
    const QString subject = QStringLiteral("creation:") + QString::fromStdString(body.dump());
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

QCoro::Task<OperationResult> agir(ServerOperation& op, QString action, Json id, Json transfert) {
    const std::optional<DateTime> le = DateTime::parse(text(transfert, "date_transfert"));
    // The list is read by day, so the read-back must ask for the transfer's own date: one dated 1
    // March and validated on 4 March is looked up under 1 March. Today is used when the date
    // cannot be read.
    const QDate jour = QDate::fromString(le ? le->toDateOnly() : Clock::now().toDateOnly(), Qt::ISODate);
    ServerOperation::Send send = [action, id](ReadBackSession session) {
        return envoyerTransfert(std::move(session),
                                [action, id](ReadBackSession s) { return TransfertsService::action(action, id, std::move(s)); });
    };
    ServerOperation::Verify verify = [id, action, jour] { return retrouverEtat(id, action, jour); };
    // One operation acts on every transfer of the list: an unknown outcome stands only for the same
    // action on the same transfer.
    return op.run(QString(), std::move(send), std::move(verify), QStringLiteral("transfert:") + idText(id) + QLatin1Char(':') + action);
}

} // namespace kesoru::transferts
