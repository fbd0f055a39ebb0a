#pragma once

#include "services/auth_service.h"
#include "viewmodels/stock_management.h"
#include "widgets/card_view.h"
#include "screens/catalogue/stock_frame.h"
#include "widgets/kesoru_screen.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace kesoru {

class BusyButton;
class KesoruTitleBar;
class OfflineBanner;

// "/stock_in" and "/stock_out": goods received and goods taken out of stock, one product at a
// time, written locally and pushed in the background; the history of the latest movements and
// the A4 stock report of a period.
class StockManagementScreen : public StockPageScreen {
    Q_OBJECT
public:
    explicit StockManagementScreen(QString mode = QStringLiteral("in"), QWidget* parent = nullptr);
    ~StockManagementScreen() override;

    bool isLoading() const { return _loading; }
    bool hasAccess() const { return _access; }
    bool isSaving() const { return _saving; }
    bool isReporting() const { return _reporting; }
    const std::vector<Product>& products() const { return _products; }
    const std::vector<Json>& movements() const;
    const EntreeFormulaire& entree() const { return _entree; }
    const SortieFormulaire& sortie() const { return _sortie; }

    KesoruTitleBar* titleBar() const { return _frame.titleBar; }
    QTabBar* tabs() const { return _tabs; }
    QListView* historyView() const { return _historyView; }
    const StockHistoriqueModel* history() const { return _history; }
    // The movement card as the history draws it.
    CardView historyCard(int row) const;
    OfflineBanner* offlineBanner() const { return _banner; }
    QString refusalText() const;      // empty unless the refusal shows
    QString pendingText() const;      // empty while the strip is hidden
    QString historyEmptyText() const; // empty while the list shows
    QString disponibleText() const;

    // The report for that period, as the range picker would give it.
    void genererRapport(const QDate& debut, const QDate& fin);

protected:
    void _charger() override;

private:
    QWidget* _buildEntreeTab();
    QWidget* _buildSortieTab();
    QWidget* _buildHistoriqueTab();
    void _pickProduct(bool entree);
    void _pickExpiry();
    void _submitEntree();
    void _submitSortie();
    // A movement: checked, written in one transaction, shown, then pushed in the background.
    void _submit(const std::optional<QString>& refused, const std::function<MouvementEnregistre()>& write,
                 const std::function<void()>& clear, const QString& doneText, const QString& failure);
    void _appliquerMouvementLocalement(const MouvementEnregistre& m);
    void _rechargerApresMouvement();
    void _genererRapportPdf();
    void _snack(const QString& message);
    void _setSaving(bool saving);
    void _showForms();
    void _refreshHistory();
    void _restyle() override;

    QString _mode;
    AuthService _auth;
    bool _loading = true;
    bool _access = false;
    bool _saving = false;
    bool _reporting = false;
    bool _showing = false;
    std::optional<User> _user;
    std::optional<int64_t> _companyId;
    std::vector<Product> _products;
    EntreeFormulaire _entree;
    SortieFormulaire _sortie;

    StockFrame _frame;
    QToolButton* _reportButton = nullptr;
    OfflineBanner* _banner = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _tabPages = nullptr;

    QPushButton* _entreeProduct = nullptr;
    QLineEdit* _entreeQuantite = nullptr;
    QLineEdit* _prixAchat = nullptr;
    QLineEdit* _prixVente = nullptr;
    QPushButton* _expiry = nullptr;
    QLineEdit* _reference = nullptr;
    QPlainTextEdit* _entreeNotes = nullptr;
    BusyButton* _entreeSubmit = nullptr;

    QPushButton* _sortieProduct = nullptr;
    QLineEdit* _sortieQuantite = nullptr;
    QLabel* _disponible = nullptr;
    QRadioButton* _fifo = nullptr;
    QRadioButton* _lifo = nullptr;
    QComboBox* _motif = nullptr;
    QLineEdit* _destination = nullptr;
    QPlainTextEdit* _sortieNotes = nullptr;
    BusyButton* _sortieSubmit = nullptr;

    QStackedWidget* _historyPages = nullptr;
    QLabel* _historyEmpty = nullptr;
    QWidget* _pendingStrip = nullptr;
    QLabel* _pending = nullptr;
    QListView* _historyView = nullptr;
    StockHistoriqueModel* _history = nullptr;
    CardListModel* _cards = nullptr;
    CardViewDelegate* _cardDelegate = nullptr;
};

} // namespace kesoru
