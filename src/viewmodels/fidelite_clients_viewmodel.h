#pragma once

#include "core/json.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

// The programme's levels, as the server names them ("platinum", "gold", "silver"; any other
// value, or none, is bronze).
enum class NiveauFidelite { Platine, Or, Argent, Bronze };

// A loyalty member as the screen shows it, read once from the server's object.
struct FideliteMembre {
    std::optional<int64_t> clientId;
    QString nom;        // "Client" when absent
    NiveauFidelite niveau = NiveauFidelite::Bronze;
    QString ligneCarte; // "card · level[ · phone]"
    QString pointsDisponibles;
    QString pointsUtilises;
    // The name, phone and card number as text (empty when absent), one a line: a search never
    // matches across two of them.
    QString recherche;
};

// What one load of the list gave: the server's members when it accepted, whether the server
// could not be reached, and the message to show when no member is shown.
struct FideliteChargement {
    std::optional<Json> membres;
    bool offline = false;
    std::optional<QString> message;
};

// The loyalty screen without its widgets: the cache, the texts and the readings.
class FideliteClientsViewModel {
public:
    // The cache is the company's own: another company's cache, or an unreadable one, reads as none.
    static std::optional<Json> lireCache(std::optional<int64_t> companyId);
    static void ecrireCache(const Json& membres, std::optional<int64_t> companyId);

    // The list: connectivity, token, the server's answer, the cache written on success.
    // `aDesMembres`: members are shown already (the cache), so a refusal or a failure says nothing.
    static QCoro::Task<FideliteChargement> charger(std::optional<int64_t> companyId, bool aDesMembres);

    // Adds `points` (signed) to the member's account through `op`, with the reason trimmed:
    // `kConnexionAjustement` offline. The client's history is read just before the request; a
    // lost reply is settled by reading it again: a transaction of these points (and this reason,
    // when one is given) that was not there before means the server recorded it. Without that
    // first read nothing can tell, and the outcome stays unverified.
    static QCoro::Task<OperationResult> ajuster(ServerOperation& op, int64_t clientId, int64_t points, QString motif);
    static QString connexionAjustement(); // "Connexion Internet requise pour ajuster les points"
    // Whether `apres` holds a transaction of `points` (and of `motif`, when not empty) that
    // `avant` did not hold.
    static bool nouvelleTransaction(const Json& avant, const Json& apres, int64_t points, const QString& motif);
    // The client's transactions; an empty list without a token or on any failure.
    static QCoro::Task<Json> historique(std::optional<int64_t> clientId);

    // The objects of an array as rows, in the server's order; anything else in it is dropped.
    static std::vector<FideliteMembre> lireMembres(const Json& membres);
    static FideliteMembre lireMembre(const Json& membre);

    static QString texte(const Json& membre, const char* key); // empty when absent or null
    static QString nom(const Json& membre);                    // "Client" when absent
    static NiveauFidelite niveauDe(const Json& membre);
    static QString niveau(const Json& membre);                 // "Platine", "Or", "Argent", "Bronze"
    static QString pointsDisponibles(const Json& membre); // as sent, "0" when absent
    static QString pointsUtilises(const Json& membre);    // whole number, "0" when absent
    static QString ligneCarte(const Json& membre);        // "card · level[ · phone]"
    static std::optional<int64_t> clientId(const Json& membre);

    // A signed whole number other than 0; none for anything else.
    static std::optional<int64_t> lirePoints(const QString& text);

    static QString titreTransaction(const Json& t); // `description`, else `type`
    static QString pointsTransaction(const Json& t); // "+5", "-3", "0"
    static bool gain(const Json& t);                  // points above 0
};

} // namespace kesoru
