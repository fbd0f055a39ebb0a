#include "viewmodels/retrait_client_viewmodel.h"

#include "core/clock.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/numbering.h"
#include "services/database/retours_store.h"
#include "services/database/sync_keys.h"
#include "services/retrait_client_service.h"
#include "services/sync/reconciler.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"

#include <QSet>

#include <cmath>

#include <stdexcept>

namespace kesoru::retraits {

namespace {

const Product* findProduct(const std::vector<Product>& products, int64_t id) {
    for (const Product& p : products)
        if (p.id == id) return &p;
    return nullptr;
}

std::optional<int64_t> wholeId(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return parseWholeText(text->toStdString());
}

// A server id as text: "88" for 88, 88.0 or "88".
std::optional<QString> idText(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (value->is_number_integer()) return QString::number(value->get<int64_t>());
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (d == std::floor(d)) return QString::number(int64_t(d));
        return QString::fromStdString(value->dump());
    }
    return std::nullopt;
}

QString trimmedOrEmpty(const QString& s) { return s.trimmed(); }

std::optional<QString> noneWhenBlank(const QString& s) {
    const QString t = s.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

// ---- the list --------------------------------------------------------------------------------

void refreshEntry(BonEntry& e) {
    e.numeroKey = e.bon.numeroBon.toLower();
    e.nameKey = e.bon.clientName.toLower();
    e.phoneKey = e.bon.clientPhone.value_or(QString()).toLower();
    QStringList parts;
    parts.reserve(int(e.bon.items.size()));
    for (const RetraitBonItem& item : e.bon.items)
        parts << money::fixe(item.quantity, 0) + QStringLiteral("x ") + item.productName;
    e.lignes = parts.join(QStringLiteral(", "));
}

BonEntry entryOf(RetraitBon bon) {
    BonEntry e;
    e.bon = std::move(bon);
    refreshEntry(e);
    return e;
}

bool dansPeriode(const BonEntry& e, const std::optional<Periode>& periode) {
    if (!periode) return true;
    const DateTime start = DateTime::local(periode->debut.year(), periode->debut.month(), periode->debut.day());
    const DateTime end = DateTime::local(periode->fin.year(), periode->fin.month(), periode->fin.day(), 23, 59, 59);
    return !(e.bon.createdAt < start || e.bon.createdAt > end);
}

bool passeServi(const BonEntry& e, const QString& servi) {
    if (servi == QLatin1String("servi")) return e.bon.isRetire();
    if (servi == QLatin1String("non_servi")) return !e.bon.isRetire() && !e.bon.isAnnule();
    return true;
}

bool passe(const BonEntry& e, const Filtre& f) {
    if (!f.recherche.isEmpty()) {
        const QString q = f.recherche.toLower();
        if (!e.numeroKey.contains(q) && !e.nameKey.contains(q) && !e.phoneKey.contains(q)) return false;
    }
    return dansPeriode(e, f.periode) && passeServi(e, f.servi);
}

std::vector<size_t> filtrer(const std::vector<BonEntry>& entries, const Filtre& filtre) {
    std::vector<size_t> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (passe(entries[i], filtre)) out.push_back(i);
    return out;
}

QString periodeLabel(const std::optional<Periode>& p) {
    if (!p) return QStringLiteral("Historique par période");
    return QStringLiteral("%1/%2 - %3/%4").arg(p->debut.day()).arg(p->debut.month()).arg(p->fin.day()).arg(p->fin.month());
}

Periode periodeInitiale(const std::optional<Periode>& p) {
    if (p) return *p;
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    return {today.addDays(-30), today};
}

QString statutLabel(const QString& statut) {
    if (statut == QLatin1String("en_attente")) return QStringLiteral("En attente");
    if (statut == QLatin1String("pret")) return QStringLiteral("Prêt");
    if (statut == QLatin1String("retire")) return QStringLiteral("Retiré");
    if (statut == QLatin1String("annule")) return QStringLiteral("Annulé");
    return statut;
}

StatutColour statutColour(const QString& statut) {
    if (statut == QLatin1String("en_attente")) return StatutColour::Orange;
    if (statut == QLatin1String("pret")) return StatutColour::Blue;
    if (statut == QLatin1String("retire")) return StatutColour::Green;
    if (statut == QLatin1String("annule")) return StatutColour::Red;
    return StatutColour::Grey;
}

CardActions actionsOf(const RetraitBon& bon) {
    CardActions a;
    if (bon.isAnnule()) return a;
    const bool paid = bon.paiementEffectue == 1;
    const bool synced = bon.syncId && !bon.syncId->isEmpty();
    a.payer = !paid;
    a.marquerPret = bon.statut == QLatin1String("en_attente");
    a.confirmerRetrait = !bon.isRetire();
    a.supprimer = !paid && !synced;
    a.annuler = !paid && synced;
    return a;
}

// ---- loading ---------------------------------------------------------------------------------

std::vector<BonEntry> chargerBons(int64_t companyId, DatabaseService& db) {
    std::vector<RetraitBon> rows = RetoursStore(db).getAllRetraitBons(companyId);
    std::vector<BonEntry> out;
    out.reserve(rows.size());
    for (RetraitBon& bon : rows) out.push_back(entryOf(std::move(bon)));
    return out;
}

Chargement charger(const AuthService& auth, DatabaseService& db) {
    Chargement c;
    c.companyId = auth.getCompanyId();
    c.succursaleId = auth.getCurrentSuccursale().id;
    if (!c.companyId) return c;
    ProductFilter filter;
    filter.succursaleId = c.succursaleId;
    QSet<int64_t> seen;
    for (Product& p : CatalogueStore(db).getAllProducts(*c.companyId, filter)) {
        if (p.id && seen.contains(*p.id)) continue;
        if (p.id) seen.insert(*p.id);
        c.products.push_back(std::move(p));
    }
    c.clients = ClientsStore(db).getAllClients(*c.companyId);
    try {
        c.company = CompanyStore(db).getCompanyLocal(*c.companyId);
    } catch (const std::exception&) {
        c.company.reset();
    }
    c.bons = chargerBons(*c.companyId, db);
    return c;
}

int pendingCount(const std::vector<BonEntry>& entries) {
    int n = 0;
    for (const BonEntry& e : entries)
        if (e.bon.pendingAction && !e.bon.pendingAction->isEmpty()) ++n;
    return n;
}

// ---- status and deletion ---------------------------------------------------------------------

// The server took a newer change: an older status change still waiting would undo it when pushed.
// A payment waiting is kept: money is never dropped (no status change is offered once paid).
static void supersedePending(RetraitBon& bon) {
    bon.pendingStatus.reset();
    if (bon.pendingAction == QLatin1String("update_status")) bon.pendingAction.reset();
}

QCoro::Task<ChangeResult> changerStatut(RetraitBon bon, QString statut) {
    ChangeResult result;
    if (!bon.syncId || bon.syncId->isEmpty()) {
        result.notice = Notice{kNonSynchronise, StatusTone::Warning};
        co_return result;
    }
    bool offline = true;
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    const std::optional<QString> token = AuthService::instance().getToken();
    if (online && token) {
        QCoro::Task<ServiceResult> sending = RetraitClientService::updateStatus(*token, *bon.syncId, statut);
        const ServiceResult outcome = co_await sending;
        if (outcome.refused()) {
            result.notice = Notice{outcome.message, StatusTone::Danger};
            co_return result;
        }
        offline = outcome.failed();
    }
    bon.statut = statut;
    if (offline) {
        bon.pendingAction = QStringLiteral("update_status");
        bon.pendingStatus = statut;
    } else {
        supersedePending(bon);
    }
    RetoursStore().updateRetraitBon(bon);
    result.stored = bon;
    result.accepted = !offline;
    result.notice = offline ? Notice{QStringLiteral("Hors ligne : statut mis à jour localement, envoyé automatiquement au "
                                                    "retour de connexion"),
                                     StatusTone::Warning}
                            : Notice{QStringLiteral("Statut mis à jour ✅"), StatusTone::Success};
    co_return result;
}

void supprimerLocal(const RetraitBon& bon) {
    if (bon.id) RetoursStore().deleteRetraitBonLocal(*bon.id);
}

// ---- new voucher -----------------------------------------------------------------------------

double prixFc(const Product& p) { return p.currencyId == 1 ? p.sellingPrice * kTauxUsd : p.sellingPrice; }

int NouveauBon::quantite(int64_t productId) const {
    for (const auto& [id, q] : panier)
        if (id == productId) return q;
    return 0;
}

void NouveauBon::ajouter(const Product& product) {
    if (!product.id) return;
    for (auto& [id, q] : panier)
        if (id == *product.id) {
            ++q;
            return;
        }
    panier.emplace_back(*product.id, 1);
}

void NouveauBon::retirer(int64_t productId) {
    for (auto it = panier.begin(); it != panier.end(); ++it)
        if (it->first == productId) {
            if (it->second <= 1) panier.erase(it);
            else --it->second;
            return;
        }
}

void NouveauBon::setQuantite(int64_t productId, double answer) {
    const double rounded = money::arrondi(answer, 0);
    for (auto it = panier.begin(); it != panier.end(); ++it)
        if (it->first == productId) {
            if (rounded < 1) panier.erase(it);
            else it->second = int(rounded);
            return;
        }
}

void NouveauBon::choisirClient(std::optional<Client> c) {
    client = std::move(c);
    if (client) {
        nom = client->fullName();
        telephone = client->phone;
    }
}

void NouveauBon::reset() {
    panier.clear();
    client.reset();
    nom.clear();
    telephone.clear();
    notes.clear();
    montantTexte.clear();
    payerMaintenant = false;
    datePrevue.reset();
}

double NouveauBon::montant() const { return money::lireMontant(montantTexte).value_or(0); }

QString NouveauBon::nomClient() const {
    if (client && !client->fullName().trimmed().isEmpty()) return client->fullName().trimmed();
    return nom.trimmed();
}

double NouveauBon::totalFc(const std::vector<Product>& products) const {
    double total = 0;
    for (const auto& [id, q] : panier)
        if (const Product* p = findProduct(products, id)) total += prixFc(*p) * q;
    return total;
}

std::vector<int64_t> produitsSansServeur(const NouveauBon& form, const std::vector<Product>& products) {
    std::vector<int64_t> out;
    for (const auto& [id, q] : form.panier) {
        const Product* p = findProduct(products, id);
        if (!p || !wholeId(p->syncId)) out.push_back(id);
    }
    return out;
}

std::optional<Notice> verifier(const NouveauBon& form, const std::vector<Product>& products,
                               std::optional<int64_t> companyId) {
    if (form.panier.empty()) return Notice{QStringLiteral("Ajoutez au moins un produit"), StatusTone::Warning};
    if (!form.client && form.nom.trimmed().isEmpty()) return Notice{QStringLiteral("Client requis"), StatusTone::Warning};
    if (!companyId) return Notice{QStringLiteral("Session invalide, reconnectez-vous."), StatusTone::Danger};
    if (form.payerMaintenant) {
        const double total = form.totalFc(products);
        const double du = form.devise == QLatin1String("USD") ? total / kTauxUsd : total;
        if (form.montant() < du - 0.01) return Notice{QStringLiteral("Montant insuffisant"), StatusTone::Danger};
    }
    return std::nullopt;
}

Json requeteCreation(const NouveauBon& form, const std::vector<Product>& products, std::optional<int64_t> succursaleId) {
    Json items = Json::array();
    for (const auto& [id, q] : form.panier) {
        const Product* p = findProduct(products, id);
        const std::optional<int64_t> serverId = p ? wholeId(p->syncId) : std::nullopt;
        // A local id would name another product once the request is replayed.
        if (!serverId) throw std::logic_error("produit sans identifiant serveur");
        Json line = Json::object();
        line["id"] = *serverId;
        line["name"] = p->name;
        line["quantity"] = q;
        items.push_back(std::move(line));
    }
    Json body = Json::object();
    body["action"] = "create_bon";
    body["items"] = std::move(items);
    if (succursaleId) body["succursale_id"] = *succursaleId;
    // A customer the server does not know yet goes by name and phone alone.
    if (form.client && form.client->id)
        if (const std::optional<int64_t> clientId = wholeId(form.client->syncId)) body["client_id"] = *clientId;
    body["client_name"] = trimmedOrEmpty(form.nom);
    body["client_phone"] = trimmedOrEmpty(form.telephone);
    if (form.datePrevue) body["date_retrait_prevue"] = form.datePrevue->toString(QStringLiteral("yyyy-MM-dd"));
    body["notes"] = trimmedOrEmpty(form.notes);
    body["pay_now"] = form.payerMaintenant;
    body["payment_method"] = form.methode;
    body["payment_currency"] = form.devise;
    body["amount_paid"] = form.payerMaintenant ? form.montant() : 0.0;
    return body;
}

std::vector<RetraitBonItem> lignesLocales(const NouveauBon& form, const std::vector<Product>& products) {
    std::vector<RetraitBonItem> out;
    for (const auto& [id, q] : form.panier) {
        const Product* p = findProduct(products, id);
        if (!p) continue;
        RetraitBonItem item;
        item.productName = p->name;
        item.quantity = q;
        item.unitPrice = prixFc(*p);
        item.totalPrice = item.unitPrice * q;
        out.push_back(item);
    }
    return out;
}

QCoro::Task<CreationResult> creerBon(NouveauBon form, std::vector<Product> products, std::optional<int64_t> companyId,
                                     std::optional<int64_t> succursaleId) {
    CreationResult result;
    if (std::optional<Notice> refusal = verifier(form, products, companyId)) {
        result.notice = std::move(refusal);
        co_return result;
    }
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    const std::optional<QString> token = AuthService::instance().getToken();

    if (!produitsSansServeur(form, products).empty()) {
        if (online) {
            QCoro::Task<SyncResult> syncing = SyncService::syncProductsOnly();
            (void)co_await syncing;
            const CatalogueStore catalogue;
            for (Product& p : products)
                if (p.id)
                    if (std::optional<Product> fresh = catalogue.getProduct(*p.id, *companyId)) p = std::move(*fresh);
            result.products = products;
        }
        if (!online || !produitsSansServeur(form, products).empty()) {
            result.notice = Notice{kProduitNonSynchronise, StatusTone::Warning};
            co_return result;
        }
    }

    const Json body = requeteCreation(form, products, succursaleId);
    const QString payload = QString::fromStdString(body.dump());
    // The voucher's key from its first attempt on: a lost reply is looked for before it goes again.
    const SyncKeys keys(DatabaseService::instance());
    const QString key = keys.newKey();
    const QString attemptedAt = Clock::now().toIso();
    bool offline = true, unknown = false;
    std::optional<QString> serverId;
    std::optional<QString> serverNumero;
    if (online && token) {
        Json sent = body;
        sent["client_uuid"] = toStd(key);
        QCoro::Task<ServiceResult> sending = RetraitClientService::createBon(*token, QByteArray::fromStdString(sent.dump()));
        const ServiceResult outcome = co_await sending;
        unknown = outcome.failed();
        if (outcome.refused()) {
            result.notice = Notice{outcome.message, StatusTone::Danger};
            co_return result;
        }
        if (outcome.success) {
            offline = false;
            serverId = idText(lookup(outcome.data, "retrait_id"));
            serverNumero = idText(lookup(outcome.data, "numero_bon"));
        }
    }

    DatabaseService& db = DatabaseService::instance();
    RetraitBon bon;
    bon.syncId = serverId;
    bon.numeroBon = serverNumero ? *serverNumero : Numbering(db).genererNumeroRetraitLocal(*companyId);
    bon.clientId = form.client ? form.client->id : std::nullopt;
    const QString name = form.nomClient();
    bon.clientName = name.isEmpty() ? QStringLiteral("Client") : name;
    bon.clientPhone = noneWhenBlank(form.telephone);
    bon.items = lignesLocales(form, products);
    if (form.datePrevue)
        bon.dateRetraitPrevue = DateTime::local(form.datePrevue->year(), form.datePrevue->month(), form.datePrevue->day());
    bon.notes = noneWhenBlank(form.notes);
    bon.statut = QStringLiteral("en_attente");
    bon.paiementEffectue = form.payerMaintenant ? 1 : 0;
    bon.montantPaye = form.payerMaintenant ? form.montant() : 0;
    if (form.payerMaintenant) {
        bon.paymentMethod = form.methode;
        bon.paymentCurrency = form.devise;
    }
    bon.aRupture = 0;
    bon.succursaleId = succursaleId;
    bon.companyId = *companyId;
    bon.createdAt = Clock::now();
    bon.isSynced = offline ? 0 : 1;
    if (offline) {
        bon.pendingAction = QStringLiteral("create");
        bon.pendingCreatePayload = payload;
    }
    bon.id = RetoursStore(db).insertRetraitBon(bon);
    keys.setKey("retrait_bons", *bon.id, key);
    if (serverId) sync::claims::claim("retrait_bons", *serverId, QString(), key);
    if (unknown) {
        keys.markAttempt("retrait_bons", *bon.id, attemptedAt);
        keys.markOutcomeUnknown("retrait_bons", *bon.id);
    }
    result.bon = bon;
    result.notice = offline ? Notice{QStringLiteral("Hors ligne : bon enregistré localement, envoyé automatiquement au "
                                                    "retour de connexion"),
                                     StatusTone::Warning}
                            : Notice{QStringLiteral("Bon de retrait créé ✅"), StatusTone::Success};
    co_return result;
}

// ---- payment ---------------------------------------------------------------------------------

Paiement Paiement::pour(const RetraitBon& bon) {
    Paiement p;
    p.total = bon.total();
    p.montantTexte = money::fixe(p.total, 0);
    return p;
}

void Paiement::setDevise(const QString& d) {
    devise = d;
    montantTexte = d == QLatin1String("USD") ? money::fixe(total / kTauxUsd, 2) : money::fixe(total, 0);
}

double Paiement::montant() const { return money::lireMontant(montantTexte).value_or(0); }

namespace {

QCoro::Task<OperationAttempt> envoyerConfirmation(QString bonId, Paiement paiement, std::optional<int64_t> succursaleId,
                                                  ReadBackSession session) {
    Json body = Json::object();
    body["action"] = "confirm_payment";
    body["bon_id"] = bonId;
    if (succursaleId) body["succursale_id"] = *succursaleId;
    body["payment_method"] = paiement.methode;
    body["payment_currency"] = paiement.devise;
    body["amount_paid"] = paiement.montant();
    return sendWithToken(session, [body](QString token) { return RetraitClientService::confirmPayment(std::move(token), body); });
}

// The voucher as the server now lists it, read straight from the server: a synchronisation that
// cannot fetch still ends well, and would pass the mirror's old copy for the server's.
QCoro::Task<std::optional<ReadBack>> retrouverPaiement(QString bonId, std::shared_ptr<std::optional<RetraitBon>> lu) {
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("retrait_client.php"), {});
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    for (const RetraitBon& b : recordsOf<RetraitBon>(*list)) {
        if (b.syncId != bonId) continue;
        ReadBack found;
        found.recorded = b.paiementEffectue == 1;
        *lu = b;
        co_return found;
    }
    co_return std::nullopt; // not among those listed: nothing was verified
}

} // namespace

QCoro::Task<PaiementIssue> envoyerPaiement(ServerOperation& op, RetraitBon bon, Paiement paiement,
                                           std::optional<int64_t> succursaleId) {
    PaiementIssue issue;
    if (!bon.syncId) co_return issue;
    const QString bonId = *bon.syncId;
    auto lu = std::make_shared<std::optional<RetraitBon>>();
    ServerOperation::Send send = [bonId, paiement, succursaleId](ReadBackSession session) {
        return envoyerConfirmation(bonId, paiement, succursaleId, std::move(session));
    };
    ServerOperation::Verify verify = [bonId, lu] { return retrouverPaiement(bonId, lu); };
    QCoro::Task<OperationResult> running =
        op.run(QStringLiteral("Hors ligne"), std::move(send), std::move(verify), QStringLiteral("bon:") + bonId);
    const OperationResult r = co_await running;
    using Kind = OperationResult::Kind;
    issue.message = r.message;
    switch (r.kind) {
    // Without a session nothing went: kept here, as offline.
    case Kind::Offline:
    case Kind::NotSent: issue.kind = PaiementIssue::Kind::Offline; break;
    case Kind::Ignored: issue.kind = PaiementIssue::Kind::Ignored; break;
    case Kind::Accepted: issue.kind = PaiementIssue::Kind::Confirmed; break;
    case Kind::Refused:
        issue.kind = PaiementIssue::Kind::Refused;
        if (issue.message.isEmpty()) issue.message = QStringLiteral("Erreur");
        break;
    case Kind::Recorded:
        issue.kind = PaiementIssue::Kind::Recorded;
        issue.stored = *lu;
        break;
    case Kind::NotRecorded:
    case Kind::Unverified: issue.kind = PaiementIssue::Kind::Unchecked; break;
    }
    co_return issue;
}

RetraitBon enregistrerPaiement(RetraitBon bon, const Paiement& p, bool offline) {
    const double amount = p.montant();
    bon.statut = QStringLiteral("retire");
    bon.paiementEffectue = 1;
    bon.montantPaye = amount;
    bon.paymentMethod = p.methode;
    bon.paymentCurrency = p.devise;
    if (offline) {
        bon.pendingAction = QStringLiteral("confirm_payment");
        bon.pendingPaymentMethod = p.methode;
        bon.pendingPaymentCurrency = p.devise;
        bon.pendingPaymentAmount = amount;
    } else {
        supersedePending(bon);
    }
    RetoursStore().updateRetraitBon(bon);
    return bon;
}

Notice paiementNotice(const PaiementIssue& issue) {
    switch (issue.kind) {
    case PaiementIssue::Kind::Confirmed: return {QStringLiteral("Paiement confirmé ✅"), StatusTone::Success};
    case PaiementIssue::Kind::Refused: return {issue.message, StatusTone::Danger};
    case PaiementIssue::Kind::Recorded: return {issue.message, StatusTone::Success};
    case PaiementIssue::Kind::Unchecked: return {issue.message, StatusTone::Warning};
    case PaiementIssue::Kind::Offline:
    case PaiementIssue::Kind::Ignored: break;
    }
    return {QStringLiteral("Hors ligne : paiement enregistré localement, envoyé automatiquement au retour de connexion"),
            StatusTone::Warning};
}

} // namespace kesoru::retraits
