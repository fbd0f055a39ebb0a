/*
 * Keeps a company's customers in the local database and works out what they owe. Plain reads and
 * writes go through one store object per table, while the debt queries run their own SQL on the
 * shared connection. A sale first finds or creates its client; its unpaid remainders can later be
 * totalled, or reduced by a payment, and both paths select the sales with the same condition and
 * ignore the same rounding remainder. The summary over all clients is computed in SQL instead, and
 * adds hotel reservations.
 */
#include "services/database/clients_store.h"

#include "core/clock.h"
#include "core/readers.h"
#include "core/text_key.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kesoru {

namespace {
// Below a centime a remainder is rounding, not a debt.
constexpr double kSettled = 0.009;

Json nowText() { return Clock::now().toIsoString(); }

// SQL texts put together from fixed pieces.
std::string joined(std::initializer_list<std::string_view> parts) {
    // The total length is reserved first, so the appends below never reallocate.
    size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out.append(p);
    return out;
}

// The client is bound before the company. A NULL `cancelled` counts as not cancelled, while a NULL
// amount makes the comparison NULL and leaves the sale out.
constexpr const char* kUnpaid =
    "client_id = ? AND company_id = ? AND (cancelled = 0 OR cancelled IS NULL) AND montant_paye < total_ttc";

double remainderOf(const Json& sale) { return _toDouble(sale, "total_ttc") - _toDouble(sale, "montant_paye"); }

// Debt of one currency over sales, or over hotel reservations (what is due includes the deposit,
// less the discount).
struct Currency {
    std::string_view code;   // as stored
    std::string_view suffix; // of the result columns
};
constexpr Currency kCdf{"CDF", "cdf"};
constexpr Currency kUsd{"USD", "usd"};

// The CASE adds 0 for an overpaid sale instead of a negative amount, so it cannot hide another
// debt: remainders of 40 and -10 give a debt of 40, not 30.
std::string saleSums(const Currency& c) {
    const std::string when = joined({"payment_currency = '", c.code, "' AND cancelled = 0"});
    return joined({"SUM(CASE WHEN ", when, " THEN total_ttc ELSE 0 END) AS achats_", c.suffix, ", SUM(CASE WHEN ", when,
                   " AND total_ttc > montant_paye THEN total_ttc - montant_paye ELSE 0 END) AS dette_", c.suffix});
}
std::string reservationDebt(const Currency& c) {
    // With a price of 100, a deposit of 20 and a discount of 10, 110 is due; 80 paid leaves a debt
    // of 30. If one of these columns is NULL the comparison is NULL too, and the reservation adds
    // 0.
    constexpr std::string_view due = "(total_price + guarantee_amount - remise_montant)";
    return joined({"SUM(CASE WHEN reservation_currency = '", c.code, "' AND status != 'cancelled' AND ", due,
                   " > amount_paid THEN ", due, " - amount_paid ELSE 0 END) AS dette_", c.suffix});
}

// Sales and reservations are each grouped by client before the join. Joined row by row, a client
// with 3 sales and 2 reservations would give 6 rows and count each amount several times. The LEFT
// JOINs keep clients who have neither, and COALESCE turns their missing sums into 0. The three
// placeholders all take the company id.
const std::string& financialSummarySql() {
    static const std::string sql = joined({
        "SELECT c.id AS client_id, c.first_name, c.last_name, c.phone, "
        "COALESCE(s.nb_ventes, 0) AS nb_ventes, COALESCE(s.achats_cdf, 0) AS achats_cdf, "
        "COALESCE(s.achats_usd, 0) AS achats_usd, "
        "COALESCE(s.dette_cdf, 0) + COALESCE(r.dette_cdf, 0) AS dette_cdf, "
        "COALESCE(s.dette_usd, 0) + COALESCE(r.dette_usd, 0) AS dette_usd "
        "FROM clients c LEFT JOIN (SELECT client_id, COUNT(*) AS nb_ventes, ",
        saleSums(kCdf), ", ", saleSums(kUsd),
        // Only sales with a customer can join one: the index on (company_id, client_id) walks those alone.
        " FROM ventes WHERE company_id = ? AND client_id IS NOT NULL GROUP BY client_id) s ON s.client_id = c.id "
        "LEFT JOIN (SELECT client_id, ",
        reservationDebt(kCdf), ", ", reservationDebt(kUsd),
        " FROM reservations WHERE company_id = ? GROUP BY client_id) r ON r.client_id = c.id "
        "WHERE c.company_id = ? ORDER BY c.first_name ASC, c.last_name ASC"});
    return sql;
}
} // namespace

ClientsStore::ClientsStore(DatabaseService& service)
    : _service(service), _clients(service, "clients", SyncKind::StateFlag),
      _ventes(service, "ventes", SyncKind::StateFlag),
      _recompenses(service, "recompenses_clients", SyncKind::NotPushed) {}

ClientsStore::ClientsStore() : ClientsStore(DatabaseService::instance()) {}

std::vector<Client> ClientsStore::getAllClients(int64_t companyId) const {
    return _clients.listAs<Client>(companyId, {.orderBy = "created_at DESC"});
}

std::vector<ClientsStore::ClientName> ClientsStore::getClientNames(int64_t companyId) const {
    SQLite::Statement q(_service.database(),
                        "SELECT id, sync_id, first_name, last_name FROM clients WHERE company_id = ? ORDER BY created_at DESC");
    q.bind(1, companyId);
    std::vector<ClientName> out;
    while (q.executeStep()) {
        ClientName c;
        c.id = q.getColumn(0).getInt64();
        // A NULL `sync_id` stays unset, distinct from an empty text.
        if (!q.getColumn(1).isNull()) c.syncId = QString::fromUtf8(q.getColumn(1).getText());
        c.fullName = QString::fromUtf8(q.getColumn(2).getText()) + QLatin1Char(' ') + QString::fromUtf8(q.getColumn(3).getText());
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<Client> ClientsStore::getClientById(int64_t id, int64_t companyId) const {
    return recordOf<Client>(_clients.findById(id, companyId));
}

int64_t ClientsStore::insertClient(const Client& client) const {
    Json row = client.toMap();
    row["created_at"] = nowText();
    row["updated_at"] = nowText();
    return _clients.insert(row);
}

int ClientsStore::updateClient(const Client& client) const {
    // Without an id there is no row to address, so nothing is written and the result is 0.
    if (!client.id) return 0;
    Json row = client.toMap();
    row["updated_at"] = nowText();
    return _clients.updateById(*client.id, row, client.companyId);
}

int ClientsStore::deleteClient(int64_t id, int64_t companyId) const { return _clients.deleteById(id, companyId); }

// The scan stops at the first match, so the newest-first order of getAllClients decides between
// namesakes.
std::optional<int64_t> ClientsStore::findClientByName(int64_t companyId, const QString& name) const {
    // Both sides pass through the same key: "  Jean   Paul " becomes "Jean Paul" before textKey
    // sees it.
    const auto key = [](const QString& text) { return textKey(text.simplified()); };
    const QString wanted = key(name);
    // A blank name matches nobody; otherwise it would match a stored client whose own name is
    // blank.
    if (wanted.isEmpty()) return std::nullopt;
    // Whole names only: a part of a name, or SQL wildcards typed as text, must not pick another
    // client (a credit sale would put its debt on them).
    for (const Client& c : getAllClients(companyId))
        if (c.id && key(c.fullName()) == wanted) return c.id;
    return std::nullopt;
}

int64_t ClientsStore::getOrCreateClient(int64_t companyId, const QString& name, const QString& phone) const {
    // A given phone decides alone: when no client has it, a new one is created even if the name is
    // already known.
    if (!phone.isEmpty()) {
        if (const auto found =
                _clients.findFirst({.where = "phone = ? AND company_id = ?", .values = {phone, companyId}}))
            return (*found)["id"].get<int64_t>();
    } else if (const std::optional<int64_t> found = findClientByName(companyId, name)) {
        return *found;
    }

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The first word becomes the first name and the rest the last name: "Marie Claire Dupont"
    // gives "Marie" and "Claire Dupont". A single word leaves the last name empty.
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    Client client;
    // Without a name the phone stands in for it, and without either the client is called "Client".
    client.firstName = !words.isEmpty() ? words.first() : !phone.isEmpty() ? phone : QStringLiteral("Client");
    client.lastName = words.size() >= 2 ? words.mid(1).join(QLatin1Char(' ')) : QString();
    client.phone = phone;
    client.companyId = companyId;
    client.createdAt = Clock::now();
    client.isSynced = 0;
    return insertClient(client);
}

std::vector<Json> ClientsStore::getClientFinancialSummary(int64_t companyId) const {
    return sqlite::query(_service.database(), financialSummarySql(), {companyId, companyId, companyId});
}

// Only what a remainder needs: the debt of a client is read at every payment and every look.
std::vector<Json> ClientsStore::_unpaidSales(int64_t clientId, int64_t companyId, const char* orderBy) const {
    // `orderBy` is pasted into the SQL as it is, so it must be a fixed text from this code and
    // never user input. It may be empty, which leaves the order open, but not null.
    std::string sql = std::string("SELECT id, montant_paye, total_ttc FROM ventes WHERE ") + kUnpaid;
    if (*orderBy) sql.append(" ORDER BY ").append(orderBy);
    return sqlite::query(_service.database(), sql, {clientId, companyId});
}

Json ClientsStore::getVentesNonSoldeesByClient(int64_t clientId, int64_t companyId) const {
    double resteCdf = 0;
    const double resteUsd = 0;
    int64_t nb = 0;
    for (const Json& sale : _unpaidSales(clientId, companyId, "")) {
        const double remainder = remainderOf(sale);
        // The query also returns sales a fraction short: 99.995 paid of 100 leaves 0.005, which is
        // neither summed nor counted in `nb`.
        if (remainder <= kSettled) continue;
        ++nb;
        // The point of sale stores every sale in francs, a dollar payment converted: its
        // remainder is francs whatever the currency it was paid in.
        resteCdf += remainder;
    }
    return Json{{"reste_cdf", resteCdf}, {"reste_usd", resteUsd}, {"nb", nb}};
}

void ClientsStore::appliquerPaiementVentes(int64_t clientId, int64_t companyId, double amount) const {
    // Written as a negated comparison so that NaN is refused as well; `amount <= kSettled` would
    // let it through.
    if (!(amount > kSettled)) return;
    _service.runInTransaction([&] {
        double left = amount;
        // The sales are read into a vector before the first update, so the writes cannot disturb
        // the list being walked.
        FamilyStore::Writer writer = _ventes.writer();
        // "+": ordered by a sort over the client's few sales; left to the planner, the company and
        // date index would walk every sale of the company in date order.
        for (const Json& sale : _unpaidSales(clientId, companyId, "+date_vente ASC, id ASC")) {
            if (!(left > kSettled)) break;
            const double remainder = remainderOf(sale);
            if (!(remainder > kSettled)) continue;
            // No sale receives more than it lacks. An amount of 50 over remainders of 30 and 40
            // pays 30, then 20, and the second sale still owes 20. Whatever exceeds all the
            // remainders is not recorded on any sale.
            const double part = std::min(left, remainder);
            // The new total is computed from the amount read in this same transaction, so the read
            // and the write must stay together.
            writer.updateById(sale.at("id").get<int64_t>(),
                              {{"montant_paye", _toDouble(sale, "montant_paye") + part}, {"is_synced", 0}});
            left -= part;
        }
    });
}

void ClientsStore::cacheRecompense(const Json& recompense, int64_t companyId) const {
    // Only the fields named below are copied, so other fields of the server's record do not reach
    // the table. A field the record lacks stays out of the row instead of being set to null.
    Json row = Json::object();
    const Json* serverId = lookup(recompense, "id");
    row["server_id"] = serverId ? *serverId : Json(nullptr);
    for (const char* key : {"client_id", "date_debut", "date_fin", "total_achats", "devise", "pourcentage",
                            "montant_recompense"})
        if (const auto it = recompense.find(key); it != recompense.end()) row[key] = *it;
    // The company comes from the caller, not from the record, because it is half of the key the
    // upsert matches on.
    row["company_id"] = companyId;
    _recompenses.upsertByKey({row}, {"server_id", "company_id"});
}

std::vector<Client> ClientsStore::getUnsyncedClients(int64_t companyId) const {
    return recordsOf<Client>(_clients.unsynced(companyId));
}

void ClientsStore::markClientAsSynced(int64_t id, const QString& serverId) const {
    _clients.markSynced(id, {.serverId = serverId, .set = {{"updated_at", nowText()}}});
}

} // namespace kesoru
