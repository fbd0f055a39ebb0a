#pragma once

#include "core/json.h"
#include "models/client.h"
#include "models/product.h"
#include "models/retrait_bon.h"
#include "documents/retrait_bon_documents.h"
#include "viewmodels/retrait_client_viewmodel.h"
#include "widgets/module_list_screen.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QToolButton;

namespace kesoru {

// Not included: the point of sale has a widget of the same name as the cart line.
class Cart;
class CartView;
class ConnectivityMonitor;
class ProductPicker;
class RecordForm;

// The strip over the tabs: offline, the long offline sentence; online with vouchers waiting to be
// sent, their count; otherwise nothing. No result known yet counts as online.
class ConnectivityBanner : public QWidget {
    Q_OBJECT
public:
    explicit ConnectivityBanner(QWidget* parent = nullptr);
    ~ConnectivityBanner() override;

    void setPendingCount(int count);
    QString text() const; // what it shows; empty when hidden
    bool isOffline() const { return _online.has_value() && !*_online; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();

    std::optional<bool> _online;
    int _pending = 0;
    QLabel* _icon = nullptr;
    QLabel* _text = nullptr;
    std::unique_ptr<ConnectivityMonitor> _monitor;
};

// "Payer le bon …": the payment of a reservation. It cannot be dismissed by a click outside or
// Escape; "Annuler" closes it at any time, and an answer that arrives after that is dropped.
class RetraitPaiementDialog : public QDialog {
    Q_OBJECT
public:
    RetraitPaiementDialog(QWidget* parent, const RetraitBon& bon);

    const retraits::Paiement& paiement() const { return _paiement; }
    QComboBox* deviseBox() const { return _devise; }
    QComboBox* methodeBox() const { return _methode; }
    QLineEdit* montantField() const { return _montant; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }
    bool isBusy() const { return _busy; }
    void setBusy(bool busy);

    static RetraitPaiementDialog* openDialog(); // the latest one open, or null

signals:
    void confirmed();

protected:
    void reject() override {}

private:
    retraits::Paiement _paiement;
    bool _busy = false;
    QComboBox* _devise = nullptr;
    QComboBox* _methode = nullptr;
    QLineEdit* _montant = nullptr;
    QPushButton* _confirm = nullptr;
    QPushButton* _cancel = nullptr;
};

// "/retrait_client": withdrawal vouchers. "Nouveau bon" takes goods paid now or reserved, sent to
// the server or kept with their request when it cannot be reached; "Bons" lists them (the module
// list: cards, served filter, period, search) with their status changes, payment, deletion or
// cancellation and printing. Local stock is never touched.
class RetraitClientScreen : public ModuleList<retraits::BonEntry> {
    Q_OBJECT
public:
    explicit RetraitClientScreen(QWidget* parent = nullptr);
    ~RetraitClientScreen() override;

    static constexpr int kFormTab = 0;
    static constexpr int kBonsTab = 1;

    bool isSaving() const { return _saving; }
    bool isPrinting() const { return _printing; }
    ServerOperation* paiement() const { return _paiement; } // a voucher's payment
    const std::vector<retraits::BonEntry>& bons() const { return rows(); }
    const std::vector<Product>& products() const { return _products; }
    const retraits::NouveauBon& form() const { return _form; }
    const std::optional<retraits::Periode>& periode() const { return _periode; }
    const Json& company() const { return _company.company; }
    // The visible row of a voucher's card; -1 when it is not shown.
    int visibleRowOf(int64_t id) const;

    QTabBar* tabs() const { return _tabs; }
    ConnectivityBanner* banner() const { return _banner; }
    QToolButton* filterMenuButton() const { return _filterMenu; }
    QPushButton* periodeButton() const { return _periodButton; }
    QToolButton* periodeClearButton() const { return _periodClear; }
    QWidget* filterBar() const { return _filterBar; }

    // "Nouveau bon": the products picked into the cart above the form's fields.
    RecordForm* nouveauBonForm() const { return _nouveau; }
    ProductPicker* productPicker() const { return _picker; }
    QComboBox* clientBox() const;
    QLineEdit* nameField() const;
    QLineEdit* phoneField() const;
    QLineEdit* productSearch() const;
    QLabel* totalLabel() const { return _total; }
    QPushButton* dateButton() const { return _dateButton; }
    QPlainTextEdit* notesField() const;
    QCheckBox* payNowSwitch() const;
    QComboBox* deviseBox() const;
    QComboBox* methodeBox() const;
    QLineEdit* montantField() const;
    QPushButton* createButton() const;
    QPushButton* cartButton(int64_t productId, const QString& which) const; // "minus", "quantity", "plus", "delete"

    // The screen's operations.
    void _synchroniserEtRecharger();
    void setFiltreServi(const QString& value);
    void setPeriode(std::optional<retraits::Periode> periode);
    void _choisirPeriode();
    void _changerStatut(RetraitBon bon, QString statut);
    void _supprimerBon(RetraitBon bon);
    void _confirmerPaiement(RetraitBon bon);
    void _imprimerBonSystem(RetraitBonDocument document);
    void _imprimerBonBluetooth(RetraitBonDocument document);
    void _creerBon();
    void setDatePrevue(std::optional<QDate> date);

protected:
    void _charger() override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildNouveauBonTab();
    QWidget* _buildFiltreBar();
    void _showTab();
    void _afterRows();
    void _refreshFiltreBar();
    void _refreshClients();
    void _refreshProducts();
    void _cartChanged();
    void _fieldChanged(const QString& key);
    void _applyFormToFields();
    void _replaceBon(const RetraitBon& bon);
    void _notify(const retraits::Notice& notice);
    void _restyle();
    void _pickDate();

    bool _saving = false;
    ServerOperation* _paiement = new ServerOperation(this);
    bool _printing = false;
    bool _showing = false;
    std::optional<bool> _styledDark;
    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    std::vector<Product> _products;
    std::vector<Client> _clients;
    CompanyHeader _company; // no logo: neither voucher prints one
    std::optional<retraits::Periode> _periode;
    retraits::NouveauBon _form;
    std::unique_ptr<Cart> _cart;

    ConnectivityBanner* _banner = nullptr;
    QTabBar* _tabs = nullptr;
    QScrollArea* _formPage = nullptr;

    QWidget* _filterBar = nullptr;
    QToolButton* _filterMenu = nullptr;
    QPushButton* _periodButton = nullptr;
    QToolButton* _periodClear = nullptr;

    QWidget* _formHost = nullptr;
    RecordForm* _nouveau = nullptr;
    ProductPicker* _picker = nullptr;
    QWidget* _cartBox = nullptr;
    CartView* _cartView = nullptr;
    QLabel* _total = nullptr;
    QPushButton* _dateButton = nullptr;
};

} // namespace kesoru
