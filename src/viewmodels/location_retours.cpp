/*
 * Carries a rental return from the reservation's detail to the server. lireDetailRetour turns the
 * JSON into lines, and that vector is what the settlement, the check and the request body are then
 * computed from; no function keeps state between calls. Neither corpsRetour nor enregistrerRetour
 * checks quantities, so verifierRetour has to run before them. enregistrerRetour hands a send step
 * and a verify step to the ServerOperation, and the verify step reads the branch's lists back to
 * decide whether the return was recorded.
 */
#include "viewmodels/location_retours.h"

#include "core/readers.h"
#include "services/database/rental_store.h"
#include "services/location_service.h"
#include "utils/money_format.h"
#include "utils/ticket_lines.h"

#include <QDateTime>

#include <set>

namespace kesoru::location {

DetailRetour lireDetailRetour(const Json& data) {
    DetailRetour d;
    d.cautionPercue = _toDouble(lookup(data, "caution_percue"));
    const Json* lignes = lookup(data, "lignes");
    // The deposit is already read here, so a detail without a usable list still shows it; the
    // empty lines are then refused by verifierRetour.
    if (!lignes || !lignes->is_array()) return d;
    for (const Json& l : *lignes) {
        LigneRetour r;
        // Kept as raw Json so that corpsRetour sends the id back with the type the server gave it.
        if (const Json* id = lookup(l, "reservation_item_id")) r.reservationItemId = *id;
        r.nom = texte(l, "nom");
        r.quantite = _toDouble(lookup(l, "quantite"));
        // An untouched line accounts for its whole quantity: 3 reserved gives 3 + 0 + 0, which
        // verifierRetour accepts.
        r.retournee = r.quantite;
        d.lignes.push_back(std::move(r));
    }
    return d;
}

double lireChampRetour(const QString& text) { return money::lireMontant(text).value_or(0.0); }

QString champInitial(double value) { return ticket::quantityText(value); }

// At most one of aRembourser and manque is above 0. A deposit of 100 with fees of 30 and 20 gives
// net 50, 50 to refund and nothing missing; fees of 130 give net -30, nothing to refund and 30
// missing.
Reglement regler(double cautionPercue, const std::vector<LigneRetour>& lignes) {
    Reglement r;
    for (const LigneRetour& l : lignes) r.fraisTotal += l.frais;
    r.net = cautionPercue - r.fraisTotal;
    r.aRembourser = r.net >= 0 ? r.net : 0;
    r.manque = r.net < 0 ? -r.net : 0;
    return r;
}

QString deviseReservation(const Json& reservation) {
    const Json* d = lookup(reservation, "devise");
    return d && d->is_string() && d->get<std::string>() == "USD" ? QStringLiteral("USD") : QStringLiteral("CDF");
}

QString libelleReservationActive(const Json& r) {
    QString retour;
    if (const Json* d = lookup(r, "date_retour")) {
        // A value that is not a string is dumped as JSON text, because get<std::string>() would
        // throw on it.
        const QString raw = d->is_string() ? QString::fromStdString(d->get<std::string>()) : QString::fromStdString(d->dump());
        // Ten characters cut off any time part: "2025-03-14 10:00:00" is read as 14 March. Text
        // that is no date is shown as it came.
        const QDate date = QDate::fromString(raw.left(10), QStringLiteral("yyyy-MM-dd"));
        retour = date.isValid() ? dateAffichee(date) : raw;
    }
    return texte(r, "numero_reservation") + QStringLiteral(" - ") + texte(r, "first_name") + QLatin1Char(' ') +
           texte(r, "last_name") + QStringLiteral(" (retour ") + retour + QLatin1Char(')');
}

std::optional<QString> verifierRetour(bool reservationChoisie, const std::vector<LigneRetour>& lignes) {
    if (!reservationChoisie) return kReservationRequise;
    if (lignes.empty()) return kAucuneLigne;
    // Only an excess is refused; the counts may add up to less than the quantity. The 0.001
    // absorbs rounding of doubles: 0.1 + 0.2 comes out slightly above 0.3 and still passes for a
    // quantity of 0.3.
    for (const LigneRetour& l : lignes)
        if (l.retournee + l.endommagee + l.manquante > l.quantite + 0.001)
            return QStringLiteral("Quantités invalides pour ") + l.nom + QStringLiteral(" (max ") +
                   money::fixe(l.quantite, 0) + QLatin1Char(')');
    return std::nullopt;
}

Json corpsRetour(const Json& reservationId, const QString& notes, const QString& cautionMode,
                 const std::vector<LigneRetour>& lignes) {
    Json body = Json::object();
    body["action"] = "process_retour";
    body["reservation_id"] = reservationId;
    body["notes"] = notes.trimmed().toStdString();
    body["caution_mode"] = cautionMode.toStdString();
    Json out = Json::array();
    for (const LigneRetour& l : lignes) {
        Json line = Json::object();
        line["reservation_item_id"] = l.reservationItemId;
        line["quantite_retournee"] = l.retournee;
        line["quantite_endommagee"] = l.endommagee;
        line["quantite_manquante"] = l.manquante;
        line["frais_supplementaires"] = l.frais;
        out.push_back(std::move(line));
    }
    body["lignes"] = std::move(out);
    return body;
}

namespace {
// Three outcomes: a recorded ReadBack when the return is found, an empty one when it was not
// recorded, nullopt when nothing can be concluded, a failed read included. Parameters are taken by
// value because the coroutine uses them after it has been suspended.
QCoro::Task<std::optional<ReadBack>> retrouverRetour(QString reservationId, QString numero, int64_t succursaleId,
                                                     std::set<QString> connus, DateTime depuis) {
    const QString branche = QString::number(succursaleId);
    // Both reads ask the press's session, the second one after a wait.
    const ReadBackSession session = readBackSession();
    QCoro::Task<std::optional<Json>> reading = readBackList(
        session, QStringLiteral("location_retours.php"), {{QStringLiteral("succursale_id"), branche},
                                                 {QStringLiteral("date_from"), QStringLiteral("2000-01-01")},
                                                 {QStringLiteral("date_to"), Clock::now().toDateOnly()}});
    const std::optional<Json> retours = co_await reading;
    if (!retours) co_return std::nullopt;
    // The server dates in its own clock: a few minutes either way still tell this press from older ones.
    const DateTime depuisMarge = depuis.addSeconds(-600);
    // The reservation number and the time must both match: for a press at 10:00, a return created
    // at 09:50 or later qualifies.
    ReadBack found = findCreated<LocationRetour>(*retours, connus, [&](const LocationRetour& r) {
        return r.numeroReservation == numero && r.createdAt >= depuisMarge;
    });
    if (found.recorded) co_return found;
    QCoro::Task<std::optional<Json>> listing = readBackList(
        session, QStringLiteral("location_retours.php"),
        {{QStringLiteral("reservations_actives"), QStringLiteral("1")}, {QStringLiteral("succursale_id"), branche}});
    const std::optional<Json> actives = co_await listing;
    if (!actives) co_return std::nullopt;
    // Reached only when no matching return was found. Ids are compared as text, since
    // reservationId was itself read with texte.
    for (const Json& a : *actives)
        if (a.is_object() && texte(a, "id") == reservationId) co_return ReadBack{};
    co_return std::nullopt; // no longer active, and no return of it found: nothing tells
}
} // namespace

// Not a coroutine itself: the mirror and the clock are read at the call, before op.run, so the
// return this press creates cannot be among the known ones. Both lambdas capture copies, as they
// may run after this function has returned.
QCoro::Task<OperationResult> enregistrerRetour(ServerOperation& op, Json body, Json reservation, int64_t succursaleId,
                                               int64_t companyId) {
    std::set<QString> connus;
    for (const LocationRetour& r : RentalStore().getAllLocationRetours(succursaleId, companyId))
        if (r.syncId) connus.insert(*r.syncId);
    const QString reservationId = texte(reservation, "id");
    const QString numero = texte(reservation, "numero_reservation");
    const DateTime depuis = Clock::now();
    ServerOperation::Send send = [body](ReadBackSession session) {
        return sendWithToken(session, [body](QString token) { return LocationService::processRetour(std::move(token), body); });
    };
    ServerOperation::Verify verify = [reservationId, numero, succursaleId, connus, depuis] {
        return retrouverRetour(reservationId, numero, succursaleId, connus, depuis);
    };
    // The reservation id makes this last argument differ from one reservation to another.
    return op.run(kConnexionRetour, std::move(send), std::move(verify), QStringLiteral("retour:") + reservationId);
}

std::vector<LocationRetour> filtrerRetours(const std::vector<LocationRetour>& all, const std::optional<Periode>& periode) {
    std::vector<LocationRetour> out;
    for (const LocationRetour& r : all)
        if (dansPeriode(r.createdAt, periode)) out.push_back(r);
    return out;
}

} // namespace kesoru::location
