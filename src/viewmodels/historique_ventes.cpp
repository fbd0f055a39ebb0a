/*
 * Shows a branch's sales history as a list read in pages, and carries out the actions that change
 * a listed sale. A load has three steps: lireContexte settles who is looking and at what rate,
 * lire reads the ordered line ids and the totals, and appliquer hands them to the model. After
 * that, ligne maps a row to a page and has _fetchPage read it on first use, so painting the view
 * can run a query. The vente_actions functions change the database and the server without touching
 * the model; the reload flag of their outcome tells the caller that the list is out of date.
 */
#include "viewmodels/historique_ventes.h"

#include "core/date_text.h"
#include "core/log.h"
#include "core/readers.h"
#include "documents/facture_pdf.h"
#include "models/product.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "services/database/user_store.h"
#include "services/sync/sync_service.h"
#include "services/ventes_service.h"
#include "utils/money_format.h"

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace kesoru {

namespace {

// Dereferences companyId, so the caller must have checked it; lire does this by returning early.
// The "all" status sets no payment status in the query.
SalesStore::HistoryQuery historyQuery(const HistoriqueContexte& ctx, const HistoriqueFiltre& f) {
    SalesStore::HistoryQuery q;
    q.companyId = *ctx.companyId;
    q.succursaleId = ctx.succursaleId;
    q.createdBy = ctx.caissierId;
    if (f.status != QLatin1String("all")) q.paymentStatus = f.status;
    q.after = f.debut;
    // The end is a day, not an instant: with fin at 10 March 00:00 the query takes sales before 11
    // March 00:00, so the whole of 10 March is kept.
    if (f.fin) q.before = f.fin->addSeconds(24 * 3600);
    q.search = f.search;
    return q;
}

// A value of another type, such as a number or a null, counts as absent, so callers choose their
// own fallback with value_or.
std::optional<QString> optionalText(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    if (!v || !v->is_string()) return std::nullopt;
    return toQString(v->get<std::string>());
}

} // namespace

HistoriqueVentesModel::HistoriqueVentesModel(QObject* parent) : QAbstractListModel(parent) {}

// Fills the context from the session and the local database.
HistoriqueContexte HistoriqueVentesModel::lireContexte(std::optional<int64_t> caissierArgument) {
    HistoriqueContexte ctx;
    const AuthService& auth = AuthService::instance();
    ctx.companyId = auth.getCompanyId();
    if (ctx.companyId) {
        if (const auto company = CompanyStore().getCompanyLocal(*ctx.companyId)) {
            const Json* rate = lookup(*company, "usd_rate");
            // A missing, non-numeric, zero or negative rate leaves the default of
            // HistoriqueContexte in place. totalUsd divides by this value, so zero must not get
            // in.
            if (rate && rate->is_number() && rate->get<double>() > 0) ctx.rate = rate->get<double>();
        }
    }
    ctx.succursaleId = auth.getCurrentSuccursale().id;
    const std::optional<User> user = auth.getCurrentUser();
    ctx.isAdmin = user && user->isAdmin();
    ctx.mayDeleteLines = user && (ctx.isAdmin || user->isManager());
    // A cashier given by the caller wins for any user. Without one, a user who is not an
    // administrator, managers included, is limited to their own sales, and an administrator sees
    // everyone's.
    if (caissierArgument) ctx.caissierId = caissierArgument;
    else if (user && !ctx.isAdmin) ctx.caissierId = user->id;
    if (ctx.caissierId) ctx.caissierName = UserStore().getUserDisplayName(*ctx.caissierId);
    return ctx;
}

// Leaves _contexte alone, so totalUsd still has a rate to divide by.
void HistoriqueVentesModel::vider() {
    beginResetModel();
    _detailIds.clear();
    _pages.clear();
    _stats = {};
    endResetModel();
}

// Static and free of model state, so it can run on a worker thread with that thread's connection.
// Without a company it returns no lines and zero totals instead of querying.
HistoriqueLu HistoriqueVentesModel::lire(DatabaseService& db, const HistoriqueContexte& contexte,
                                         const HistoriqueFiltre& filtre) {
    HistoriqueLu lu;
    if (!contexte.companyId) return lu;
    const SalesStore sales(db);
    const SalesStore::HistoryQuery query = historyQuery(contexte, filtre);
    lu.detailIds = sales.historyLineIds(query);
    const Json figures = sales.historyStats(query);
    lu.stats.ventes = _toInt(figures, "ventes");
    lu.stats.totalFc = _toDouble(figures, "total_ttc");
    return lu;
}

void HistoriqueVentesModel::appliquer(const HistoriqueContexte& contexte, HistoriqueLu lu) {
    beginResetModel();
    _contexte = contexte;
    _detailIds = std::move(lu.detailIds);
    // Pages are keyed by position, not by line id: a page kept from the previous filter would show
    // its old lines under the new order.
    _pages.clear();
    _stats = lu.stats;
    endResetModel();
}

void HistoriqueVentesModel::charger(const HistoriqueContexte& contexte, const HistoriqueFiltre& filtre) {
    // The read is finished before appliquer starts, so if lire throws, the model keeps the list it
    // had.
    appliquer(contexte, lire(DatabaseService::instance(), contexte, filtre));
}

int HistoriqueVentesModel::rowCount(const QModelIndex& parent) const {
    // Qt expects a flat list to report no children under a valid index.
    return parent.isValid() ? 0 : int(_detailIds.size());
}

QVariant HistoriqueVentesModel::data(const QModelIndex& index, int role) const {
    const LigneVente* l = ligne(index.row());
    if (!l) return {};
    if (role == Qt::DisplayRole) return l->productName;
    if (role == Qt::AccessibleTextRole) return l->numeroVente;
    return {};
}

// Returns a pointer into the page cache. Loading further pages leaves it valid, since map nodes do
// not move, but vider and appliquer destroy what it points to, so callers must not keep it across
// a reload. With pages of 200, row 450 is entry 50 of page 2.
const LigneVente* HistoriqueVentesModel::ligne(int row) const {
    if (row < 0 || row >= int(_detailIds.size())) return nullptr;
    const int page = row / kPage;
    auto it = _pages.find(page);
    if (it == _pages.end()) {
        try {
            _fetchPage(page);
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur historique des ventes: ") + QString::fromUtf8(e.what()));
            // The failed page is not stored, so the next request for one of its rows tries the
            // query again.
            return nullptr;
        }
        it = _pages.find(page);
    }
    const size_t at = size_t(row % kPage);
    // A page can hold fewer lines than its share of ids, because _fetchPage leaves out ids without
    // a row.
    return at < it->second.size() ? &it->second[at] : nullptr;
}

// Reads the lines of one page and stores them in the order of _detailIds. The caller ensures that
// the page starts inside the list; page 2 of 450 ids covers positions 400 to 449.
void HistoriqueVentesModel::_fetchPage(int page) const {
    const size_t from = size_t(page) * kPage;
    const size_t to = std::min(_detailIds.size(), from + kPage);
    const std::vector<int64_t> wanted(_detailIds.begin() + std::ptrdiff_t(from), _detailIds.begin() + std::ptrdiff_t(to));
    // The rows are gathered by id first, so that the display order does not depend on the order in
    // which the store returns them.
    std::unordered_map<int64_t, LigneVente> byId;
    for (const Json& row : SalesStore().historyLines(wanted)) {
        LigneVente l;
        l.detailId = _toInt(row, "id");
        l.venteId = _toInt(row, "vente_id");
        l.productId = _toInt(row, "product_id");
        l.quantity = _toDouble(row, "quantity");
        l.unitPrice = _toDouble(row, "unit_price");
        l.tvaAmount = _toDouble(row, "tva_amount");
        l.totalPrice = _toDouble(row, "total_price");
        const QString name = optionalText(row, "product_name").value_or(QString());
        l.productName = name.isEmpty() ? QStringLiteral("Produit") : name;
        l.numeroVente = optionalText(row, "numero_vente").value_or(QString());
        // A missing or unreadable date becomes a default DateTime rather than failing the whole
        // page.
        l.dateVente = DateTime::parse(optionalText(row, "date_vente").value_or(QString())).value_or(DateTime());
        l.paymentCurrency = optionalText(row, "payment_currency").value_or(QString());
        l.remiseMontant = _toDouble(row, "remise_montant");
        l.venteSyncId = optionalText(row, "sync_id");
        l.conflictReason = optionalText(row, "conflict_reason");
        // When a client id is found but the name is not a text, the name stays empty; "Anonyme" is
        // for a sale without a client id.
        l.clientName = lookup(row, "client_id") ? optionalText(row, "client_name").value_or(QString())
                                                : QStringLiteral("Anonyme");
        byId.emplace(l.detailId, std::move(l));
    }
    std::vector<LigneVente> rows;
    rows.reserve(to - from);
    for (size_t i = from; i < to; ++i)
        if (auto it = byId.find(_detailIds[i]); it != byId.end()) rows.push_back(std::move(it->second));
    _pages[page] = std::move(rows);
}

// ---- texts ---------------------------------------------------------------------------------

namespace historique {

namespace {
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
} // namespace

QString formatDateShort(const DateTime& d) { return QStringLiteral("%1/%2/%3").arg(two(d.day()), two(d.month())).arg(d.year()); }

QString formatDate(const DateTime& d) { return dayMinuteText(d); }

// Shortens by size: 2500000 is divided to 2.5 and marked M, 15000 to 15 and marked k. Negative
// amounts fall below both limits and are therefore written in full.
QString formatMoney(double francs) {
    if (francs >= 1000000) return money::fixe(francs / 1000000, 1) + QStringLiteral("M FC");
    if (francs >= 1000) return money::fixe(francs / 1000, 0) + QStringLiteral("k FC");
    return money::fixe(francs, 0) + QStringLiteral(" FC");
}

// An unlisted code is shown as stored, so a new payment method still appears on the card.
QString paymentMethodText(const QString& code) {
    if (code == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (code == QLatin1String("mpesa")) return QStringLiteral("M-Pesa");
    if (code == QLatin1String("card")) return QStringLiteral("Carte bancaire");
    if (code == QLatin1String("transfer")) return QStringLiteral("Virement");
    return code;
}

QString statusText(const QString& code) {
    if (code == QLatin1String("paid")) return QStringLiteral("Payé");
    if (code == QLatin1String("credit")) return QStringLiteral("Crédit");
    if (code == QLatin1String("partial")) return QStringLiteral("Paiement partiel");
    return code;
}

// The amount comes in francs whatever the sale's currency. For a dollar sale at a rate of 2800,
// 5600 francs give 2 dollars; the rate must not be zero.
QString montantLigne(const LigneVente& ligne, double francs, double rate) {
    return ligne.isUsd() ? money::fixe(francs / rate, 2) : money::fixe(francs, 0);
}

QString unite(const LigneVente& ligne) { return ligne.isUsd() ? QStringLiteral("USD") : QStringLiteral("FC"); }

} // namespace historique

// ---- card actions --------------------------------------------------------------------------

namespace vente_actions {

namespace {

using Kind = VenteActionOutcome::Kind;

// A whole number of a reply or a stored text; none otherwise.
std::optional<int64_t> wholeNumber(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return parseWholeText(text->toStdString());
}

VenteActionOutcome outcome(Kind kind, const QString& message, bool reload = false) {
    VenteActionOutcome o;
    o.kind = kind;
    o.message = message;
    o.reload = reload;
    return o;
}

// Catches its own exceptions because syncEnArrierePlan drops the task, and nobody would be there
// to receive them.
QCoro::Task<void> fullSyncWhenOnline() {
    try {
        auto probe = AuthService::instance().hasInternet();
        if (!co_await probe) co_return;
        auto sync = SyncService::fullSync();
        (void)co_await sync;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur synchronisation: ") + QString::fromUtf8(e.what()));
    }
}

// The lines whose deletion waits for the server: a second request for one of them would give its
// stock back twice.
std::set<int64_t>& lignesEnCours() {
    // One set for the whole process, without a lock, so its users must stay on one thread.
    static std::set<int64_t> ids;
    return ids;
}

// Takes the id out of the set when the coroutine ends, by whichever return or exception. A copy
// would erase the id too early, so the guard must not be copied.
struct LigneEnCours {
    int64_t id;
    ~LigneEnCours() { lignesEnCours().erase(id); }
};

} // namespace

// Dropping the task does not stop it: a QCoro coroutine starts at once and goes on without its
// Task object.
void syncEnArrierePlan() { (void)fullSyncWhenOnline(); }

bool suppressionEnCours(int64_t detailId) { return lignesEnCours().contains(detailId); }

// The line is taken by value because the model may be reloaded during the wait for the server,
// which would destroy the one the caller pointed to. The checks come before the id is registered,
// so a refusal leaves nothing to undo.
QCoro::Task<VenteActionOutcome> supprimerLigne(LigneVente ligne, int64_t companyId) {
    if (!ligne.venteSyncId || ligne.venteSyncId->isEmpty()) {
        // The sale has no server id yet; starting a synchronisation gives a later attempt a chance
        // to find one.
        syncEnArrierePlan();
        co_return outcome(Kind::Warning,
                                     QStringLiteral("Cette vente n'est pas encore synchronisée, réessayez dans un instant."));
    }
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return outcome(Kind::Error, QStringLiteral("Session invalide, reconnectez-vous."));
    const std::optional<Product> product = CatalogueStore().getProduct(ligne.productId, companyId);
    if (!product || !product->syncId || product->syncId->isEmpty())
        co_return outcome(Kind::Warning, QStringLiteral("Produit non synchronisé, réessayez dans un instant."));

    // The server names a line by its product alone: with two lines of that product in the sale it
    // could delete the other one, and the stock given back would not match.
    int sameProduct = 0;
    // Counted in the database rather than in the model, whose filtered list may lack other lines
    // of the sale. The line itself counts as one, hence the limit of 1.
    for (const VenteDetail& d : SalesStore().getVenteDetails(ligne.venteId))
        if (d.productId == ligne.productId) ++sameProduct;
    if (sameProduct > 1)
        co_return outcome(Kind::Warning, QStringLiteral("Cette vente contient plusieurs lignes de ce produit : le serveur "
                                                        "ne peut pas les distinguer, suppression impossible."));

    const std::optional<int64_t> venteServerId = wholeNumber(ligne.venteSyncId);
    const std::optional<int64_t> productServerId = wholeNumber(product->syncId);
    if (!venteServerId || !productServerId)
        co_return outcome(Kind::Error, QStringLiteral("Erreur réseau: identifiant serveur invalide"));

    // No suspension lies between this insertion and the guard below, so the id cannot stay behind
    // in the set.
    if (!lignesEnCours().insert(ligne.detailId).second)
        co_return outcome(Kind::Warning, QStringLiteral("Suppression de cette ligne déjà en cours"));
    const LigneEnCours enCours{ligne.detailId};
    auto removal = ventes_service::supprimerLigne(*token, *venteServerId, *productServerId);
    const ventes_service::SuppressionLigne reply = co_await removal;
    const QString& message = reply.outcome.message;
    // A failed request and a refusal both end here with the local sale and stock unchanged.
    if (reply.outcome.failed()) co_return outcome(Kind::Error, message);
    if (reply.outcome.refused())
        co_return outcome(Kind::Error, message.isEmpty() ? QStringLiteral("Erreur lors de la suppression") : message);

    // The server has accepted the deletion by now. A local failure therefore still asks for a
    // reload, so that the screen shows what the database really holds.
    try {
        DatabaseService& service = DatabaseService::instance();
        service.runInTransaction([&] {
            SalesStore sales(service);
            // Applied to the stock as it stands; a service keeps none.
            CatalogueStore(service).removeSoldStock(ligne.productId, -ligne.quantity);
            sales.deleteVenteDetailById(ligne.detailId);
            // When the server reports the sale itself as cancelled, the local sale is cancelled
            // too; otherwise it takes the totals sent back by the server.
            if (reply.venteCancelled) {
                sales.cancelVenteLocal(ligne.venteId);
            } else {
                // The totals alone: the row read before the request may be stale by now.
                if (sales.updateVenteTotals(ligne.venteId, companyId, reply.newTotalHt, reply.newTva,
                                            reply.newTotalTtc) == 0)
                    throw std::runtime_error("vente introuvable");
            }
        });
    } catch (const std::exception& e) {
        co_return outcome(Kind::Error, QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()), true);
    }
    co_return outcome(Kind::Success, QStringLiteral("Ligne supprimée, stock restitué"), true);
}

// Exceptions from the store are not caught here, nor in annulerVenteConflit, so the caller has to
// handle them.
VenteActionOutcome reessayerVenteConflit(int64_t venteId) {
    SalesStore().clearVenteConflict(venteId);
    return outcome(Kind::Warning, QStringLiteral("Nouvelle tentative programmée"), true);
}

VenteActionOutcome annulerVenteConflit(int64_t venteId, int64_t companyId) {
    DatabaseService& service = DatabaseService::instance();
    service.runInTransaction([&] {
        SalesStore sales(service);
        CatalogueStore catalogue(service);
        // Stock is given back by removing a negative quantity: a line of 3 removes -3. Lines whose
        // product is not found for this company are skipped, and the sale is still cancelled.
        for (const VenteDetail& line : sales.getVenteDetails(venteId))
            if (catalogue.getProduct(line.productId, companyId)) catalogue.removeSoldStock(line.productId, -line.quantity);
        sales.cancelVenteLocal(venteId);
    });
    return outcome(Kind::Success, QStringLiteral("Vente abandonnée, stock restauré"), true);
}

} // namespace vente_actions

} // namespace kesoru
