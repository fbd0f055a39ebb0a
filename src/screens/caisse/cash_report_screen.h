#pragma once

#include "viewmodels/cash_report.h"
#include "widgets/module_list_screen.h"

#include <QAbstractTableModel>

#include <optional>
#include <array>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLabel;
class QTableView;

namespace kesoru {

class FlowLayout;

// A currency's ledger as a table: "N°", "Date", "Libellé", "Client", "Mode", "Entrée", "Sortie", "Solde".
class CashLedgerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    using QAbstractTableModel::QAbstractTableModel;
    // What the table shows of a ledger, made on any thread: a year's ledger is too long to look
    // through on the user-interface thread. `placeholder`: the rows stand for an empty ledger (its
    // opening balance alone), which the report's document leaves out.
    struct Shown {
        std::vector<cash_report::LedgerRow> rows;
        std::array<std::vector<int>, kColumns> widest;
        int decimals = 0;
        bool placeholder = false;
    };
    static Shown prepare(std::vector<cash_report::LedgerRow> rows, int decimals, bool placeholder = false);
    // The rows shown until now are handed back, for the caller to free where it will.
    std::vector<cash_report::LedgerRow> show(Shown shown);
    void setRows(std::vector<cash_report::LedgerRow> rows, int decimals, bool placeholder = false) {
        show(prepare(std::move(rows), decimals, placeholder));
    }
    void setDark(bool dark);
    const std::vector<cash_report::LedgerRow>& rows() const { return _rows; }
    bool isPlaceholder() const { return _placeholder; }
    // The rows whose cell in `column` may be the widest, found without formatting every cell (the
    // longest texts, the largest amounts, one row per mode); every row when there are few.
    const std::vector<int>& widestRows(int column) const { return _widest[size_t(column)]; }
    // What a cell shows, as the table draws it.
    QString text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<cash_report::LedgerRow> _rows;
    std::array<std::vector<int>, kColumns> _widest;
    int _decimals = 0;
    bool _dark = false;
    bool _placeholder = false;
};

// "/cash_report": the period's money in and out per currency, for the company or one user and one
// treasury account, with the breakdown by mode and the two ledgers; refreshed from the server in
// the background, exported as an A4 landscape PDF.
class CashReportScreen : public ModuleList<cash_report::CashTransaction> {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 900;

    explicit CashReportScreen(QWidget* parent = nullptr);
    ~CashReportScreen() override;

    bool isRestrictedUser() const { return _isRestricted; }
    std::optional<int64_t> vendeurFiltre() const { return _vendeurFiltre; }
    std::optional<QString> compteFiltre() const { return _compteFiltre; }
    double usdRate() const { return _usdRate; }
    // The totals and modes of the last load; its movements are in the two tables' models.
    const cash_report::CashReport& report() const { return _report; }
    size_t movementCount() const { return _movements; }
    bool isWide() const { return _wide; }
    // Local loads run since the screen opened (the first, filter changes, after a refresh).
    int localLoads() const { return _localLoads; }

    QComboBox* userChoice() const { return _userChoice; }
    QComboBox* compteChoice() const { return _compteChoice; }
    QLabel* soldeFcLabel() const { return _soldeFc; }
    QLabel* soldeUsdLabel() const { return _soldeUsd; }
    QStringList chipTexts() const;
    QTableView* ledgerFcView() const { return _viewFc; }
    QTableView* ledgerUsdView() const { return _viewUsd; }
    CashLedgerModel* ledgerFcModel() const { return _modelFc; }
    CashLedgerModel* ledgerUsdModel() const { return _modelUsd; }

    void setVendeurFiltre(std::optional<int64_t> id);
    void setCompteFiltre(std::optional<QString> key);
    void _exporterPdf();

protected:
    void _startLoad(int generation, ListPeriod period) override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _loadFromLocal(int generation);
    void _syncInBackground();
    void _renderChoices();
    struct Read;
    void _renderReport(CashLedgerModel::Shown fc, CashLedgerModel::Shown usd);
    void _layoutLedgers();

    bool _isRestricted = false;
    std::optional<int64_t> _vendeurFiltre;
    std::optional<QString> _compteFiltre;
    double _usdRate = cash_report::kTauxDefaut;
    std::vector<cash_report::UserChoice> _users;
    cash_report::CashReport _report;
    size_t _movements = 0;
    bool _exportEnCours = false; // the report is made off the window's thread: one share at a time
    bool _wide = true;
    int _localLoads = 0;

    std::optional<bool> _styledDark;
    QWidget* _body = nullptr;
    QWidget* _filters = nullptr;
    QWidget* _userBox = nullptr;
    QLabel* _userCaption = nullptr;
    QComboBox* _userChoice = nullptr;
    QLabel* _compteCaption = nullptr;
    QComboBox* _compteChoice = nullptr;
    QWidget* _soldePanel = nullptr;
    QLabel* _soldeTitle = nullptr;
    QLabel* _soldeFc = nullptr;
    QLabel* _soldeUsd = nullptr;
    QWidget* _chipBox = nullptr;
    FlowLayout* _chipRow = nullptr;
    QList<QLabel*> _chips;
    QBoxLayout* _ledgers = nullptr;
    QLabel* _titleFc = nullptr;
    QLabel* _titleUsd = nullptr;
    QTableView* _viewFc = nullptr;
    QTableView* _viewUsd = nullptr;
    CashLedgerModel* _modelFc = nullptr;
    CashLedgerModel* _modelUsd = nullptr;
};

} // namespace kesoru
