#pragma once

#include "viewmodels/production_rapports.h"
#include "widgets/kesoru_screen.h"
#include "widgets/sync_marks.h"

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <vector>

class QGraphicsView;
class QLabel;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace kesoru {

class KesoruTitleBar;

// The pages of a production screen, the first one its spinner while it loads.
QStackedWidget* makeProductionPages(QWidget* parent);

// The frame of the production report pages: the title bar with its export (and period) button,
// a pannable, zoomable white area holding the report header and a table, and the export.
class ProductionReportPage : public KesoruScreen {
    Q_OBJECT
public:
    bool isLoading() const { return _loading; }
    bool isExporting() const { return _exporting; }
    const production::EnTeteRapport& enTete() const { return _enTete; }
    QTableWidget* table() const { return _table; }
    QToolButton* exportButton() const { return _export; }
    QToolButton* periodButton() const { return _period; }
    QGraphicsView* zoomArea() const { return _view; }
    QString emptyText() const; // the page's own empty line, "" when hidden
    // The header's lines as shown: left block then right block.
    QStringList headerLines() const;

    void _exportPdf();
    void _choisirPeriode();
    // What the period picker does with a confirmed range.
    void setPeriode(const QDate& from, const QDate& to);

protected:
    ProductionReportPage(QString title, int64_t companyId, bool withPeriod, QWidget* parent);
    void _charger() override;
    // The page's rows, read after the header; the table filled from them.
    virtual void _chargerDonnees() = 0;
    virtual QByteArray _buildPdf(const PdfTheme& theme) const = 0;
    virtual QString _fileName() const = 0;
    void _showTable(const QStringList& headings, const std::vector<Qt::Alignment>& aligns);
    void _showEmpty(const QString& text);

    QString _title;
    int64_t _companyId;
    production::EnTeteRapport _enTete;
    DateTime _debut;
    DateTime _fin;
    bool _loading = true;
    bool _exporting = false;

private:
    void _layoutContent();
    void _updateExport();

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _export = nullptr;
    QToolButton* _period = nullptr;
    QStackedWidget* _stack = nullptr;
    QGraphicsView* _view = nullptr;
    QWidget* _content = nullptr;
    QWidget* _header = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _empty = nullptr;
};

// The current stock of every stocked product of the company (of the branch when one is given).
class StockActuelPage : public ProductionReportPage {
    Q_OBJECT
public:
    StockActuelPage(int64_t companyId, std::optional<int64_t> succursaleId, QWidget* parent = nullptr);
    const std::vector<Product>& produits() const { return _produits; }

protected:
    void _chargerDonnees() override;
    QByteArray _buildPdf(const PdfTheme& theme) const override;
    QString _fileName() const override;

private:
    std::optional<int64_t> _succursaleId;
    std::vector<Product> _produits;
};

// The stock movements production runs wrote over a chosen period.
class MouvementsProductionPage : public ProductionReportPage {
    Q_OBJECT
public:
    explicit MouvementsProductionPage(int64_t companyId, QWidget* parent = nullptr);
    const std::vector<Json>& rows() const { return _rows; }

protected:
    void _chargerDonnees() override;
    QByteArray _buildPdf(const PdfTheme& theme) const override;
    QString _fileName() const override;

private:
    std::vector<Json> _rows;
};

// The production runs of a chosen period with their material cost and its total.
class RapportPage : public ProductionReportPage {
    Q_OBJECT
public:
    explicit RapportPage(int64_t companyId, QWidget* parent = nullptr);
    const production::RapportProduction& rapport() const { return _rapport; }
    const std::map<int64_t, QString>& userNames() const { return _noms; }
    // The marks shown under run `run` of the table (its refusal, its conflict), none without.
    SyncMarksBox* marksOf(int run) const {
        const auto found = _marksBoxes.find(run);
        return found == _marksBoxes.end() ? nullptr : found->second;
    }

protected:
    void _chargerDonnees() override;
    QByteArray _buildPdf(const PdfTheme& theme) const override;
    QString _fileName() const override;

private:
    production::RapportProduction _rapport;
    std::map<int64_t, QString> _noms; // kept for the life of the page
    TableMarks _marks{"production_mouvements"};
    std::map<int, SyncMarksBox*> _marksBoxes; // by run, owned by the table
};

} // namespace kesoru
