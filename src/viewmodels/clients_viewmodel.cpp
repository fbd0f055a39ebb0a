/*
 * Prepares the clients' purchases, debts and loyalty data for the screens, saves the client form,
 * and sends debt payments, loyalty enrolments and rewards to the server. Reading starts in
 * charger, which joins the stored clients with their financial summary; the same summary rows feed
 * the ranked lists and the PDF report. Each server action hands ServerOperation a send step and a
 * verify step; for payments and enrolments, verify asks the server what was recorded. A payment's
 * verify step compares the debt before and after, so the mirror must be refreshed before the debt
 * is read again. The reservations hook is shared state, used both by that check and by the sync
 * after a payment.
 */
#include "viewmodels/clients_viewmodel.h"

#include "core/clock.h"
#include "core/reply_reading.h"
#include "services/auth_service.h"
#include "services/client_debt_reward_service.h"
#include "services/database/clients_store.h"
#include "services/fidelite_client.h"
#include "services/database/company_store.h"
#include "services/sync/families/ventes_sync.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"
#include "utils/report_pdf.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace kesoru {

namespace {

// Francs per dollar for ranking only: no amount is converted with it.
constexpr double kRankRate = 2800;

// The match is exact: any other label, "usd" included, is treated as francs and shown without
// decimals.
bool isUsd(const QString& label) { return label == QLatin1String("USD"); }

// Created on first use and shared by all callers. It is empty until setReservationsSync fills it,
// so callers test it before calling it.
ClientsViewModel::ReservationsSync& reservationsSync() {
    static ClientsViewModel::ReservationsSync sync;
    return sync;
}

// Used when no hook is installed. It reports success so that the check of a lost payment can go on
// without reservations.
QCoro::Task<SyncResult> noReservationsSync() { co_return SyncResult::success; }

// Rows with a positive amount in either currency, the heaviest first (ties keep the summary's order).
template <class Amounts>
std::vector<ClientResume> ranked(const std::vector<ClientResume>& summary, Amounts amounts) {
    std::vector<ClientResume> out;
    for (const ClientResume& row : summary) {
        const auto [cdf, usd] = amounts(row);
        if (cdf > 0 || usd > 0) out.push_back(row);
    }
    // Weighs a row in francs so that both currencies can be compared: 50 USD weighs 140000 and
    // goes before 100000 FC.
    const auto weight = [&](const ClientResume& r) {
        const auto [cdf, usd] = amounts(r);
        return cdf + usd * kRankRate;
    };
    std::stable_sort(out.begin(), out.end(), [&](const ClientResume& a, const ClientResume& b) { return weight(a) > weight(b); });
    return out;
}

// Sums each currency on its own, without any exchange rate. `amounts` picks the pair to add,
// either purchases or debts.
template <class Amounts>
ClientsViewModel::Totaux totals(const std::vector<ClientResume>& rows, Amounts amounts) {
    ClientsViewModel::Totaux t;
    for (const ClientResume& r : rows) {
        const auto [cdf, usd] = amounts(r);
        t.cdf += cdf;
        t.usd += usd;
    }
    return t;
}

// Francs come first and dollars second; ranked and totals unpack the pair in that order.
std::pair<double, double> achats(const ClientResume& r) { return {r.achatsCdf, r.achatsUsd}; }
std::pair<double, double> dettes(const ClientResume& r) { return {r.detteCdf, r.detteUsd}; }

// Stricter than texte: a number or any other value that is not a string reads as empty.
QString stringOf(const Json& values, const char* key) {
    const auto it = values.find(key);
    return it != values.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Blank text becomes none, so an optional column is cleared instead of storing spaces.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace

// The paid part is deduced from the purchases and the debt. It never goes below 0: purchases of
// 500 with a debt of 800 give 0, not -300.
double ClientFigures::paye(double achats, double dette) { return std::max(0.0, achats - dette); }

QString ClientResume::nom() const { return firstName + QLatin1Char(' ') + lastName; }

// ---------------------------------------------------------------- loading

ClientsViewModel::Donnees ClientsViewModel::charger() {
    Donnees d;
    d.companyId = AuthService::instance().getCompanyId();
    // Without a company nothing is read; the caller recognises this case by the unset companyId.
    if (!d.companyId) return d;
    const ClientsStore store;
    std::vector<Client> clients = store.getAllClients(*d.companyId);
    for (const Json& row : store.getClientFinancialSummary(*d.companyId)) d.resumes.push_back(lireResume(row));
    // A missing company row becomes an empty object, so later lookups by key simply find nothing.
    d.company = CompanyStore().getCompanyLocal(*d.companyId).value_or(Json::object());
    // The summaries must be complete by now, because the figures of each line are copied from
    // them. The client list is moved away and is not used afterwards.
    d.lignes = lignes(std::move(clients), d.resumes);
    return d;
}

ClientResume ClientsViewModel::lireResume(const Json& row) {
    ClientResume r;
    const auto id = row.find("client_id");
    // An absent or non-integer id leaves clientId at its initial value instead of throwing.
    if (id != row.end() && id->is_number_integer()) r.clientId = id->get<int64_t>();
    r.firstName = texte(row, "first_name");
    r.lastName = texte(row, "last_name");
    r.phone = texte(row, "phone");
    r.nbVentes = int(num(row, "nb_ventes"));
    r.achatsCdf = num(row, "achats_cdf");
    r.achatsUsd = num(row, "achats_usd");
    r.detteCdf = num(row, "dette_cdf");
    r.detteUsd = num(row, "dette_usd");
    return r;
}

std::vector<ClientLigne> ClientsViewModel::lignes(std::vector<Client> clients, const std::vector<ClientResume>& resumes) {
    std::unordered_map<int64_t, const ClientResume*> byId;
    // The map points into `resumes`, which must stay unchanged while the lines are built. If an id
    // appears twice, emplace keeps the first row.
    for (const ClientResume& r : resumes) byId.emplace(r.clientId, &r);
    std::vector<ClientLigne> out;
    out.reserve(clients.size());
    for (Client& c : clients) {
        ClientLigne l{std::move(c), {}};
        // Reads the id from the line, because `c` has just been moved from. A client without an
        // id, or without a summary row, keeps default figures.
        const auto it = l.client.id ? byId.find(*l.client.id) : byId.end();
        if (it != byId.end()) {
            const ClientResume& r = *it->second;
            // The leading true marks figures that really came from the summary.
            l.figures = {true, r.achatsCdf, r.achatsUsd, r.detteCdf, r.detteUsd};
        }
        out.push_back(std::move(l));
    }
    return out;
}

// The line breaks keep the fields apart: a search term typed on one line cannot match the end of
// the name joined to the start of the phone number.
QString ClientsViewModel::texteRecherche(const Client& client) {
    return client.fullName() + QLatin1Char('\n') + client.phone + QLatin1Char('\n') + client.email.value_or(QString());
}

// Purchases of 1500 with a debt of 500 in FC give "Montant : 1500 FC  ·  Payé : 1000 FC".
QString ClientsViewModel::ligneAchats(double achats, double dette, const QString& label) {
    return QStringLiteral("Montant : ") + montant(achats, label) + QStringLiteral("  ·  Payé : ") +
           montant(ClientFigures::paye(achats, dette), label);
}

// Dollars are worth showing as soon as the client has bought or owes something in them.
bool ClientsViewModel::ligneDollars(const ClientFigures& f) { return f.achatsUsd > 0 || f.detteUsd > 0; }

QString ClientsViewModel::ligneSolde(const ClientFigures& f) {
    QString line = QStringLiteral("Solde : ") + montant(f.detteCdf, QStringLiteral("FC"));
    // Past purchases in dollars are enough to add this part, so a client who has paid them off
    // sees "0.00 USD". The franc part is always present.
    if (ligneDollars(f)) line += QStringLiteral("  ·  ") + montant(f.detteUsd, QStringLiteral("USD"));
    return line;
}

namespace {
// Reads the summary from the database again instead of using rows loaded earlier, so a sale or
// payment stored since then counts. None means that the client has no row.
std::optional<ClientResume> resumeMaintenant(int64_t clientId, int64_t companyId) {
    for (const Json& row : ClientsStore().getClientFinancialSummary(companyId)) {
        ClientResume r = ClientsViewModel::lireResume(row);
        if (r.clientId == clientId) return r;
    }
    return std::nullopt;
}
} // namespace

// A debt in either currency is enough; a client missing from the summary owes nothing.
bool ClientsViewModel::enDetteMaintenant(int64_t clientId, int64_t companyId) {
    const std::optional<ClientResume> r = resumeMaintenant(clientId, companyId);
    return r && (r->detteCdf > 0 || r->detteUsd > 0);
}

double ClientsViewModel::detteMaintenant(int64_t clientId, int64_t companyId, const QString& currency) {
    const std::optional<ClientResume> r = resumeMaintenant(clientId, companyId);
    if (!r) return 0;
    // Anything other than "USD" selects the franc debt.
    return currency == QLatin1String("USD") ? r->detteUsd : r->detteCdf;
}

QString ClientsViewModel::erreurLecture(const QString& error) { return QStringLiteral("Erreur de lecture locale : ") + error; }

// Gives 0 for a missing key and for any value that is not a JSON number, including digits held in
// a string.
double ClientsViewModel::num(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number()) return 0;
    return it->get<double>();
}

QString ClientsViewModel::texte(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    if (it->is_string()) return toQString(it->get<std::string>());
    // Numbers and other values keep their JSON spelling, so a phone stored as 812 reads as "812".
    // Null has already been turned into empty text above.
    return toQString(it->dump());
}

// ---------------------------------------------------------------- form and deletion

std::vector<QString> ClientsViewModel::champsManquants(const Formulaire& form) {
    // Returns column names, which verifier uses as keys for its messages. The email, the identity
    // card and the address may stay empty.
    std::vector<QString> out;
    if (form.firstName.isEmpty()) out.push_back(QStringLiteral("first_name"));
    if (form.lastName.isEmpty()) out.push_back(QStringLiteral("last_name"));
    if (form.phone.isEmpty()) out.push_back(QStringLiteral("phone"));
    return out;
}

ClientsViewModel::Formulaire ClientsViewModel::depuisValeurs(const Json& values) {
    // The values are matched by position, so their order must follow the field order of
    // Formulaire.
    return {stringOf(values, "first_name"), stringOf(values, "last_name"), stringOf(values, "email"),
            stringOf(values, "phone"),      stringOf(values, "id_card"),   stringOf(values, "address")};
}

// The counterpart of depuisValeurs, using the same keys. Absent optional fields are written as
// empty strings, and enregistrer turns those back into none.
Json ClientsViewModel::valeurs(const Client& client) {
    const auto s = [](const QString& t) { return t.toStdString(); };
    return {{"first_name", s(client.firstName)},
            {"last_name", s(client.lastName)},
            {"email", s(client.email.value_or(QString()))},
            {"phone", s(client.phone)},
            {"id_card", s(client.idCard.value_or(QString()))},
            {"address", s(client.address.value_or(QString()))}};
}

FormErrors ClientsViewModel::verifier(const Formulaire& form) {
    FormErrors errors;
    for (const QString& column : champsManquants(form)) errors[column] = QStringLiteral("Champ requis");
    return errors;
}

std::optional<ClientsMessage> ClientsViewModel::enregistrer(const Formulaire& form, std::optional<int64_t> editingId,
                                                            int64_t companyId) {
    // None as a result means that nothing was saved: the edited client was not found for this
    // company, or the store reported no row written.
    const ClientsStore store;
    Client client;
    if (editingId) {
        // The edited row's own `created_at` and `sync_id` go back unchanged.
        const std::optional<Client> stored = store.getClientById(*editingId, companyId);
        if (!stored) return std::nullopt;
        client = *stored;
    }
    client.firstName = form.firstName.trimmed();
    client.lastName = form.lastName.trimmed();
    client.phone = form.phone.trimmed();
    client.email = trimmedOrNone(form.email);
    client.idCard = trimmedOrNone(form.idCard);
    client.address = trimmedOrNone(form.address);
    client.companyId = companyId;
    // Both a new and an edited client are marked as waiting to be pushed.
    client.isSynced = 0;
    if (!editingId) {
        // A new client goes in without any identifier, local or shared.
        client.id.reset();
        client.syncId.reset();
        if (store.insertClient(client) <= 0) return std::nullopt;
        return ClientsMessage{ClientsMessage::Kind::Success, QStringLiteral("✅ Client ajouté")};
    }
    if (store.updateClient(client) <= 0) return std::nullopt;
    return ClientsMessage{ClientsMessage::Kind::Success, QStringLiteral("✅ Client modifié")};
}

QString ClientsViewModel::messageDette() { return QStringLiteral("Impossible de supprimer un client avec des dettes"); }

QString ClientsViewModel::questionSuppression(const Client& client) {
    return QStringLiteral("Voulez-vous vraiment supprimer \"") + client.fullName() + QStringLiteral("\" ?");
}

// No debt test is made in this method; a caller that must keep indebted clients asks
// enDetteMaintenant first. False means that no row was removed.
bool ClientsViewModel::supprimer(int64_t clientId, int64_t companyId) {
    return ClientsStore().deleteClient(clientId, companyId) > 0;
}

// ---------------------------------------------------------------- debt payment

QString ClientsViewModel::messageNonSynchronise() {
    return QStringLiteral("Client pas encore synchronisé - réessayez après synchronisation");
}

QString ClientsViewModel::montant(double value, const QString& label) {
    // Dollars get two decimals and francs none: "12.50 USD", "1500 FC".
    return money::fixe(value, isUsd(label) ? 2 : 0) + QLatin1Char(' ') + label;
}

// Uses the same decimals as montant but gives the bare number, without the currency.
QString ClientsViewModel::saisie(double value, const QString& label) { return money::fixe(value, isUsd(label) ? 2 : 0); }

double ClientsViewModel::lireNombre(const QString& text) {
    bool ok = false;
    // Works on a copy because replace changes the string in place. "12,5" reads as 12.5, while
    // "1.234,5" ends up with two points and fails.
    const double v = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// The client is named by its server id, which differs from the local clientId used to read the
// mirror.
Json ClientsViewModel::corpsPaiement(int64_t serverId, double amount, const QString& currency, const QString& method) {
    Json body = Json::object();
    body["action"] = "pay_debt";
    body["client_id"] = serverId;
    body["amount"] = amount;
    body["payment_currency"] = currency.toStdString();
    body["payment_method"] = method.toStdString();
    return body;
}

ClientsMessage ClientsViewModel::messagePaiement(const Json& reply, double amountSent, const QString& label) {
    // A refusal shows the server's own words when it sent some, and "Erreur" otherwise.
    if (!acceptedReply(reply)) {
        const QString message = texte(reply, "message");
        return {ClientsMessage::Kind::Error, message.isEmpty() ? QStringLiteral("Erreur") : message};
    }
    const auto dataIt = reply.find("data");
    // A missing or malformed `data` becomes an empty object, so the lookups below fall back to
    // their defaults.
    const Json data = dataIt != reply.end() && dataIt->is_object() ? *dataIt : Json::object();
    const auto applied = data.find("montant_applique");
    // The server may apply another amount than the one sent, so its figure is preferred and the
    // sent amount is only the fallback.
    const double appliedAmount = applied != data.end() && applied->is_number() ? applied->get<double>() : amountSent;
    const double reste = num(data, "reste_a_payer");
    // With 500 applied and 200 left, the text is "💰 500 FC payé - reste 200 FC".
    if (reste > 0)
        return {ClientsMessage::Kind::Success,
                QStringLiteral("💰 ") + montant(appliedAmount, label) + QStringLiteral(" payé - reste ") + montant(reste, label)};
    return {ClientsMessage::Kind::Success, QStringLiteral("✅ Dette entièrement soldée")};
}

std::optional<QString> ClientsViewModel::questionCloture(const Client& client, double detteCdf, double detteUsd) {
    QStringList parts;
    if (detteCdf > 0) parts << montant(detteCdf, QStringLiteral("FC"));
    if (detteUsd > 0) parts << montant(detteUsd, QStringLiteral("USD"));
    // No positive debt means that there is nothing to settle, hence no question. Debts of 1500 FC
    // and 2 USD appear as "(1500 FC + 2.00 USD)".
    if (parts.isEmpty()) return std::nullopt;
    return QStringLiteral("Solder entièrement la dette de ") + client.fullName() + QStringLiteral(" (") +
           parts.join(QStringLiteral(" + ")) + QStringLiteral(") en espèces ?");
}

// Replaces the hook for the whole process. An empty function is allowed and brings back the
// behaviour without reservations.
void ClientsViewModel::setReservationsSync(ReservationsSync sync) { reservationsSync() = std::move(sync); }

QCoro::Task<void> ClientsViewModel::synchroniserApresPaiement() {
    // Sales are synchronised first, then reservations. Both results are dropped, so a failed sync
    // is not reported to the caller.
    auto ventes = SyncService::syncVentesOnly();
    (void)co_await ventes;
    auto reservations = reservationsSync() ? reservationsSync()() : noReservationsSync();
    (void)co_await reservations;
}

// ---------------------------------------------------------------- debt payments through the server

namespace {
// A payment sent and the client's debt in the mirror as it went.
struct EnDoute {
    PaiementDette paiement;
    // Written by the send step just before the payment leaves, then read by the verify step.
    double detteAvant = 0;
};

// Below this the debts are the same: the figures are whole francs or cents.
constexpr double kEcartDette = 0.005;

// Reads the debt in the payment's own currency; none when the session has no company.
std::optional<double> detteStockee(const PaiementDette& p) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    if (!company) return std::nullopt;
    return ClientsViewModel::detteMaintenant(p.clientId, *company, p.currency);
}

// The server's sales merged into the mirror and the hotel reservations synchronised, then the
// client's debt compared with the one before the payment.
QCoro::Task<std::optional<ReadBack>> retrouverPaiementDette(EnDoute attendu) {
    AuthService& auth = AuthService::instance();
    const std::optional<int64_t> company = auth.getCompanyId();
    // Throughout this function, none means "cannot tell", which differs from a ReadBack with
    // `recorded` false, meaning that the debt did not go down.
    if (!company) co_return std::nullopt;
    http::QueryItems query{{QStringLiteral("company_id"), QString::number(*company)}};
    // The branch is added to the query only when one is selected.
    if (const std::optional<int64_t> succursale = auth.getCurrentSuccursale().id)
        query.append({QStringLiteral("succursale_id"), QString::number(*succursale)});
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("ventes.php"), std::move(query));
    const std::optional<Json> ventes = co_await reading;
    if (!ventes) co_return std::nullopt;
    // The merge has to come before detteMaintenant below, which reads only the local database and
    // would otherwise still see the old debt.
    sync::VentesSync::mergeVentes(*ventes, *company);
    auto reservations = reservationsSync() ? reservationsSync()() : noReservationsSync();
    // If the reservations could not be refreshed, the local debt may be out of date, so no verdict
    // is given.
    if (co_await reservations != SyncResult::success) co_return std::nullopt;
    const double apres = ClientsViewModel::detteMaintenant(attendu.paiement.clientId, *company, attendu.paiement.currency);
    ReadBack found;
    // A debt going from 1500 to 1000 proves the payment. A fall from 1000 to 999.998 is within the
    // margin and proves nothing.
    found.recorded = apres < attendu.detteAvant - kEcartDette;
    found.record = Json{{"client_id", attendu.paiement.clientId},
                        {"devise", attendu.paiement.currency.toStdString()},
                        {"dette", apres}};
    co_return found;
}

// A debt payment or a reward to the debt-and-reward endpoint; without a session, refused unsent.
QCoro::Task<OperationAttempt> envoyerDetteRecompense(Json body, ReadBackSession session) {
    const std::optional<QString> token = session.usableToken();
    // The token is checked before anything is sent, so this refusal guarantees that the server saw
    // no request.
    if (!token) {
        OperationAttempt refused;
        refused.outcome = OperationAttempt::Outcome::Refused;
        refused.message = QStringLiteral("Session invalide");
        co_return refused;
    }
    QCoro::Task<ServiceResult> sending = ClientDebtRewardService::post(*token, std::move(body));
    co_return OperationAttempt::of(co_await sending);
}

QCoro::Task<OperationAttempt> envoyerPaiementDette(PaiementDette p, ReadBackSession session) {
    return envoyerDetteRecompense(ClientsViewModel::corpsPaiement(p.serverId, p.amount, p.currency, p.method), std::move(session));
}

QCoro::Task<OperationResult> payerDette(ServerOperation& op, PaiementDette p) {
    // Both steps share this object. It is held by a shared pointer because this function is no
    // coroutine and returns its task while the steps may still have to run.
    auto attendu = std::make_shared<EnDoute>(EnDoute{p, 0});
    ServerOperation::Send send = [p, attendu](ReadBackSession session) -> QCoro::Task<OperationAttempt> {
        // Compared, if the reply is lost, with the debt as it is when the payment goes.
        if (const std::optional<double> avant = detteStockee(p)) attendu->detteAvant = *avant;
        return envoyerPaiementDette(p, std::move(session));
    };
    // Copies the shared values when verification starts, so it sees the debt noted by the send
    // step.
    ServerOperation::Verify verify = [attendu] { return retrouverPaiementDette(*attendu); };
    // The subject names the client alone, so two payments for the same client share it even when
    // their amounts differ.
    return op.run(QStringLiteral("Connexion Internet requise pour cette action"), std::move(send), std::move(verify),
                  QStringLiteral("dette:%1").arg(p.clientId));
}

QCoro::Task<OperationAttempt> envoyerInscription(int64_t serverId, ReadBackSession session) {
    // Without a token the attempt is reported as not sent, where a debt payment in the same case
    // is reported as refused.
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    QCoro::Task<FideliteInscription> sending = FideliteClient::inscrireClient(std::move(session), serverId);
    const FideliteInscription r = co_await sending;
    OperationAttempt a;
    a.message = r.message;
    if (r.success) {
        a.outcome = OperationAttempt::Outcome::Accepted;
        // A new account is given 0 points here, under the same keys that lireCompteFidelite reads.
        a.data = Json{{"points_available", 0}, {"card_number", r.cardNumber.toStdString()}};
    } else if (r.answered && !(r.status >= 500 && r.message.isEmpty())) {
        // An answer counts as a refusal unless it is a server error without a message: a 404, or a
        // 500 with a message, is refused, while a bare 503 leaves the outcome at its default
        // because the enrolment may have gone through.
        a.outcome = OperationAttempt::Outcome::Refused;
    }
    co_return a;
}

QCoro::Task<std::optional<ReadBack>> retrouverInscription(int64_t serverId) {
    ReadBackSession session = readBackSession();
    if (!session.usableToken()) co_return std::nullopt;
    QCoro::Task<sync::Reply> asking = FideliteClient::rechercherClient(std::move(session), serverId);
    const sync::Reply reply = co_await asking;
    // A failed or unusable reply proves nothing either way, so no verdict is given.
    if (!reply.ok() || !reply.isObject() || !reply.success()) co_return std::nullopt;
    const Json* account = reply.field("client");
    ReadBack found;
    // Here the reply itself was good, so a missing `client` object is a real answer: the client is
    // not enrolled.
    found.recorded = account && account->is_object();
    if (found.recorded) found.record = *account;
    co_return found;
}
} // namespace

QCoro::Task<OperationResult> ClientsViewModel::inscrireFidelite(ServerOperation& op, int64_t serverId) {
    // The steps capture only the id, by value, and so do not depend on anything that ends with
    // this call.
    return op.run(QString(), [serverId](ReadBackSession session) { return envoyerInscription(serverId, std::move(session)); },
                  [serverId] { return retrouverInscription(serverId); }, QStringLiteral("fidelite:%1").arg(serverId));
}

// payer dereferences this pointer without a test, so it must not be null and the operation must
// still exist at each call.
PaiementsDette::PaiementsDette(ServerOperation* op) : _op(op) {}

QCoro::Task<OperationResult> PaiementsDette::payer(PaiementDette paiement) {
    return payerDette(*_op, std::move(paiement));
}

// ---------------------------------------------------------------- rewards

std::optional<QString> ClientsViewModel::verifierRecompense(const QString& percentageText, const QDate& debut,
                                                            const QDate& fin) {
    const double p = lireNombre(percentageText);
    // Accepts values above 0 up to and including 100: 0.5 and 100 pass, 0 and 100.5 do not.
    // Unreadable text was read as 0 and is refused here too.
    if (!(p > 0) || p > 100) return QStringLiteral("Pourcentage invalide (0-100)");
    // A period of a single day is valid, since equal dates pass.
    if (debut > fin) return QStringLiteral("Période invalide");
    return std::nullopt;
}

Json ClientsViewModel::corpsRecompense(int64_t serverId, const QDate& debut, const QDate& fin, const QString& devise,
                                       double pourcentage) {
    Json body = Json::object();
    body["action"] = "generer_recompense";
    body["client_id"] = serverId;
    // The dates go out as year-month-day, whatever the language of the interface.
    body["date_debut"] = debut.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    body["date_fin"] = fin.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    body["devise"] = devise.toStdString();
    body["pourcentage"] = pourcentage;
    return body;
}

// The reward is the server's figure and is not recalculated here. A reward of 5000 at 2.5% on
// 200000 in FC gives "Montant : 5000 FC", then "(2.5% de 200000 FC d'achats)" on a second line.
QString ClientsViewModel::texteRecompense(const Json& data, const QString& devise, double pourcentage) {
    const int decimals = devise == QLatin1String("USD") ? 2 : 0;
    return QStringLiteral("Montant : ") + money::fixe(num(data, "montant_recompense"), decimals) + QLatin1Char(' ') + devise +
           QStringLiteral("\n(") + money::fixe(pourcentage, 1) + QStringLiteral("% de ") +
           money::fixe(num(data, "total_achats"), 0) + QLatin1Char(' ') + devise + QStringLiteral(" d'achats)");
}

namespace {
// Rewards have no check on the server, so verification always answers "cannot tell".
QCoro::Task<std::optional<ReadBack>> aucuneRelecture() { co_return std::nullopt; }
} // namespace

QCoro::Task<OperationResult> ClientsViewModel::genererRecompense(ServerOperation& op, Json body) {
    // The whole request serves as the subject: repeating the same client, period, currency and
    // percentage gives the same one, and changing any of them gives another.
    const QString subject = QStringLiteral("recompense:") + QString::fromStdString(body.dump());
    return op.run(QString(), [body](ReadBackSession session) { return envoyerDetteRecompense(body, std::move(session)); }, [] { return aucuneRelecture(); }, subject);
}

void ClientsViewModel::garderRecompense(const Json& data, std::optional<int64_t> companyId) {
    // Without a company there is no owner to file the reward under, so nothing is cached.
    if (!companyId) return;
    ClientsStore().cacheRecompense(data, *companyId);
}

// ---------------------------------------------------------------- summaries and report

std::vector<ClientResume> ClientsViewModel::lignesAchats(const std::vector<ClientResume>& summary) {
    return ranked(summary, achats);
}
std::vector<ClientResume> ClientsViewModel::lignesDettes(const std::vector<ClientResume>& summary) {
    return ranked(summary, dettes);
}
ClientsViewModel::Totaux ClientsViewModel::totalAchats(const std::vector<ClientResume>& rows) { return totals(rows, achats); }
ClientsViewModel::Totaux ClientsViewModel::totalDettes(const std::vector<ClientResume>& rows) { return totals(rows, dettes); }

// Francs always appear, even as 0, while dollars are added only above 0: "1500 FC" or "1500 FC +
// 2.00 USD".
QString ClientsViewModel::ligneTotal(const QString& prefix, const Totaux& t) {
    QString line = prefix + money::fixe(t.cdf, 0) + QStringLiteral(" FC");
    if (t.usd > 0) line += QStringLiteral(" + ") + money::fixe(t.usd, 2) + QStringLiteral(" USD");
    return line;
}

// Lists only the currencies with a positive amount; the result is empty when there is none.
QStringList ClientsViewModel::montantsLigne(double cdf, double usd) {
    QStringList out;
    if (cdf > 0) out << montant(cdf, QStringLiteral("FC"));
    if (usd > 0) out << montant(usd, QStringLiteral("USD"));
    return out;
}

// Builds a partial client from a summary row without reading the database. The fields not set here
// keep their defaults and createdAt is the time of the call, so it does not replace the stored
// record.
Client ClientsViewModel::clientDeLigne(const ClientResume& row, std::optional<int64_t> companyId) {
    Client c;
    // An id of 0 stands for no client and leaves the optional id unset.
    if (row.clientId) c.id = row.clientId;
    c.firstName = row.firstName;
    c.lastName = row.lastName;
    c.phone = row.phone;
    c.companyId = companyId.value_or(0);
    c.createdAt = Clock::now();
    c.isSynced = 0;
    return c;
}

CompteFidelite ClientsViewModel::lireCompteFidelite(const Json& record) {
    CompteFidelite c;
    c.carte = texte(record, "card_number");
    // The key is tested before it is read, because operator[] on a constant JSON object requires
    // the key to exist. A missing or null card shows as "-".
    if (!record.contains("card_number") || record["card_number"].is_null()) c.carte = QStringLiteral("-");
    c.points = texte(record, "points_available");
    // Missing or null points show as "0"; a number such as 120 has already become "120" through
    // texte.
    if (c.points.isEmpty()) c.points = QStringLiteral("0");
    return c;
}

QString ClientsViewModel::nomRapport(const QDate& today) {
    return QStringLiteral("rapport_clients_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QByteArray ClientsViewModel::rapportPdf(const std::vector<ClientResume>& summary, const Json& company, const PdfTheme& theme) {
    const std::vector<ClientResume> achatsRows = lignesAchats(summary);
    const std::vector<ClientResume> dettesRows = lignesDettes(summary);
    // The totals are taken over the rows that are printed, so each one matches the table above it.
    const Totaux ta = totalAchats(achatsRows);
    const Totaux td = totalDettes(dettesRows);

    ReportWriter report(theme, ReportOrientation::Portrait, 24);
    QString name = texte(company, "company_name");
    // The fallback name is used only when the key is missing or null; testing `contains` first
    // keeps the read after it valid.
    if (!company.contains("company_name") || company["company_name"].is_null()) name = QStringLiteral("KESORU");
    report.headerText(name, 16, true);
    report.headerSpace(2);
    report.headerText(QStringLiteral("RAPPORT CLIENTS - ACHATS ET DETTES"), 12, true);
    report.headerSpace(4);
    report.headerText(reportGeneratedText(), 9, false, QColor(0x42, 0x42, 0x42));
    report.headerSpace(8);
    report.headerRule();
    report.setPageWord(QStringLiteral("Page"));

    // Gives both tables the same font size and padding, so that they differ only in their columns
    // and rows.
    const auto table = [](std::vector<ReportColumn> columns) {
        ReportTable t;
        t.columns = std::move(columns);
        t.fontSize = 8;
        t.padding = 5;
        return t;
    };
    report.text(QStringLiteral("Cumul des achats par client"), 12, true);
    report.space(6);
    ReportTable ach = table({{QStringLiteral("Client"), 3}, {QStringLiteral("Nb ventes"), 1.5},
                             {QStringLiteral("Achats FC"), 2}, {QStringLiteral("Achats USD"), 2}});
    // The cells must follow the order of the columns declared just above. Only clients with
    // purchases appear, the heaviest first.
    for (const ClientResume& r : achatsRows)
        ach.rows.push_back({r.nom(), QString::number(r.nbVentes), money::fixe(r.achatsCdf, 0), money::fixe(r.achatsUsd, 2)});
    report.table(ach);
    report.space(6);
    report.text(QStringLiteral("Total achats : ") + money::fixe(ta.cdf, 0) + QStringLiteral(" FC + ") + money::fixe(ta.usd, 2) +
                    QStringLiteral(" USD"),
                10, true, Qt::AlignRight);
    report.space(20);
    report.text(QStringLiteral("Dettes clients"), 12, true);
    report.space(6);
    ReportTable det = table({{QStringLiteral("Client"), 3}, {QStringLiteral("Téléphone"), 2.5},
                             {QStringLiteral("Dette FC"), 2}, {QStringLiteral("Dette USD"), 2}});
    // The same layout for debts, with the phone number in place of the number of sales.
    for (const ClientResume& r : dettesRows)
        det.rows.push_back({r.nom(), r.phone, money::fixe(r.detteCdf, 0), money::fixe(r.detteUsd, 2)});
    report.table(det);
    report.space(6);
    report.text(QStringLiteral("Total dettes : ") + money::fixe(td.cdf, 0) + QStringLiteral(" FC + ") + money::fixe(td.usd, 2) +
                    QStringLiteral(" USD"),
                10, true, Qt::AlignRight, QColor(0xC6, 0x28, 0x28));
    return report.render();
}

} // namespace kesoru
