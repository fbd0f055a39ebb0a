/*
 * Declares the analysis page and the small bar widget it uses for amounts by label. The page keeps
 * its own chosen period next to the last result, and the two drawing steps for the chart and the
 * lists take that result as a parameter. Loading is split in two: a local read that carries a
 * generation number, and a background synchronisation. The public part is mostly read access to
 * the widgets and to the texts they show, so that the page can be examined from outside without
 * reaching into its layout.
 */
#pragma once

#include "utils/analyse_calculator.h"
#include "viewmodels/analyse_loader.h"
#include "widgets/module_list_screen.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

// Forward declarations are enough here, as these types appear only as pointers. Code that calls
// into one of them has to include its Qt header itself.
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QChartView;
class QCategoryAxis;
class QLineSeries;

namespace kesoru {

class FigureCard;

// Amounts by label as horizontal bars: the first eight drawn, each scaled to the largest of all.
class AnalyseBars : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrawn = 8;
    explicit AnalyseBars(QWidget* parent = nullptr);

    void setEntries(std::vector<std::pair<QString, double>> entries, QColor bar);
    void setDark(bool dark);
    int drawnCount() const;
    // The index is checked against the whole list, not against drawnCount(): past the end, `at`
    // throws std::out_of_range, and a negative index does too, since the cast turns it into a huge
    // number.
    QString drawnLabel(int i) const { return _entries.at(size_t(i)).first; }
    // The share of the track the bar takes, between 0.02 and 1.
    double fraction(int i) const;
    QString amountText(int i) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<QString, double>> _entries;
    double _reference = 0;
    QColor _bar;
    bool _dark = false;
};

// "/analyse": a month, a year or (administrators) a range of the company's business: profit or
// loss, the headline figures, sales per currency, the daily trend, revenue and expenses by
// category, the best product of each category and the products that did not sell. Local first;
// sales, expenses and products synchronise in the background.
class AnalyseScreen : public ModuleList<AnalyseTopProduit> {
    Q_OBJECT
public:
    explicit AnalyseScreen(QWidget* parent = nullptr);
    ~AnalyseScreen() override;

    static QString _fmt(double amount);

    // A reference to the live member: it follows later changes of period, so copy it to compare
    // before and after.
    const analyse::Periode& periode() const { return _periode; }
    bool canView() const { return _canView; }
    bool isAdmin() const { return _isAdmin; }
    // Empty until a load has stored a result; test it before reading through it.
    const std::optional<AnalyseResult>& result() const { return _result; }
    int localLoads() const { return _localLoads; }
    QString _periodeLabel() const;

    // ---- what the page shows
    QToolButton* previousButton() const { return _prev; }
    QToolButton* nextButton() const { return _next; }
    QPushButton* captionButton() const { return _caption; }
    QToolButton* typeButton() const { return _typeButton; }
    QMenu* typeMenu() const { return _typeMenu; }
    QLabel* verdictCaption() const { return _verdictCaption; }
    QLabel* verdictAmount() const { return _verdictAmount; }
    QLabel* verdictLine() const { return _verdictLine; }
    QWidget* verdictBanner() const { return _banner; }
    bool verdictIsProfit() const { return _profit; }
    // QList::at does not grow the list, so `i` must be a valid position among the cards already
    // created.
    FigureCard* kpiCard(int i) const { return _kpis.at(i); }
    QStringList deviseChips() const;
    QChartView* chartView() const { return _chart; }
    QLineSeries* trendSeries() const { return _series; }
    double chartTop() const { return _chartTop; }
    QStringList chartXLabels() const;
    QLabel* trendEmpty() const { return _trendEmpty; }
    QLabel* tendanceTitle() const { return _tendanceTitle; }
    AnalyseBars* revenueBars() const { return _revenueBars; }
    AnalyseBars* expenseBars() const { return _expenseBars; }
    QLabel* expenseEmpty() const { return _expenseEmpty; }
    QLabel* revenueEmpty() const { return _revenueEmpty; }
    QLabel* unsoldTitle() const { return _unsoldTitle; }
    // Rows of the lists as they read: "Boissons | Fanta | 40 vendu(s) | 8 000 FC".
    QStringList topRows() const;
    QStringList unsoldRows() const;
    QLabel* topEmpty() const { return _topEmpty; }
    QLabel* unsoldEmpty() const { return _unsoldEmpty; }

    // ---- period choice
    void _changerMois(int step);
    void _changerAnnee(int step);
    void _choisirTypePeriode(const QString& value);
    void _choisirPeriodePersonnalisee();
    void setPlage(QDate from, QDate to);

protected:
    // The frame hands over its own ListPeriod, while this page's choice lives in `_periode`.
    void _startLoad(int generation, ListPeriod period) override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _loadData();
    void _loadFromLocal(int generation);
    void _syncInBackground();
    void _render();
    void _renderPeriod();
    // Takes a plain reference, so the caller must hold a result first; an empty `_result` has
    // nothing to pass.
    void _renderChart(const AnalyseResult& r);
    void _renderLists(const AnalyseResult& r);
    QLabel* _sectionTitle(const QString& text, QVBoxLayout* into);
    QLabel* _emptyCard(const QString& text, QVBoxLayout* into);
    QWidget* _card(QVBoxLayout* into, const QString& name);

    analyse::Periode _periode;
    // Before the first load the page counts as viewable but its user not as an administrator.
    bool _canView = true;
    bool _isAdmin = false;
    std::optional<AnalyseResult> _result;
    int _localLoads = 0;
    bool _profit = true;
    // Starts at 1 rather than 0, so that a scale running from 0 to it has a height even before
    // figures arrive.
    double _chartTop = 1;
    // Empty means that no palette has been applied yet, which equals neither light nor dark.
    std::optional<bool> _styledDark;

    // Raw pointers free nothing when the screen goes: a widget stored here needs a Qt parent to
    // delete it.
    QWidget* _content = nullptr;
    QWidget* _selector = nullptr;
    QToolButton* _prev = nullptr;
    QToolButton* _next = nullptr;
    QPushButton* _caption = nullptr;
    QToolButton* _typeButton = nullptr;
    QMenu* _typeMenu = nullptr;
    QList<QAction*> _typeActions;
    QWidget* _banner = nullptr;
    QLabel* _verdictCaption = nullptr;
    QLabel* _verdictAmount = nullptr;
    QLabel* _verdictLine = nullptr;
    QList<FigureCard*> _kpis;
    QWidget* _chipRow = nullptr;
    QLabel* _chipFc = nullptr;
    QLabel* _chipUsd = nullptr;
    QLabel* _tendanceTitle = nullptr;
    QChartView* _chart = nullptr;
    QLineSeries* _series = nullptr;
    QCategoryAxis* _axisX = nullptr;
    QCategoryAxis* _axisY = nullptr;
    QLabel* _trendEmpty = nullptr;
    AnalyseBars* _revenueBars = nullptr;
    QLabel* _revenueEmpty = nullptr;
    AnalyseBars* _expenseBars = nullptr;
    QLabel* _expenseEmpty = nullptr;
    QWidget* _topCard = nullptr;
    QVBoxLayout* _topList = nullptr;
    QLabel* _topEmpty = nullptr;
    QLabel* _unsoldTitle = nullptr;
    QWidget* _unsoldCard = nullptr;
    QVBoxLayout* _unsoldList = nullptr;
    QLabel* _unsoldEmpty = nullptr;
    QList<QLabel*> _sectionTitles;
    QList<QWidget*> _cards;
    QList<QLabel*> _muted;
    QLabel* _info = nullptr;
};

} // namespace kesoru
