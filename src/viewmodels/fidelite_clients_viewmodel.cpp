/*
 * Loads, caches and displays loyalty members, and adjusts their points so that a lost reply can
 * still be settled. charger() asks the server for the list and rewrites the cache when it accepts;
 * lireCache() gives that copy back to the same company. lireMembre() turns a server object into
 * display texts through the small readers below it. ajuster() hands a ServerOperation two steps
 * that share one snapshot of the member's history: envoyerAjustement() takes it and then sends,
 * and retrouverAjustement() compares it with a fresh read through nouvelleTransaction().
 */
#include "viewmodels/fidelite_clients_viewmodel.h"

#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/fidelite_client.h"
#include "services/sync/server_call.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>
#include <set>

namespace kesoru {

namespace {
const QString kCacheKey = QStringLiteral("fidelite_clients_cache");
// Which company the cache belongs to: a shared workstation switching companies must not show
// the other's members.
const QString kCacheCompanyKey = QStringLiteral("fidelite_clients_cache_company_id");

// Integers are tested first because is_number() holds for them too, and going through int64_t
// keeps all their digits. 12.5 gives "12.5", the text "40" passes through unchanged, and other
// types such as true give "0".
QString numberText(const Json& v) {
    if (v.is_number_integer()) return QString::number(v.get<int64_t>());
    if (v.is_number()) return QString::number(v.get<double>());
    if (v.is_string()) return toQString(v.get<std::string>());
    return QStringLiteral("0");
}
} // namespace

// Tries connectivity, then the token, then the server, leaving at the first that fails. membres is
// filled on acceptance alone, so a caller can tell "nothing received" from an accepted empty list.
QCoro::Task<FideliteChargement> FideliteClientsViewModel::charger(std::optional<int64_t> companyId, bool aDesMembres) {
    FideliteChargement out;
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    if (!co_await probing) {
        out.offline = true;
        if (!aDesMembres) out.message = QStringLiteral("Hors ligne - aucune donnée en cache");
        co_return out;
    }
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) {
        if (!aDesMembres) out.message = QStringLiteral("Session invalide");
        co_return out;
    }
    QCoro::Task<FideliteListe> listing = FideliteClient::liste(*token);
    const FideliteListe l = co_await listing;
    switch (l.outcome) {
    case FideliteListe::Outcome::accepted:
        out.membres = l.clients;
        // The cache is replaced on acceptance and left alone by a refusal or a failure, so the
        // last accepted list survives both.
        ecrireCache(l.clients, companyId);
        break;
    case FideliteListe::Outcome::refused:
        if (!aDesMembres) out.message = l.message.isEmpty() ? QStringLiteral("Erreur") : l.message;
        break;
    // A request that failed is reported as offline, just like a missing connection; a refusal is
    // not, since the server did answer.
    case FideliteListe::Outcome::failed:
        out.offline = true;
        if (!aDesMembres) out.message = QStringLiteral("Connexion Internet requise");
        break;
    }
    co_return out;
}

QString FideliteClientsViewModel::connexionAjustement() {
    return QStringLiteral("Connexion Internet requise pour ajuster les points");
}

namespace {
// Points are rounded before the comparison, so a stored 5.0 matches 5, while the sign counts: -5
// does not. An empty motif accepts any description.
bool transactionDe(const Json& t, int64_t points, const QString& motif) {
    if (!t.is_object()) return false;
    const auto p = t.find("points");
    if (p == t.end() || !p->is_number() || std::llround(p->get<double>()) != points) return false;
    return motif.isEmpty() || FideliteClientsViewModel::texte(t, "description") == motif;
}

// The history as it was when the adjustment went: none when it could not be read.
struct Avant {
    // Written by envoyerAjustement() and read by retrouverAjustement(), which gives up when it is
    // empty.
    std::optional<Json> historique;
};

// Sorts a reply into accepted, refused or unknown, where unknown means the adjustment may have
// been recorded. A 503 whose object carries no message is unknown; the same 503 with a message is
// a refusal, and so is a 422 without success.
OperationAttempt depuisReponse(const sync::Reply& reply) {
    OperationAttempt a;
    a.message = reply.message();
    if (!reply.replied() || !reply.isObject()) a.outcome = OperationAttempt::Outcome::Unknown;
    else if (reply.success()) a.outcome = OperationAttempt::Outcome::Accepted;
    // A failing server that says nothing has not said no.
    else if (reply.status >= 500 && a.message.isEmpty()) a.outcome = OperationAttempt::Outcome::Unknown;
    else a.outcome = OperationAttempt::Outcome::Refused;
    if (reply.isObject()) a.data = *reply.json;
    return a;
}

QCoro::Task<OperationAttempt> envoyerAjustement(int64_t clientId, int64_t points, QString motif, std::shared_ptr<Avant> avant,
                                                ReadBackSession session) {
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    QCoro::Task<std::optional<Json>> reading = FideliteClient::lireHistorique(session, clientId);
    // The history must be read completely before the request leaves. Read later, it could already
    // hold the new transaction, which would then pass for an old one.
    avant->historique = co_await reading;
    QCoro::Task<sync::Reply> sending = FideliteClient::envoyerAjustement(std::move(session), clientId, points, motif);
    co_return depuisReponse(co_await sending);
}

// No value means nothing can be concluded; a ReadBack with recorded at false means the history was
// read and the adjustment is not in it.
QCoro::Task<std::optional<ReadBack>> retrouverAjustement(int64_t clientId, int64_t points, QString motif,
                                                         std::shared_ptr<Avant> avant) {
    const ReadBackSession session = readBackSession();
    if (!avant->historique || !session.usableToken()) co_return std::nullopt;
    QCoro::Task<std::optional<Json>> reading = FideliteClient::lireHistorique(session, clientId);
    const std::optional<Json> apres = co_await reading;
    if (!apres) co_return std::nullopt;
    ReadBack found;
    found.recorded = FideliteClientsViewModel::nouvelleTransaction(*avant->historique, *apres, points, motif);
    co_return found;
}
} // namespace

// Compares the histories as multisets rather than asking whether a match exists, since the same
// points and reason may be given twice. With one "+5 Bonus" before and two identical ones after,
// the first uses up the known entry and the second returns true.
bool FideliteClientsViewModel::nouvelleTransaction(const Json& avant, const Json& apres, int64_t points, const QString& motif) {
    // Each earlier transaction accounts for one equal transaction read after: what is left is new.
    std::multiset<std::string> connues;
    for (const Json& t : avant)
        if (transactionDe(t, points, motif)) connues.insert(t.dump());
    for (const Json& t : apres) {
        if (!transactionDe(t, points, motif)) continue;
        // Equality is on the whole serialized object, so two transactions that differ in any
        // field, not just points or description, are distinct.
        const auto it = connues.find(t.dump());
        if (it == connues.end()) return true;
        // Erasing by iterator removes a single copy. Erasing by value would drop all equal ones,
        // and with two old twins the second would look new.
        connues.erase(it);
    }
    return false;
}

QCoro::Task<OperationResult> FideliteClientsViewModel::ajuster(ServerOperation& op, int64_t clientId, int64_t points,
                                                               QString motif) {
    // The trimmed reason is used for the request, the comparison and the subject alike; a stray
    // space in one of them would make a recorded adjustment look missing.
    const QString raison = motif.trimmed();
    // Each call gets its own snapshot, shared by both lambdas, so it lives as long as either of
    // them does.
    auto avant = std::make_shared<Avant>();
    ServerOperation::Send send = [clientId, points, raison, avant](ReadBackSession session) {
        return envoyerAjustement(clientId, points, raison, avant, std::move(session));
    };
    ServerOperation::Verify verify = [clientId, points, raison, avant] {
        return retrouverAjustement(clientId, points, raison, avant);
    };
    // A press stands for this adjustment of this member: another one settles it first.
    const QString subject = QStringLiteral("points:%1:%2:").arg(clientId).arg(points) + raison;
    // For member 12, -50 points and the reason "Erreur", the subject is "points:12:-50:Erreur".
    return op.run(connexionAjustement(), std::move(send), std::move(verify), subject);
}

QCoro::Task<Json> FideliteClientsViewModel::historique(std::optional<int64_t> clientId) {
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token || !clientId) co_return Json::array();
    QCoro::Task<Json> asking = FideliteClient::historique(*token, *clientId);
    co_return co_await asking;
}

std::vector<FideliteMembre> FideliteClientsViewModel::lireMembres(const Json& membres) {
    std::vector<FideliteMembre> out;
    if (!membres.is_array()) return out;
    out.reserve(membres.size());
    for (const Json& m : membres)
        if (m.is_object()) out.push_back(lireMembre(m));
    return out;
}

FideliteMembre FideliteClientsViewModel::lireMembre(const Json& m) {
    FideliteMembre out;
    out.clientId = clientId(m);
    out.nom = nom(m);
    out.niveau = niveauDe(m);
    out.ligneCarte = ligneCarte(m);
    out.pointsDisponibles = pointsDisponibles(m);
    out.pointsUtilises = pointsUtilises(m);
    out.recherche = texte(m, "full_name") + QLatin1Char('\n') + texte(m, "phone") + QLatin1Char('\n') + texte(m, "card_number");
    return out;
}

// The owner is checked before the list is even read, so without a company id, or with another
// company's, the cached text is never parsed.
std::optional<Json> FideliteClientsViewModel::lireCache(std::optional<int64_t> companyId) {
    Preferences& prefs = Preferences::instance();
    const std::optional<QString> owner = prefs.getString(kCacheCompanyKey);
    if (!companyId || !owner || *owner != QString::number(*companyId)) return std::nullopt;
    const std::optional<QString> text = prefs.getString(kCacheKey);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // array and so reads as no cache.
    const Json decoded = Json::parse(text->toStdString(), nullptr, false);
    if (!decoded.is_array()) return std::nullopt;
    // One entry that is not an object rejects the whole cache, whereas lireMembres() merely skips
    // such an entry in a list.
    for (const Json& m : decoded)
        if (!m.is_object()) return std::nullopt;
    return decoded;
}

void FideliteClientsViewModel::ecrireCache(const Json& membres, std::optional<int64_t> companyId) {
    // Without a company the cache would have no owner, and lireCache() could not give it back to
    // anyone.
    if (!companyId) return;
    Preferences& prefs = Preferences::instance();
    prefs.setString(kCacheKey, toQString(membres.dump()));
    prefs.setString(kCacheCompanyKey, QString::number(*companyId));
}

QString FideliteClientsViewModel::texte(const Json& membre, const char* key) {
    const auto it = membre.find(key);
    if (it == membre.end() || it->is_null()) return {};
    if (it->is_string()) return toQString(it->get<std::string>());
    return numberText(*it);
}

// The fallback is for a missing or null name; one sent as an empty text stays empty.
QString FideliteClientsViewModel::nom(const Json& membre) {
    const auto it = membre.find("full_name");
    if (it == membre.end() || it->is_null()) return QStringLiteral("Client");
    return texte(membre, "full_name");
}

// The match is exact and case-sensitive: "gold" is Or, but "Gold" falls through to Bronze.
NiveauFidelite FideliteClientsViewModel::niveauDe(const Json& membre) {
    const QString level = texte(membre, "level");
    if (level == QLatin1String("platinum")) return NiveauFidelite::Platine;
    if (level == QLatin1String("gold")) return NiveauFidelite::Or;
    if (level == QLatin1String("silver")) return NiveauFidelite::Argent;
    return NiveauFidelite::Bronze;
}

QString FideliteClientsViewModel::niveau(const Json& membre) {
    switch (niveauDe(membre)) {
    case NiveauFidelite::Platine: return QStringLiteral("Platine");
    case NiveauFidelite::Or: return QStringLiteral("Or");
    case NiveauFidelite::Argent: return QStringLiteral("Argent");
    case NiveauFidelite::Bronze: break;
    }
    return QStringLiteral("Bronze");
}

QString FideliteClientsViewModel::pointsDisponibles(const Json& membre) {
    const auto it = membre.find("points_available");
    if (it == membre.end() || it->is_null()) return QStringLiteral("0");
    return numberText(*it);
}

// Stricter than pointsDisponibles(): a figure sent as text gives "0" here. Fractions are cut
// toward zero, so 12.9 gives "12".
QString FideliteClientsViewModel::pointsUtilises(const Json& membre) {
    const auto it = membre.find("points_used");
    if (it == membre.end() || !it->is_number()) return QStringLiteral("0");
    return QString::number(int64_t(std::trunc(it->get<double>())));
}

QString FideliteClientsViewModel::ligneCarte(const Json& membre) {
    QString card = texte(membre, "card_number");
    // The dash stands for a missing or null card, not for an empty text. contains() has to come
    // first, because operator[] on a const object requires the key to exist.
    if (card.isEmpty() && (!membre.contains("card_number") || membre["card_number"].is_null())) card = QStringLiteral("-");
    QString line = card + QStringLiteral(" · ") + niveau(membre);
    const QString phone = texte(membre, "phone");
    if (!phone.isEmpty()) line += QStringLiteral(" · ") + phone;
    return line;
}

// A number sent as text is not accepted as an id. A member without one still gets a row, but
// historique() answers an empty list for it.
std::optional<int64_t> FideliteClientsViewModel::clientId(const Json& membre) {
    const auto it = membre.find("client_id");
    if (it == membre.end() || !it->is_number()) return std::nullopt;
    return it->is_number_integer() ? it->get<int64_t>() : int64_t(it->get<double>());
}

// "+5" gives 5 and " -3 " gives -3, while "5.5", "2 000" and "0" give none. The pattern does not
// bound the length, so ok is what rejects digits too large for 64 bits.
std::optional<int64_t> FideliteClientsViewModel::lirePoints(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (!ok || n == 0) return std::nullopt;
    return int64_t(n);
}

QString FideliteClientsViewModel::titreTransaction(const Json& t) {
    const auto d = t.find("description");
    if (d == t.end() || d->is_null()) return texte(t, "type");
    return texte(t, "description");
}

bool FideliteClientsViewModel::gain(const Json& t) {
    const auto p = t.find("points");
    return p != t.end() && p->is_number() && p->get<double>() > 0;
}

// The plus sign is added here, while a minus comes with the number itself. Points sent as text
// show without a plus, since gain() requires a number.
QString FideliteClientsViewModel::pointsTransaction(const Json& t) {
    const auto p = t.find("points");
    const QString n = p == t.end() || p->is_null() ? QStringLiteral("0") : numberText(*p);
    return gain(t) ? QStringLiteral("+") + n : n;
}

} // namespace kesoru
