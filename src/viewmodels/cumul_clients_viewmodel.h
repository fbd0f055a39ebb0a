#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/user.h"
#include "viewmodels/server_operation.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

// A client with the purchases that await a rebate, as the list shows it.
struct CumulClient {
    int64_t id = 0;
    QString nom;
    QString telephone; // empty when absent
    double cumul = 0;
    QString dernierPaiement; // "Jamais payé" or "Dernier: 5 000 FC (2024-05-01)"
};

// A rebate already paid.
struct CumulPaiement {
    QString nom;
    double totalAchats = 0;
    QString date; // empty when the server gave none
    QString pourcentage; // "12.5%"
    double montantPaye = 0;
};

// What one successful list gives the screen, in the server's order.
struct CumulClientsListe {
    std::vector<CumulClient> clients;
    std::vector<CumulPaiement> historique;
    double pourcentageDefaut = 20;
};

// One row of the screen's list: the two section titles, a client, a payment, or the sentence of
// an empty section. Every row carries the company's default percentage (the figure, the field).
struct CumulLigne {
    enum class Sorte { Titre, Note, Client, Paiement };
    Sorte sorte = Sorte::Note;
    QString texte; // a title's or a note's
    CumulClient client;
    CumulPaiement paiement;
    double pourcentageDefaut = 20;
};

// The cumulative-purchase rebates without their widgets: access, reading, figures and texts.
class CumulClientsViewModel {
public:
    static bool hasAccess(const std::optional<User>& user);

    // Rounded to the franc (halves away from zero), digits grouped by three with spaces.
    static QString fmt(double amount);
    // A number read leniently: a number as it is, numeric text parsed, anything else 0.
    static double nombre(const Json& row, std::string_view key);
    // first_name and last_name joined by a space, trimmed.
    static QString nom(const Json& row);
    static QString texte(const Json& row, std::string_view key); // empty when absent or null

    static CumulClientsListe lireListe(const ServiceResult& result);
    // The list as the screen shows it: the clients under their title (or the sentence saying
    // there is none), then the payments under theirs.
    static std::vector<CumulLigne> lignes(const CumulClientsListe& liste);
    // The message shown when the list failed: the server's, else "Erreur inconnue".
    static QString messageEchec(const ServiceResult& result);

    static double totalCumul(const std::vector<CumulClient>& clients);
    static QString figurePourcentage(double pourcentage); // 15 → "15%"
    static QString champPourcentage(double pourcentage);  // 20 → "20.0"

    // The field read with "," as ".", 0 when it does not read.
    static double lirePourcentage(const QString& text);
    static bool pourcentageValide(double pourcentage); // above 0, at most 100
    static QString apercu(double cumul, double pourcentage); // "2 000 FC"

    // The client card's right-hand text: "Jamais payé" or "Dernier: 5 000 FC (2024-05-01)".
    static QString dernierPaiement(const Json& client);
    // A payment row's date: its first 16 characters, the first "T" as a space.
    static QString dateHistorique(const Json& payment);
    static QString pourcentageHistorique(const Json& payment); // "12.5%", "0%" when absent

    static QString succes(const ServiceResult& result, const QString& nomAffiche);

    // Pays `client` its rebate at `pourcentage` through `op`; no probe, the request tells. A lost
    // reply is settled by the list read back: the client's pending cumul lower than at the press
    // means it was paid. Accepted's `data`: the whole reply.
    static QCoro::Task<OperationResult> payer(ServerOperation& op, CumulClient client, double pourcentage);
    // The success line of an accepted payment, or the verdict of one found paid.
    static QString succes(const OperationResult& result, const QString& nomAffiche);
};

} // namespace kesoru
