#include "viewmodels/historique_ventes.h"

#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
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
#include "utils/facture_pdf.h"
#include "utils/money_format.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace kesoru {

namespace {

QString columnText(SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    return c.isNull() ? QString() : QString::fromUtf8(c.getText());
}

std::optional<QString> optionalText(SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    if (c.isNull()) return std::nullopt;
    return QString::fromUtf8(c.getText());
}

// Lower case beyond ASCII, which SQLite's own lower() leaves alone ("É").
void unicodeLower(sqlite3_context* context, int, sqlite3_value** argv) {
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray lowered = QString::fromUtf8(reinterpret_cast<const char*>(text)).toLower().toUtf8();
    sqlite3_result_text(context, lowered.constData(), int(lowered.size()), SQLITE_TRANSIENT);
}

void registerLower(SQLite::Database& db) {
    sqlite3_create_function_v2(db.getHandle(), "kesoru_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &unicodeLower, nullptr, nullptr, nullptr);
}

// The search text as a LIKE pattern that matches it literally.
std::string likePattern(const QString& search) {
    std::string out = "%";
    for (const char c : search.toLower().toStdString()) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

const char* const kClientName = "TRIM(COALESCE(c.first_name, '') || ' ' || COALESCE(c.last_name, ''))";
const char* const kProductName = "COALESCE(d.product_name, p.name, '')";

// The conditions on a sale shared by the lines and the statistics.
void saleConditions(const HistoriqueContexte& ctx, const HistoriqueFiltre& f, std::string& where,
                    std::vector<Json>& values) {
    where = "v.company_id = ? AND v.cancelled = 0";
    values = {*ctx.companyId};
    if (ctx.succursaleId && *ctx.succursaleId >= 1) {
        where += " AND v.succursale_id = ?";
        values.emplace_back(*ctx.succursaleId);
    }
    if (ctx.caissierId) {
        where += " AND v.created_by = ?";
        values.emplace_back(*ctx.caissierId);
    }
    if (f.status != QLatin1String("all")) {
        where += " AND v.payment_status = ?";
        values.emplace_back(f.status.toStdString());
    }
    // Stored dates are ISO texts of one form, so text order is time order.
    if (f.debut) {
        where += " AND v.date_vente > ?";
        values.emplace_back(f.debut->toIsoString());
    }
    if (f.fin) {
        where += " AND v.date_vente < ?";
        values.emplace_back(f.fin->addSeconds(24 * 3600).toIsoString());
    }
}

} // namespace

HistoriqueVentesModel::HistoriqueVentesModel(QObject* parent) : QAbstractListModel(parent) {}

HistoriqueContexte HistoriqueVentesModel::lireContexte(std::optional<int64_t> caissierArgument) {
    HistoriqueContexte ctx;
    const AuthService& auth = AuthService::instance();
    ctx.companyId = auth.getCompanyId();
    if (ctx.companyId) {
        if (const auto company = CompanyStore().getCompanyLocal(*ctx.companyId)) {
            const Json* rate = lookup(*company, "usd_rate");
            if (rate && rate->is_number() && rate->get<double>() > 0) ctx.rate = rate->get<double>();
        }
    }
    ctx.succursaleId = auth.getCurrentSuccursale().id;
    const std::optional<User> user = auth.getCurrentUser();
    ctx.isAdmin = user && user->isAdmin();
    ctx.mayDeleteLines = user && (ctx.isAdmin || user->isManager());
    if (caissierArgument) ctx.caissierId = caissierArgument;
    else if (user && !ctx.isAdmin) ctx.caissierId = user->id;
    if (ctx.caissierId) ctx.caissierName = UserStore().getUserDisplayName(*ctx.caissierId);
    return ctx;
}

void HistoriqueVentesModel::vider() {
    beginResetModel();
    _detailIds.clear();
    _pages.clear();
    _stats = {};
    endResetModel();
}

void HistoriqueVentesModel::charger(const HistoriqueContexte& contexte, const HistoriqueFiltre& filtre) {
    std::vector<int64_t> ids;
    HistoriqueStats stats;
    if (contexte.companyId) {
        SQLite::Database& db = DatabaseService::instance().database();
        std::string where;
        std::vector<Json> values;
        saleConditions(contexte, filtre, where, values);
        const bool searching = !filtre.search.isEmpty();
        if (searching) registerLower(db);
        const std::string pattern = likePattern(filtre.search);

        // The lines: a line shows when its sale number, product or client holds the text.
        std::string linesSql = "SELECT d.id FROM ventes v JOIN vente_details d ON d.vente_id = v.id ";
        std::vector<Json> lineValues = values;
        std::string lineWhere = where;
        if (searching) {
            linesSql += "LEFT JOIN products p ON p.id = d.product_id "
                        "LEFT JOIN clients c ON c.id = v.client_id AND c.company_id = v.company_id ";
            lineWhere += std::string(" AND (kesoru_lower(v.numero_vente) LIKE ?1x ESCAPE '\\' OR kesoru_lower(") +
                         kProductName + ") LIKE ?1x ESCAPE '\\' OR kesoru_lower(CASE WHEN c.id IS NULL THEN 'Anonyme' ELSE " +
                         kClientName + " END) LIKE ?1x ESCAPE '\\')";
        }
        linesSql += "WHERE " + lineWhere + " ORDER BY v.date_vente DESC, v.id DESC";
        // Numbered parameters: the pattern is bound once for its three uses.
        if (searching) {
            const std::string n = "?" + std::to_string(lineValues.size() + 1);
            for (size_t at; (at = linesSql.find("?1x")) != std::string::npos;) linesSql.replace(at, 3, n);
            lineValues.emplace_back(pattern);
        }
        {
            SQLite::Statement st(db, linesSql);
            sqlite::bindAll(st, lineValues);
            ids.reserve(4096);
            while (st.executeStep()) ids.push_back(st.getColumn(0).getInt64());
        }

        // The statistics follow the same search: a sale counts once when its number, its client or
        // one of its lines holds the text.
        std::string statsSql = "SELECT COUNT(*), COALESCE(SUM(v.total_ttc), 0) FROM ventes v ";
        std::vector<Json> statValues = values;
        std::string statWhere = where;
        if (searching) {
            statsSql += "LEFT JOIN clients c ON c.id = v.client_id AND c.company_id = v.company_id ";
            statWhere += std::string(" AND (kesoru_lower(v.numero_vente) LIKE ?1x ESCAPE '\\' OR kesoru_lower(CASE WHEN "
                                     "c.id IS NULL THEN 'Anonyme' ELSE ") +
                         kClientName +
                         " END) LIKE ?1x ESCAPE '\\' OR EXISTS (SELECT 1 FROM vente_details d LEFT JOIN products p ON "
                         "p.id = d.product_id WHERE d.vente_id = v.id AND kesoru_lower(" +
                         kProductName + ") LIKE ?1x ESCAPE '\\'))";
        }
        statsSql += "WHERE " + statWhere;
        if (searching) {
            const std::string n = "?" + std::to_string(statValues.size() + 1);
            for (size_t at; (at = statsSql.find("?1x")) != std::string::npos;) statsSql.replace(at, 3, n);
            statValues.emplace_back(pattern);
        }
        SQLite::Statement st(db, statsSql);
        sqlite::bindAll(st, statValues);
        if (st.executeStep()) {
            stats.ventes = st.getColumn(0).getInt64();
            stats.totalFc = st.getColumn(1).getDouble();
        }
    }
    beginResetModel();
    _contexte = contexte;
    _detailIds = std::move(ids);
    _pages.clear();
    _stats = stats;
    endResetModel();
}

int HistoriqueVentesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_detailIds.size());
}

QVariant HistoriqueVentesModel::data(const QModelIndex& index, int role) const {
    const LigneVente* l = ligne(index.row());
    if (!l) return {};
    if (role == Qt::DisplayRole) return l->productName;
    if (role == Qt::AccessibleTextRole) return l->numeroVente;
    return {};
}

const LigneVente* HistoriqueVentesModel::ligne(int row) const {
    if (row < 0 || row >= int(_detailIds.size())) return nullptr;
    const int page = row / kPage;
    auto it = _pages.find(page);
    if (it == _pages.end()) {
        try {
            _fetchPage(page);
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur historique des ventes: ") + QString::fromUtf8(e.what()));
            return nullptr;
        }
        it = _pages.find(page);
    }
    const size_t at = size_t(row % kPage);
    return at < it->second.size() ? &it->second[at] : nullptr;
}

void HistoriqueVentesModel::_fetchPage(int page) const {
    const size_t from = size_t(page) * kPage;
    const size_t to = std::min(_detailIds.size(), from + kPage);
    std::string sql =
        std::string("SELECT d.id, d.vente_id, d.product_id, d.quantity, d.unit_price, d.tva_amount, d.total_price, ") +
        "COALESCE(d.product_name, p.name), v.numero_vente, v.date_vente, v.payment_currency, v.remise_montant, "
        "v.sync_id, v.conflict_reason, c.id, " + kClientName +
        " FROM vente_details d JOIN ventes v ON v.id = d.vente_id LEFT JOIN products p ON p.id = d.product_id "
        "LEFT JOIN clients c ON c.id = v.client_id AND c.company_id = v.company_id WHERE d.id IN (";
    for (size_t i = from; i < to; ++i) sql += (i == from ? "?" : ",?");
    sql += ")";
    SQLite::Statement st(DatabaseService::instance().database(), sql);
    int k = 1;
    for (size_t i = from; i < to; ++i) st.bind(k++, static_cast<int64_t>(_detailIds[i]));
    std::unordered_map<int64_t, LigneVente> byId;
    while (st.executeStep()) {
        LigneVente l;
        l.detailId = st.getColumn(0).getInt64();
        l.venteId = st.getColumn(1).getInt64();
        l.productId = st.getColumn(2).getInt64();
        l.quantity = st.getColumn(3).getDouble();
        l.unitPrice = st.getColumn(4).getDouble();
        l.tvaAmount = st.getColumn(5).getDouble();
        l.totalPrice = st.getColumn(6).getDouble();
        const QString name = columnText(st, 7);
        l.productName = name.isEmpty() ? QStringLiteral("Produit") : name;
        l.numeroVente = columnText(st, 8);
        l.dateVente = DateTime::parse(columnText(st, 9)).value_or(DateTime());
        l.paymentCurrency = columnText(st, 10);
        l.remiseMontant = st.getColumn(11).getDouble();
        l.venteSyncId = optionalText(st, 12);
        l.conflictReason = optionalText(st, 13);
        l.clientName = st.getColumn(14).isNull() ? QStringLiteral("Anonyme") : columnText(st, 15);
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

QString formatDate(const DateTime& d) {
    return formatDateShort(d) + QStringLiteral(" %1:%2").arg(two(d.hour()), two(d.minute()));
}

QString formatMoney(double francs) {
    if (francs >= 1000000) return money::fixe(francs / 1000000, 1) + QStringLiteral("M FC");
    if (francs >= 1000) return money::fixe(francs / 1000, 0) + QStringLiteral("k FC");
    return money::fixe(francs, 0) + QStringLiteral(" FC");
}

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
    static std::set<int64_t> ids;
    return ids;
}

struct LigneEnCours {
    int64_t id;
    ~LigneEnCours() { lignesEnCours().erase(id); }
};

} // namespace

void syncEnArrierePlan() { (void)fullSyncWhenOnline(); }

bool suppressionEnCours(int64_t detailId) { return lignesEnCours().contains(detailId); }

QCoro::Task<VenteActionOutcome> supprimerLigne(LigneVente ligne, int64_t companyId) {
    if (!ligne.venteSyncId || ligne.venteSyncId->isEmpty()) {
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
    for (const VenteDetail& d : SalesStore().getVenteDetails(ligne.venteId))
        if (d.productId == ligne.productId) ++sameProduct;
    if (sameProduct > 1)
        co_return outcome(Kind::Warning, QStringLiteral("Cette vente contient plusieurs lignes de ce produit : le serveur "
                                                        "ne peut pas les distinguer, suppression impossible."));

    const std::optional<int64_t> venteServerId = wholeNumber(ligne.venteSyncId);
    const std::optional<int64_t> productServerId = wholeNumber(product->syncId);
    if (!venteServerId || !productServerId)
        co_return outcome(Kind::Error, QStringLiteral("Erreur réseau: identifiant serveur invalide"));

    if (!lignesEnCours().insert(ligne.detailId).second)
        co_return outcome(Kind::Warning, QStringLiteral("Suppression de cette ligne déjà en cours"));
    const LigneEnCours enCours{ligne.detailId};
    auto removal = ventes_service::supprimerLigne(*token, *venteServerId, *productServerId);
    const ventes_service::SuppressionLigne reply = co_await removal;
    using Reply = ventes_service::SuppressionLigne::Kind;
    if (reply.kind == Reply::Failed) co_return outcome(Kind::Error, reply.message);
    if (reply.kind == Reply::Refused)
        co_return outcome(Kind::Error, reply.message.isEmpty() ? QStringLiteral("Erreur lors de la suppression") : reply.message);

    try {
        DatabaseService& service = DatabaseService::instance();
        service.runInTransaction([&] {
            SalesStore sales(service);
            // Applied to the stock as it stands; a service keeps none.
            CatalogueStore(service).removeSoldStock(ligne.productId, -ligne.quantity);
            sales.deleteVenteDetailById(ligne.detailId);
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

VenteActionOutcome reessayerVenteConflit(int64_t venteId) {
    SalesStore().clearVenteConflict(venteId);
    return outcome(Kind::Warning, QStringLiteral("Nouvelle tentative programmée"), true);
}

VenteActionOutcome annulerVenteConflit(int64_t venteId, int64_t companyId) {
    DatabaseService& service = DatabaseService::instance();
    service.runInTransaction([&] {
        SalesStore sales(service);
        CatalogueStore catalogue(service);
        for (const VenteDetail& line : sales.getVenteDetails(venteId))
            if (catalogue.getProduct(line.productId, companyId)) catalogue.removeSoldStock(line.productId, -line.quantity);
        sales.cancelVenteLocal(venteId);
    });
    return outcome(Kind::Success, QStringLiteral("Vente abandonnée, stock restauré"), true);
}

} // namespace vente_actions

} // namespace kesoru
