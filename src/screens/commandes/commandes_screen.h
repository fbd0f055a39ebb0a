#pragma once

#include "core/json.h"
#include "utils/company_header.h"
#include "viewmodels/commandes_viewmodel.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class FigureCard;
class KesoruTitleBar;

// "/commandes": the company's customer orders of a period with their figures, filters and
// cards, the order form, status changes, marking delivered on the server, cancellation, the
// settlement of what remains due and the order invoice (PDF or 58 mm ticket). Works on the
// local database; the orders are synchronised in the background when the server answers.
class CommandesScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit CommandesScreen(QWidget* parent = nullptr);
    ~CommandesScreen() override;

    // Cards are added as the list is scrolled, this many at a time.
    static constexpr int kCardBatch = 40;

    bool isLoading() const { return _loading; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::vector<Json>& orders() const { return _orders; }
    const std::vector<Json>& products() const { return _products; }
    QString filterKey() const { return _filter; }
    void setFilterKey(const QString& key);
    commandes::Period period() const { return _period; }
    bool isBluetoothPrinting() const { return _btPrinting; }
    const CompanyHeader& companyHeader() const { return _header; }

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* refreshButton() const { return _refresh; }
    QToolButton* menuButton() const { return _menuButton; }
    QPushButton* newButton() const { return _new; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* periodButton() const { return _periodButton; }
    QPushButton* filterTag() const { return _filterTag; }
    QScrollArea* scrollArea() const { return _scroll; }
    FigureCard* figure(const QString& label) const;
    QString emptyText() const; // the empty list's text, empty when cards are shown
    QString bodyErrorText() const;
    // The cards shown now, in list order, and the card of an order.
    QList<QWidget*> cards() const;
    QWidget* card(int64_t id) const;
    // The screen menu with the counts of now.
    QMenu* screenMenu();

    // The operations of the screen and its actions.
    void _loadData();
    void _loadFromLocal();
    void _syncInBackground();
    void _loadCompanyInfo();
    void _pickRange();
    void _openCreateOrEdit(std::optional<Json> commande = std::nullopt);
    void _changeStatut(Json commande, QString statut);
    void _marquerLivree(Json commande);
    void _cancelCommande(Json commande);
    void _openSettleDebt(Json commande);
    void _printCommandeInvoice(Json commande);
    void _printCommandeBluetooth(Json commande);
    void _syncThenPrint(int64_t id);
    void _exporterCommandesPdf();

protected:
    void _charger() override;
    void _applyTheme() override { _render(); }
    void resizeEvent(QResizeEvent* event) override;

private:
    void _render();
    void _renderList();
    void _appendCards();
    QWidget* _buildCommandeCard(const Json& order);
    QMenu* _buildStatusMenu(const Json& order, QWidget* parent);
    void _apply(const commandes::ActionResult& result);
    void _startSyncIfOnline();
    void _notify(const commandes::Notice& notice);
    void _placeFloatingButton();
    void _onSaved(int64_t id, bool created);

    static QCoro::Task<void> _changeStatutTask(QPointer<CommandesScreen> self, Json order, QString statut);
    static QCoro::Task<void> _cancelTask(QPointer<CommandesScreen> self, Json order);
    static QCoro::Task<void> _marquerLivreeTask(QPointer<CommandesScreen> self, Json order);
    static QCoro::Task<void> _editTask(QPointer<CommandesScreen> self, Json order);
    static QCoro::Task<void> _pickRangeTask(QPointer<CommandesScreen> self);
    static QCoro::Task<void> _printPdfTask(QPointer<CommandesScreen> self, Json order);
    static QCoro::Task<void> _printBluetoothTask(QPointer<CommandesScreen> self, Json order);
    static QCoro::Task<void> _autoPrintTask(QPointer<CommandesScreen> self, Json order);
    static QCoro::Task<void> _syncThenPrintTask(QPointer<CommandesScreen> self, int64_t id);
    static QCoro::Task<void> _exportTask(QPointer<CommandesScreen> self, std::vector<Json> rows);

    bool _loading = true;
    bool _btPrinting = false;
    std::optional<QString> _error;
    std::vector<Json> _orders;
    std::vector<Json> _products;
    std::vector<const Json*> _shown;
    size_t _built = 0;
    QString _filter = QStringLiteral("tous");
    commandes::Period _period;
    CompanyHeader _header;
    bool _wasDesktop = false;
    bool _companyRequested = false;
    std::optional<bool> _styledDark;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    QToolButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _retry = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QPushButton* _periodButton = nullptr;
    QList<FigureCard*> _figures;
    QPushButton* _filterTag = nullptr;
    QVBoxLayout* _cardsLayout = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _new = nullptr;
};

} // namespace kesoru
