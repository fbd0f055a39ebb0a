/*
 * Turns the server's replies about client rebates into the rows, figures and sentences of a
 * screen, and sends the payment of one rebate. A list reply goes through `lireListe`, which reads
 * each field leniently, and then through `lignes`, which flattens both sections into one sequence
 * of rows. A payment goes through `payer`, which gives the operation one function that sends the
 * request and another that reads the list back when the reply is lost. The outcome then becomes a
 * sentence in `succes`. The class functions keep no state, so what a payment is compared with
 * travels in its `CumulClient`.
 */
#include "viewmodels/cumul_clients_viewmodel.h"

#include "services/cumul_clients_service.h"

#include "core/readers.h"
#include "utils/money_format.h"

#include <cmath>

namespace kesoru {

bool CumulClientsViewModel::hasAccess(const std::optional<User>& user) {
    return user && (user->isAdmin() || user->canPayClientCumul());
}

// Walks the rounded digits from the left and puts a space wherever the count of characters still
// to come is a multiple of three. "25000" has three left at index 2, which gives "25 000". The
// reserve adds a third for those spaces.
QString CumulClientsViewModel::fmt(double amount) {
    const QString digits = money::fixe(amount, 0);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (int i = 0; i < digits.size(); ++i) {
        const int fromEnd = int(digits.size()) - i;
        if (i > 0 && digits.at(i).isDigit() && fromEnd % 3 == 0) out.append(QLatin1Char(' '));
        out.append(digits.at(i));
    }
    return out;
}

// Text is trimmed and parsed with a point as the decimal sign. Text such as "nan" or "inf" parses
// too, so the finite check turns it into 0 before it can spoil a total.
double CumulClientsViewModel::nombre(const Json& row, std::string_view key) {
    const Json* v = lookup(row, key);
    if (!v || v->is_null()) return 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = toQString(v->get<std::string>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    return 0;
}

// A value that is not a string comes out as its JSON text, so a percentage sent as 12.5 and one
// sent as "12.5" read alike.
QString CumulClientsViewModel::texte(const Json& row, std::string_view key) {
    const Json* v = lookup(row, key);
    if (!v || v->is_null()) return {};
    return v->is_string() ? toQString(v->get<std::string>()) : toQString(v->dump());
}

// The trim also removes the joining space when only one of the two names is present.
QString CumulClientsViewModel::nom(const Json& row) {
    return (texte(row, "first_name") + QLatin1Char(' ') + texte(row, "last_name")).trimmed();
}

// A section that is absent or not an array leaves its vector empty, which `lignes` shows as the
// section's sentence. `success` is not looked at here, so the caller has to check it first.
CumulClientsListe CumulClientsViewModel::lireListe(const ServiceResult& result) {
    CumulClientsListe l;
    const Json& reply = result.reply;
    if (const Json* c = lookup(reply, "clients"); c && c->is_array())
        for (const Json& row : *c)
            l.clients.push_back({int64_t(nombre(row, "id")), nom(row), texte(row, "phone"), nombre(row, "cumul"), dernierPaiement(row)});
    if (const Json* h = lookup(reply, "historique"); h && h->is_array())
        for (const Json& row : *h)
            l.historique.push_back({nom(row), nombre(row, "total_achats"), texte(row, "created_at").isEmpty() ? QString() : dateHistorique(row),
                                    pourcentageHistorique(row), nombre(row, "montant_paye")});
    // Without a value the struct's own 20 stays; reading a null through `nombre` would replace it
    // with 0.
    if (const Json* p = lookup(reply, "pourcentage_defaut"); p && !p->is_null()) l.pourcentageDefaut = nombre(reply, "pourcentage_defaut");
    return l;
}

std::vector<CumulLigne> CumulClientsViewModel::lignes(const CumulClientsListe& liste) {
    using Sorte = CumulLigne::Sorte;
    std::vector<CumulLigne> out;
    // The 4 covers the two titles and, at most, one sentence for each empty section.
    out.reserve(liste.clients.size() + liste.historique.size() + 4);
    const auto ajouter = [&](Sorte sorte, const char* texte, CumulClient client = {}, CumulPaiement paiement = {}) {
        out.push_back({sorte, QString::fromUtf8(texte), std::move(client), std::move(paiement), liste.pourcentageDefaut});
    };
    ajouter(Sorte::Titre, "Chiffre d'affaires par client");
    if (liste.clients.empty()) ajouter(Sorte::Note, "Aucun client n'a encore acheté dans le secteur boulangerie.");
    for (const CumulClient& c : liste.clients) ajouter(Sorte::Client, "", c);
    ajouter(Sorte::Titre, "Historique des paiements");
    if (liste.historique.empty()) ajouter(Sorte::Note, "Aucun paiement de cumul effectué pour le moment.");
    for (const CumulPaiement& p : liste.historique) ajouter(Sorte::Paiement, "", {}, p);
    return out;
}

QString CumulClientsViewModel::messageEchec(const ServiceResult& result) {
    return result.message.isEmpty() ? QStringLiteral("Erreur inconnue") : result.message;
}

double CumulClientsViewModel::totalCumul(const std::vector<CumulClient>& clients) {
    double total = 0;
    for (const CumulClient& c : clients) total += c.cumul;
    return total;
}

QString CumulClientsViewModel::figurePourcentage(double pourcentage) {
    return money::fixe(pourcentage, 0) + QLatin1Char('%');
}

QString CumulClientsViewModel::champPourcentage(double pourcentage) { return http::formatReal(pourcentage); }

// An unreadable field becomes 0, which `pourcentageValide` refuses, so one check covers both bad
// text and a bad range.
double CumulClientsViewModel::lirePourcentage(const QString& text) { return money::lireMontant(text).value_or(0); }

// A NaN fails both comparisons and is refused as well.
bool CumulClientsViewModel::pourcentageValide(double p) { return p > 0 && p <= 100; }

// Rounded before it is grouped: 12 345 at 15 % is 1 851.75, shown as "1 852 FC".
QString CumulClientsViewModel::apercu(double cumul, double pourcentage) {
    return fmt(money::arrondi(cumul * pourcentage / 100, 0)) + QStringLiteral(" FC");
}

// Only an absent or null payment means never paid; a stored 0 still reads "Dernier: 0 FC". The
// date is cut to its first ten characters, and without one the brackets are left out.
QString CumulClientsViewModel::dernierPaiement(const Json& client) {
    const Json* last = lookup(client, "dernier_paiement");
    if (!last || last->is_null()) return QStringLiteral("Jamais payé");
    QString text = QStringLiteral("Dernier: ") + fmt(nombre(client, "dernier_paiement")) + QStringLiteral(" FC");
    const Json* date = lookup(client, "dernier_paiement_date");
    if (date && !date->is_null()) text += QStringLiteral(" (") + texte(client, "dernier_paiement_date").left(10) + QLatin1Char(')');
    return text;
}

// "2024-05-01T09:30:00" becomes "2024-05-01 09:30".
QString CumulClientsViewModel::dateHistorique(const Json& payment) {
    QString d = texte(payment, "created_at").left(16);
    const qsizetype t = d.indexOf(QLatin1Char('T'));
    if (t >= 0) d[t] = QLatin1Char(' ');
    return d;
}

QString CumulClientsViewModel::pourcentageHistorique(const Json& payment) {
    const Json* p = lookup(payment, "pourcentage");
    return (p && !p->is_null() ? texte(payment, "pourcentage") : QStringLiteral("0")) + QLatin1Char('%');
}

// The name in the reply wins; the one on screen serves only when the reply has no text there.
QString CumulClientsViewModel::succes(const ServiceResult& result, const QString& nomAffiche) {
    const Json* name = lookup(result.reply, "client_nom");
    const QString client = name && name->is_string() ? toQString(name->get<std::string>()) : nomAffiche;
    return QStringLiteral("Cumul payé : ") + fmt(money::arrondi(nombre(result.reply, "montant_paye"), 0)) +
           QStringLiteral(" FC à ") + client;
}

namespace {
// Below this the cumuls are the same: the server counts whole francs.
constexpr double kEcartCumul = 0.5;

QCoro::Task<OperationAttempt> envoyerCumul(int64_t clientId, double pourcentage, ReadBackSession session) {
    QCoro::Task<ServiceResult> paying = CumulClientsService::payer(clientId, pourcentage, std::move(session));
    const ServiceResult r = co_await paying;
    OperationAttempt a = OperationAttempt::of(r);
    if (a.outcome == OperationAttempt::Outcome::Accepted) a.data = r.reply; // the amount paid is at its top level
    co_return a;
}

// `avant` is the client as it stood at the press, copied because the coroutine outlives the call.
// A list that fails gives nullopt, which says nothing about the payment, whereas a list that was
// read gives a `ReadBack`.
QCoro::Task<std::optional<ReadBack>> retrouverCumul(CumulClient avant) {
    QCoro::Task<ServiceResult> listing = CumulClientsService::list(readBackSession());
    const ServiceResult r = co_await listing;
    if (!r.success) co_return std::nullopt;
    ReadBack found; // every bakery client is listed, a paid one with a cumul of 0
    for (const CumulClient& c : CumulClientsViewModel::lireListe(r).clients) {
        if (c.id != avant.id) continue;
        // With 10 000 pending at the press, a cumul of 0 now is below 9 999.5 and counts as paid,
        // while 9 999.8 is taken as unchanged.
        found.recorded = c.cumul < avant.cumul - kEcartCumul;
        found.record = Json{{"client_id", c.id}, {"cumul", c.cumul}};
    }
    co_return found;
}
} // namespace

// Both lambdas capture by value because they may run after this function has returned. The key
// names the client, such as "cumul:42", so payments to two clients have different keys.
QCoro::Task<OperationResult> CumulClientsViewModel::payer(ServerOperation& op, CumulClient client, double pourcentage) {
    const int64_t id = client.id;
    return op.run(QString(), [id, pourcentage](ReadBackSession session) { return envoyerCumul(id, pourcentage, std::move(session)); },
                  [client] { return retrouverCumul(client); }, QStringLiteral("cumul:%1").arg(id));
}

// For an accepted payment `data` is the whole reply, stored by `envoyerCumul`, so it can be
// wrapped again and read by the other overload. Any other outcome already carries its sentence.
QString CumulClientsViewModel::succes(const OperationResult& result, const QString& nomAffiche) {
    if (result.kind != OperationResult::Kind::Accepted) return result.message;
    ServiceResult accepted;
    accepted.success = true;
    accepted.reply = result.data;
    return succes(accepted, nomAffiche);
}

} // namespace kesoru
