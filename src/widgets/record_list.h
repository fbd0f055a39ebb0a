#pragma once

#include "core/json.h"

#include <QAbstractListModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class BusyButton;
class KesoruTitleBar;

// What one record shows: a title, a line under it and a figure at the end.
struct RecordLine {
    QString title;
    QString subtitle;
    QString trailing;
};
using RecordFormatter = std::function<RecordLine(const Json& row)>;

// The rows of a record list and the subset a search leaves. Each row's search text is made once
// when the rows are set (lower case, accents dropped), so a keystroke only compares texts.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::DisplayRole, SubtitleRole = Qt::UserRole + 1, TrailingRole, RowIndexRole };

    explicit RecordListModel(RecordFormatter formatter, QObject* parent = nullptr);

    void setRows(std::vector<Json> rows);
    const std::vector<Json>& rows() const { return _rows; }
    // The row shown at `visibleIndex`.
    const Json& rowAt(int visibleIndex) const;
    // Keeps the rows whose text holds every word of `text` (case and accents ignored).
    void setFilter(const QString& text);
    QString filter() const { return _filter; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Lower case, without accents: "Crème Brûlée" → "creme brulee".
    static QString searchKey(const QString& text);

private:
    void _refilter();

    RecordFormatter _formatter;
    std::vector<Json> _rows;
    std::vector<QString> _keys;
    std::vector<int> _visible;
    QString _filter;
};

// Draws a record as a card (rounded, spaced) or as a flat row with a divider.
class RecordDelegate : public QStyledItemDelegate {
public:
    enum class Style { Cards, Rows };
    explicit RecordDelegate(Style style, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Style _style;
};

// The list every module screen shows: title bar with reload, search field, the records (model and
// view: only the rows on screen are drawn), the empty text, and an add button.
class RecordList : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title{};                                        // empty: no title bar
        QString searchPlaceholder = QStringLiteral("Rechercher...");
        QString emptyText = QStringLiteral("Aucun résultat");   // no rows at all
        QString noMatchText = QStringLiteral("Aucun résultat"); // rows, but none matches the search
        QString addLabel = QStringLiteral("Ajouter");           // empty: no add button
        RecordDelegate::Style style = RecordDelegate::Style::Cards;
    };

    RecordList(Options options, RecordFormatter formatter, QWidget* parent = nullptr);

    void setRows(std::vector<Json> rows);
    const std::vector<Json>& rows() const { return _model->rows(); }
    int visibleCount() const { return _model->rowCount(); }
    const Json& visibleRow(int index) const { return _model->rowAt(index); }
    bool isEmptyTextShown() const;
    QString emptyTextShown() const;

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QLineEdit* searchField() const { return _search; }
    QListView* view() const { return _view; }
    BusyButton* addButton() const { return _add; }
    QToolButton* reloadButton() const { return _reload; }
    RecordListModel* model() const { return _model; }

signals:
    void addRequested();
    void reloadRequested();
    void rowActivated(const Json& row);

private:
    void _showState();

    Options _options;
    RecordListModel* _model = nullptr;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _reload = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _pages = nullptr;
    QListView* _view = nullptr;
    QLabel* _empty = nullptr;
    BusyButton* _add = nullptr;
};

} // namespace kesoru
