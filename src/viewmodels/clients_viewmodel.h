#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/client.h"
#include "utils/pdf_helpers.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/server_operation.h"

#include <QStringList>
#include <QByteArray>
#include <QDate>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

enum class SyncResult;

// A client's figures from its financial summary row (zeros without a row).
struct ClientFigures {
    bool hasRow = false;
    double achatsCdf = 0, achatsUsd = 0, detteCdf = 0, detteUsd = 0;
    bool enDette() const { return detteCdf > 0 || detteUsd > 0; }
    // What the card shows as paid: never below 0, even when a reservation's debt exceeds the sales.
    static double paye(double achats, double dette);
};

// A message for the snack bar.
struct ClientsMessage {
    enum class Kind { Success, Warning, Error, Plain };
    Kind kind = Kind::Success;
    QString text;
};

// A customer's line of the financial summary: its sales and reservations per currency.
struct ClientResume {
    int64_t clientId = 0;
    QString firstName, lastName, phone;
    int nbVentes = 0;
    double achatsCdf = 0, achatsUsd = 0, detteCdf = 0, detteUsd = 0;
    QString nom() const; // "first last"
};

// One customer of the list with its figures.
struct ClientLigne {
    Client client;
    ClientFigures figures;
    bool enDette() const { return figures.enDette(); }
};

// A loyalty record as the dialog shows it.
struct CompteFidelite {
    QString carte;  // "-" without a card number
    QString points; // "0" when absent
};

// One debt payment: the client (local id for its figures, server id for the request), the
// currency pair, the mode and the amount.
struct PaiementDette {
    int64_t clientId = 0;
    int64_t serverId = 0;
    QString currency, label, method;
    double amount = 0;
};

// The customers' debt payments through the server, one at a time. A lost reply is settled by the
// client's debt read back (the server's sales fetched into the mirror, the hotel reservations
// synchronised): lower than when the payment went means the server took it.
class PaiementsDette {
public:
    explicit PaiementsDette(ServerOperation* op);
    ServerOperation* operation() const { return _op; }

    // "Connexion Internet requise pour cette action" offline, "Session invalide" without a token;
    // Accepted's `data` is the reply's (`montant_applique`, `reste_a_payer`).
    QCoro::Task<OperationResult> payer(PaiementDette paiement);

private:
    ServerOperation* _op;
};

// The customers screen without its widgets: loads, form, deletion, debt payment, rewards,
// summaries and the report.
class ClientsViewModel {
public:
    // --- Loading.
    struct Donnees {
        std::optional<int64_t> companyId;
        std::vector<ClientLigne> lignes; // in load order
        std::vector<ClientResume> resumes;
        Json company = Json::object();
    };
    // The company's clients with their figures, summary rows and company row; nothing without a
    // company id (the caller keeps its lists). Raises on a database error.
    static Donnees charger();
    static ClientResume lireResume(const Json& row);
    // Each client with the figures of its summary row (zeros, no row, without one).
    static std::vector<ClientLigne> lignes(std::vector<Client> clients, const std::vector<ClientResume>& resumes);
    // What a search looks in: the full name, the phone and the e-mail, one per line so a
    // search never runs across two of them.
    static QString texteRecherche(const Client& client);
    // The card's figures of one currency: "Montant : 10000 FC · Payé : 4000 FC".
    static QString ligneAchats(double achats, double dette, const QString& label);
    // "Solde : 6000 FC" (and " · 60.00 USD" with a dollars line).
    static QString ligneSolde(const ClientFigures& f);
    static bool ligneDollars(const ClientFigures& f); // dollar purchases or a dollar debt
    // Whether the stored sales and reservations leave the client a debt now (the list may be older).
    static bool enDetteMaintenant(int64_t clientId, int64_t companyId);
    // The client's debt in that currency ("CDF" or "USD") from the stored sales and reservations.
    static double detteMaintenant(int64_t clientId, int64_t companyId, const QString& currency);
    static QString erreurLecture(const QString& error); // "Erreur de lecture locale : " + text

    // --- Values of a summary row.
    static double num(const Json& row, const char* key); // a number, else 0
    static QString texte(const Json& row, const char* key);

    // --- Form.
    struct Formulaire {
        QString firstName, lastName, email, phone, idCard, address;
    };
    // The columns that are required and empty ("first_name", "last_name", "phone"); blanks fill a field.
    static std::vector<QString> champsManquants(const Formulaire& form);
    // The form's fields as typed (keyed by column), and the customer's values for an edit.
    static Formulaire depuisValeurs(const Json& values);
    static Json valeurs(const Client& client);
    // "Champ requis" under each required field left empty.
    static FormErrors verifier(const Formulaire& form);
    // Stores the form as a new client (no editing id) or over the edited one, which keeps its
    // `sync_id` and `created_at`; `is_synced` 0. The message, or none when no row changed.
    static std::optional<ClientsMessage> enregistrer(const Formulaire& form, std::optional<int64_t> editingId,
                                                     int64_t companyId);
    // Refused while in debt; otherwise deletes the local row only.
    static QString messageDette(); // "Impossible de supprimer un client avec des dettes"
    static QString questionSuppression(const Client& client);
    static bool supprimer(int64_t clientId, int64_t companyId);

    // --- Server id and debt payment.
    static QString messageNonSynchronise(); // the warning for a client without a server id
    static QString montant(double value, const QString& label); // "12500 FC", "12.50 USD"
    static QString saisie(double value, const QString& label);  // the field's pre-fill
    // The typed amount, "," read as "."; 0 when it does not read.
    static double lireNombre(const QString& text);
    static Json corpsPaiement(int64_t serverId, double amount, const QString& currency, const QString& method);
    // The message of a payment's reply.
    static ClientsMessage messagePaiement(const Json& reply, double amountSent, const QString& label);
    // The question of "Clôturer", none without a debt.
    static std::optional<QString> questionCloture(const Client& client, double detteCdf, double detteUsd);

    // The synchronisations after a successful payment: sales, then hotel reservations.
    static QCoro::Task<void> synchroniserApresPaiement();
    // The hotel reservations' synchronisation; tests and the sector synchronisation install theirs.
    using ReservationsSync = std::function<QCoro::Task<SyncResult>()>;
    static void setReservationsSync(ReservationsSync sync); // empty: the default (nothing, success)

    // --- Rewards.
    // The warning for a percentage or period that cannot be sent; none when both are fine.
    static std::optional<QString> verifierRecompense(const QString& percentageText, const QDate& debut, const QDate& fin);
    static Json corpsRecompense(int64_t serverId, const QDate& debut, const QDate& fin, const QString& devise,
                                double pourcentage);
    // "Montant : 12.50 USD\n(5.0% de 250 USD d'achats)".
    static QString texteRecompense(const Json& data, const QString& devise, double pourcentage);
    // Generates the reward `body` describes through `op` (Accepted's `data`: the reward). The server
    // offers no read of the rewards it made, so a lost reply cannot be settled: it stays unverified
    // and no reward goes again through `op` (a second one may be a double).
    static QCoro::Task<OperationResult> genererRecompense(ServerOperation& op, Json body);
    // Keeps the reward; nothing without a company id.
    static void garderRecompense(const Json& data, std::optional<int64_t> companyId);

    // --- Summaries and report.
    // The rows with purchases (debts), the heaviest first.
    static std::vector<ClientResume> lignesAchats(const std::vector<ClientResume>& summary);
    static std::vector<ClientResume> lignesDettes(const std::vector<ClientResume>& summary);
    struct Totaux {
        double cdf = 0, usd = 0;
    };
    static Totaux totalAchats(const std::vector<ClientResume>& rows);
    static Totaux totalDettes(const std::vector<ClientResume>& rows);
    static QString ligneTotal(const QString& prefix, const Totaux& t); // "Total : 2000 FC + 1.00 USD"
    // The two amounts of a summary line, each only when above 0: "2000 FC", "1.00 USD".
    static QStringList montantsLigne(double cdf, double usd);
    static Client clientDeLigne(const ClientResume& row, std::optional<int64_t> companyId);
    static CompteFidelite lireCompteFidelite(const Json& record);
    // Enrols the client (its server id) in the loyalty programme through `op`; no probe, the
    // request tells. A lost reply is settled by the client's account read back: one means it was
    // enrolled. Accepted's `data`: {"points_available": 0, "card_number": …}; Recorded's: the account.
    static QCoro::Task<OperationResult> inscrireFidelite(ServerOperation& op, int64_t serverId);
    static QString nomRapport(const QDate& today); // "rapport_clients_2024-03-05.pdf"
    static QByteArray rapportPdf(const std::vector<ClientResume>& summary, const Json& company, const PdfTheme& theme);
};

} // namespace kesoru
