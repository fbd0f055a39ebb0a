/*
 * Creates waiters and tables and deletes waiters on the server. Each operation hands a
 * ServerOperation two functions: one that sends the request with the session token, and one that
 * reads the server's list back to find out whether the change took place. A creation is confirmed
 * by a new matching record, a deletion by the absence of the id. The subject text names the target
 * of each operation.
 */
#include "viewmodels/restaurant_admin.h"

#include "core/fields.h"
#include "core/readers.h"

#include <functional>
#include <utility>

namespace kesoru::restaurant {

namespace {

// A missing key, a null and a blank text all give an empty string, which callers take as not
// given.
QString texte(const Json& item, const char* key) {
    const Json* v = lookup(item, key);
    return v && !v->is_null() ? fields::textFormOf(*v).trimmed() : QString();
}

bool memeTexte(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An id that cannot be read gives no value instead of throwing, so one odd record does not stop
// the scan of a list.
std::optional<int64_t> idOf(const Json& item) {
    const Json* id = lookup(item, "id");
    if (!id) return std::nullopt;
    try {
        return fields::intOrNumericTextValue(*id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first record of the list `flag` not in `connus` that `lui` recognises.
QCoro::Task<std::optional<ReadBack>> retrouver(QString flag, std::set<int64_t> connus, std::function<bool(const Json&)> lui) {
    // The flag, the known ids and the test are parameters taken by value, so they stay alive while
    // the coroutine is suspended here.
    QCoro::Task<std::optional<Json>> reading =
        readBackList(QStringLiteral("mobile_caisse_restaurant.php"), {{flag, QStringLiteral("1")}});
    const std::optional<Json> list = co_await reading;
    // No value means the list could not be read; a ReadBack with `recorded` false means it was
    // read and holds no match.
    if (!list) co_return std::nullopt;
    ReadBack found;
    for (const Json& item : *list) {
        if (!item.is_object()) continue;
        const std::optional<int64_t> id = idOf(item);
        // Known ids are skipped before the test: with 3 and 4 known and 3, 4 and 9 listed, only 9
        // is compared. An older record with the same name is thus not mistaken for the new one.
        if (!id || connus.count(*id) || !lui(item)) continue;
        found.recorded = true;
        found.record = item;
        break;
    }
    co_return found;
}

} // namespace

QCoro::Task<OperationResult> creerServeur(ServerOperation& op, RestaurantService::NouveauServeur serveur,
                                          std::set<int64_t> connus) {
    // What the read-back compares: the identity as sent, never the password.
    std::function<bool(const Json&)> lui = [prenom = serveur.prenom, nom = serveur.nom, email = serveur.email](const Json& item) {
        // A listed e-mail decides alone; the names are compared only when it is empty.
        const QString listed = texte(item, "email");
        if (!listed.isEmpty()) return memeTexte(listed, email);
        return memeTexte(texte(item, "prenom"), prenom) && memeTexte(texte(item, "nom"), nom);
    };
    // Built before `serveur` is moved into the sender below. Lower case gives one subject for an
    // address however it is typed.
    const QString subject = QStringLiteral("serveur:new:") + serveur.email.toLower();
    ServerOperation::Send send = [serveur = std::move(serveur)](ReadBackSession session) mutable {
        // Sent once: the password goes with this request and is not kept for another.
        return sendWithToken(session, [s = std::exchange(serveur, {})](QString token) {
            return RestaurantService::createServeur(std::move(token), s);
        });
    };
    ServerOperation::Verify verify = [lui, connus] { return retrouver(QStringLiteral("serveurs"), connus, lui); };
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

QCoro::Task<OperationResult> creerTable(ServerOperation& op, QString numero, QString nom, std::set<int64_t> connus) {
    // Trimmed first, so the request, the subject and the comparison all use the same number: " 12
    // " becomes "12".
    numero = numero.trimmed();
    nom = nom.trimmed();
    std::function<bool(const Json&)> lui = [numero](const Json& item) { return texte(item, "numero") == numero; };
    const QString subject = QStringLiteral("table:new:") + numero;
    ServerOperation::Send send = [numero, nom](ReadBackSession session) {
        return sendWithToken(session, [numero, nom](QString token) { return RestaurantService::createTable(std::move(token), numero, nom); });
    };
    ServerOperation::Verify verify = [lui, connus] { return retrouver(QStringLiteral("tables"), connus, lui); };
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

namespace {
QCoro::Task<std::optional<ReadBack>> relireSuppression(int64_t serverId) {
    QCoro::Task<std::optional<Json>> reading =
        readBackList(QStringLiteral("mobile_caisse_restaurant.php"), {{QStringLiteral("serveurs"), QStringLiteral("1")}});
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    ReadBack found;
    // Here `recorded` means the deletion took place. It is assumed once the list has been read,
    // and withdrawn if the id is still listed.
    found.recorded = true;
    for (const Json& item : *list)
        if (item.is_object() && idOf(item) == serverId) {
            found.recorded = false;
            found.record = item;
        }
    co_return found;
}
} // namespace

QCoro::Task<OperationResult> supprimerServeur(ServerOperation& op, int64_t serverId) {
    ServerOperation::Send send = [serverId](ReadBackSession session) {
        return sendWithToken(session, [serverId](QString token) { return RestaurantService::deleteServeur(std::move(token), serverId); });
    };
    // The id is known beforehand, so no set of earlier ids is needed.
    ServerOperation::Verify verify = [serverId] { return relireSuppression(serverId); };
    return op.run(QString(), std::move(send), std::move(verify), QStringLiteral("serveur:%1:delete").arg(serverId));
}

} // namespace kesoru::restaurant
