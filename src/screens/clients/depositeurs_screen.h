#pragma once

#include "models/depositeur.h"
#include "services/auth_service.h"
#include "widgets/kesoru_screen.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class FigureCard;
class KesoruTitleBar;
class ServerPages;

// "/depositeurs": the consignors who sell from a depot of their own, their creation, and their
// deactivation and reactivation. Administrators only; server only.
class DepositeursScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit DepositeursScreen(QWidget* parent = nullptr);
    ~DepositeursScreen() override;

    bool isLoading() const { return _loading; }
    bool hasAccess() const { return _access; }
    std::optional<QString> message() const { return _message; }
    const std::vector<Depositeur>& depositeurs() const { return _depositeurs; }

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* refreshButton() const { return _refresh; }
    QPushButton* addButton() const { return _add; }
    ServerPages* pages() const { return _pages; }
    QList<FigureCard*> figureCards() const;
    QList<QWidget*> cards() const;

protected:
    void _charger() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _render();
    QWidget* _buildCarteDepositeur(const Depositeur& d);
    void _reactiver(Depositeur d);
    void _desactiver(Depositeur d);
    void _ouvrirFormulaireCreation();
    void _placeAdd();

    AuthService _auth;
    bool _loading = true;
    bool _access = false;
    std::optional<QString> _message;
    std::vector<Depositeur> _depositeurs;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    QPushButton* _add = nullptr;
    ServerPages* _pages = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _list = nullptr;
};

} // namespace kesoru
