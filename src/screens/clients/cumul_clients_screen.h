#pragma once

#include "core/json.h"
#include "services/auth_service.h"
#include "widgets/kesoru_screen.h"

#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class BottomSheet;
class BusyButton;
class FigureCard;
class KesoruTitleBar;
class ServerPages;

// "/cumul_clients": the bakery's clients with the purchases that await a rebate, the payment of a
// rebate (a percentage the server applies) and the rebates already paid. Server only.
class CumulClientsScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit CumulClientsScreen(QWidget* parent = nullptr);
    ~CumulClientsScreen() override;

    bool isLoading() const { return _loading; }
    bool hasAccess() const { return _access; }
    std::optional<QString> message() const { return _message; }
    double pourcentageDefaut() const { return _pourcentageDefaut; }

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* refreshButton() const { return _refresh; }
    ServerPages* pages() const { return _pages; }
    QList<FigureCard*> figureCards() const;
    // The client cards and payment rows in the order shown.
    QList<QWidget*> clientCards() const;
    QList<QWidget*> historyRows() const;

protected:
    void _charger() override;

private:
    void _render();
    QWidget* _buildClientCard(const Json& client);
    QWidget* _buildHistoriqueRow(const Json& payment);
    void _ouvrirModalPaiement(Json client);

    AuthService _auth;
    bool _loading = true;
    bool _access = false;
    std::optional<QString> _message;
    Json _clients = Json::array();
    Json _historique = Json::array();
    double _pourcentageDefaut = 20;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    ServerPages* _pages = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _list = nullptr;
};

} // namespace kesoru
