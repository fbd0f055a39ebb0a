#pragma once

#include "core/json.h"
#include "widgets/kesoru_screen.h"

#include <QRect>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class FideliteMembresModel;
class KesoruTitleBar;
class OfflineBanner;

// "/fidelite_clients": the loyalty programme's members as the server keeps them (the last list
// kept for offline use), search, point adjustment and history. Server only.
class FideliteClientsScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit FideliteClientsScreen(QWidget* parent = nullptr);
    ~FideliteClientsScreen() override;

    bool isLoading() const { return _loading; }
    bool isOffline() const { return _offline; }
    std::optional<QString> message() const { return _message; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* refreshButton() const { return _refresh; }
    OfflineBanner* banner() const { return _banner; }
    QLineEdit* searchField() const { return _search; }
    QListView* listView() const { return _view; }
    FideliteMembresModel* model() const { return _model; }
    QPushButton* retryButton() const { return _retry; }
    // What the body shows: the message page's text, the list's notice, or empty for the cards.
    QString bodyText() const;
    bool isListShown() const;
    // Where a card's "Historique" or "Points" button is, in the view's viewport.
    QRect cardButton(int row, const QString& label) const;

protected:
    void _charger() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _render();
    void _showAjusterPoints(Json membre);
    void _showHistorique(Json membre);

    bool _loading = true;
    bool _offline = false;
    std::optional<QString> _message;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    OfflineBanner* _banner = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _messageLabel = nullptr;
    QPushButton* _retry = nullptr;
    QLabel* _notice = nullptr;
    QListView* _view = nullptr;
    FideliteMembresModel* _model = nullptr;
};

} // namespace kesoru
