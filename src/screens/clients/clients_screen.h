#pragma once

#include "core/json.h"
#include "models/client.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class ClientsListModel;
class KesoruTitleBar;
struct ClientsMessage;

// "/clients": the company's customers from the local database with their purchases and debts,
// search, the customer form and deletion; the debt payment, the reward and the loyalty dialog
// (server calls); the purchases and debts sheets and the A4 report.
class ClientsScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit ClientsScreen(QWidget* parent = nullptr);
    ~ClientsScreen() override;

    bool isLoading() const { return _loading; }
    std::optional<int64_t> companyId() const { return _companyId; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QLineEdit* searchField() const { return _search; }
    QToolButton* clearSearchButton() const { return _clear; }
    QString countText() const;
    QListView* listView() const { return _view; }
    ClientsListModel* model() const { return _model; }
    QString emptyTextShown() const; // "Aucun client trouvé", the read error, or empty
    QPushButton* emptyAddButton() const { return _emptyAdd; }
    QMenu* screenMenu() const { return _menu; }
    QDialog* formDialog() const { return _form; }

    // Where a card's button ("Clôturer", "Payer", "Ajuster", or "menu") is, in the view's
    // viewport; empty when the card has none.
    QRect cardButton(int row, const QString& label) const;
    // The card's menu entries as they would show.
    QStringList cardMenuLabels(int row) const;
    // Runs a card menu entry by its label, as choosing it in the menu does.
    bool chooseCardMenu(int row, const QString& label);

    void openAddForm();

protected:
    void _charger() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FormWidgets;

    void _loadData();
    void _show();
    void _onCardClicked(const QPoint& pos);
    QMenu* _buildCardMenu(int row, QWidget* parent);
    void _openMenuAction(const QString& value);

    void _editClient(const Client& client);
    void _showFormDialog();
    void _saveClient();
    void _resetForm();
    void _deleteClient(Client client);

    std::optional<int64_t> _serverIdOrWarn(const Client& client);
    void _showPayDebtDialog(Client client, QString currency, QString label, double debt);
    void _showDebtDetails(Client client);
    void _closeDebt(Client client, double detteCdf, double detteUsd);
    void _submitDebtPayment(int64_t serverId, QString currency, QString label, QString method, double amount,
                            std::function<void()> then = {});
    void _showRewardDialog(Client client);
    void _showFideliteDialog(Client client);

    void _showCumulAchats();
    void _showDettesClients();
    void _exporterRapportPdf();

    void _message(const ClientsMessage& m);

    bool _loading = true;
    std::optional<int64_t> _companyId;
    Json _company = Json::object();
    std::optional<QString> _readError;
    std::optional<int64_t> _editingId;

    KesoruTitleBar* _titleBar = nullptr;
    QMenu* _menu = nullptr;
    QLineEdit* _search = nullptr;
    QToolButton* _clear = nullptr;
    QLabel* _count = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _emptyAdd = nullptr;
    QListView* _view = nullptr;
    ClientsListModel* _model = nullptr;
    QDialog* _form = nullptr;
    FormWidgets* _fields = nullptr;
};

} // namespace kesoru
