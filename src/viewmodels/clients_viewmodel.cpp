#include "viewmodels/clients_viewmodel.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"
#include "utils/report_pdf.h"

#include <algorithm>

namespace kesoru {

namespace {

// Francs per dollar for ranking only: no amount is converted with it.
constexpr double kRankRate = 2800;

bool isUsd(const QString& label) { return label == QLatin1String("USD"); }

ClientsViewModel::ReservationsSync& reservationsSync() {
    static ClientsViewModel::ReservationsSync sync;
    return sync;
}

QCoro::Task<SyncResult> noReservationsSync() { co_return SyncResult::success; }

std::vector<Json> ranked(const std::vector<Json>& summary, const char* cdf, const char* usd) {
    std::vector<Json> out;
    for (const Json& row : summary)
        if (ClientsViewModel::num(row, cdf) > 0 || ClientsViewModel::num(row, usd) > 0) out.push_back(row);
    const auto weight = [&](const Json& r) { return ClientsViewModel::num(r, cdf) + ClientsViewModel::num(r, usd) * kRankRate; };
    std::stable_sort(out.begin(), out.end(), [&](const Json& a, const Json& b) { return weight(a) > weight(b); });
    return out;
}

ClientsViewModel::Totaux totals(const std::vector<Json>& rows, const char* cdf, const char* usd) {
    ClientsViewModel::Totaux t;
    for (const Json& r : rows) {
        t.cdf += ClientsViewModel::num(r, cdf);
        t.usd += ClientsViewModel::num(r, usd);
    }
    return t;
}

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace

double ClientFigures::paye(double achats, double dette) { return std::max(0.0, achats - dette); }

// ---------------------------------------------------------------- model

ClientsListModel::ClientsListModel(QObject* parent) : QAbstractListModel(parent) {}

void ClientsListModel::setData(std::vector<Client> clients, const std::vector<Json>& summary) {
    beginResetModel();
    _clients = std::move(clients);
    _summary = summary;
    _summaryByClientId.clear();
    for (size_t i = 0; i < _summary.size(); ++i) {
        const auto it = _summary[i].find("client_id");
        if (it != _summary[i].end() && it->is_number_integer()) _summaryByClientId[it->get<int64_t>()] = i;
    }
    _names.clear();
    _phones.clear();
    _emails.clear();
    _clientById.clear();
    for (size_t i = 0; i < _clients.size(); ++i)
        if (_clients[i].id) _clientById[*_clients[i].id] = i;
    for (const Client& c : _clients) {
        _names.push_back(c.fullName().toLower());
        _phones.push_back(c.phone.toLower());
        _emails.push_back(c.email ? c.email->toLower() : QString());
    }
    _refilter();
    endResetModel();
}

void ClientsListModel::setFilter(const QString& text) {
    if (text == _filter) return;
    beginResetModel();
    _filter = text;
    _refilter();
    endResetModel();
}

void ClientsListModel::_refilter() {
    _visible.clear();
    _visible.reserve(_clients.size());
    const QString needle = _filter.toLower();
    for (size_t i = 0; i < _clients.size(); ++i) {
        if (needle.isEmpty() || _names[i].contains(needle) || _phones[i].contains(needle) ||
            (!_emails[i].isEmpty() && _emails[i].contains(needle)))
            _visible.push_back(int(i));
    }
}

const Client& ClientsListModel::clientAt(int visibleRow) const { return _clients.at(size_t(_visible.at(size_t(visibleRow)))); }

const Json* ClientsListModel::summaryRowOf(int64_t clientId) const {
    const auto it = _summaryByClientId.find(clientId);
    return it == _summaryByClientId.end() ? nullptr : &_summary[it->second];
}

const Client* ClientsListModel::clientById(int64_t clientId) const {
    const auto it = _clientById.find(clientId);
    return it == _clientById.end() ? nullptr : &_clients[it->second];
}

ClientFigures ClientsListModel::figuresOf(int64_t clientId) const {
    ClientFigures f;
    const Json* row = summaryRowOf(clientId);
    if (!row) return f;
    f.hasRow = true;
    f.achatsCdf = ClientsViewModel::num(*row, "achats_cdf");
    f.achatsUsd = ClientsViewModel::num(*row, "achats_usd");
    f.detteCdf = ClientsViewModel::num(*row, "dette_cdf");
    f.detteUsd = ClientsViewModel::num(*row, "dette_usd");
    return f;
}

ClientFigures ClientsListModel::figuresAt(int visibleRow) const {
    const Client& c = clientAt(visibleRow);
    return c.id ? figuresOf(*c.id) : ClientFigures{};
}

int ClientsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant ClientsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_visible.size())) return {};
    if (role == Qt::DisplayRole) return clientAt(index.row()).fullName();
    return {};
}

// ---------------------------------------------------------------- loading

ClientsViewModel::Donnees ClientsViewModel::charger() {
    Donnees d;
    d.companyId = AuthService::instance().getCompanyId();
    if (!d.companyId) return d;
    const ClientsStore store;
    d.clients = store.getAllClients(*d.companyId);
    d.summary = store.getClientFinancialSummary(*d.companyId);
    d.company = CompanyStore().getCompanyLocal(*d.companyId).value_or(Json::object());
    return d;
}

QString ClientsViewModel::erreurLecture(const QString& error) { return QStringLiteral("Erreur de lecture locale : ") + error; }

double ClientsViewModel::num(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number()) return 0;
    return it->get<double>();
}

QString ClientsViewModel::texte(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    if (it->is_string()) return toQString(it->get<std::string>());
    return toQString(it->dump());
}

// ---------------------------------------------------------------- form and deletion

std::vector<QString> ClientsViewModel::champsManquants(const Formulaire& form) {
    std::vector<QString> out;
    if (form.firstName.isEmpty()) out.push_back(QStringLiteral("first_name"));
    if (form.lastName.isEmpty()) out.push_back(QStringLiteral("last_name"));
    if (form.phone.isEmpty()) out.push_back(QStringLiteral("phone"));
    return out;
}

std::optional<ClientsMessage> ClientsViewModel::enregistrer(const Formulaire& form, std::optional<int64_t> editingId,
                                                            int64_t companyId) {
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
    client.isSynced = 0;
    if (!editingId) {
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

bool ClientsViewModel::supprimer(int64_t clientId, int64_t companyId) {
    return ClientsStore().deleteClient(clientId, companyId) > 0;
}

// ---------------------------------------------------------------- debt payment

QString ClientsViewModel::messageNonSynchronise() {
    return QStringLiteral("Client pas encore synchronisé - réessayez après synchronisation");
}

QString ClientsViewModel::montant(double value, const QString& label) {
    return money::fixe(value, isUsd(label) ? 2 : 0) + QLatin1Char(' ') + label;
}

QString ClientsViewModel::saisie(double value, const QString& label) { return money::fixe(value, isUsd(label) ? 2 : 0); }

double ClientsViewModel::lireNombre(const QString& text) {
    bool ok = false;
    const double v = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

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
    const auto success = reply.find("success");
    if (success == reply.end() || !success->is_boolean() || !success->get<bool>()) {
        const QString message = texte(reply, "message");
        return {ClientsMessage::Kind::Error, message.isEmpty() ? QStringLiteral("Erreur") : message};
    }
    const auto dataIt = reply.find("data");
    const Json data = dataIt != reply.end() && dataIt->is_object() ? *dataIt : Json::object();
    const auto applied = data.find("montant_applique");
    const double appliedAmount = applied != data.end() && applied->is_number() ? applied->get<double>() : amountSent;
    const double reste = num(data, "reste_a_payer");
    if (reste > 0)
        return {ClientsMessage::Kind::Success,
                QStringLiteral("💰 ") + montant(appliedAmount, label) + QStringLiteral(" payé - reste ") + montant(reste, label)};
    return {ClientsMessage::Kind::Success, QStringLiteral("✅ Dette entièrement soldée")};
}

std::optional<QString> ClientsViewModel::questionCloture(const Client& client, double detteCdf, double detteUsd) {
    QStringList parts;
    if (detteCdf > 0) parts << montant(detteCdf, QStringLiteral("FC"));
    if (detteUsd > 0) parts << montant(detteUsd, QStringLiteral("USD"));
    if (parts.isEmpty()) return std::nullopt;
    return QStringLiteral("Solder entièrement la dette de ") + client.fullName() + QStringLiteral(" (") +
           parts.join(QStringLiteral(" + ")) + QStringLiteral(") en espèces ?");
}

void ClientsViewModel::setReservationsSync(ReservationsSync sync) { reservationsSync() = std::move(sync); }

QCoro::Task<void> ClientsViewModel::synchroniserApresPaiement() {
    auto ventes = SyncService::syncVentesOnly();
    (void)co_await ventes;
    auto reservations = reservationsSync() ? reservationsSync()() : noReservationsSync();
    (void)co_await reservations;
}

// ---------------------------------------------------------------- rewards

std::optional<QString> ClientsViewModel::verifierRecompense(const QString& percentageText, const QDate& debut,
                                                            const QDate& fin) {
    const double p = lireNombre(percentageText);
    if (!(p > 0) || p > 100) return QStringLiteral("Pourcentage invalide (0-100)");
    if (debut > fin) return QStringLiteral("Période invalide");
    return std::nullopt;
}

Json ClientsViewModel::corpsRecompense(int64_t serverId, const QDate& debut, const QDate& fin, const QString& devise,
                                       double pourcentage) {
    Json body = Json::object();
    body["action"] = "generer_recompense";
    body["client_id"] = serverId;
    body["date_debut"] = debut.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    body["date_fin"] = fin.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    body["devise"] = devise.toStdString();
    body["pourcentage"] = pourcentage;
    return body;
}

QString ClientsViewModel::texteRecompense(const Json& data, const QString& devise, double pourcentage) {
    const int decimals = devise == QLatin1String("USD") ? 2 : 0;
    return QStringLiteral("Montant : ") + money::fixe(num(data, "montant_recompense"), decimals) + QLatin1Char(' ') + devise +
           QStringLiteral("\n(") + money::fixe(pourcentage, 1) + QStringLiteral("% de ") +
           money::fixe(num(data, "total_achats"), 0) + QLatin1Char(' ') + devise + QStringLiteral(" d'achats)");
}

void ClientsViewModel::garderRecompense(const Json& data, std::optional<int64_t> companyId) {
    if (!companyId) return;
    ClientsStore().cacheRecompense(data, *companyId);
}

// ---------------------------------------------------------------- summaries and report

std::vector<Json> ClientsViewModel::lignesAchats(const std::vector<Json>& summary) {
    return ranked(summary, "achats_cdf", "achats_usd");
}
std::vector<Json> ClientsViewModel::lignesDettes(const std::vector<Json>& summary) {
    return ranked(summary, "dette_cdf", "dette_usd");
}
ClientsViewModel::Totaux ClientsViewModel::totalAchats(const std::vector<Json>& rows) {
    return totals(rows, "achats_cdf", "achats_usd");
}
ClientsViewModel::Totaux ClientsViewModel::totalDettes(const std::vector<Json>& rows) {
    return totals(rows, "dette_cdf", "dette_usd");
}

QString ClientsViewModel::ligneTotal(const QString& prefix, const Totaux& t) {
    QString line = prefix + money::fixe(t.cdf, 0) + QStringLiteral(" FC");
    if (t.usd > 0) line += QStringLiteral(" + ") + money::fixe(t.usd, 2) + QStringLiteral(" USD");
    return line;
}

QString ClientsViewModel::nomLigne(const Json& row) {
    return texte(row, "first_name") + QLatin1Char(' ') + texte(row, "last_name");
}

Client ClientsViewModel::clientDeLigne(const Json& row, std::optional<int64_t> companyId) {
    Client c;
    const auto id = row.find("client_id");
    if (id != row.end() && id->is_number_integer()) c.id = id->get<int64_t>();
    c.firstName = texte(row, "first_name");
    c.lastName = texte(row, "last_name");
    c.phone = texte(row, "phone");
    c.companyId = companyId.value_or(0);
    c.createdAt = Clock::now();
    c.isSynced = 0;
    return c;
}

QString ClientsViewModel::nomRapport(const QDate& today) {
    return QStringLiteral("rapport_clients_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QByteArray ClientsViewModel::rapportPdf(const std::vector<Json>& summary, const Json& company, const PdfTheme& theme) {
    const std::vector<Json> achats = lignesAchats(summary);
    const std::vector<Json> dettes = lignesDettes(summary);
    const Totaux ta = totalAchats(achats);
    const Totaux td = totalDettes(dettes);

    ReportWriter report(theme, ReportOrientation::Portrait, 24);
    QString name = texte(company, "company_name");
    if (!company.contains("company_name") || company["company_name"].is_null()) name = QStringLiteral("KESORU");
    report.headerText(name, 16, true);
    report.headerSpace(2);
    report.headerText(QStringLiteral("RAPPORT CLIENTS - ACHATS ET DETTES"), 12, true);
    report.headerSpace(4);
    report.headerText(reportGeneratedText(), 9, false, QColor(0x42, 0x42, 0x42));
    report.headerSpace(8);
    report.headerRule();
    report.setPageWord(QStringLiteral("Page"));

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
    for (const Json& r : achats)
        ach.rows.push_back({nomLigne(r), texte(r, "nb_ventes"), money::fixe(num(r, "achats_cdf"), 0),
                            money::fixe(num(r, "achats_usd"), 2)});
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
    for (const Json& r : dettes)
        det.rows.push_back({nomLigne(r), texte(r, "phone"), money::fixe(num(r, "dette_cdf"), 0),
                            money::fixe(num(r, "dette_usd"), 2)});
    report.table(det);
    report.space(6);
    report.text(QStringLiteral("Total dettes : ") + money::fixe(td.cdf, 0) + QStringLiteral(" FC + ") + money::fixe(td.usd, 2) +
                    QStringLiteral(" USD"),
                10, true, Qt::AlignRight, QColor(0xC6, 0x28, 0x28));
    return report.render();
}

} // namespace kesoru
