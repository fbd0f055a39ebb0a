#pragma once

#include "core/json.h"

#include <QAbstractListModel>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace kesoru {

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

} // namespace kesoru
