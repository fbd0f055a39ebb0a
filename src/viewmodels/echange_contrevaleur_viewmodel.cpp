/*
 * Exchanges a returned product against a new one, from the typed form to the stock movements.
 * `EchangeFormulaire` turns its texts into numbers on demand; `verifier` must accept the form
 * before `construire` freezes it into a record, and `enregistrer` then writes that record with its
 * stock changes in one transaction. The rate read by `charger` is passed along to the money
 * calculations instead of being held by the form. Labels built from the loaded products and
 * clients give the voucher and the history model their names.
 */
#include "viewmodels/echange_contrevaleur_viewmodel.h"

#include "core/date_text.h"
#include "core/http.h"
#include "core/readers.h"
#include "core/stock_tolerance.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "utils/money_format.h"
#include "viewmodels/cart.h"

#include <cmath>

namespace kesoru {

namespace {
const QString kUsd = QStringLiteral("USD");
const QString kCdf = QStringLiteral("CDF");

// Currency id 1 means dollars; other ids are treated as francs.
QString currencyOf(const Product& p) { return p.currencyId == 1 ? kUsd : kCdf; }

// A price field: "," read as ".", 0 for anything else than a number.
double lirePrix(const QString& text) { return money::lireMontant(text).value_or(0); }

// A quantity as typed: only a plain number reads ("1,5" does not), 1 otherwise.
double lireQuantite(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 1;
}

// Two decimals for dollars, none for francs. The form calculates from this text, read back by
// `lirePrix`, so a picked price counts as rounded here.
QString prixTexte(const Product& p) { return money::fixe(p.sellingPrice, p.currencyId == 1 ? 2 : 0); }

// Pads with a zero: 3 becomes "03".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
} // namespace

// ---- form --------------------------------------------------------------------------------

void EchangeFormulaire::choisirNouveau(const Product& product) {
    nouveauProduit = product;
    // Replaces a price typed by hand; the quantity and the amount paid are left as they are.
    prixNouveauTexte = prixTexte(product);
}

void EchangeFormulaire::choisirAncien(const Product& product) {
    ancienProduit = product;
    // Held apart from the product, so a currency remains when the old product is dropped or only
    // named by hand.
    ancienCurrency = currencyOf(product);
    prixAncienTexte = prixTexte(product);
}

void EchangeFormulaire::setAncienEnStock(bool enStock) {
    ancienEnStock = enStock;
    // Only the product goes: the price text and `ancienCurrency` keep their values across the
    // switch.
    ancienProduit.reset();
}

double EchangeFormulaire::prixAncien() const { return lirePrix(prixAncienTexte); }
double EchangeFormulaire::quantiteAncien() const { return lireQuantite(quantiteAncienTexte); }
double EchangeFormulaire::prixNouveau() const { return lirePrix(prixNouveauTexte); }
double EchangeFormulaire::quantiteNouveau() const { return lireQuantite(quantiteNouveauTexte); }
double EchangeFormulaire::montantPaye() const { return lirePrix(montantPayeTexte); }

QString EchangeFormulaire::nouveauCurrency() const {
    // Francs as long as no new product is chosen, so the totals can be shown from the start.
    return nouveauProduit && nouveauProduit->currencyId == 1 ? kUsd : kCdf;
}

double EchangeFormulaire::totalAncien() const { return prixAncien() * quantiteAncien(); }
double EchangeFormulaire::totalNouveau() const { return prixNouveau() * quantiteNouveau(); }

// Brings the old total into the new product's currency before subtracting. At 2800, two returned
// items at 10 USD count as 56000 francs, so new goods at 60000 leave 4000 to pay. The other way,
// 28000 francs count as 10 USD, and new goods at 12 USD leave 2. The rate must be above 0, which
// `rateOf` ensures.
double EchangeFormulaire::differenceAPayer(double rate) const {
    double ancien = prixAncien() * quantiteAncien();
    const QString nouveau = nouveauCurrency();
    if (ancienCurrency == kUsd && nouveau == kCdf) ancien *= rate;
    else if (ancienCurrency == kCdf && nouveau == kUsd) ancien /= rate;
    const double d = totalNouveau() - ancien;
    // Returned goods worth more than the new ones give 0: the surplus is not counted as money owed
    // to the client.
    return d > 0 ? d : 0;
}

// Keeps its sign, and `construire` stores it that way; `monnaieAffichee` is the one that stops at
// 0.
double EchangeFormulaire::monnaie(double rate) const { return montantPaye() - differenceAPayer(rate); }

double EchangeFormulaire::monnaieAffichee(double rate) const {
    const double m = monnaie(rate);
    return m > 0 ? m : 0;
}

QString EchangeFormulaire::ancienProduitNom() const {
    // Empty while no stocked product is picked, even if a name was typed earlier, and `verifier`
    // refuses an empty name.
    if (ancienEnStock) return ancienProduit ? ancienProduit->name : QString();
    return ancienNom.trimmed();
}

QString EchangeFormulaire::ancienPrixCurrency() const {
    if (ancienEnStock && ancienProduit) return currencyOf(*ancienProduit);
    return ancienCurrency;
}

// ---- errors and labels --------------------------------------------------------------------

StockInsuffisantError::StockInsuffisantError(const QString& nom, double disponible)
    : std::runtime_error(toStd(EchangeContrevaleurViewModel::stockInsuffisant(nom, disponible))),
      _message(EchangeContrevaleurViewModel::stockInsuffisant(nom, disponible)) {}

// Rows without a local id are skipped, as nothing could look them up.
EchangeLabels EchangeLabels::of(const std::vector<Product>& products, const std::vector<Client>& clients) {
    EchangeLabels labels;
    labels.produits.reserve(qsizetype(products.size()));
    for (const Product& p : products)
        if (p.id) labels.produits.insert(*p.id, p.name);
    labels.clients.reserve(qsizetype(clients.size()));
    for (const Client& c : clients)
        if (c.id) labels.clients.insert(*c.id, c.fullName());
    return labels;
}

QString EchangeLabels::produitLabel(int64_t id) const {
    const auto it = produits.constFind(id);
    // The fallback keeps a line readable when the exchange refers to a product outside the loaded
    // list.
    return it != produits.constEnd() ? *it : QStringLiteral("Produit #") + QString::number(id);
}

QString EchangeLabels::clientLabel(const EchangeContrevaleur& e) const {
    // An external client has no row to look up: the name comes from the exchange itself. For the
    // others, a missing id and an id that was not loaded both give plain "Client".
    if (e.typeClient == QLatin1String("externe")) return e.externeNom.value_or(QStringLiteral("Client externe"));
    if (!e.clientId) return QStringLiteral("Client");
    const auto it = clients.constFind(*e.clientId);
    return it != clients.constEnd() ? *it : QStringLiteral("Client");
}

// ---- view model ---------------------------------------------------------------------------

const QList<EchangeContrevaleurViewModel::PaymentMethod>& EchangeContrevaleurViewModel::paymentMethods() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const QList<PaymentMethod> methods{{QStringLiteral("cash"), QStringLiteral("Espèces")},
                                              {QStringLiteral("card"), QStringLiteral("Carte")},
                                              {QStringLiteral("transfer"), QStringLiteral("Virement")}};
    return methods;
}

QString EchangeContrevaleurViewModel::paymentLabel(const QString& key) {
    for (const PaymentMethod& m : paymentMethods())
        if (m.key == key) return m.label;
    return key;
}

bool EchangeContrevaleurViewModel::hasAccess(const std::optional<User>& user) {
    if (!user) return false;
    return user->isAdmin() || user->allowContreValeur;
}

double EchangeContrevaleurViewModel::rateOf(const std::optional<Json>& company) {
    if (!company) return kDefaultRate;
    const Json* rate = lookup(*company, "usd_rate");
    if (!rate || rate->is_null()) return kDefaultRate;
    const double value = _toDouble(rate);
    // Zero and negative rates fall back to 2800, which lets `differenceAPayer` divide by the
    // result.
    return value > 0 ? value : kDefaultRate;
}

std::vector<Product> EchangeContrevaleurViewModel::chargerProduits(int64_t companyId, DatabaseService& db) {
    return CatalogueStore(db).getAllProducts(companyId);
}

std::vector<EchangeContrevaleur> EchangeContrevaleurViewModel::chargerEchanges(int64_t companyId, DatabaseService& db) {
    return RetoursStore(db).getAllEchangesContrevaleur(companyId);
}

EchangeChargement EchangeContrevaleurViewModel::charger(const AuthService& auth, DatabaseService& db) {
    EchangeChargement c;
    c.user = auth.getCurrentUser();
    c.access = hasAccess(c.user);
    c.companyId = auth.getCompanyId();
    // Leaves the lists empty and the rate at its default; `access` and `companyId` tell the caller
    // which condition failed.
    if (!c.access || !c.companyId) return c;
    c.rate = rateOf(CompanyStore(db).getCompanyLocal(*c.companyId));
    c.products = chargerProduits(*c.companyId, db);
    c.clients = ClientsStore(db).getAllClients(*c.companyId);
    c.echanges = chargerEchanges(*c.companyId, db);
    return c;
}

QString EchangeContrevaleurViewModel::stockInsuffisant(const QString& nom, double disponible) {
    return QStringLiteral("Stock insuffisant pour \"%1\" (disponible: %2)").arg(nom, Product::formatQuantity(disponible));
}

std::optional<QString> EchangeContrevaleurViewModel::verifier(const EchangeFormulaire& f, double rate) {
    if (f.ancienProduitNom().isEmpty()) return QStringLiteral("Veuillez renseigner l'ancien produit");
    if (f.typeClient == QLatin1String("externe") && f.externeNom.trimmed().isEmpty())
        return QStringLiteral("Veuillez renseigner le nom du client externe");
    // Must come before the stock checks below, which read the product without testing it again.
    if (!f.nouveauProduit) return QStringLiteral("Veuillez choisir le nouveau produit");
    // Signs before the stock and the money: a negative quantity or price would pass both.
    if (f.quantiteAncien() <= 0 || f.quantiteNouveau() <= 0) return QStringLiteral("Quantité invalide");
    if (f.prixAncien() < 0 || f.prixNouveau() < 0 || f.montantPaye() < 0) return QStringLiteral("Montant invalide");
    // Compares with the stock as it was when picked; `enregistrer` meets the current stock when it
    // decreases it.
    if (!stockSuffit(f.nouveauProduit->stock, f.quantiteNouveau()))
        return stockInsuffisant(f.nouveauProduit->name, f.nouveauProduit->stock);
    const double difference = f.differenceAPayer(rate);
    // The margin of 0.01 absorbs decimals nobody can type. At 2800, 1000 francs returned against
    // 2.50 USD leave 2.142857…, shown as 2.14: paying 2.14 passes because the limit is 2.132857….
    if (difference > 0 && f.montantPaye() < difference - 0.01)
        return QStringLiteral("Montant insuffisant. Différence: ") + montant(difference, f.nouveauCurrency());
    return std::nullopt;
}

QString EchangeContrevaleurViewModel::montant(double value, const QString& currency) {
    return money::montant(value, currency);
}

QString EchangeContrevaleurViewModel::numeroEchange(const DateTime& at) {
    const int64_t ms = at.millisecondsSinceEpoch();
    // `%` keeps the sign of its left side in C++, so an instant before 1970 would give a negative
    // tail; adding 10000 and reducing again brings -3 to 9997. An instant ending in 71234 in March
    // 2025 gives "ECH25031234".
    const int64_t tail = ((ms % 10000) + 10000) % 10000;
    return QStringLiteral("ECH") + QString::number(at.year()).mid(2) + two(at.month()) +
           QStringLiteral("%1").arg(tail, 4, 10, QLatin1Char('0'));
}

QString EchangeContrevaleurViewModel::numeroSuivant(const QString& numero) {
    // A number too short to have a four-digit tail comes back unchanged, as does one whose tail is
    // not a number.
    if (numero.size() < 4) return numero;
    bool ok = false;
    const int tail = numero.right(4).toInt(&ok);
    if (!ok) return numero;
    // The carry never reaches the prefix: "ECH25039999" becomes "ECH25030000", so the year and
    // month stay those of the exchange.
    return numero.left(numero.size() - 4) + QStringLiteral("%1").arg((tail + 1) % 10000, 4, 10, QLatin1Char('0'));
}

// Performs no check of its own: without a new product the record gets product id 0, so `verifier`
// has to accept the form first. The number set here is provisional, since `enregistrer` may move
// it on.
EchangeContrevaleur EchangeContrevaleurViewModel::construire(const EchangeFormulaire& f, double rate, const DateTime& now,
                                                            const std::optional<User>& user, int64_t companyId) {
    // Decides which side of the form counts: an external exchange drops a client picked earlier,
    // and an internal one drops the external name, phone and shop.
    const bool externe = f.typeClient == QLatin1String("externe");
    const QString notes = f.notes.trimmed();
    // The old price and total stay in the old currency, while the difference, the payment and the
    // change are in the new product's. Rate changes after the save leave these figures alone, as
    // they are stored already calculated.
    EchangeContrevaleur e{
        .id = std::nullopt,
        .syncId = std::nullopt,
        .numeroEchange = numeroEchange(now),
        .clientId = !externe && f.client ? f.client->id : std::nullopt,
        .typeClient = f.typeClient,
        .externeNom = externe ? std::optional<QString>(f.externeNom.trimmed()) : std::nullopt,
        .externeTelephone = externe ? std::optional<QString>(f.externeTelephone.trimmed()) : std::nullopt,
        .externeBoutique = externe ? std::optional<QString>(f.externeBoutique.trimmed()) : std::nullopt,
        .dateEchange = now,
        .ancienProduitId = f.ancienEnStock && f.ancienProduit ? f.ancienProduit->id : std::nullopt,
        .ancienProduitNom = f.ancienProduitNom(),
        .ancienProduitCurrency = f.ancienEnStock && f.ancienProduit ? currencyOf(*f.ancienProduit) : f.ancienCurrency,
        .nouveauProduitId = f.nouveauProduit ? f.nouveauProduit->id.value_or(0) : 0,
        .nouveauProduitCurrency = f.nouveauCurrency(),
        .quantiteAncien = f.quantiteAncien(),
        .quantiteNouveau = f.quantiteNouveau(),
        .prixAncien = f.prixAncien(),
        .prixNouveau = f.prixNouveau(),
        .totalAncien = f.totalAncien(),
        .totalNouveau = f.totalNouveau(),
        .differenceAPayer = f.differenceAPayer(rate),
        .montantPaye = f.montantPaye(),
        .monnaie = f.monnaie(rate),
        .paymentMethod = f.paymentMethod,
        .statut = QStringLiteral("complete"),
        .notes = notes.isEmpty() ? std::nullopt : std::optional<QString>(notes),
        .createdBy = user ? std::optional<int64_t>(user->id) : std::nullopt,
        .companyId = companyId,
        .isSynced = 0,
        .pendingAction = QStringLiteral("create"),
        .createdAt = now,
    };
    return e;
}

// Works on its own copy and returns it with the row id and the final number, so what follows the
// save, such as the voucher, must use the returned record rather than the one passed in.
EchangeContrevaleur EchangeContrevaleurViewModel::enregistrer(EchangeContrevaleur e, DatabaseService& db) {
    const RetoursStore retours(db);
    const CatalogueStore catalogue(db);
    return db.runInTransaction([&] {
        // Four digits of milliseconds come back every ten seconds: step to a free number.
        for (int tries = 0; retours.hasEchangeNumero(e.companyId, e.numeroEchange); ++tries) {
            // A prefix has 10000 possible tails. The first 10000 tests cover them all, and the
            // next one would be back at the starting number, so a number still taken then means
            // none is free.
            if (tries >= 10000) throw std::runtime_error("aucun numéro d'échange libre ce mois-ci");
            e.numeroEchange = numeroSuivant(e.numeroEchange);
        }
        e.id = retours.insertEchangeContrevaleur(e);
        // The decrease itself decides whether the stock is enough, because sales may have happened
        // since the product was picked. Throwing inside the transaction also undoes the row
        // inserted just above.
        if (!catalogue.decreaseStock(e.nouveauProduitId, e.quantiteNouveau)) {
            // Read again so the message gives the stock of this moment; a product that is no
            // longer found is named by its id with 0 available.
            const std::optional<Product> now = catalogue.getProduct(e.nouveauProduitId, e.companyId);
            throw StockInsuffisantError(now ? now->name : QStringLiteral("Produit #") + QString::number(e.nouveauProduitId),
                                        now ? now->stock : 0);
        }
        // An old product that was only named moves no stock. Coming after the decrease matters
        // when both sides are the same product: the stock must cover the outgoing quantity without
        // counting the returned one.
        if (e.ancienProduitId) catalogue.increaseStock(*e.ancienProduitId, e.quantiteAncien);
        return e;
    });
}

QList<BonPdfChamp> EchangeContrevaleurViewModel::champsBon(const EchangeContrevaleur& e, const EchangeLabels& labels) {
    // One currency serves both amounts below, because the payment and the change are recorded in
    // the new product's currency.
    const QString currency = e.nouveauProduitCurrency;
    QList<BonPdfChamp> fields;
    fields.append({QStringLiteral("Client"), labels.clientLabel(e)});
    fields.append({QStringLiteral("Ancien produit"),
                   e.ancienProduitNom + QStringLiteral(" (x") + http::formatReal(e.quantiteAncien) + QLatin1Char(')')});
    fields.append({QStringLiteral("Nouveau produit"), labels.produitLabel(e.nouveauProduitId) + QStringLiteral(" (x") +
                                                          http::formatReal(e.quantiteNouveau) + QLatin1Char(')')});
    fields.append({QStringLiteral("Mode de paiement"), paymentLabel(e.paymentMethod)});
    if (e.montantPaye > 0) fields.append({QStringLiteral("Payé"), montant(e.montantPaye, currency)});
    // The stored change can be slightly negative, as `verifier` tolerates a payment 0.01 short;
    // such a line is left out, like a change of 0.
    if (e.monnaie > 0) fields.append({QStringLiteral("Monnaie"), montant(e.monnaie, currency)});
    return fields;
}

QString EchangeContrevaleurViewModel::fmtDateHeure(const DateTime& d) { return dayMinuteText(d); }

CartProduct EchangeContrevaleurViewModel::pickerProduct(const Product& p, double rate) {
    CartProduct c;
    c.id = p.id.value_or(0);
    c.name = p.name;
    c.stock = p.stock;
    c.currency = currencyOf(p);
    c.priceOriginal = p.sellingPrice;
    // Only dollar prices are converted: 5 USD at 2800 lists as 14000 francs. `priceOriginal` keeps
    // the price in the product's own currency.
    c.priceFc = c.currency == kUsd ? p.sellingPrice * rate : p.sellingPrice;
    return c;
}

// ---- history model ------------------------------------------------------------------------

void EchangeHistoriqueModel::setRows(std::vector<EchangeContrevaleur> rows, EchangeLabels labels) {
    // Rows and labels change within one reset, so a view cannot draw new rows with the old names.
    beginResetModel();
    _rows = std::move(rows);
    _labels = std::move(labels);
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int EchangeHistoriqueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant EchangeHistoriqueModel::data(const QModelIndex& index, int role) const {
    // Checked before the access because `operator[]` on a vector does no bounds check; an empty
    // value is returned instead.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size())) return {};
    const EchangeContrevaleur& e = _rows[size_t(index.row())];
    switch (role) {
    case NumeroRole: return e.numeroEchange;
    case LigneRole:
        return _labels.clientLabel(e) + QStringLiteral(" - ") + e.ancienProduitNom + QStringLiteral(" → ") +
               _labels.produitLabel(e.nouveauProduitId);
    case DateRole: return EchangeContrevaleurViewModel::fmtDateHeure(e.dateEchange);
    // The amount in the history is the difference to pay, not the value of the new goods, so an
    // even exchange shows 0.
    case MontantRole: return EchangeContrevaleurViewModel::montant(e.differenceAPayer, e.nouveauProduitCurrency);
    case SyncedRole: return e.isSynced == 1;
    default: return {};
    }
}

} // namespace kesoru
