/*
 * Drives the sale screen: it loads the branch's products, keeps the cart and its discount, prices
 * loyalty points and turns the cart into a recorded sale. chargerDonnees sets the company, product
 * list and exchange rate that the rest builds on, and chargerFidelite loads one client's rules and
 * balance. Totals are not stored but worked out from the cart at each call, so a change of cart,
 * discount or points needs only the changed signal. confirmerVente writes the sale in one local
 * transaction, lowers the listed stocks, awaits _pousserVente, then empties the cart. The self
 * pointers held by the coroutines keep the object alive across their waits.
 */
#include "viewmodels/vente_viewmodel.h"

#include "core/log.h"
#include "core/preferences.h"
#include "core/stock_tolerance.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/numbering.h"
#include "services/database/sales_store.h"
#include "services/fidelite_client.h"
#include "services/sync/dans_le_delai.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"
#include "viewmodels/clients_viewmodel.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace kesoru {
namespace {

// Compared with the nature of a product or cart line: a service skips the stock checks and takes
// no stock when sold.
const QString kService = QStringLiteral("service");
// A discount type other than this one is read as a fixed amount by remiseMontant.
const QString kPercentage = QStringLiteral("percentage");

// Shared by every instance in the process. _pousserVente reads both once before its loop, so a
// change made during a push applies from the next one.
std::atomic<std::chrono::milliseconds::rep> attemptMs{6000};
std::atomic<std::chrono::milliseconds::rep> pauseMs{500};

bool estService(const QString& nature) { return nature == kService; }

// A rules value read as a number; a value of another type counts as absent.
double nombre(const Json& regles, const char* key, double defaut) {
    const auto it = regles.find(key);
    if (it == regles.end() || !it->is_number()) return defaut;
    return it->get<double>();
}

// Same rule as nombre, for text: a missing key or a value that is not a string gives the default.
QString texte(const Json& regles, const char* key, const QString& defaut) {
    const auto it = regles.find(key);
    if (it == regles.end() || !it->is_string()) return defaut;
    return toQString(it->get<std::string>());
}

// Only a JSON true turns the programme on; a number 1 or the text "true" leaves it off.
bool estActif(const Json& regles) {
    const auto it = regles.find("is_active");
    return it != regles.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// The object must belong to a shared_ptr from the start: the coroutines call shared_from_this,
// which throws on an object that no shared_ptr owns.
std::shared_ptr<VenteViewModel> VenteViewModel::create() {
    return std::shared_ptr<VenteViewModel>(new VenteViewModel());
}

VenteViewModel::VenteViewModel() : _inscription(new ServerOperation(this)) {}
VenteViewModel::~VenteViewModel() = default;

void VenteViewModel::setPushTimings(PushTimings timings) {
    attemptMs = timings.attempt.count();
    pauseMs = timings.pause.count();
}

// Takes the defaults of PushTimings itself, not the initial values written above, so the two have
// to be kept equal.
void VenteViewModel::resetPushTimings() { setPushTimings(PushTimings{}); }

// A coroutine may finish after dispose; the flag keeps it from signalling a screen that has gone.
void VenteViewModel::_safeNotify() {
    if (!_disposed) emit changed();
}

// The text is stored before the signal so that a listener finds it there. It stays until
// clearMessage or the next message.
void VenteViewModel::_showMessage(const QString& text, VenteMessageColor color) {
    _message = text;
    _messageColor = color;
    _safeNotify();
}

// Emits nothing, so a listener can call it while handling changed without setting off another
// round.
void VenteViewModel::clearMessage() {
    _message.reset();
    _messageColor.reset();
}

// Stops the signals, not the work: a sale being confirmed is still recorded and pushed after this
// call.
void VenteViewModel::dispose() {
    _disposed = true;
    disconnect(this, &VenteViewModel::changed, nullptr, nullptr);
}

// ---- loading -----------------------------------------------------------------------------

void VenteViewModel::_setProduits(std::vector<Product> produits) {
    // Both maps hold positions in _produits, so they are rebuilt whenever the list is replaced.
    // Sorting or erasing in _produits without rebuilding them would make a scanned code find the
    // wrong product.
    _produits = std::move(produits);
    _parCodeMinuscule.clear();
    _parCodeExact.clear();
    _parCodeMinuscule.reserve(int(_produits.size()));
    _parCodeExact.reserve(int(_produits.size()));
    for (int i = 0; i < int(_produits.size()); ++i) {
        const std::optional<QString>& code = _produits[size_t(i)].barcode;
        if (!code || code->isEmpty()) continue;
        // Two products may share a code: the first in the list's order wins.
        if (!_parCodeExact.contains(*code)) _parCodeExact.insert(*code, i);
        // Codes that differ only in case, such as abc1 and ABC1, share one entry here but keep two
        // in the exact map.
        const QString lower = code->toLower();
        if (!_parCodeMinuscule.contains(lower)) _parCodeMinuscule.insert(lower, i);
    }
}

// Products and company are read from the local database, while the rate refresh is started without
// being awaited, so a slow network does not hold up the screen. That refresh looks at _companyId
// only after its network calls, by which time the code below has normally set it.
QCoro::Task<void> VenteViewModel::chargerDonnees() {
    auto self = shared_from_this();
    _isLoading = true;
    _safeNotify();
    (void)_refreshTauxUsdEnArrierePlan(self);
    try {
        AuthService& auth = AuthService::instance();
        _companyId = auth.getCompanyId();
        _succursaleId = auth.getCurrentSuccursale().id;
        if (_companyId) {
            std::vector<Product> all =
                CatalogueStore().getAllProducts(*_companyId, ProductFilter::offeredIn(_succursaleId));
            // Done before the maps are built: a consumable's code then finds nothing, and the
            // stored positions match the filtered list.
            std::erase_if(all, [](const Product& p) { return p.isConsommable(); });
            _setProduits(std::move(all));
            if (const std::optional<Json> company = CompanyStore().getCompanyLocal(*_companyId)) {
                const auto rate = company->find("usd_rate");
                // A missing, non-numeric, zero or negative rate leaves the current one in place,
                // because _ligne and resteAPayer divide by it.
                if (rate != company->end() && rate->is_number() && rate->get<double>() > 0)
                    _tauxUsd = rate->get<double>();
            }
        }
        _isLoading = false;
        _safeNotify();
    } catch (const std::exception& e) {
        // The screen must not spin for ever on a database it cannot read.
        log(QStringLiteral("❌ Erreur chargement vente: ") + QString::fromUtf8(e.what()));
        _isLoading = false;
        _showMessage(QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()), VenteMessageColor::rouge);
    }
    co_return;
}

// Nobody awaits this coroutine, so it takes the shared pointer by value: the copy in its frame
// keeps the view model alive until it ends.
QCoro::Task<void> VenteViewModel::_refreshTauxUsdEnArrierePlan(std::shared_ptr<VenteViewModel> self) {
    self->_refreshingRate = true;
    // Clears the flag on every way out, early return or exception alike. A local is destroyed
    // before the parameter self, so the raw pointer is still valid at that moment.
    struct Done {
        VenteViewModel* vm;
        ~Done() { vm->_refreshingRate = false; }
    } done{self.get()};
    try {
        auto online = ConnectivityService::hasInternet();
        if (!co_await online) co_return;
        auto companySync = SyncService::syncCompanyOnly();
        const SyncResult result = co_await companySync;
        if (result != SyncResult::success || !self->_companyId) co_return;
        const std::optional<Json> company = CompanyStore().getCompanyLocal(*self->_companyId);
        if (!company) co_return;
        const auto rate = company->find("usd_rate");
        if (rate == company->end() || !rate->is_number()) co_return;
        const double taux = rate->get<double>();
        // Signals only when the rate really moves. Nothing here reprices the cart: a line keeps
        // the price worked out when it was added, and only new lines use the new rate.
        if (taux > 0 && taux != self->_tauxUsd) {
            self->_tauxUsd = taux;
            self->_safeNotify();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Taux USD non rafraîchi: ") + QString::fromUtf8(e.what()));
    }
}

// ---- cart --------------------------------------------------------------------------------

PanierItem VenteViewModel::_ligne(const Product& p, bool enGros, double quantite) const {
    // Currency 1 marks prices in dollars; other products are taken as priced in francs. At a rate
    // of 2800, a dollar price of 5 gives a unitPrice of 14000 and a unitPriceUsd of 5, and a franc
    // price of 14000 gives the same pair. The purchase price is kept in francs only.
    const bool usd = p.currencyId == 1;
    const double prix = enGros ? p.wholesalePrice : p.sellingPrice;
    PanierItem item;
    item.id = p.id.value_or(0);
    item.productName = p.name;
    item.unitPrice = usd ? prix * _tauxUsd : prix;
    item.unitPriceUsd = usd ? prix : prix / _tauxUsd;
    item.purchasePrice = usd ? p.purchasePrice * _tauxUsd : p.purchasePrice;
    item.tvaRate = p.tvaRate;
    item.quantity = quantite;
    item.nature = p.nature;
    // A copy taken at this moment: modifierQuantite checks against it and not against the product
    // list.
    item.stock = p.stock;
    item.isWholesale = enGros;
    return item;
}

// Product id and sale mode together identify a line, so one product can have a retail line and a
// wholesale line side by side. Returns -1 when there is none.
int VenteViewModel::_indexLigne(int64_t productId, bool enGros) const {
    for (int i = 0; i < int(_panier.size()); ++i)
        if (_panier[size_t(i)].id == productId && _panier[size_t(i)].isWholesale == enGros) return i;
    return -1;
}

// Returns true when the product is refused, the message being already shown; callers then just
// return.
bool VenteViewModel::_refuseRupture(const Product& p) {
    if (estService(p.nature) || !stockEpuise(p.stock)) return false;
    _showMessage(QStringLiteral("Stock insuffisant"), VenteMessageColor::rouge);
    return true;
}

// Adds one retail unit, as a new line or on the existing one. A refusal leaves the cart as it was,
// and _showMessage has then already sent the signal.
void VenteViewModel::ajouterAuPanier(const Product& p) {
    if (_refuseRupture(p)) return;
    const int i = _indexLigne(p.id.value_or(0), false);
    if (i < 0) {
        _panier.push_back(_ligne(p, false, 1));
    } else {
        PanierItem& line = _panier[size_t(i)];
        if (!estService(p.nature) && !stockSuffit(p.stock, line.quantity + 1)) {
            _showMessage(QStringLiteral("Quantité max: ") + Product::formatQuantity(p.stock), VenteMessageColor::orange);
            return;
        }
        line = line.copyWith(line.quantity + 1);
    }
    _safeNotify();
}

void VenteViewModel::ajouterAuPanierEnGros(const Product& p) {
    if (_refuseRupture(p)) return;
    // Without a wholesale price there is nothing to sell in bulk: the call ends with no line and
    // no message.
    if (p.wholesalePrice <= 0) return;
    const int i = _indexLigne(p.id.value_or(0), true);
    if (i < 0) {
        _panier.push_back(_ligne(p, true, 1));
    } else {
        PanierItem& line = _panier[size_t(i)];
        if (!estService(p.nature) && !stockSuffit(p.stock, line.quantity + 1)) {
            _showMessage(QStringLiteral("Quantité max: ") + Product::formatQuantity(p.stock), VenteMessageColor::orange);
            return;
        }
        line = line.copyWith(line.quantity + 1);
    }
    _safeNotify();
}

// Returns true only when the quantity went into the cart, on a new retail line or added to the
// existing one.
bool VenteViewModel::ajouterAuPanierAvecQuantite(const Product& p, double quantite) {
    // The negated test also rejects NaN, which a plain quantite <= 0 would let through.
    if (!(quantite > 0)) return false;
    const bool service = estService(p.nature);
    if (!service && !stockSuffit(p.stock, quantite)) {
        _showMessage(QStringLiteral("Stock insuffisant (") + Product::formatQuantity(p.stock) + QStringLiteral(" disponible") +
                         (p.stock > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(")"),
                     VenteMessageColor::rouge);
        return false;
    }
    const int i = _indexLigne(p.id.value_or(0), false);
    if (i < 0) {
        _panier.push_back(_ligne(p, false, quantite));
    } else {
        PanierItem& line = _panier[size_t(i)];
        // The check above covered the added quantity alone. With a stock of 10 and 7 already on
        // the line, adding 5 passes it but is refused here, since the total would be 12.
        const double total = line.quantity + quantite;
        if (!service && !stockSuffit(p.stock, total)) {
            _showMessage(QStringLiteral("Quantité max: ") + Product::formatQuantity(p.stock), VenteMessageColor::orange);
            return false;
        }
        line = line.copyWith(total);
    }
    _safeNotify();
    return true;
}

void VenteViewModel::modifierQuantite(int index, double quantite) {
    if (index < 0 || index >= int(_panier.size())) return;
    PanierItem& line = _panier[size_t(index)];
    // Anything below 1, NaN included, becomes 1. Entering 0 therefore does not remove the line;
    // retirerDuPanier does that.
    if (!(quantite >= 1)) quantite = 1;
    if (!estService(line.nature) && !stockSuffit(line.stock, quantite)) {
        // Too large a quantity is lowered to the stock rather than refused: with 4 in stock,
        // asking for 9 sets 4. _showMessage sends the signal for the new quantity too, hence the
        // return without _safeNotify.
        quantite = line.stock;
        line = line.copyWith(quantite);
        _showMessage(QStringLiteral("Stock max: ") + Product::formatQuantity(line.stock), VenteMessageColor::orange);
        return;
    }
    line = line.copyWith(quantite);
    _safeNotify();
}

void VenteViewModel::retirerDuPanier(int index) {
    if (index < 0 || index >= int(_panier.size())) return;
    _panier.erase(_panier.begin() + index);
    _safeNotify();
}

// Only negative values are corrected here. A percentage above 100 is stored as given, and
// remiseMontant limits its effect to the cart's total.
void VenteViewModel::setRemise(const QString& type, double valeur) {
    _remiseType = type;
    _remiseValeur = valeur < 0 ? 0 : valeur;
    _safeNotify();
}

// Returns nullptr for an unknown code. The pointer leads into _produits, so it must not be kept
// across a reload of the list.
const Product* VenteViewModel::produitParCodeBarre(const QString& code) const {
    const auto it = _parCodeMinuscule.constFind(code.toLower());
    return it == _parCodeMinuscule.constEnd() ? nullptr : &_produits[size_t(*it)];
}

const Product* VenteViewModel::produitParCodeBarreExact(const QString& code) const {
    const auto it = _parCodeExact.constFind(code);
    return it == _parCodeExact.constEnd() ? nullptr : &_produits[size_t(*it)];
}

// Counts retail and wholesale lines together, whereas quantiteEnGros counts the wholesale line
// alone.
double VenteViewModel::quantiteDansPanier(int64_t productId) const {
    double q = 0;
    for (const PanierItem& line : _panier)
        if (line.id == productId) q += line.quantity;
    return q;
}

double VenteViewModel::quantiteEnGros(int64_t productId) const {
    double q = 0;
    for (const PanierItem& line : _panier)
        if (line.id == productId && line.isWholesale) q += line.quantity;
    return q;
}

// ---- totals ------------------------------------------------------------------------------

double VenteViewModel::totalHt() const {
    // Unit prices were converted to francs by _ligne, so lines from products in different
    // currencies can be added directly.
    double total = 0;
    for (const PanierItem& line : _panier) total += line.unitPrice * line.quantity;
    return total;
}

double VenteViewModel::remiseMontant() const {
    const double ht = totalHt();
    if (_remiseValeur <= 0 || ht <= 0) return 0;
    const double montant = _remiseType == kPercentage ? ht * _remiseValeur / 100 : _remiseValeur;
    // Capped at the total so that the discounted amount cannot go below zero. On a cart of 20000,
    // 10 percent takes off 2000, while a fixed discount of 25000 takes off only 20000.
    return std::min(montant, ht);
}

double VenteViewModel::totalApresRemise() const { return totalHt() - remiseMontant(); }

double VenteViewModel::totalTvaBrute() const {
    double total = 0;
    for (const PanierItem& line : _panier) total += line.tva();
    return total;
}

double VenteViewModel::totalTva() const {
    const double ht = totalHt();
    // Also protects the division by ht in the loop below.
    if (ht <= 0) return 0;
    const double remise = remiseMontant();
    if (remise <= 0) return totalTvaBrute();
    double total = 0;
    for (const PanierItem& line : _panier) {
        const double montant = line.unitPrice * line.quantity;
        // Tax applies to the discounted amount, and lines may have different rates, so each bears
        // a share of the discount in proportion to its value. With lines of 6000 at 16 percent and
        // 4000 at 0 percent and a discount of 1000, the first bears 600 and is taxed on 5400,
        // which gives 864; the second adds nothing.
        total += (montant - remise * (line.quantity * line.unitPrice / ht)) * line.tvaRate / 100;
    }
    return total;
}

double VenteViewModel::totalTtcAvantFidelite() const { return totalApresRemise() + totalTva(); }

// Loyalty comes off after tax, so using points does not lower the tax recorded on the sale.
double VenteViewModel::totalTtc() const { return totalTtcAvantFidelite() - fideliteDiscount(); }

// ---- loyalty -----------------------------------------------------------------------------

QString VenteViewModel::_fideliteReglesCacheKey(int64_t companyId) {
    // The company id in the key keeps one company's rules from being used for another.
    return QStringLiteral("fidelite_regles_cache_") + QString::number(companyId);
}

QString VenteViewModel::_soldePointsCacheKey(int64_t clientId) {
    return QStringLiteral("fidelite_solde_client_") + QString::number(clientId);
}

void VenteViewModel::_cacheFideliteRegles(int64_t companyId, const Json& regles) {
    // The cache is only a help for later estimates: a failed write is swallowed so that it cannot
    // spoil the consultation that supplied the rules.
    try {
        Preferences::instance().setString(_fideliteReglesCacheKey(companyId), toQString(regles.dump()));
    } catch (...) {
    }
}

void VenteViewModel::_cacheSoldePointsClient(int64_t clientId, int64_t points) {
    try {
        Preferences::instance().setInt(_soldePointsCacheKey(clientId), points);
    } catch (...) {
    }
}

std::optional<Json> VenteViewModel::_loadCachedFideliteRegles(int64_t companyId) {
    try {
        const std::optional<QString> text = Preferences::instance().getString(_fideliteReglesCacheKey(companyId));
        if (!text) return std::nullopt;
        // With exceptions turned off, unreadable text gives a discarded value, which is not an
        // object and so counts as no cache.
        Json regles = Json::parse(text->toStdString(), nullptr, false);
        if (!regles.is_object()) return std::nullopt;
        return regles;
    } catch (...) {
        return std::nullopt;
    }
}

// A rate carried by the rules takes precedence over the screen's rate.
double VenteViewModel::_tauxFidelite(const Json& regles) const { return nombre(regles, "usd_rate", _tauxUsd); }

bool VenteViewModel::fideliteDisponible() const { return _fideliteRegles && estActif(*_fideliteRegles); }

double VenteViewModel::fideliteDiscount() const {
    if (!fideliteDisponible() || _pointsAUtiliser <= 0) return 0;
    const Json& regles = *_fideliteRegles;
    const double parRecompense = nombre(regles, "points_required_for_reward", 0);
    if (parRecompense <= 0) return 0;
    // Parts of a reward count too. With 100 points per reward of 2 dollars and a rate of 2800, 150
    // points are worth 3 dollars, so 8400 francs.
    double valeur = double(_pointsAUtiliser) / parRecompense * nombre(regles, "reward_amount", 0);
    if (texte(regles, "reward_currency", QStringLiteral("usd")) == QStringLiteral("usd")) valeur *= _tauxFidelite(regles);
    const double plafond = nombre(regles, "max_discount_percent", 0);
    const double avant = totalHt() - remiseMontant() + totalTva();
    // The cap is a percentage of the total with tax, before loyalty; zero or an absent cap means
    // no such limit. On 50000 with a cap of 10 percent, the 8400 above becomes 5000.
    if (plafond > 0 && avant > 0) valeur = std::min(valeur, avant * plafond / 100);
    valeur = std::floor(valeur);
    // After rounding down to a whole franc, the value is held between zero and the amount due, so
    // points cannot make the total negative.
    return std::clamp(valeur, 0.0, std::max(0.0, totalApresRemise() + totalTva()));
}

QString VenteViewModel::fideliteCurrencyLabel() const {
    if (!_fideliteRegles) return QStringLiteral("FC");
    return texte(*_fideliteRegles, "currency_code", QStringLiteral("FC"));
}

// Held between zero and the loaded balance. chargerFidelite must come first, as it sets both
// balance and points back to zero.
void VenteViewModel::definirPointsAUtiliser(int64_t points) {
    _pointsAUtiliser = std::clamp<int64_t>(points, 0, std::max<int64_t>(0, _soldePoints));
    _safeNotify();
}

QCoro::Task<void> VenteViewModel::chargerFidelite(std::optional<int64_t> clientId) {
    auto self = shared_from_this();
    // Cleared before the first wait, so that totals read meanwhile carry no discount from the
    // previous client.
    _soldePoints = 0;
    _pointsAUtiliser = 0;
    _clientEstFidele.reset();
    _clientServeurId.reset();
    _clientFideliteId.reset();
    bool enLigne = false;
    if (clientId && _companyId) {
        auto online = ConnectivityService::hasInternet();
        enLigne = co_await online;
    }
    // With no client, no company or no connection, the rules are dropped and points cannot be
    // spent. The cached rules serve only to estimate the points earned.
    if (!enLigne) {
        _fideliteRegles.reset();
        _safeNotify();
        co_return;
    }
    _isLoadingFidelite = true;
    _safeNotify();
    try {
        // The server knows a client only by its own id: one never pushed has no account there.
        std::optional<int64_t> serveurId;
        if (const std::optional<Client> client = ClientsStore().getClientById(*clientId, *_companyId))
            serveurId = client->serverId();
        const std::optional<QString> token = AuthService::instance().getToken();
        if (token && serveurId) {
            // _clientServeurId is what inscrireClientFidele enrols; _clientFideliteId records
            // whose points are loaded, and confirmerVente compares it with the client of the sale.
            _clientServeurId = serveurId;
            _clientFideliteId = clientId;
            auto query = FideliteClient::consulterClient(*token, *serveurId);
            const FideliteConsultation reply = co_await query;
            if (reply.outcome == FideliteConsultation::Outcome::accepted) {
                _fideliteRegles = reply.regles;
                if (reply.regles && _companyId) _cacheFideliteRegles(*_companyId, *reply.regles);
                // Set only by an accepted reply. Until then it stays empty, which means unknown
                // rather than not enrolled.
                _clientEstFidele = reply.client.has_value();
                // Fractions of a point are dropped: 12.9 gives 12.
                _soldePoints = reply.client ? int64_t(std::trunc((*reply.client)["points_available"].get<double>())) : 0;
                if (reply.client) _cacheSoldePointsClient(*clientId, _soldePoints);
            } else if (reply.outcome == FideliteConsultation::Outcome::failed) {
                _fideliteRegles.reset();
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur fidélité: ") + QString::fromUtf8(e.what()));
        _fideliteRegles.reset();
    }
    _isLoadingFidelite = false;
    _safeNotify();
}

QCoro::Task<OperationResult> VenteViewModel::inscrireClientFidele() {
    auto self = shared_from_this();
    // The server id comes from chargerFidelite, so without a successful lookup for this client
    // nothing is sent.
    if (!_clientServeurId) {
        OperationResult none;
        none.kind = OperationResult::Kind::NotSent;
        co_return none;
    }
    // The customers screen's enrolment, with its read-back of the client's account.
    QCoro::Task<OperationResult> enrolling = ClientsViewModel::inscrireFidelite(*_inscription, *_clientServeurId);
    OperationResult r = co_await enrolling;
    if (r.done()) {
        _clientEstFidele = true;
        _safeNotify();
    }
    co_return r;
}

// Estimates the points earned from the cached rules, so it also works offline. At a rate of 2800,
// a total of 56000 francs is 20 dollars; at 1.5 points per dollar that gives 30 points, and a
// limit of 25 per sale brings it to 25. No client, no cached rules or an inactive programme gives
// 0.
int64_t VenteViewModel::_estimerPointsGagnes(std::optional<int64_t> clientId, double total) const {
    if (!clientId || !_companyId) return 0;
    const std::optional<Json> regles = _loadCachedFideliteRegles(*_companyId);
    if (!regles || !estActif(*regles)) return 0;
    const double parUnite = nombre(*regles, "points_per_unit", 0);
    const double taux = _tauxFidelite(*regles);
    if (parUnite <= 0 || taux <= 0) return 0;
    const double dollars = total / taux;
    const double minimum = nombre(*regles, "min_purchase_for_points", 0);
    if (minimum > 0) {
        // The minimum is in the currency of the rules, francs unless they say USD, and is brought
        // to dollars before the comparison: 28000 francs at 2800 asks for 10 dollars.
        const double minDollars = texte(*regles, "currency_code", QStringLiteral("CDF")) == QStringLiteral("USD")
                                      ? minimum
                                      : minimum / taux;
        if (dollars < minDollars) return 0;
    }
    int64_t points = int64_t(std::floor(dollars * parUnite));
    const int64_t plafond = int64_t(std::trunc(nombre(*regles, "max_points_per_transaction", 0)));
    // A limit below 1 counts as no limit.
    if (plafond >= 1 && plafond < points) points = plafond;
    return std::max<int64_t>(0, points);
}

std::optional<int64_t> VenteViewModel::_estimerSoldePoints(std::optional<int64_t> clientId, int64_t pointsGagnes,
                                                           int64_t pointsUtilises) const {
    // The balance printed with the sale is the cached one plus points earned minus points used,
    // never below zero: 40 + 30 - 50 gives 20. Without a cached balance, the points earned stand
    // in for it, or nothing when there are none.
    if (!clientId) return std::nullopt;
    try {
        if (const std::optional<int64_t> solde = Preferences::instance().getInt(_soldePointsCacheKey(*clientId)))
            return std::max<int64_t>(0, *solde + pointsGagnes - pointsUtilises);
    } catch (...) {
    }
    if (pointsGagnes >= 1) return pointsGagnes;
    return std::nullopt;
}

// ---- confirmation ------------------------------------------------------------------------

double VenteViewModel::resteAPayer(double montantPaye, const QString& currency, double totalFc, double tauxUsd) {
    // Zero or less means the total is covered. Both sides are rounded to the precision of the
    // currency before the subtraction, so the customer can pay exactly the amount shown: 10000
    // francs at 2800 is 3.5714 dollars, rounded to 3.57, and paying 3.57 leaves 0. The outer
    // rounding removes the binary residue of the subtraction.
    if (currency == QStringLiteral("USD"))
        return money::arrondi(money::arrondi(totalFc / tauxUsd, 2) - money::arrondi(montantPaye, 2), 2);
    return money::arrondi(totalFc, 0) - money::arrondi(montantPaye, 0);
}

// Called once the sale is stored and its push attempted. Rules and points go as well, so that the
// next sale does not inherit them.
void VenteViewModel::_reinitialiser() {
    _panier.clear();
    _remiseType = kPercentage;
    _remiseValeur = 0;
    _fideliteRegles.reset();
    _soldePoints = 0;
    _pointsAUtiliser = 0;
    _safeNotify();
}

namespace {
// A refusal found once the client is known: it rolls the client creation back with the rest.
struct Refus {
    QString text;
    VenteMessageColor color;
};
} // namespace

// Returns the local id of the sale, or nothing when it was refused or could not be written, with a
// message in each case. A failed push does not change the result, since the sale is already stored
// by then.
QCoro::Task<std::optional<int64_t>> VenteViewModel::confirmerVente(ConfirmationVente in) {
    auto self = shared_from_this();
    const bool credit = in.paymentStatus == QStringLiteral("credit");
    const bool partiel = in.paymentStatus == QStringLiteral("partial");
    if (_panier.empty()) {
        _showMessage(QStringLiteral("Panier vide"), VenteMessageColor::rouge);
        co_return std::nullopt;
    }
    // A debt needs a named debtor: a name or a phone must be filled in, and a clientId alone does
    // not satisfy this test.
    if ((credit || partiel) && in.clientName.isEmpty() && in.clientPhone.isEmpty()) {
        _showMessage(QStringLiteral("Pour crédit/paiement partiel, renseignez le client"), VenteMessageColor::orange);
        co_return std::nullopt;
    }
    if (partiel && in.montantPaye <= 0) {
        _showMessage(QStringLiteral("Montant payé requis pour paiement partiel"), VenteMessageColor::orange);
        co_return std::nullopt;
    }
    const double montantFc = in.paymentCurrency == QStringLiteral("USD") ? in.montantPaye * _tauxUsd : in.montantPaye;
    const bool aClient = in.clientId || !in.clientName.isEmpty() || !in.clientPhone.isEmpty();
    // Loyalty counts only for a sale that names a client; which one is known once it is resolved.
    const double totalSansFidelite = totalTtcAvantFidelite();
    const double totalAnnonce = aClient ? totalTtc() : totalSansFidelite;
    const QString insuffisant = QStringLiteral("Montant insuffisant : il doit couvrir le total de la vente");
    // Used twice: here on the announced total, to refuse early without opening a transaction, and
    // again inside it on the total to be recorded.
    const auto couvre = [&](double total) {
        return resteAPayer(in.montantPaye, in.paymentCurrency, total, _tauxUsd) <= 0;
    };
    if (!credit && !partiel && !couvre(totalAnnonce)) {
        _showMessage(insuffisant, VenteMessageColor::rouge);
        co_return std::nullopt;
    }

    // Every way out from here has to clear this flag, or the screen would stay in its saving
    // state.
    _isSaving = true;
    _safeNotify();
    std::optional<int64_t> venteId;
    try {
        DatabaseService& db = DatabaseService::instance();
        const std::optional<User> user = AuthService::instance().getCurrentUser();
        const int64_t companyId = _companyId.value_or(0);
        // Stock changes are only noted during the transaction and applied to _produits after it,
        // so a rollback leaves the displayed stocks untouched.
        std::vector<std::pair<size_t, double>> baisses; // index in produits, quantity
        venteId = db.runInTransaction([&]() -> int64_t {
            std::optional<int64_t> clientId;
            if (aClient) {
                ClientsStore clients(db);
                // A chosen client is used only if it is found in this company; otherwise the name
                // and phone find or create one.
                if (in.clientId && clients.getClientById(*in.clientId, companyId)) clientId = in.clientId;
                else clientId = clients.getOrCreateClient(companyId, in.clientName, in.clientPhone);
            }
            const bool fidelite = clientId && _clientFideliteId && *clientId == *_clientFideliteId;
            // Points shown as taken off the total must not silently vanish on another client's sale.
            if (!fidelite && _pointsAUtiliser > 0)
                throw Refus{QStringLiteral("Les points de fidélité ont été chargés pour un autre client : "
                                           "choisissez ce client ou retirez les points"),
                            VenteMessageColor::orange};
            const double discount = fidelite ? fideliteDiscount() : 0;
            const int64_t pointsUtilises = fidelite ? _pointsAUtiliser : 0;
            const double total = totalSansFidelite - discount;
            if (!credit && !partiel && !couvre(total)) throw Refus{insuffisant, VenteMessageColor::rouge};

            double du = 0, monnaie = 0;
            if (credit) {
                du = total;
            } else if (partiel) {
                // With a total of 10000, a partial payment of 4000 leaves 6000 due, while 12000
                // leaves nothing due and gives 2000 in change. On credit the whole total is due,
                // whatever amount was entered.
                du = total - montantFc;
                if (du < 0) {
                    monnaie = -du;
                    du = 0;
                }
            } else {
                // A payment accepted thanks to rounding can be worth slightly less than the total,
                // as with 3.57 dollars, or 9996 francs, for 10000. The change is then 0 and not
                // -4.
                monnaie = std::max(0.0, montantFc - total);
            }
            const int64_t gagnes = _estimerPointsGagnes(clientId, total);

            Vente v;
            v.numeroVente = Numbering(db).genererNumeroVente(companyId);
            v.clientId = clientId;
            v.dateVente = Clock::now();
            v.totalHt = totalHt();
            v.remiseType = _remiseType;
            v.remiseValue = _remiseValeur;
            v.remiseMontant = remiseMontant();
            v.totalApresRemise = totalApresRemise();
            v.tva = totalTva();
            v.totalTtc = total;
            v.paymentMethod = in.paymentMethod;
            v.paymentCurrency = in.paymentCurrency;
            v.paymentStatus = in.paymentStatus;
            // This is the part kept for the sale, not the sum handed over: 12000 given for 10000
            // is recorded as 10000 paid and 2000 in change.
            v.montantPaye = total - du;
            v.monnaie = monnaie;
            v.montantDu = du;
            v.statut = QStringLiteral("completed");
            if (!in.notes.isEmpty()) v.notes = in.notes;
            v.createdBy = user ? user->id : 0;
            v.companyId = companyId;
            v.succursaleId = _succursaleId;
            v.fidelitePointsUsed = pointsUtilises;
            v.fidelitePointsEarned = gagnes;
            v.fideliteDiscount = discount;
            v.fidelitePointsBalance = _estimerSoldePoints(clientId, gagnes, pointsUtilises);
            v.createdAt = v.dateVente;
            v.isSynced = 0;

            std::vector<VenteDetail> lines;
            std::vector<SalesStore::StockTaken> stock;
            double benefice = 0;
            for (const PanierItem& item : _panier) {
                VenteDetail d;
                d.productId = item.id;
                d.quantity = item.quantity;
                d.unitPrice = item.unitPrice;
                // Lines carry their full price with tax, 11600 for two units at 5000 and 16
                // percent. The cart discount and loyalty appear only on the sale itself, so the
                // lines may add up to more than its total.
                d.totalPrice = item.unitPrice * item.quantity * (1 + item.tvaRate / 100);
                d.purchasePrice = item.purchasePrice;
                // Margin before tax; neither the cart discount nor the loyalty discount is taken
                // off, here or in the sale's total profit.
                d.benefice = (item.unitPrice - item.purchasePrice) * item.quantity;
                d.unitPriceUsd = item.unitPriceUsd;
                d.tvaAmount = item.unitPrice * item.quantity * item.tvaRate / 100;
                d.tvaRate = item.tvaRate;
                benefice += d.benefice;
                lines.push_back(d);
                // A service keeps its line on the sale but takes nothing from stock.
                if (estService(item.nature)) continue;
                const auto it = std::find_if(_produits.begin(), _produits.end(),
                                             [&](const Product& p) { return p.id == item.id; });
                // One product missing from the loaded list cancels the whole sale, since its stock
                // could not be lowered. Retail and wholesale lines of the same product give two
                // entries, and both are deducted.
                if (it == _produits.end())
                    throw std::runtime_error("produit introuvable: " + item.productName.toStdString());
                baisses.emplace_back(size_t(it - _produits.begin()), item.quantity);
                stock.push_back({item.id, item.quantity});
            }
            v.beneficeTotal = benefice;
            return SalesStore(db).enregistrerVente(std::move(v), std::move(lines), stock);
        });
        // Reached only once the transaction has succeeded. The positions still hold because the
        // coroutine has not waited since they were noted.
        for (const auto& [index, quantite] : baisses) _produits[index].stock -= quantite;
        _safeNotify();
    } catch (const Refus& refus) {
        // Nothing was recorded, and the cart is kept so that the user can correct the entry and
        // confirm again.
        _isSaving = false;
        _showMessage(refus.text, refus.color);
        co_return std::nullopt;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur enregistrement vente: ") + QString::fromUtf8(e.what()));
        _isSaving = false;
        _showMessage(QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()), VenteMessageColor::rouge);
        co_return std::nullopt;
    }

    // The sale is already stored, so the push only decides which message is shown. The cart is
    // emptied afterwards, and _reinitialiser leaves that message in place.
    auto push = _pousserVente(*venteId);
    co_await push;
    _reinitialiser();
    _isSaving = false;
    _safeNotify();
    co_return venteId;
}

// Shows one message on each path. It holds no shared pointer of its own and relies on the one in
// confirmerVente, which awaits it.
QCoro::Task<void> VenteViewModel::_pousserVente(int64_t venteId) {
    auto online = ConnectivityService::hasInternet();
    if (!co_await online) {
        _showMessage(QStringLiteral("Vente enregistrée (sera synchronisée dès le retour de connexion)"),
                     VenteMessageColor::orange);
        co_return;
    }
    const std::chrono::milliseconds limit(attemptMs.load());
    const std::chrono::milliseconds pause(pauseMs.load());
    const int64_t companyId = _companyId.value_or(0);
    bool synchronisee = false;
    std::optional<QString> conflit;
    // Three tries at most, stopping as soon as the sale is synchronised or refused. With the
    // default timings the pushes and pauses take at most about 19 seconds: three limits of 6
    // seconds and two pauses of half a second.
    for (int attempt = 0; attempt < 3 && !synchronisee && !conflit; ++attempt) {
        if (attempt > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(pause);
            // Awaiting the timer suspends the coroutine, so the interface keeps responding during
            // the pause.
            co_await timer;
        }
        auto pushTask = SyncService::syncVentesPushOnly();
        auto bounded = dansLeDelai(std::move(pushTask), limit);
        const bool inTime = co_await bounded;
        // A push that runs past the limit is not retried here; the sale goes on to the background
        // synchronisation below.
        if (!inTime) break;
        try {
            const std::optional<Vente> v = SalesStore().getVenteById(venteId, companyId);
            // The push covers sales in general, so this one is read back: a non-empty syncId shows
            // that the server has taken it.
            synchronisee = v && v->syncId && !v->syncId->isEmpty();
            // Refused by the server (stock): the sale leaves the push queue until it is settled.
            if (!synchronisee && v && v->conflictReason && !v->conflictReason->isEmpty()) conflit = v->conflictReason;
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ Lecture de la vente après push: ") + QString::fromUtf8(e.what()));
            // If the sale cannot be read back, its state is unknown and it is treated as still
            // pending.
            break;
        }
    }
    if (synchronisee) {
        _showMessage(QStringLiteral("Vente enregistrée et synchronisée ✅"), VenteMessageColor::vert);
        co_return;
    }
    // Returns before the background synchronisation, because a refused sale waits for the user to
    // settle it in the sales history.
    if (conflit) {
        _showMessage(QStringLiteral("⚠️ Vente enregistrée mais refusée par le serveur (") + *conflit +
                         QStringLiteral(") : conflit à régler dans l'historique des ventes"),
                     VenteMessageColor::orange);
        co_return;
    }
    (void)SyncService::syncVentesOnly();
    // Neither confirmed nor refused: the synchronisation just started is not awaited, so the
    // message promises only that the sale is stored and the sending under way.
    _showMessage(QStringLiteral("Vente enregistrée (synchronisation en cours...)"), VenteMessageColor::vert);
}

} // namespace kesoru
