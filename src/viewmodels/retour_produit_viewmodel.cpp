/*
 * Carries a customer return or exchange from the loaded sales to the saved rows, then produces the
 * history lines and the PDF report. The view model's functions are static and hold no state
 * between calls: what the user chose lives in a RetourFormulaire, what was loaded in a
 * RetourChargement. The calls build on each other in the order session, lire, ventesFiltrees,
 * selectionner, verifier, enregistrer, relireRetours. Amounts are worked out in francs throughout;
 * the currency of a sale or return decides how they are displayed, through toDisplayAmount.
 */
#include "viewmodels/retour_produit_viewmodel.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/readers.h"
#include "core/stock_tolerance.h"
#include "models/retour_detail.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/user_store.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"
#include "viewmodels/echange_contrevaleur_viewmodel.h"

#include <QHash>

#include <cmath>
#include <set>
#include <stdexcept>

namespace kesoru {

namespace {
using VM = RetourProduitViewModel;

const QString kUsd = QStringLiteral("USD");
// Written to typeOperation by enregistrer and compared again by messageSucces and titreBon, so a
// change of this text would make exchanges already stored print as plain returns.
const QString kEchange = QStringLiteral("echange");

// Pads to two digits with a zero, so 5 gives "05" and 12 stays "12".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString dayText(const DateTime& d) {
    return two(d.day()) + QLatin1Char('/') + two(d.month()) + QLatin1Char('/') + QString::number(d.year());
}

QString dayText(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// Unreadable text counts as 0 instead of raising an error. A ticked line with such text is
// therefore dropped by lignesRetournees, and a replacement quantity of 0 is refused by verifier.
double lireQuantite(const QString& text) { return money::lireMontant(text).value_or(0); }

// The rate of a company row: 2800 without a row, a value, or for one not above 0.
double rateOf(const std::optional<Json>& company) { return EchangeContrevaleurViewModel::rateOf(company); }

// A return stored with an empty currency counts in francs.
QString devise(const RetourProduit& r) { return r.devise.isEmpty() ? QStringLiteral("CDF") : r.devise; }

// A key missing from motifs() is shown as it is stored, and a return without a reason gives an
// empty text.
QString motifShown(const RetourProduit& r) {
    const QString key = r.motif.value_or(QString());
    return VM::motifLabel(key).value_or(key);
}
} // namespace

// ---- clients -------------------------------------------------------------------------------

RetourClients::RetourClients(std::vector<Entry> clients) : _count(clients.size()) {
    // Both hashes hold positions in _names, so a name is stored once even when its client is
    // reachable by two ids. The position also records load order, which name() uses to settle a
    // clash.
    _names.reserve(clients.size());
    _byId.reserve(qsizetype(clients.size()));
    _bySyncId.reserve(qsizetype(clients.size()));
    for (size_t i = 0; i < clients.size(); ++i) {
        _names.push_back(std::move(clients[i].fullName));
        // The contains test keeps the first client of a repeated id; a bare insert would replace
        // it with the last one.
        if (!_byId.contains(clients[i].id)) _byId.insert(clients[i].id, int(i));
        if (clients[i].syncId && !_bySyncId.contains(*clients[i].syncId)) _bySyncId.insert(*clients[i].syncId, int(i));
    }
}

// The number may be a local id or a server id, so both hashes are searched and the lower position
// wins. If 7 is the local id of the client at position 4 and the server id of the one at position
// 2, the name at position 2 is returned.
QString RetourClients::name(std::optional<int64_t> clientId) const {
    if (!clientId) return QStringLiteral("—");
    const auto byId = _byId.constFind(*clientId);
    const auto bySync = _bySyncId.constFind(QString::number(*clientId));
    int at = -1;
    if (byId != _byId.constEnd()) at = *byId;
    // The at < 0 test lets a server id match stand when there was no local match; otherwise -1
    // would compare as the earlier position.
    if (bySync != _bySyncId.constEnd() && (at < 0 || *bySync < at)) at = *bySync;
    return at >= 0 ? _names[size_t(at)] : QStringLiteral("Client #") + QString::number(*clientId);
}

// ---- form ----------------------------------------------------------------------------------

double LigneRetour::quantite() const { return lireQuantite(quantiteTexte); }

void RetourFormulaire::cocher(size_t ligne, bool coche) {
    // An index past the end is ignored, so a tick that arrives after the lines were replaced by a
    // shorter list changes nothing.
    if (ligne >= lignes.size()) return;
    lignes[ligne].coche = coche;
    lignes[ligne].quantiteTexte = coche ? QStringLiteral("1") : QStringLiteral("0");
}

void RetourFormulaire::setEchange(bool on) {
    echange = on;
    // Turning the exchange on leaves the product and quantity alone. Turning it off clears them,
    // so a later exchange starts without the product picked earlier.
    if (!on) {
        nouveauProduit.reset();
        nouvelleQuantiteTexte = QStringLiteral("1");
    }
}

void RetourFormulaire::choisirNouveau(const Product& product) {
    nouveauProduit = product;
    nouvelleQuantiteTexte = QStringLiteral("1");
}

// The pointers lead into lignes: they hold only while the form lives and its lines are neither
// added to nor replaced.
std::vector<const LigneRetour*> RetourFormulaire::lignesRetournees() const {
    std::vector<const LigneRetour*> out;
    for (const LigneRetour& l : lignes)
        if (l.coche && l.quantite() > 0) out.push_back(&l);
    return out;
}

// Sums the ticked lines at the unit price of the sale, not today's price of the product. Two units
// at 1500 and one at 4000 give 7000.
double RetourFormulaire::montantEnCours() const {
    double total = 0;
    for (const LigneRetour& l : lignes)
        if (l.coche) total += l.quantite() * l.detail.unitPrice;
    return total;
}

double RetourFormulaire::nouvelleQuantite() const { return lireQuantite(nouvelleQuantiteTexte); }

// The replacement is valued in francs so that it can be set against montantEnCours. Two units of a
// product priced 10 dollars at a rate of 2800 give 56000.
double RetourFormulaire::montantNouveauEnCours(double rate) const {
    if (!echange || !nouveauProduit) return 0;
    return nouvelleQuantite() * VM::prixCdf(*nouveauProduit, rate);
}

// Above 0 the client owes the rest, below 0 the shop does. A replacement worth 56000 against 40000
// returned gives 16000 to pay.
double RetourFormulaire::differencePrixEnCours(double rate) const { return montantNouveauEnCours(rate) - montantEnCours(); }

// The message is kept twice: as a standard string for what(), and as a QString for callers that
// show it through message().
RetourStockInsuffisant::RetourStockInsuffisant(const QString& message)
    : std::runtime_error(toStd(message)), _message(message) {}

// ---- view model ----------------------------------------------------------------------------

const QList<RetourProduitViewModel::Motif>& RetourProduitViewModel::motifs() {
    // The keys are what a return stores as its reason. Renaming one would leave earlier returns
    // without a label, and they would then show the bare key.
    static const QList<Motif> list{{QStringLiteral("defectueux"), QStringLiteral("Produit défectueux")},
                                   {QStringLiteral("mauvais_choix"), QStringLiteral("Mauvais choix du client")},
                                   {QStringLiteral("casse"), QStringLiteral("Produit cassé à la livraison")},
                                   {QStringLiteral("expiration"), QStringLiteral("Produit expiré")},
                                   {QStringLiteral("erreur_commande"), QStringLiteral("Erreur de commande")},
                                   {QStringLiteral("autre"), QStringLiteral("Autre motif")}};
    return list;
}

std::optional<QString> RetourProduitViewModel::motifLabel(const QString& key) {
    for (const Motif& m : motifs())
        if (m.key == key) return m.label;
    return std::nullopt;
}

// Nobody signed in means no access; otherwise an administrator passes without the return
// permission.
bool RetourProduitViewModel::hasAccess(const std::optional<User>& user) {
    return user && (user->isAdmin() || user->allowReturn);
}

RetourClients RetourProduitViewModel::chargerClients(int64_t companyId, DatabaseService& db) {
    return RetourClients(ClientsStore(db).getClientNames(companyId));
}

std::vector<VenteRetournable> RetourProduitViewModel::chargerVentes(int64_t companyId, const RetourClients& clients,
                                                                   DatabaseService& db) {
    std::vector<VenteRetournable> out;
    // Clients repeat across sales, so the lookup and the lower-casing are done once per client id
    // and the resulting text is reused.
    QHash<int64_t, QString> keys; // one lower-case name per client, shared by its sales
    for (SalesStore::ReturnableVente& row : SalesStore(db).getReturnableVentes(companyId)) {
        VenteRetournable v;
        v.id = row.id;
        v.numeroVente = std::move(row.numeroVente);
        v.clientId = row.clientId;
        v.dateVente = std::move(row.dateVente);
        v.totalTtc = row.totalTtc;
        v.paymentCurrency = std::move(row.paymentCurrency);
        // Must follow the move above: the number now lives in v, and row.numeroVente can no longer
        // be relied on.
        v.numeroKey = v.numeroVente.toLower();
        auto key = keys.constFind(row.clientId);
        if (key == keys.constEnd()) key = keys.insert(row.clientId, clients.name(v.clientId).toLower());
        v.clientKey = *key;
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<RetourProduit> RetourProduitViewModel::chargerRetours(int64_t companyId, DatabaseService& db) {
    return RetoursStore(db).getRetourRecords(companyId);
}

// Gives back access and companyId without acting on them. The caller has to check both before
// lire, which dereferences companyId.
RetourChargement RetourProduitViewModel::session(const AuthService& auth) {
    RetourChargement c;
    c.user = auth.getCurrentUser();
    c.access = hasAccess(c.user);
    c.companyId = auth.getCompanyId();
    return c;
}

RetourChargement RetourProduitViewModel::lire(RetourChargement c, DatabaseService& db) {
    c.rate = rateOf(CompanyStore(db).getCompanyLocal(*c.companyId));
    // Clients are read before the sales because chargerVentes builds its search keys from their
    // names. The object is filled first and then handed over as a pointer to const, so later
    // readers share it without copying or changing it.
    auto clients = std::make_shared<RetourClients>(chargerClients(*c.companyId, db));
    c.ventes = std::make_shared<std::vector<VenteRetournable>>(chargerVentes(*c.companyId, *clients, db));
    c.clients = std::move(clients);
    c.products = std::make_shared<std::vector<Product>>(CatalogueStore(db).getAllProducts(*c.companyId));
    c.retours = chargerRetours(*c.companyId, db);
    return c;
}

// The results point into ventes, which must outlive them and stay unchanged. They keep its order,
// and the blank search depends on that order to give the newest sales.
std::vector<const VenteRetournable*> RetourProduitViewModel::ventesFiltrees(const std::vector<VenteRetournable>& ventes,
                                                                           const QString& search, const std::set<int64_t>& sauf) {
    std::vector<const VenteRetournable*> out;
    const auto offerte = [&](const VenteRetournable& v) { return sauf.empty() || !sauf.contains(v.id); };
    if (search.trimmed().isEmpty()) {
        // The limit counts the sales kept, not those looked at. With three of the newest sales in
        // sauf, the loop goes on to the eighteenth and still offers fifteen.
        for (size_t i = 0; i < ventes.size() && out.size() < size_t(kSansRecherche); ++i)
            if (offerte(ventes[i])) out.push_back(&ventes[i]);
        return out;
    }
    // The stored keys are already lower case, so lowering the typed text once is enough for a
    // search that ignores case.
    const QString key = search.toLower();
    for (const VenteRetournable& v : ventes)
        if ((v.numeroKey.contains(key) || v.clientKey.contains(key)) && offerte(v)) out.push_back(&v);
    return out;
}

std::optional<Vente> RetourProduitViewModel::lireVente(int64_t id, int64_t companyId, DatabaseService& db) {
    return SalesStore(db).getVenteById(id, companyId);
}

RetourFormulaire RetourProduitViewModel::selectionner(const Vente& vente, DatabaseService& db) {
    RetourFormulaire f;
    f.vente = vente;
    // Only the detail is given, so the tick and the quantity take their defaults from LigneRetour.
    // The sale must already have an id, since it is dereferenced without a test.
    for (VenteDetail& d : SalesStore(db).getVenteDetails(*vente.id)) f.lignes.push_back({std::move(d)});
    return f;
}

// The order matters: the sale is tested first because the currency check at the end reads it, and
// the new product is tested before its stock and currency are looked at. A line sold as 3 accepts
// 3 and refuses 3.5.
std::optional<QString> RetourProduitViewModel::verifier(const RetourFormulaire& f) {
    if (!f.vente) return QStringLiteral("Sélectionnez une vente");
    const std::vector<const LigneRetour*> lignes = f.lignesRetournees();
    if (lignes.empty()) return QStringLiteral("Sélectionnez au moins un produit à retourner");
    for (const LigneRetour* l : lignes)
        if (l->quantite() > l->detail.quantity)
            return QStringLiteral("Quantité invalide pour ") + l->detail.productName.value_or(QStringLiteral("un produit"));
    if (f.echange) {
        if (!f.nouveauProduit || !(f.nouvelleQuantite() > 0))
            return QStringLiteral("Choisissez un nouveau produit et une quantité valide pour l'échange");
        const Product& p = *f.nouveauProduit;
        // Services have no stock to check. The figure used here is the one loaded with the
        // product, so enregistrer goes back to the stored stock when it saves.
        if (p.nature != QLatin1String("service") && !stockSuffit(p.stock, f.nouvelleQuantite()))
            return EchangeContrevaleurViewModel::stockInsuffisant(p.name, p.stock);
        if (productCurrency(p) != f.vente->paymentCurrency)
            return QStringLiteral("Le produit de remplacement doit être dans la même devise que la vente d'origine");
    }
    return std::nullopt;
}

QString RetourProduitViewModel::numeroRetour(const DateTime& at) {
    // Replaces the first three characters of an exchange number with "RET", so both kinds of
    // number share one scheme.
    return QStringLiteral("RET") + EchangeContrevaleurViewModel::numeroEchange(at).mid(3);
}

// Expects a form that verifier has accepted: the quantities sold are not compared again here. The
// database writes all happen in the lambda given to runInTransaction, and a throw from it is how a
// save is abandoned part way.
RetourEnregistre RetourProduitViewModel::enregistrer(const RetourFormulaire& f, double rate, const DateTime& now,
                                                    const std::optional<User>& user, int64_t companyId,
                                                    DatabaseService& db) {
    if (!f.vente || !f.vente->id) throw std::runtime_error("aucune vente sélectionnée");
    const Vente& vente = *f.vente;
    const std::vector<const LigneRetour*> lignes = f.lignesRetournees();
    // The new product needs an id because the return row refers to it and the stock is changed
    // through it. When one of the three conditions fails, the operation is recorded as a refund
    // with a difference of 0.
    const bool echange = f.echange && f.nouveauProduit && f.nouveauProduit->id;
    RetourEnregistre r;
    r.clientId = vente.clientId;
    r.date = now;
    r.devise = vente.paymentCurrency;
    r.motif = f.motif;
    r.typeOperation = echange ? kEchange : QStringLiteral("remboursement");
    for (const LigneRetour* l : lignes) r.montant += l->quantite() * l->detail.unitPrice;
    r.difference = echange ? f.differencePrixEnCours(rate) : 0;
    const QString notes = f.notes.trimmed();

    const RetoursStore retours(db);
    const CatalogueStore catalogue(db);
    const SalesStore sales(db);
    return db.runInTransaction([&] {
        // Four digits of milliseconds come back every ten seconds: step to a free number.
        r.numero = numeroRetour(now);
        for (int tries = 0; retours.hasRetourNumero(companyId, r.numero); ++tries) {
            // Four digits allow 10000 numbers, so after that many steps the save gives up with an
            // error instead of looping without end.
            if (tries >= 10000) throw std::runtime_error("aucun numéro de retour libre ce mois-ci");
            r.numero = EchangeContrevaleurViewModel::numeroSuivant(r.numero);
        }
        RetourProduit retour;
        retour.numeroRetour = r.numero;
        retour.venteId = *vente.id;
        retour.clientId = vente.clientId;
        retour.dateRetour = now;
        retour.motif = f.motif;
        retour.montantRembourse = r.montant;
        retour.devise = vente.paymentCurrency;
        if (!notes.isEmpty()) retour.notes = notes;
        if (user) retour.createdBy = user->id;
        retour.companyId = companyId;
        retour.createdAt = now;
        retour.typeOperation = r.typeOperation;
        if (echange) {
            retour.nouveauProduitId = *f.nouveauProduit->id;
            retour.nouvelleQuantite = f.nouvelleQuantite();
        }
        retour.differencePrix = r.difference;
        // The row goes in before its lines because insertRetourLines needs the id obtained here.
        r.id = retours.insertRetour(retour);

        if (echange) {
            // The stock as stored now, not as loaded when the screen opened.
            const std::optional<Product> stored = catalogue.getProduct(*f.nouveauProduit->id, companyId);
            // When the product is no longer stored, the form's copy still supplies the nature and
            // the name for the message.
            const Product& p = stored ? *stored : *f.nouveauProduit;
            // The tests run in this order on purpose. A service passes without touching stock; a
            // missing product fails before decreaseStock is tried and is reported with a stock of
            // 0. The new product leaves before the returned goods are added back below, so units
            // coming back in this same return do not help cover the exchange.
            if (p.nature != QLatin1String("service") &&
                (!stored || !catalogue.decreaseStock(*p.id, f.nouvelleQuantite())))
                throw RetourStockInsuffisant(EchangeContrevaleurViewModel::stockInsuffisant(p.name, stored ? p.stock : 0));
        }

        std::vector<RetourDetail> details;
        for (const LigneRetour* l : lignes) {
            const double q = l->quantite();
            RetourDetail line;
            line.produitId = l->detail.productId;
            line.quantite = q;
            line.prixUnitaire = l->detail.unitPrice;
            line.totalRembourse = l->detail.unitPrice * q;
            line.motifDetail = f.motif;
            details.push_back(std::move(line));
            const std::optional<Product> p = catalogue.getProduct(l->detail.productId, companyId);
            // Stock goes back up line by line, so two lines of one product add both quantities.
            // Services and products no longer found are skipped, though their return lines are
            // still recorded.
            if (p && p->nature != QLatin1String("service")) catalogue.increaseStock(l->detail.productId, q);
        }
        retours.insertRetourLines(r.id, details);

        // Every other column, the synchronisation state included, stays as stored.
        std::optional<Vente> stored = lireVente(*vente.id, companyId, db);
        if (!stored) throw std::runtime_error("vente introuvable");
        // Once cancelled, the sale is no longer offered by chargerVentes, whichever of its lines
        // came back.
        stored->cancelled = true;
        sales.updateVente(*stored);
        return r;
    });
}

QString RetourProduitViewModel::differenceText(double d, const QString& currency, double rate) {
    if (d > 0) return QStringLiteral("Complément à payer : ") + toDisplayAmount(currency, d, rate);
    if (d == 0) return QStringLiteral("Aucun complément (prix identique)");
    // The wording already says who receives the money, so the sign is turned round: -28000 in
    // dollars at 2800 reads "10.00 USD", not a negative amount.
    return QStringLiteral("À rembourser au client : ") + toDisplayAmount(currency, -d, rate);
}

QString RetourProduitViewModel::messageSucces(const RetourEnregistre& r, double rate) {
    if (r.typeOperation != kEchange) return QStringLiteral("Retour enregistré ✅ (") + r.numero + QLatin1Char(')');
    return QStringLiteral("Échange enregistré ✅ (") + r.numero + QStringLiteral(") - ") +
           differenceText(r.difference, r.devise, rate);
}

QString RetourProduitViewModel::toDisplayAmount(const QString& currency, double amountCdf, double rate) {
    // The guard prevents a division by zero or by a negative rate, using 2800 instead. At that
    // rate 28000 francs become "10.00 USD".
    if (currency == kUsd) return money::fixe(amountCdf / (rate > 0 ? rate : kDefaultRate), 2) + QStringLiteral(" USD");
    return money::fixe(amountCdf, 0) + QStringLiteral(" FC");
}

// Only currency id 1 counts as dollars. prixCdf makes the same test, and the two must change
// together or a price would be converted under one currency and labelled with the other.
QString RetourProduitViewModel::productCurrency(const Product& p) { return p.currencyId == 1 ? kUsd : QStringLiteral("CDF"); }

double RetourProduitViewModel::prixCdf(const Product& p, double rate) {
    return p.currencyId == 1 ? p.sellingPrice * rate : p.sellingPrice;
}

// Applies in advance the currency rule that verifier enforces, so the products offered do not fail
// that check. The pointers are valid as long as products is.
std::vector<const Product*> RetourProduitViewModel::produitsEchange(const std::vector<Product>& products,
                                                                    const QString& currency) {
    std::vector<const Product*> out;
    for (const Product& p : products)
        if (productCurrency(p) == currency) out.push_back(&p);
    return out;
}

QString RetourProduitViewModel::formatDate(const QString& iso) {
    const std::optional<DateTime> d = DateTime::parse(iso);
    return d ? dayText(*d) : QString();
}

QString RetourProduitViewModel::formatDateHeure(const DateTime& d) { return dayMinuteText(d); }

QList<BonPdfChamp> RetourProduitViewModel::champsBon(const QString& motif, const QString& clientName) {
    QList<BonPdfChamp> fields;
    fields.append({QStringLiteral("Motif"), motifLabel(motif).value_or(motif)});
    fields.append({QStringLiteral("Client"), clientName});
    return fields;
}

QString RetourProduitViewModel::titreBon(const QString& typeOperation) {
    return typeOperation == kEchange ? QStringLiteral("BON D'ÉCHANGE") : QStringLiteral("BON DE RETOUR");
}

std::optional<std::vector<RetourProduit>> RetourProduitViewModel::retoursPeriode(int64_t companyId, QDate debut, QDate fin,
                                                                                 DatabaseService& db) {
    const DateTime from = DateTime::local(debut.year(), debut.month(), debut.day());
    // The end is the last second of the day: with midnight, a return made at 18:00 on that day
    // would be left out.
    const DateTime to = DateTime::local(fin.year(), fin.month(), fin.day(), 23, 59, 59);
    std::vector<RetourProduit> rows = RetoursStore(db).getRetourRecords(companyId, from, to);
    if (rows.empty()) return std::nullopt;
    return rows;
}

QString RetourProduitViewModel::rapportFileName(QDate debut, QDate fin) {
    QString name = QStringLiteral("rapport_retours_") + dayText(debut) + QLatin1Char('_') + dayText(fin) + QStringLiteral(".pdf");
    // A slash would be taken as a folder separator, so the dates are written with dashes, as in
    // "rapport_retours_01-03-2025_31-03-2025.pdf".
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

RetourProduitViewModel::Rapport RetourProduitViewModel::rapport(const PdfTheme& theme, const std::vector<RetourProduit>& retours,
                                                                const RetourClients& clients, QDate debut, QDate fin,
                                                                int64_t companyId, DatabaseService& db) {
    const std::optional<Json> companyRow = CompanyStore(db).getCompanyLocal(companyId);
    // Without a company row the report is still produced: the empty object yields no name, so the
    // default heading is used, and rateOf supplies its default rate.
    const Json company = companyRow.value_or(Json::object());
    const double rate = rateOf(companyRow);
    const UserStore users(db);
    // Display names by user id, so a user who recorded many returns is looked up once for the
    // whole report.
    QHash<int64_t, QString> creators;
    double totalFc = 0, totalUsd = 0;

    ReportTable table;
    table.fontSize = 8;
    table.columns = {{QStringLiteral("N° Retour"), 2},  {QStringLiteral("Date"), 1.6},  {QStringLiteral("Client"), 2.2},
                     {QStringLiteral("Motif"), 2},      {QStringLiteral("Montant"), 1.6}, {QStringLiteral("Statut"), 1.4},
                     {QStringLiteral("Par"), 1.6}};
    for (const RetourProduit& r : retours) {
        QString par = QStringLiteral("—");
        if (const std::optional<int64_t> by = r.createdBy) {
            auto it = creators.constFind(*by);
            if (it == creators.constEnd()) it = creators.insert(*by, users.getUserDisplayName(*by));
            par = *it;
        }
        const double montant = r.montantRembourse;
        const QString dev = devise(r);
        // Splits on the same test as toDisplayAmount, so a row shown in FC is added to the franc
        // total. Dollar rows are stored in francs too and are divided by the rate before adding:
        // 28000 at 2800 adds 10.
        if (dev != kUsd) totalFc += montant;
        else totalUsd += montant / rate;
        table.rows.push_back({r.numeroRetour, formatDateHeure(r.dateRetour), clients.name(r.clientId), motifShown(r),
                              toDisplayAmount(dev, montant, rate), r.statut, par});
    }

    QString total = QString::number(retours.size()) + QStringLiteral(" retour(s)");
    // A currency with nothing to add up is left out of the line. Three returns worth 45000 francs
    // and 10 dollars give "3 retour(s) - 45000 FC - 10.00 USD".
    if (totalFc > 0) total += QStringLiteral(" - ") + money::fixe(totalFc, 0) + QStringLiteral(" FC");
    if (totalUsd > 0) total += QStringLiteral(" - ") + money::fixe(totalUsd, 2) + QStringLiteral(" USD");

    ReportWriter report(theme);
    const std::optional<QString> name = mapText(company, "company_name");
    report.headerText(name && !name->trimmed().isEmpty() ? *name : QStringLiteral("KESORU"), 18, true);
    report.headerSpace(6);
    report.headerRule();
    report.headerText(QStringLiteral("RAPPORT DES RETOURS PRODUITS"), 15, true);
    report.headerText(QStringLiteral("Du ") + dayText(debut) + QStringLiteral(" au ") + dayText(fin), 10);
    report.headerRule();
    report.setFooter(reportGeneratedText());
    report.table(table);
    report.space(12);
    report.text(total, 10, true);
    return Rapport{report.render(), rapportFileName(debut, fin), total};
}

// ---- history -------------------------------------------------------------------------------

std::vector<RetourHistorique> retoursHistorique(const std::vector<RetourProduit>& rows, const RetourClients& clients,
                                                const std::vector<Product>& products, double rate) {
    // Names are indexed once so that each exchange finds its product without going through the
    // whole list. Products without an id are skipped, and the first of a repeated id is kept.
    QHash<int64_t, QString> names;
    for (const Product& p : products)
        if (p.id && !names.contains(*p.id)) names.insert(*p.id, p.name);
    std::vector<RetourHistorique> out;
    out.reserve(rows.size());
    for (const RetourProduit& r : rows) {
        RetourHistorique h;
        h.id = r.id;
        h.numero = r.numeroRetour;
        h.synced = r.isSynced == 1;
        const QString date = VM::formatDateHeure(r.dateRetour);
        // A refund leaves sens at its default, remboursement, which is also what makes
        // RetourHistorique::echange() answer false.
        if (!r.echange()) {
            h.ligne = clients.name(r.clientId) + QStringLiteral(" - ") + motifShown(r) + QStringLiteral(" - ") + date;
            h.montant = VM::toDisplayAmount(devise(r), r.montantRembourse, rate);
            out.push_back(std::move(h));
            continue;
        }
        const std::optional<int64_t> id = r.nouveauProduitId;
        // A missing product id is treated like an unknown one: the line then reads "produit #",
        // followed by the number when there is one.
        const auto it = id ? names.constFind(*id) : names.constEnd();
        const QString produit = it != names.constEnd() ? *it
                                                       : QStringLiteral("produit #") + (id ? QString::number(*id) : QString());
        h.ligne = QStringLiteral("Échange → ") + produit + QStringLiteral(" - ") + date;
        const double difference = r.differencePrix;
        h.sens = difference > 0 ? RetourHistorique::Sens::complement
                 : difference == 0 ? RetourHistorique::Sens::egal
                                   : RetourHistorique::Sens::rendu;
        // The direction is carried by sens, so the amount is shown without its sign. A difference
        // of -5000 francs gives "5000 FC" with rendu, and an even exchange gives "=0 FC".
        h.montant = (difference == 0 ? QStringLiteral("=") : QString()) + VM::toDisplayAmount(devise(r), std::fabs(difference), rate);
        out.push_back(std::move(h));
    }
    return out;
}

RetoursRelus relireRetours(int64_t companyId, const RetourClients& clients, const std::vector<Product>& products, double rate,
                           DatabaseService& db) {
    RetoursRelus out;
    // The sales are read again because a save cancels one of them, and the list loaded before
    // would still offer it.
    out.ventes = std::make_shared<const std::vector<VenteRetournable>>(VM::chargerVentes(companyId, clients, db));
    out.historique = retoursHistorique(VM::chargerRetours(companyId, db), clients, products, rate);
    return out;
}

} // namespace kesoru
