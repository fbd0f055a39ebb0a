/*
 * Holds the content of an order being created or edited and writes it to the local store with its
 * lines. The constructor seeds the state from an edited order, the client setters switch between a
 * picked client and a typed one, and the cart gives the total that bounds the amount paid. The
 * form works in francs, so dollar prices are converted on entry and the stored currency becomes
 * CDF. save() does not run the checks itself: the caller has to find errors() or validate() empty
 * first.
 */
#include "viewmodels/commande_form.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/database/clients_store.h"
#include "services/database/numbering.h"
#include "services/database/orders_store.h"
#include "utils/money_format.h"
#include "viewmodels/commandes_viewmodel.h"

#include <algorithm>
#include <cmath>

namespace kesoru {

using commandes::asId;
using commandes::asText;

namespace {
// Returns a reference, so a missing key or a value that is not an object needs something lasting
// to refer to: the static null. The reference to a found value lives no longer than the map it
// came from.
const Json& at(const Json& map, const char* key) {
    static const Json null;
    if (!map.is_object()) return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}
} // namespace

CommandeForm::CommandeForm(std::optional<commandes::CommandeEdit> order) : _order(std::move(order)) {
    if (!_order) return;
    const commandes::CommandeEdit& o = *_order;
    typeReglement = o.typeReglement;
    paymentMethod = o.paymentMethod;
    notes = o.notes;
    _clientId = o.clientId;
    _clientName = _clientText = o.clientName;
    // The phone goes to the slot phone() reads for this kind of client, so an edit saved untouched
    // writes back the same number.
    if (o.clientId) _pickedPhone = o.clientPhone;
    else _phoneField = o.clientPhone;
    // A dollar order from the server comes back in francs, each line keeping its dollar price;
    // what was paid is converted with them.
    const bool usd = o.devise == QLatin1String("USD");
    if (typeReglement == QLatin1String("credit")) amountText = money::fixe(commandes::enFrancs(o.montantPaye, o.devise), 0);
    for (const commandes::CommandeEdit::Ligne& item : o.lignes) {
        CartLine line;
        line.productId = item.produitId;
        line.name = item.nom;
        line.priceOriginal = item.prixUnitaire;
        // priceFc is what save() writes to the lines. A line at 2 USD gets 2 * kTauxUsd here while
        // priceOriginal stays 2.
        line.priceFc = usd ? item.prixUnitaire * commandes::kTauxUsd : item.prixUnitaire;
        line.currency = usd ? QStringLiteral("USD") : QStringLiteral("CDF");
        line.cap = Cart::kUncapped;
        line.quantite = item.quantite;
        cart.put(std::move(line));
    }
}

void CommandeForm::setClientText(const QString& text) {
    // _pickedPhone keeps its old value, but phone() ignores it once no id is held.
    _clientId.reset();
    _clientText = text;
    _clientName = text;
}

void CommandeForm::pickClient(const Json& s) {
    _clientId = asId(at(s, "id"));
    // The trim removes the space left over when one of the two names is empty.
    _clientName = (asText(at(s, "first_name")) + QLatin1Char(' ') + asText(at(s, "last_name"))).trimmed();
    _clientText = _clientName;
    _pickedPhone = asText(at(s, "phone"));
}

// Derives the amount from the settlement type: nothing for a client account, the typed amount for
// credit, the whole total otherwise.
double CommandeForm::montantPaye() const {
    if (typeReglement == QLatin1String("compte_client")) return 0;
    // With a total of 5000, a typed 8000 counts as 5000 and a text that gives no amount counts as
    // 0. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    if (typeReglement == QLatin1String("credit")) return std::clamp(money::lireMontant(amountText).value_or(0), 0.0, std::max(0.0, total()));
    return total();
}

std::optional<QString> CommandeForm::paidLine() const {
    if (typeReglement != QLatin1String("credit") && typeReglement != QLatin1String("compte_client")) return std::nullopt;
    const double paid = montantPaye();
    return QStringLiteral("Payé maintenant : ") + money::fixe(paid, 0) + QStringLiteral(" FC · Reste : ") +
           money::fixe(total() - paid, 0) + QStringLiteral(" FC");
}

FormErrors CommandeForm::errors() const {
    // The checks stop at the first refusal, so the result holds at most one entry, as firstError()
    // expects. A picked client passes both client checks, even with an empty phone.
    if (cart.isEmpty()) return {{QString(), kCartEmpty}};
    if (!_clientId && _clientText.trimmed().isEmpty()) return {{QStringLiteral("client"), kClientRequired}};
    if (!_clientId && _phoneField.trimmed().isEmpty()) return {{QStringLiteral("phone"), kPhoneRequired}};
    return {};
}

std::optional<QString> CommandeForm::validate() const { return firstError(errors()); }

std::optional<QString> firstError(const FormErrors& errors) {
    if (errors.empty()) return std::nullopt;
    return errors.begin()->second;
}

// Writes either a new order or the edited one. The lines are built before the two cases part,
// since both replace or create them from the same cart.
int64_t CommandeForm::save() const {
    AuthService& auth = AuthService::instance();
    const std::optional<int64_t> company = auth.getCompanyId();
    const std::optional<User> user = auth.getCurrentUser();
    if (!company || !user) throw SessionInvalid();
    const std::optional<int64_t> succursale = auth.getCurrentSuccursale().id;

    const QString name = _clientId ? _clientName : _clientText.trimmed();
    const QString phone = this->phone();
    const double total = this->total();
    const double paid = montantPaye();

    std::vector<CommandeDetail> lines;
    for (const CartLine& l : cart.lines()) {
        CommandeDetail d;
        d.produitId = l.productId;
        d.nomProduit = l.name;
        d.quantite = l.quantite;
        // The franc price is used for the unit and the line total so that both agree with the CDF
        // currency set on the order.
        d.prixUnitaire = l.priceFc;
        d.totalLigne = l.priceFc * l.quantite;
        lines.push_back(std::move(d));
    }

    OrdersStore store;
    if (!_order) {
        Commande c;
        c.numeroCommande = Numbering().genererNumeroCommandeLocal(*company);
        c.clientId = _clientId;
        c.clientName = name;
        c.clientPhone = phone;
        c.dateCommande = Clock::now();
        c.statutLivraison = QStringLiteral("en_attente");
        c.typeReglement = typeReglement;
        c.paymentMethod = paymentMethod;
        c.devise = QStringLiteral("CDF");
        c.totalTtc = total;
        c.remiseMontant = 0;
        c.montantPaye = paid;
        c.statut = QStringLiteral("active");
        c.notes = notes.trimmed();
        c.createdBy = user->id;
        c.companyId = *company;
        c.succursaleId = succursale;
        // Not synced plus a pending "create" marks the row as one the server does not hold yet.
        c.isSynced = 0;
        c.pendingAction = QStringLiteral("create");
        c.createdAt = Clock::now();
        return store.insertCommandeWithDetails(c, std::move(lines));
    }

    // An id of 0 stands for an order without a local id, as rowOf() sets it, so it is treated as
    // not found without a query. The row is read again so that fields the form does not hold keep
    // their stored values.
    std::optional<Commande> row = _order->id > 0 ? store.getCommandeById(_order->id, *company) : std::nullopt;
    if (!row) throw std::runtime_error("Exception: Commande introuvable localement");
    Commande& c = *row;
    // What was already paid (a settlement, a credit payment) stays paid; cash is the total.
    const double storedPaid = commandes::enFrancs(c.montantPaye, c.devise);
    c.clientId = _clientId;
    c.clientName = name;
    c.clientPhone = phone;
    c.typeReglement = typeReglement;
    c.paymentMethod = paymentMethod;
    // The stored paid amount has to be converted before this line, because the conversion depends
    // on the currency being replaced here.
    c.devise = QStringLiteral("CDF");
    c.totalTtc = total;
    // For a total of 10000 with 4000 already paid, typing 1000 on credit keeps 4000. If the edit
    // lowers the total to 3000, the paid amount is capped at 3000.
    c.montantPaye = typeReglement == QLatin1String("comptant") ? total : std::min(std::max(paid, storedPaid), total);
    c.notes = notes.trimmed();
    c.isSynced = 0;
    if (!c.succursaleId) c.succursaleId = succursale;
    // An order with no sync id is still unknown to the server, so editing it must leave it a
    // creation; "update" would refer to nothing there.
    c.pendingAction = c.syncId && !c.syncId->isEmpty() ? QStringLiteral("update") : QStringLiteral("create");
    // No row updated means the order vanished between the read and the write, so it is reported
    // like a failed read.
    if (store.updateCommandeWithDetails(c, std::move(lines)) == 0)
        throw std::runtime_error("Exception: Commande introuvable localement");
    return *c.id;
}

// Filters the company's clients in memory, comparing lowercased text on both sides, and keeps the
// order in which the store returns them.
std::vector<Json> CommandeForm::searchClients(std::optional<int64_t> companyId, const QString& text) {
    std::vector<Json> out;
    const QString q = text.trimmed().toLower();
    if (q.size() < 2 || !companyId) return out;
    for (const Client& c : ClientsStore().getAllClients(*companyId)) {
        if (!c.firstName.toLower().contains(q) && !c.lastName.toLower().contains(q) && !c.phone.toLower().contains(q)) continue;
        out.push_back(Json{{"id", c.id ? Json(*c.id) : Json()},
                           {"first_name", c.firstName.toStdString()},
                           {"last_name", c.lastName.toStdString()},
                           {"phone", c.phone.toStdString()}});
        // Stops the scan at the tenth match, so later clients are not examined.
        if (out.size() == 10) break;
    }
    return out;
}

std::vector<Json> CommandeForm::filterProducts(const std::vector<Json>& products, const QString& search) {
    const QString q = search.trimmed().toLower();
    // A blank search is answered before the loop and returns a copy of the full list.
    if (q.isEmpty()) return products;
    std::vector<Json> out;
    for (const Json& p : products)
        if (asText(at(p, "name")).toLower().contains(q)) out.push_back(p);
    return out;
}

} // namespace kesoru
