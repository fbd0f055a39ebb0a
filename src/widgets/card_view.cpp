#include "widgets/card_view.h"

#include "core/text_key.h"

#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kesoru {

std::vector<CardAction> CardView::visibleActions(bool readOnly) const {
    std::vector<CardAction> out;
    for (const CardAction& a : actions)
        if (!readOnly || !a.edits) out.push_back(a);
    return out;
}

// ---- search -----------------------------------------------------------------------------

QString searchKeyOf(const QString& text, SearchRule rule) {
    return rule == SearchRule::Substring ? text.toLower() : textKey(text);
}

QStringList searchNeedles(const QString& typed, SearchRule rule) {
    if (rule == SearchRule::Substring) {
        const QString t = typed.trimmed().toLower();
        return t.isEmpty() ? QStringList{} : QStringList{t};
    }
    return searchKeyOf(typed, rule).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool searchMatches(const QString& key, const QStringList& needles) {
    return std::all_of(needles.begin(), needles.end(), [&](const QString& n) { return key.contains(n); });
}

// ---- model ------------------------------------------------------------------------------

CardListModel::CardListModel(CardOf cardOf, QObject* parent) : QAbstractListModel(parent), _cardOf(std::move(cardOf)) {}

void CardListModel::setHeights(std::vector<int> heights) { _heights = std::move(heights); }

void CardListModel::setVisible(std::vector<int> visible) {
    beginResetModel();
    _visible = std::move(visible);
    endResetModel();
}

int CardListModel::sourceRow(int visibleRow) const { return _visible.at(size_t(visibleRow)); }

CardView CardListModel::card(int visibleRow) const { return _cardOf(sourceRow(visibleRow)); }

int CardListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant CardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_visible.size())) return {};
    const int source = _visible[size_t(index.row())];
    switch (role) {
    case SourceRowRole: return source;
    case HeightRole: return size_t(source) < _heights.size() ? _heights[size_t(source)] : 80;
    case Qt::DisplayRole: return _cardOf(source).title;
    default: return {};
    }
}

// ---- delegate ---------------------------------------------------------------------------

namespace {
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kTitleH = 22;
constexpr int kLineH = 18;
constexpr int kAmountH = 24;
constexpr int kAvatar = 40;
constexpr int kMenu = 28;

bool hasLeading(const CardView& c) { return !c.avatar.isEmpty() || !c.icon.isEmpty(); }
} // namespace

CardViewDelegate::CardViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int CardViewDelegate::heightOf(const CardView& c) {
    int h = kPadY + kTitleH;
    if (!c.subtitle.isEmpty()) h += kLineH;
    h += int(c.lines.size()) * kLineH;
    if (!c.amount.isEmpty() || !c.trailing.isEmpty()) h += kAmountH + 2;
    h += kPadY;
    if (hasLeading(c)) h = std::max(h, kPadY * 2 + kAvatar);
    return h + kSpacing;
}

QRect CardViewDelegate::menuRect(const QRect& itemRect) {
    return {itemRect.right() - kPadX - kMenu + 6, itemRect.top() + kPadY - 3, kMenu, kMenu};
}

QSize CardViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width() > 0 ? option.rect.width() : 320, index.data(CardListModel::HeightRole).toInt()};
}

void CardViewDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const CardListModel*>(index.model());
    if (!model) return;
    const CardView c = model->card(index.row());
    const KesoruDesktopPalette pal(_dark);
    const QColor text = _dark ? pal.text() : QColor(0x0F, 0x17, 0x2A);
    const QColor muted = pal.mutedText();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kSpacing - 0.5);
    const bool hovered = option.state & QStyle::State_MouseOver;
    p->setPen(QPen(hovered ? pal.accentTint(0.25) : pal.border(), 1));
    p->setBrush(pal.card());
    p->drawRoundedRect(box, 14, 14);

    int x = option.rect.left() + kPadX;
    int y = option.rect.top() + kPadY;
    int right = option.rect.right() - kPadX;

    if (hasLeading(c)) {
        const QRectF disc(x, y, kAvatar, kAvatar);
        p->setPen(Qt::NoPen);
        p->setBrush(pal.accentTint(0.2));
        p->drawEllipse(disc);
        if (!c.avatar.isEmpty()) {
            p->setPen(pal.accent());
            p->setFont(kesoruFont(15, QFont::Bold));
            p->drawText(disc, Qt::AlignCenter, c.avatar.left(2).toUpper());
        } else {
            paintMaterialIcon(*p, disc.adjusted(9, 9, -9, -9), c.icon, pal.accent());
        }
        x += kAvatar + 12;
    }

    // Title row: the menu, the badges and the cloud mark take the right, the title the rest.
    if (!c.visibleActions(_readOnly).empty()) {
        const QRect m = menuRect(option.rect);
        paintMaterialIcon(*p, QRectF(m).adjusted(4, 4, -4, -4), QStringLiteral("more_vert"), muted);
        right = m.left() - 6;
    }
    p->setFont(kesoruFont(12, QFont::DemiBold));
    const QFontMetrics badgeFm(p->font());
    for (auto it = c.badges.rbegin(); it != c.badges.rend(); ++it) {
        const int w = badgeFm.horizontalAdvance(it->text) + 16;
        const QRectF r(right - w, y + 1, w, 20);
        p->setPen(Qt::NoPen);
        p->setBrush(toneColors(it->tone, _dark).solid);
        p->drawRoundedRect(r, 8, 8);
        p->setPen(Qt::white);
        p->drawText(r, Qt::AlignCenter, it->text);
        right = int(r.left()) - 6;
    }
    if (c.pendingSync) {
        paintMaterialIcon(*p, QRectF(right - 18, y + 2, 18, 18), QStringLiteral("cloud_off"), QColor(0x94, 0xA3, 0xB8));
        right -= 24;
    }
    p->setPen(text);
    p->setFont(kesoruFont(15, QFont::Bold));
    const int textW = std::max(0, right - x);
    p->drawText(QRect(x, y, textW, kTitleH), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(p->font()).elidedText(c.title, Qt::ElideRight, textW));
    y += kTitleH;

    const int fullW = std::max(0, option.rect.right() - kPadX - x);
    p->setFont(kesoruFont(13));
    const QFontMetrics fm(p->font());
    auto line = [&](const QString& t, const QColor& color) {
        p->setPen(color);
        p->drawText(QRect(x, y, fullW, kLineH), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(t, Qt::ElideRight, fullW));
        y += kLineH;
    };
    if (!c.subtitle.isEmpty()) line(c.subtitle, muted);
    for (const QString& l : c.lines) line(l, text);

    if (!c.amount.isEmpty() || !c.trailing.isEmpty()) {
        y += 2;
        const QRect row(x, y, fullW, kAmountH);
        if (!c.trailing.isEmpty()) {
            p->setFont(kesoruFont(13, QFont::DemiBold));
            p->setPen(c.trailingTone ? toneColors(*c.trailingTone, _dark).text : muted);
            p->drawText(row, Qt::AlignRight | Qt::AlignVCenter, c.trailing);
        }
        p->setFont(kesoruFont(14, QFont::Bold));
        p->setPen(c.amountTone ? toneColors(*c.amountTone, _dark).text : text);
        p->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, c.amount);
    }
    p->restore();
}

} // namespace kesoru
