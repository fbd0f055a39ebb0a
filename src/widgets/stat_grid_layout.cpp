/*
 * Lays items out in rows of equally wide columns, as many as the width allows. `columnsAt` picks
 * the number of columns and `_arrange` does the rest, either measuring for `heightForWidth` or
 * also placing items for `setGeometry`. Both uses share one calculation, so the height promised to
 * the parent matches the one used.
 */
#include "widgets/stat_grid_layout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kesoru {

StatGridLayout::StatGridLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The lower bounds of 1 and 0 keep the divisor in `columnsAt` above zero.
StatGridLayout::StatGridLayout(QWidget* parent, int minColumn, int gap)
    : QLayout(parent), _minColumn(std::max(1, minColumn)), _gap(std::max(0, gap)), _fitsContents(true) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so it must delete them; their widgets belong to the parent widget.
StatGridLayout::~StatGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int StatGridLayout::columnsFor(int width, int cardCount) {
    // One gap is added to the width because the last column has none after it: 1200 gives 1216 /
    // 276 = 4 columns.
    const int fit = (width + kGap) / (kMinColumn + kGap);
    return std::max(1, std::min(fit, cardCount));
}

int StatGridLayout::columnsAt(int width) const {
    const int n = int(_items.size());
    int column = _minColumn;
    if (_fitsContents)
        for (QLayoutItem* item : _items)
            if (!item->isEmpty()) column = std::max(column, item->minimumSize().width());
    const int fit = (width + _gap) / (column + _gap);
    // The floor of 1 covers a width below one column and an empty grid, so `_arrange` can divide
    // by it.
    return std::max(1, std::min(fit, n));
}

void StatGridLayout::addItem(QLayoutItem* item) { _items.append(item); }
QLayoutItem* StatGridLayout::itemAt(int i) const { return i >= 0 && i < _items.size() ? _items.at(i) : nullptr; }
QLayoutItem* StatGridLayout::takeAt(int i) { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }
QSize StatGridLayout::sizeHint() const { return {1200, heightForWidth(1200)}; }
QSize StatGridLayout::minimumSize() const { return {_fitsContents ? 0 : kMinColumn, 0}; }
int StatGridLayout::heightForWidth(int width) const { return _arrange(QRect(0, 0, width, 0), false); }

void StatGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int StatGridLayout::_arrange(const QRect& rect, bool apply) const {
    const int n = int(_items.size());
    if (n == 0) return 0;
    const int columns = columnsAt(rect.width());
    // Kept fractional: 1000 pixels in 3 columns with a gap of 16 give 322.67, and the rounded
    // edges make cards of 323, 322 and 323 that end exactly at 1000.
    const double cardWidth = double(rect.width() - (columns - 1) * _gap) / columns;
    // Column edges are rounded from exact positions so the right edges line up with the grid's.
    auto left = [&](int c) { return rect.x() + int(std::lround(c * (cardWidth + _gap))); };
    auto right = [&](int c) { return rect.x() + int(std::lround(c * (cardWidth + _gap) + cardWidth)); };
    int y = rect.y();
    for (int first = 0; first < n; first += columns) {
        const int last = std::min(n, first + columns);
        int rowHeight = 0;
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = _items.at(i);
            const int w = right(i - first) - left(i - first);
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
        }
        if (apply)
            for (int i = first; i < last; ++i)
                _items.at(i)->setGeometry(QRect(left(i - first), y, right(i - first) - left(i - first), rowHeight));
        // No gap follows the last row, so the height ends with its cards.
        y += rowHeight + (last < n ? _gap : 0);
    }
    return y - rect.y();
}

} // namespace kesoru
