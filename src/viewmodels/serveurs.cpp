/*
 * Creates a waiter through a server-first operation. The press hands `ServerOperation` two
 * closures: one that sends the creation, and one that reads the waiters list back when the reply
 * is lost. The read-back looks for a waiter that was not listed before the press and whose
 * identity matches the one sent.
 */
#include "viewmodels/serveurs.h"

#include "core/readers.h"

#include <utility>

namespace kesoru::restaurant {

namespace {

QString texte(const Json& item, const char* key) {
    const Json* v = lookup(item, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()).trimmed() : QString();
}

bool memeTexte(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// What the read-back compares: the identity as sent, never the password.
struct Attendu {
    QString prenom, nom, email;
};

QCoro::Task<std::optional<ReadBack>> retrouver(Attendu attendu, std::set<int64_t> connus) {
    QCoro::Task<std::optional<Json>> reading =
        readBackList(QStringLiteral("mobile_caisse_restaurant.php"), {{QStringLiteral("serveurs"), QStringLiteral("1")}});
    const std::optional<Json> list = co_await reading;
    // No list means the read-back itself failed, which differs from a list without the waiter:
    // that one returns a `ReadBack` with `recorded` false.
    if (!list) co_return std::nullopt;
    ReadBack found;
    for (const Json& item : *list) {
        if (!item.is_object()) continue;
        const Json* id = lookup(item, "id");
        if (!id || !id->is_number_integer() || connus.count(id->get<int64_t>())) continue;
        const QString email = texte(item, "email");
        // A listed e-mail decides alone, so a namesake with another address is not taken for the
        // new waiter; the names count only when the item has no e-mail.
        const bool lui = email.isEmpty() ? memeTexte(texte(item, "prenom"), attendu.prenom) &&
                                               memeTexte(texte(item, "nom"), attendu.nom)
                                         : memeTexte(email, attendu.email);
        if (!lui) continue;
        found.recorded = true;
        found.record = item;
        break;
    }
    co_return found;
}

} // namespace

QCoro::Task<OperationResult> creerServeur(ServerOperation& op, RestaurantService::NouveauServeur serveur,
                                          std::set<int64_t> connus) {
    // Copied before `serveur` is moved into `send` below, as is the subject.
    Attendu attendu{serveur.prenom, serveur.nom, serveur.email};
    const QString subject = QStringLiteral("serveur:new:") + serveur.email.toLower();
    ServerOperation::Send send = [serveur = std::move(serveur)]() mutable {
        // Sent once: the password goes with this request and is not kept for another.
        return sendWithToken([s = std::exchange(serveur, {})](QString token) {
            return RestaurantService::createServeur(std::move(token), s);
        });
    };
    ServerOperation::Verify verify = [attendu, connus] { return retrouver(attendu, connus); };
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

} // namespace kesoru::restaurant
