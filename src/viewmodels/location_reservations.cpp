/*
 * Turns reservation data into labels, day counts, a priced cart and a creation body, then carries
 * out the three server writes: create, collect the balance, cancel. Each write gives
 * `ServerOperation` a send closure, a verify closure and a subject naming the operation.
 * Verification reads the branch's list back through `relireReservations`, which also refreshes the
 * local mirror. `creer` and `encaisserSolde` must note the state before sending (known ids and
 * start time, or the amount already paid), since their verify step compares against it.
 */
#include "viewmodels/location_reservations.h"

#include "core/clock.h"
#include "core/readers.h"
#include "services/database/rental_store.h"
#include "services/location_service.h"
#include "utils/money_format.h"
#include "utils/payment_methods.h"

#include <algorithm>
#include <cmath>

namespace kesoru::location {

namespace {
// A missing key gives a null Json, so the null tests on the optional rates treat "absent" and
// "null" alike.
Json brut(const Json& item, const char* key) {
    const Json* v = lookup(item, key);
    return v ? *v : Json();
}
} // namespace

const std::vector<std::pair<QString, QString>>& modesPaiement() { return paymentMethods(); }

QString montantGroupe(double value, const QString& devise) {
    return money::groupe(value) + QLatin1Char(' ') + libelleDevise(devise);
}

QDateTime enQDateTime(const DateTime& when) {
    // The parts of a UTC instant are not the wall time: reading them unshifted would give another
    // hour and, near midnight, another day.
    const DateTime t = when.isUtc() ? when.toLocal() : when;
    return QDateTime(QDate(t.year(), t.month(), t.day()), QTime(t.hour(), t.minute(), t.second()));
}

// Both bounds are whole local days and both are included: a period from 01/03 to 07/03 keeps 07/03
// at 18:00 and drops 08/03 at 00:00. No period keeps everything.
bool dansPeriode(const DateTime& when, const std::optional<Periode>& periode) {
    if (!periode) return true;
    const DateTime debut = DateTime::local(periode->debut.year(), periode->debut.month(), periode->debut.day());
    const DateTime fin = DateTime::local(periode->fin.year(), periode->fin.month(), periode->fin.day(), 23, 59, 59);
    const DateTime t = when.isUtc() ? when.toLocal() : when;
    return !(t < debut) && !(t > fin);
}

QString textePeriodeBarre(const std::optional<Periode>& periode) {
    if (!periode) return QStringLiteral("Toutes les périodes");
    return dateAffichee(periode->debut) + QStringLiteral(" → ") + dateAffichee(periode->fin);
}

// Two roundings in opposite directions: minutes past a full hour are dropped, then a started day
// counts whole. 24 h 59 min is 24 h, so 1 day; 25 h gives 2 days. Equal or reversed dates fall
// below 1 and are raised to it.
int nbJours(const QDateTime& sortie, const QDateTime& retour) {
    const int64_t heures = sortie.secsTo(retour) / 3600; // truncated toward zero
    // The division must be done in double for `ceil` to have something to round: 49 h gives 2.04,
    // hence 3 days, where a whole division would already have cut it to 2.
    const double jours = std::ceil(double(heures) / 24.0);
    if (jours < 1) return 1;
    if (jours > 9999) return 9999;
    return int(jours);
}

// The id and the rates stay raw Json: the id can be sent back in the form it came, and a null rate
// stays distinct from a rate of 0. Availability is read as a number at once because it is
// compared.
ArticleServeur ArticleServeur::depuis(const Json& item) {
    ArticleServeur a;
    a.id = brut(item, "id");
    a.nom = texte(item, "nom");
    a.type = texte(item, "type");
    a.devise = texte(item, "devise");
    a.prixJour = brut(item, "prix_jour");
    a.prix6h = brut(item, "prix_6h");
    a.prixSoiree = brut(item, "prix_soiree");
    a.disponible = _toDouble(lookup(item, "disponible"));
    return a;
}

QString ArticleServeur::titre() const {
    return nom + QStringLiteral(" (") + (estSalle() ? QStringLiteral("Salle") : QStringLiteral("Article")) +
           QLatin1Char(')');
}

QString ArticleServeur::disponibilite() const {
    if (disponible > 0) return money::fixe(disponible, 0) + QStringLiteral(" disponible(s)");
    return QStringLiteral("Indisponible sur cette période");
}

QString ArticleServeur::prixTexte() const { return montantGroupe(_toDouble(prixJour), devise) + QStringLiteral("/j"); }

// Quantity and rate are left at their defaults, so a new line is one unit at the daily rate.
LignePanier LignePanier::depuis(const ArticleServeur& item) {
    LignePanier l;
    l.itemId = item.id;
    l.nom = item.nom;
    l.type = item.type;
    l.devise = item.devise;
    l.prixJour = item.prixJour;
    l.prix6h = item.prix6h;
    l.prixSoiree = item.prixSoiree;
    l.disponible = item.disponible;
    return l;
}

// The test is on null, not on the value: a rate of 0 is still offered.
std::vector<std::pair<QString, QString>> tarifsOfferts(const LignePanier& ligne) {
    std::vector<std::pair<QString, QString>> out = {{QStringLiteral("jour"), QStringLiteral("Tarif jour")}};
    if (!ligne.prix6h.is_null()) out.emplace_back(QStringLiteral("6h"), QStringLiteral("Tarif 6h"));
    if (!ligne.prixSoiree.is_null()) out.emplace_back(QStringLiteral("soiree"), QStringLiteral("Tarif soirée"));
    return out;
}

// A six-hour or evening rate is a flat price, whatever the number of days, and a hall's quantity
// never enters its total. Over 3 days, a hall at 100000 a day costs 300000, or 60000 once its
// evening rate of 60000 is chosen; 20 articles at 500 a day cost 500 * 3 * 20 = 30000.
double ligneTotal(const LignePanier& ligne, int jours) {
    if (ligne.estSalle()) {
        if (ligne.tarif == QLatin1String("6h") && !ligne.prix6h.is_null()) return _toDouble(ligne.prix6h);
        if (ligne.tarif == QLatin1String("soiree") && !ligne.prixSoiree.is_null()) return _toDouble(ligne.prixSoiree);
        // Also reached when the chosen rate is null on this hall: the daily price then applies.
        return _toDouble(ligne.prixJour) * jours;
    }
    return _toDouble(ligne.prixJour) * jours * ligne.quantite;
}

// The rate divides when francs go into a dollar total, so it must not be 0. At 2800, a line of
// 56000 FC adds 20 to a dollar total, and a line of 20 USD adds 56000 to a franc total. Nothing is
// rounded here.
double panierTotal(const std::vector<LignePanier>& panier, int jours, const QString& devise, double taux) {
    double total = 0;
    for (const LignePanier& l : panier) {
        const double own = ligneTotal(l, jours);
        // Currencies are compared as "dollar or not", so two codes that both stand for something
        // other than the dollar are added without conversion.
        if (estUsd(l.devise) == estUsd(devise)) total += own;
        else total += estUsd(devise) ? own / taux : own * taux;
    }
    return total;
}

double lireQuantitePanier(const QString& text) { return money::lireMontant(text).value_or(1.0); }

// With 3 available, a typed 5 gives 3 with the flag set, and a typed 3 is kept without it.
// Unreadable text counts as 1 before the limit is applied, so it can be capped too.
QuantitePanier quantiteDansLaLimite(const LignePanier& ligne, const QString& typed) {
    const double q = lireQuantitePanier(typed);
    if (q > ligne.disponible) return {ligne.disponible, true};
    return {q, false};
}

QString texteQuantiteDisponible(const LignePanier& ligne) {
    return QStringLiteral("Quantité disponible : ") + money::fixe(ligne.disponible, 0);
}

// The cart holds an item id at most once. That test comes first: an item already in the cart is
// answered `DejaDansPanier` even if the latest search shows it as unavailable.
Ajout ajouterAuPanier(std::vector<LignePanier>& panier, const ArticleServeur& item) {
    for (const LignePanier& l : panier)
        if (l.itemId == item.id) return Ajout::DejaDansPanier;
    if (!(item.disponible > 0)) return Ajout::Indisponible;
    panier.push_back(LignePanier::depuis(item));
    return Ajout::Ajoute;
}

QString nomClient(const Client& client) { return client.firstName + QLatin1Char(' ') + client.lastName; }

// `_noms[i]` is the name of `_clients[i]`: the two vectors must keep the same length and order.
// The names are built from the member because the parameter has already been moved from.
IndexClients::IndexClients(std::vector<Client> clients) : _clients(std::move(clients)) {
    _noms.reserve(_clients.size());
    for (const Client& c : _clients) _noms.push_back(nomClient(c).toLower());
}

// Trimming serves the length test alone; the search keeps the spaces typed. "jean " therefore
// finds "Jean Dupont" but not "Jeanne Dupont".
std::vector<Client> IndexClients::chercher(const QString& typed) const {
    std::vector<Client> out;
    if (typed.trimmed().size() < 2) return out;
    const QString bas = typed.toLower();
    // The scan stops at the tenth match, so the order of the clients given decides which ones are
    // shown.
    for (size_t i = 0; i < _clients.size() && out.size() < 10; ++i)
        if (_noms[i].contains(bas) || _clients[i].phone.contains(typed)) out.push_back(_clients[i]);
    return out;
}

// The reverse of `enQDateTime` for a local time: the result is marked local whatever time spec
// `when` carries.
DateTime enDateTime(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return DateTime::local(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

int nbJours(const LocationReservation& r) { return nbJours(enQDateTime(r.dateSortie), enQDateTime(r.dateRetour)); }

// Sets the type alone; amount, mode and currency keep the defaults of `LocationPayment`. It also
// initialises the advance and deposit members of `NouvelleReservation`.
LocationPayment NouvelleReservation::paiement(const QString& type) {
    LocationPayment p;
    p.type = type;
    return p;
}

std::optional<QString> verifierCreation(const NouvelleReservation& n, bool enLigne) {
    if (!enLigne) return kConnexionCreation;
    const LocationReservation& r = n.reservation;
    // A chosen client is enough by itself. Without one, both name and phone are needed, and spaces
    // alone count as empty.
    if (!n.client && (r.clientNom.trimmed().isEmpty() || r.clientTelephone.value_or(QString()).trimmed().isEmpty()))
        return kClientRequis;
    // Strictly after: a return at the same instant as the exit is refused too.
    if (!(r.dateRetour > r.dateSortie)) return kDatesInversees;
    if (n.panier.empty()) return kPanierVide;
    return std::nullopt;
}

double lireMontantSaisi(const QString& text) { return money::lireMontant(text).value_or(0.0); }

// The client takes one of three forms: a server id with empty name and phone, a chosen client
// without a usable server id sent by name and phone, or the new client typed in the form.
// `retrouverCreation` rebuilds this body to recognise the reservation, and `creer` uses its text
// as the subject, so a change here affects both.
Json corpsCreation(const NouvelleReservation& n, int64_t succursaleId) {
    const LocationReservation& r = n.reservation;
    Json body = Json::object();
    body["action"] = "create";
    body["succursale_id"] = succursaleId;
    std::optional<int64_t> serverId;
    if (n.client && n.client->syncId) {
        // A sync id that is not a whole number leaves `serverId` empty, and the client is then
        // sent as a new one.
        if (const auto id = parseWholeText(n.client->syncId->toStdString())) serverId = *id;
    }
    // 0 stands for "no server id"; `retrouverCreation` relies on it to match by name instead.
    body["client_id"] = serverId.value_or(0);
    if (n.client && !serverId) {
        // A client the server has not received yet goes as a new one, under its own name.
        body["new_client_name"] = nomClient(*n.client).trimmed().toStdString();
        body["new_client_phone"] = n.client->phone.toStdString();
    } else if (n.client) {
        body["new_client_name"] = "";
        body["new_client_phone"] = "";
    } else {
        body["new_client_name"] = r.clientNom.trimmed().toStdString();
        body["new_client_phone"] = r.clientTelephone.value_or(QString()).trimmed().toStdString();
    }
    // The dates go without their hours, which is why the read-back compares days and not instants.
    body["date_sortie"] = dateEnvoyee(enQDateTime(r.dateSortie).date()).toStdString();
    body["date_retour"] = dateEnvoyee(enQDateTime(r.dateRetour).date()).toStdString();
    body["notes"] = r.notes.value_or(QString()).trimmed().toStdString();
    body["devise"] = r.devise.toStdString();
    body["avance_montant"] = n.avance.montant;
    body["avance_mode"] = n.avance.modePaiement.toStdString();
    body["caution_montant"] = n.caution.montant;
    body["caution_mode"] = n.caution.modePaiement.toStdString();
    Json items = Json::array();
    // A line sends its id, quantity and chosen rate name, never a price or a total.
    for (const LignePanier& l : n.panier) {
        Json item = Json::object();
        item["item_id"] = l.itemId;
        item["quantite"] = l.quantite;
        item["tarif"] = l.tarif.toStdString();
        items.push_back(std::move(item));
    }
    body["items"] = std::move(items);
    return body;
}

// The margin keeps a leftover of a cent or less, such as a rounding residue, from showing as a
// due.
bool montreReste(const LocationReservation& r) { return resteDu(r) > 0.01; }
bool peutEncaisser(const LocationReservation& r) { return montreReste(r) && !r.estAnnulee(); }

// The exit date alone decides: a reservation that left before the period and returns within it is
// not kept.
std::vector<LocationReservation> filtrerReservations(const std::vector<LocationReservation>& all,
                                                     const std::optional<Periode>& periode) {
    std::vector<LocationReservation> out;
    for (const LocationReservation& r : all)
        if (dansPeriode(r.dateSortie, periode)) out.push_back(r);
    return out;
}

QString soldePrerempli(double reste, const QString& devise) { return money::fixe(reste, estUsd(devise) ? 2 : 0); }

LocationPayment paiementSolde(const LocationReservation& r) {
    LocationPayment p = NouvelleReservation::paiement(QStringLiteral("solde"));
    p.montant = resteDu(r);
    p.devise = r.devise;
    return p;
}

// The ceiling is the prefilled text, not the due, because rounding may have raised it. For a due
// of 1234.6 francs prefilled as 1235, a typed 1235 is accepted and sent as 1234.6, while 1236 is
// refused.
std::optional<double> montantSolde(double montant, double reste, const QString& prerempli) {
    const double plafond = lireMontantSaisi(prerempli);
    // 1e-9 absorbs binary error, so an amount exactly 0.01 above the prefilled one still passes.
    // Written as `!(montant > 0)`, the first test also refuses a NaN.
    if (!(montant > 0) || montant > plafond + 0.01 + 1e-9) return std::nullopt;
    // The prefilled figure is rounded for the field: the server is never asked for more than is due.
    return std::min(montant, reste);
}

QCoro::Task<std::optional<Relecture>> relireReservations(int64_t succursaleId, int64_t companyId) {
    http::QueryItems query{{QStringLiteral("succursale_id"), QString::number(succursaleId)}};
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("location_reservations.php"), std::move(query));
    std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    Relecture r;
    // The rows must be read before `*list` is moved into the result below.
    r.reservations = recordsOf<LocationReservation>(*list);
    // The mirror is updated on every successful read, so a verification refreshes it even when it
    // does not find what it looks for.
    RentalStore().upsertLocationReservations(r.reservations, companyId);
    r.liste = std::move(*list);
    co_return r;
}

namespace {
// None means the list could not be read, which differs from a list read without a match. The
// values compared come from the body as it was sent: client, both days and currency, among
// reservations whose ids are not in `connus`.
QCoro::Task<std::optional<ReadBack>> retrouverCreation(NouvelleReservation nouvelle, int64_t succursaleId, int64_t companyId,
                                                       std::set<QString> connus, DateTime depuis) {
    QCoro::Task<std::optional<Relecture>> reading = relireReservations(succursaleId, companyId);
    const std::optional<Relecture> relue = co_await reading;
    if (!relue) co_return std::nullopt;
    const Json corps = corpsCreation(nouvelle, succursaleId);
    const int64_t clientId = corps.value("client_id", int64_t(0));
    const QString nom = QString::fromStdString(corps.value("new_client_name", std::string())).trimmed();
    const QString sortie = QString::fromStdString(corps.value("date_sortie", std::string()));
    const QString retour = QString::fromStdString(corps.value("date_retour", std::string()));
    // Ten minutes of margin for a creation stamp that runs behind this device's clock: a press at
    // 10:00 accepts stamps from 09:50 on.
    const DateTime depuisMarge = depuis.addSeconds(-600);
    co_return findCreated<LocationReservation>(relue->liste, connus, [&](const LocationReservation& r) {
        // With a server id, the id decides and the name is ignored; otherwise the trimmed name
        // must match, whatever its case.
        const bool memeClient = clientId != 0 ? r.clientId == clientId
                                              : r.clientNom.trimmed().compare(nom, Qt::CaseInsensitive) == 0;
        return memeClient && r.dateSortie.toDateOnly() == sortie && r.dateRetour.toDateOnly() == retour &&
               r.devise == nouvelle.reservation.devise && r.createdAt >= depuisMarge;
    });
}

// The form is checked before a token is requested, so a refusal sends nothing. `true` is passed
// because the connection is not judged here: what remains are the client, date and cart refusals.
QCoro::Task<OperationAttempt> envoyerCreation(NouvelleReservation nouvelle, int64_t succursaleId, ReadBackSession session) {
    if (const std::optional<QString> refus = verifierCreation(nouvelle, true)) {
        OperationAttempt a;
        a.outcome = OperationAttempt::Outcome::Refused;
        a.message = *refus;
        co_return a;
    }
    Json body = corpsCreation(nouvelle, succursaleId);
    QCoro::Task<OperationAttempt> sending =
        sendWithToken(session, [body](QString token) { return LocationService::create(std::move(token), body); });
    co_return co_await sending;
}

// Compares the paid amount with the one noted before the press. With 10 already paid and 20
// collected, 30 read back means recorded, 29.99 does not.
QCoro::Task<std::optional<ReadBack>> retrouverSolde(QString id, double payeAvant, double montant, int64_t succursaleId,
                                                    int64_t companyId) {
    QCoro::Task<std::optional<Relecture>> reading = relireReservations(succursaleId, companyId);
    const std::optional<Relecture> relue = co_await reading;
    if (!relue) co_return std::nullopt;
    ReadBack found;
    // Rows are matched by server id and the first match settles the answer.
    for (size_t i = 0; i < relue->reservations.size(); ++i) {
        const LocationReservation& r = relue->reservations[i];
        if (r.syncId != id) continue;
        // Another payment could have raised it too: only the whole amount counts as this one.
        found.recorded = std::llround(r.montantPaye * 100) >= std::llround((payeAvant + montant) * 100);
        if (found.recorded) found.record = Json{{"id", id.toStdString()}};
        co_return found;
    }
    co_return std::nullopt; // the reservation itself is not in the list: nothing tells
}

// The status alone tells, with no earlier state to compare, so a cancellation made elsewhere also
// counts as done. The record carries the status read even when it is not cancelled.
QCoro::Task<std::optional<ReadBack>> retrouverAnnulation(QString id, int64_t succursaleId, int64_t companyId) {
    QCoro::Task<std::optional<Relecture>> reading = relireReservations(succursaleId, companyId);
    const std::optional<Relecture> relue = co_await reading;
    if (!relue) co_return std::nullopt;
    for (const LocationReservation& r : relue->reservations) {
        if (r.syncId != id) continue;
        ReadBack found;
        found.recorded = r.estAnnulee();
        found.record = Json{{"id", id.toStdString()}, {"statut", r.statut.toStdString()}};
        co_return found;
    }
    co_return std::nullopt;
}
} // namespace

QCoro::Task<OperationResult> creer(ServerOperation& op, NouvelleReservation nouvelle, int64_t succursaleId,
                                   int64_t companyId) {
    std::set<QString> connus;
    // Ids the mirror already holds belong to earlier reservations: without them, an older booking
    // by the same client for the same days could be taken for this one.
    for (const LocationReservation& r : RentalStore().getAllLocationReservations(succursaleId, companyId))
        if (r.syncId) connus.insert(*r.syncId);
    // Taken before sending, since the read-back accepts creation stamps counted from this moment,
    // less its margin.
    const DateTime depuis = Clock::now();
    // Both closures hold copies, so a later run does not depend on this function's parameters.
    ServerOperation::Send send = [nouvelle, succursaleId](ReadBackSession session) {
        return envoyerCreation(nouvelle, succursaleId, std::move(session));
    };
    ServerOperation::Verify verify = [nouvelle, succursaleId, companyId, connus, depuis] {
        return retrouverCreation(nouvelle, succursaleId, companyId, connus, depuis);
    };
    // A press stands for the booking its form describes: an unknown outcome answers only the same
    // booking pressed again, never another one.
    const QString subject = QStringLiteral("creation:") + QString::fromStdString(corpsCreation(nouvelle, succursaleId).dump());
    return op.run(kConnexionCreation, std::move(send), std::move(verify), subject);
}

// The paid amount is noted from the reservation as passed in, so it must date from before this
// payment: a figure that already included it would make the read-back expect the amount twice.
QCoro::Task<OperationResult> encaisserSolde(ServerOperation& op, LocationReservation reservation, LocationPayment paiement,
                                            int64_t companyId) {
    const QString id = reservation.syncId.value_or(QString());
    const double payeAvant = reservation.montantPaye;
    const int64_t branch = reservation.succursaleId;
    const double montant = paiement.montant;
    const QString mode = paiement.modePaiement;
    ServerOperation::Send send = [id, montant, mode](ReadBackSession session) {
        return sendWithToken(session, [id, montant, mode](QString token) {
            return LocationService::encaisserSolde(std::move(token), id, montant, mode);
        });
    };
    ServerOperation::Verify verify = [id, payeAvant, montant, branch, companyId] {
        return retrouverSolde(id, payeAvant, montant, branch, companyId);
    };
    return op.run(QStringLiteral("Connexion requise pour encaisser"), std::move(send), std::move(verify),
                  QStringLiteral("solde:%1").arg(id));
}

// The branch is kept along with the id because the read-back fetches the whole branch list and
// looks for the reservation in it.
QCoro::Task<OperationResult> annuler(ServerOperation& op, LocationReservation reservation, int64_t companyId) {
    const QString id = reservation.syncId.value_or(QString());
    const int64_t branch = reservation.succursaleId;
    ServerOperation::Send send = [id](ReadBackSession session) {
        return sendWithToken(session, [id](QString token) { return LocationService::annuler(std::move(token), id); });
    };
    ServerOperation::Verify verify = [id, branch, companyId] { return retrouverAnnulation(id, branch, companyId); };
    return op.run(QStringLiteral("Connexion requise pour annuler"), std::move(send), std::move(verify),
                  QStringLiteral("annulation:%1").arg(id));
}

} // namespace kesoru::location
