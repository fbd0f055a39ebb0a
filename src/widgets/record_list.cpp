/*
 * Holds a list of JSON records, filters it by typed words and paints its rows. The model keeps the
 * rows, one search key per row, and the source positions of the rows that pass the filter. A
 * view's row number is a place in that last vector, which `rowAt` and `data` turn back into a
 * source row. The delegate fetches its three texts through the model's roles and draws them as a
 * card or a flat line.
 */
#include "widgets/record_list.h"

#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/card_view.h"

#include <QPainter>

namespace kesoru {

// ---- model ------------------------------------------------------------------------------

RecordListModel::RecordListModel(RecordFormatter formatter, QObject* parent)
    : QAbstractListModel(parent), _formatter(std::move(formatter)) {}

QString RecordListModel::searchKey(const QString& text) { return searchKeyOf(text, SearchRule::Words); }

// The keys must be complete before `_refilter`, which looks them up by row position. The current
// filter stays in force for the new rows.
void RecordListModel::setRows(std::vector<Json> rows) {
    beginResetModel();
    _rows = std::move(rows);
    _keys.clear();
    _keys.reserve(_rows.size());
    for (const Json& row : _rows) {
        const RecordLine line = _formatter ? _formatter(row) : RecordLine{};
        _keys.push_back(searchKey(line.title + QLatin1Char(' ') + line.subtitle + QLatin1Char(' ') + line.trailing));
    }
    _refilter();
    endResetModel();
}

void RecordListModel::setFilter(const QString& text) {
    // A reset makes views drop their selection, so an unchanged text must not cause one.
    if (text == _filter) return;
    beginResetModel();
    _filter = text;
    _refilter();
    endResetModel();
}

void RecordListModel::_refilter() {
    // The filter passes through the same `searchKey` as the rows, so both sides compare in one
    // form. A row stays when its key contains every word, in whatever order and even inside longer
    // words; with no words, every row stays.
    const QStringList words = searchKey(_filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    _visible.clear();
    _visible.reserve(_rows.size());
    for (int i = 0; i < int(_rows.size()); ++i) {
        bool all = true;
        for (const QString& w : words)
            if (!_keys[size_t(i)].contains(w)) {
                all = false;
                break;
            }
        if (all) _visible.push_back(i);
    }
}

// The index counts visible rows; one out of range, negative included, throws `std::out_of_range`.
// The reference holds until the next `setRows`.
const Json& RecordListModel::rowAt(int visibleIndex) const { return _rows.at(size_t(_visible.at(size_t(visibleIndex)))); }

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_visible.size())) return {};
    const int source = _visible[size_t(index.row())];
    // The position among all rows, not the visible ones: with `_visible` = {0, 3}, view row 1
    // answers 3.
    if (role == RowIndexRole) return source;
    // Views also ask for other roles, such as fonts and icons; leaving here spares them the
    // formatter.
    if (role != TitleRole && role != SubtitleRole && role != TrailingRole) return {};
    // Formatted when drawn: only the rows on screen pay for it.
    const RecordLine line = _formatter ? _formatter(_rows[size_t(source)]) : RecordLine{};
    switch (role) {
    case TitleRole: return line.title;
    case SubtitleRole: return line.subtitle;
    case TrailingRole: return line.trailing;
    default: return {};
    }
}

// ---- delegate ---------------------------------------------------------------------------

RecordDelegate::RecordDelegate(Style style, QObject* parent) : QStyledItemDelegate(parent), _style(style) {}

QSize RecordDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return _style == Style::Cards ? QSize(200, 76) : QSize(200, 58);
}

void RecordDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    QRectF box = option.rect;
    if (_style == Style::Cards) {
        box.adjust(12, 5, -12, -5);
        p->setPen(QPen(divider(false), 1));
        p->setBrush(selected ? selectedRow() : hovered ? raisedSurface(false) : QColor(Qt::white));
        // The half-pixel inset keeps the 1-wide border, centred on its path, inside the box.
        p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    } else {
        p->fillRect(box, selected ? selectedRow() : hovered ? raisedSurface(false) : QColor(Qt::white));
        p->setPen(divider(false));
        p->drawLine(box.bottomLeft(), box.bottomRight());
    }
    const QRectF text = box.adjusted(16, 8, -16, -8);
    const QString trailing = index.data(RecordListModel::TrailingRole).toString();
    const QFont trailingFont = kesoruFont(14, QFont::Bold);
    // The trailing text is never shortened, so its width plus a gap of 12 is taken from the title
    // and subtitle, which are elided instead.
    const qreal trailingWidth = trailing.isEmpty() ? 0 : QFontMetricsF(trailingFont).horizontalAdvance(trailing) + 12;
    const QRectF left = text.adjusted(0, 0, -trailingWidth, 0);

    const QFont titleFont = kesoruFont(15, QFont::DemiBold);
    const QFont subFont = kesoruFont(12);
    p->setPen(pageText(false));
    p->setFont(titleFont);
    const QString title = index.data(RecordListModel::TitleRole).toString();
    // In a 76-high card the text area is 76 - 10 - 16 = 50 high: the title gets the top 29, the
    // subtitle runs from 27 to 50.
    p->drawText(QRectF(left.left(), left.top(), left.width(), left.height() / 2 + 4), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, left.width()));
    p->setPen(KesoruDesktopPalette(false).mutedText());
    p->setFont(subFont);
    const QString sub = index.data(RecordListModel::SubtitleRole).toString();
    p->drawText(QRectF(left.left(), left.center().y() + 2, left.width(), left.height() / 2 - 2), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(subFont).elidedText(sub, Qt::ElideRight, left.width()));
    if (!trailing.isEmpty()) {
        p->setPen(pageText(false));
        p->setFont(trailingFont);
        p->drawText(text, Qt::AlignRight | Qt::AlignVCenter, trailing);
    }
    p->restore();
}

} // namespace kesoru
