/*
 * Places widgets left to right and breaks lines by width. Measuring and placing share one routine,
 * so the height promised for a width is the height used.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace kesoru {

FlowLayout::FlowLayout(QWidget* parent, int gap) : QLayout(parent), _gap(gap) { setContentsMargins(0, 0, 0, 0); }

// The layout owns its items; `takeAt` returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }
QLayoutItem* FlowLayout::itemAt(int i) const { return i >= 0 && i < _items.size() ? _items.at(i) : nullptr; }
QLayoutItem* FlowLayout::takeAt(int i) { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }
int FlowLayout::heightForWidth(int width) const { return _arrange(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

// Everything on one line: widths 50 and 30 with gap 8 ask for 88.
QSize FlowLayout::sizeHint() const {
    int w = 0, h = 0;
    for (QLayoutItem* item : _items) {
        w += item->sizeHint().width() + (w ? _gap : 0);
        h = std::max(h, item->sizeHint().height());
    }
    return {w, h};
}

QSize FlowLayout::minimumSize() const {
    QSize s;
    for (QLayoutItem* item : _items) s = s.expandedTo(item->minimumSize());
    return s;
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    for (QLayoutItem* item : _items) {
        const QSize size = item->sizeHint();
        // `right()` is x + width - 1, hence the + 1. In width 100 with gap 8, a 40 wide item after
        // a 60 wide one would end at 108, so it wraps. The first item of a line stays, however
        // wide.
        if (x > rect.x() && x + size.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + _gap;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace kesoru
