#pragma once

#include "models/succursale.h"
#include "services/auth_service.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class KesoruTitleBar;

// "/switch_succursale": the company's branches, refreshed from the server when it answers, and
// the choice of the session's current branch. Works offline from the stored branches.
class SwitchSuccursaleScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit SwitchSuccursaleScreen(QWidget* parent = nullptr);
    ~SwitchSuccursaleScreen() override;

    bool isLoading() const { return _loading; }
    bool isSwitching() const { return _switching; }
    bool canManageSuccursales() const { return _canManage; }
    const std::vector<Succursale>& succursales() const { return _succursales; }
    std::optional<int64_t> selectedId() const;
    QString message() const; // the empty list's text as shown

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* refreshButton() const { return _refresh; }
    QToolButton* menuButton() const { return _menu; }
    QPushButton* retryButton() const { return _retry; }
    // The card of a branch, and its "Changer" button (null on the active card).
    QWidget* card(int64_t id) const;
    QPushButton* changeButton(int64_t id) const;
    // The cards in the order shown.
    QList<QWidget*> cards() const;

protected:
    void _charger() override { _loadData(); }

private:
    void _loadData();
    void _switchSuccursale(const Succursale& succursale);
    void _showError(const QString& text);
    QWidget* _buildSuccursaleCard(const Succursale& succursale);
    void _render();
    void _backToDashboard();

    AuthService _auth;
    bool _loading = true;
    bool _switching = false;
    bool _canManage = false;
    std::vector<Succursale> _succursales;
    std::optional<Succursale> _selected;
    std::optional<QString> _message;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    QToolButton* _menu = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _retry = nullptr;
    QWidget* _listHost = nullptr;
    QVBoxLayout* _listLayout = nullptr;
};

} // namespace kesoru
