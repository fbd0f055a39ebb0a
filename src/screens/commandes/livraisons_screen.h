#pragma once

#include "core/json.h"
#include "utils/company_header.h"
#include "viewmodels/livraisons_viewmodel.h"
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

// "/livraisons": the company's deliveries of a period (today when it opens) with their figures,
// the payment filter and cards; the delivery form with its stock moves, the payment confirmation
// and the debt settlement (server first, pending locally when it cannot be reached), deletion,
// the delivery documents and the period report. The deliveries are synchronised in the
// background when the server answers.
class LivraisonsScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit LivraisonsScreen(QWidget* parent = nullptr);
    ~LivraisonsScreen() override;

    static constexpr int kCardBatch = 40;

    bool isLoading() const { return _loading; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::vector<Json>& deliveries() const { return _deliveries; }
    const std::vector<Json>& products() const { return _products; }
    double taux() const { return _taux; }
    QString paymentFilter() const { return _filter; }
    void setPaymentFilter(const QString& key);
    commandes::Period period() const { return _period; }
    bool isBluetoothPrinting() const { return _btPrinting; }

    QToolButton* refreshButton() const { return _refresh; }
    QPushButton* newButton() const { return _new; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* filterTag() const { return _filterTag; }
    QPushButton* paymentMenuButton() const { return _paymentButton; }
    QLabel* paymentLabel() const { return _paymentLabel; }
    FigureCard* figure(const QString& label) const;
    QString emptyText() const;
    QString bodyErrorText() const;
    QList<QWidget*> cards() const;
    QWidget* card(int64_t id) const;
    QMenu* screenMenu() const { return _menu; }
    QMenu* paymentMenu();

    void _loadData();
    void _loadFromLocal();
    void _syncInBackground();
    void _loadCompanyInfo();
    void _pickRange();
    void _openCreateOrEdit(std::optional<Json> delivery = std::nullopt);
    void _openConfirmPayment(Json delivery);
    void _openSettleDebt(Json delivery);
    void _deleteDelivery(Json delivery);
    void _printDelivery(Json delivery);
    void _exporterPdf();
    void _onDeliverySaved(int64_t id, bool created);
    void _onPaymentConfirmed(int64_t id);
    void _onDebtSettled(int64_t id, double amount, QString method, double reste);

protected:
    void _charger() override;
    void _applyTheme() override { _render(); }
    void resizeEvent(QResizeEvent* event) override;

private:
    void _render();
    void _renderList();
    void _appendCards();
    QWidget* _buildDeliveryCard(const Json& delivery);
    void _placeFloatingButton();
    std::optional<Json> _shownDelivery(int64_t id) const;

    static QCoro::Task<void> _pickRangeTask(QPointer<LivraisonsScreen> self);
    static QCoro::Task<void> _deleteTask(QPointer<LivraisonsScreen> self, Json delivery);
    static QCoro::Task<void> _printPdfTask(QPointer<LivraisonsScreen> self, Json delivery);
    static QCoro::Task<void> _printBluetoothTask(QPointer<LivraisonsScreen> self, Json delivery);
    static QCoro::Task<void> _autoPrintTask(QPointer<LivraisonsScreen> self, Json delivery);
    static QCoro::Task<void> _autoPrintDebtReceiptTask(QPointer<LivraisonsScreen> self, Json delivery, QString method,
                                                       double amount, double reste);
    static QCoro::Task<void> _exportTask(QPointer<LivraisonsScreen> self);

    bool _loading = true;
    bool _btPrinting = false;
    std::optional<QString> _error;
    std::vector<Json> _deliveries;
    std::vector<Json> _products;
    std::vector<const Json*> _shown;
    size_t _built = 0;
    QString _filter = QStringLiteral("tous");
    commandes::Period _period;
    double _taux = livraisons::kTauxDefaut;
    CompanyHeader _header;
    bool _companyRequested = false;
    bool _wasDesktop = false;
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
    QLabel* _paymentLabel = nullptr;
    QPushButton* _paymentButton = nullptr;
    QMenu* _paymentMenu = nullptr;
    QPushButton* _filterTag = nullptr;
    QVBoxLayout* _cardsLayout = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _new = nullptr;
};

} // namespace kesoru
