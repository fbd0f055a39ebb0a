#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/client.h"
#include "utils/pdf_helpers.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QDate>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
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

// The customers loaded for the screen and the subset a search leaves. Each client's search texts
// are lowered once when the rows are set, so a keystroke only compares texts.
class ClientsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ClientsListModel(QObject* parent = nullptr);

    void setData(std::vector<Client> clients, const std::vector<Json>& summary);
    // An empty text keeps every client; otherwise the lowered text must be in the full name, the
    // phone or the e-mail, lowered.
    void setFilter(const QString& text);
    QString filter() const { return _filter; }

    const std::vector<Client>& clients() const { return _clients; }
    const std::vector<Json>& summary() const { return _summary; }
    const Client& clientAt(int visibleRow) const;
    ClientFigures figuresAt(int visibleRow) const;
    ClientFigures figuresOf(int64_t clientId) const;
    const Json* summaryRowOf(int64_t clientId) const;
    const Client* clientById(int64_t clientId) const; // null when not loaded

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void _refilter();

    std::vector<Client> _clients;
    std::vector<Json> _summary;
    std::unordered_map<int64_t, size_t> _summaryByClientId;
    std::unordered_map<int64_t, size_t> _clientById;
    std::vector<QString> _names, _phones, _emails;
    std::vector<int> _visible;
    QString _filter;
};

// The customers screen without its widgets: loads, form, deletion, debt payment, rewards,
// summaries and the report.
class ClientsViewModel {
public:
    // --- Loading.
    struct Donnees {
        std::optional<int64_t> companyId;
        std::vector<Client> clients;
        std::vector<Json> summary;
        Json company = Json::object();
    };
    // The company's clients, summary rows and company row; nothing without a company id (the
    // caller keeps its lists). Raises on a database error.
    static Donnees charger();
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
    // Keeps the reward; nothing without a company id.
    static void garderRecompense(const Json& data, std::optional<int64_t> companyId);

    // --- Summaries and report.
    static std::vector<Json> lignesAchats(const std::vector<Json>& summary);
    static std::vector<Json> lignesDettes(const std::vector<Json>& summary);
    struct Totaux {
        double cdf = 0, usd = 0;
    };
    static Totaux totalAchats(const std::vector<Json>& rows);
    static Totaux totalDettes(const std::vector<Json>& rows);
    static QString ligneTotal(const QString& prefix, const Totaux& t); // "Total : 2000 FC + 1.00 USD"
    static QString nomLigne(const Json& row);
    static Client clientDeLigne(const Json& row, std::optional<int64_t> companyId);
    static QString nomRapport(const QDate& today); // "rapport_clients_2024-03-05.pdf"
    static QByteArray rapportPdf(const std::vector<Json>& summary, const Json& company, const PdfTheme& theme);
};

} // namespace kesoru
