#pragma once

#include "services/auth_service.h"
#include "viewmodels/stock_management.h"
#include "widgets/module_list_screen.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace kesoru {

class OfflineBanner;
class RecordForm;

// "/stock_in" and "/stock_out": goods received and goods taken out of stock, one product at a
// time, written locally and pushed in the background; the history of the latest movements and
// the A4 stock report of a period.
class StockManagementScreen : public ModuleList<MouvementStock> {
    Q_OBJECT
public:
    explicit StockManagementScreen(QString mode = QStringLiteral("in"), QWidget* parent = nullptr);
    ~StockManagementScreen() override;

    bool hasAccess() const { return _access; }
    bool isSaving() const { return _saving; }
    bool isReporting() const { return _reporting; }
    const std::vector<Product>& products() const { return _products; }
    const std::vector<MouvementStock>& movements() const { return rows(); }
    const EntreeFormulaire& entree() const { return _entree; }
    const SortieFormulaire& sortie() const { return _sortie; }

    QTabBar* tabs() const { return _tabs; }
    QListView* historyView() const { return view(); }
    // The movement card as the history draws it.
    CardView historyCard(int row) const { return cardAt(row); }
    RecordForm* entreeForm() const { return _entreeForm; }
    RecordForm* sortieForm() const { return _sortieForm; }
    QString refusalText() const;      // the refusal or the failed load's text; empty otherwise
    QString pendingText() const;      // empty while the strip is hidden
    QString historyEmptyText() const; // empty while the list shows
    QString disponibleText() const;

    // The report for that period, as the range picker would give it.
    void genererRapport(const QDate& debut, const QDate& fin);

protected:
    void _charger() override;
    void _startLoad(int generation, ListPeriod period) override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildForms();
    // Where each field's text is kept: the form records' members, by field key.
    std::vector<std::pair<QString, QString*>> _textPlaces(bool entree);
    void _bindTexts(RecordForm* form, bool entree);
    void _pickProduct(bool entree);
    void _pickExpiry();
    void _submitEntree();
    void _submitSortie();
    // A movement: checked, written in one transaction, shown, then pushed in the background.
    void _submit(const std::optional<QString>& refused, const std::function<MouvementEnregistre()>& write,
                 const std::function<void()>& clear, const QString& doneText, const QString& failure);
    void _appliquerMouvementLocalement(const MouvementEnregistre& m);
    void _rechargerApresMouvement();
    // Takes the products read and hands back the history's rows.
    std::vector<MouvementStock> _shown(StockLu lu);
    void _genererRapportPdf();
    void _setReporting(bool reporting);
    void _snack(const QString& message);
    void _setSaving(bool saving);
    void _showSaving();
    void _showForms();
    void _showTab();
    void _afterRows();
    void _restyle();

    QString _mode;
    AuthService _auth;
    bool _access = false;
    bool _saving = false;
    bool _reporting = false;
    bool _showing = false;
    std::optional<bool> _formsDark;
    std::optional<User> _user;
    std::optional<int64_t> _companyId;
    std::vector<Product> _products;
    EntreeFormulaire _entree;
    SortieFormulaire _sortie;

    QWidget* _top = nullptr; // the tabs and the offline strip
    QToolButton* _reportButton = nullptr;
    OfflineBanner* _banner = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _formPages = nullptr;

    RecordForm* _entreeForm = nullptr;
    QPushButton* _entreeProduct = nullptr;
    QPushButton* _expiry = nullptr;

    RecordForm* _sortieForm = nullptr;
    QPushButton* _sortieProduct = nullptr;
    QLabel* _disponible = nullptr;
    QRadioButton* _fifo = nullptr;
    QRadioButton* _lifo = nullptr;

    QWidget* _pendingStrip = nullptr;
    QLabel* _pendingMark = nullptr;
    QLabel* _pending = nullptr;
};

} // namespace kesoru
