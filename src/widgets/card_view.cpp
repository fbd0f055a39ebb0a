/*
 * Searches, measures and paints the cards of a list. CardListModel holds the source rows to show
 * and asks its callback for a card whenever one is needed; CardViewDelegate sizes the rows with
 * heightOf() and draws them in paint(). Both follow the same vertical steps, so a change to one
 * needs the same change in the other. Buttons, chips and the menu get their places from separate
 * rectangle functions that paint() also uses, which lets other code find the same places. The
 * search helpers build keys and needles, which must come from the same rule to match.
 */
#include "widgets/card_view.h"

#include "widgets/sync_marks.h"

#include "core/text_key.h"

#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kesoru {

namespace {
// Keeps the order and drops the editing actions in read-only mode. Disabled actions stay: they are
// drawn greyed, not removed.
std::vector<CardAction> offered(const std::vector<CardAction>& all, bool readOnly) {
    std::vector<CardAction> out;
    for (const CardAction& a : all)
        if (!readOnly || !a.edits) out.push_back(a);
    return out;
}
} // namespace

std::vector<CardAction> CardView::visibleActions(bool readOnly) const { return offered(actions, readOnly); }
std::vector<CardAction> CardView::visibleButtons(bool readOnly) const { return offered(buttons, readOnly); }
// The range and the presence of a close action are tested before its `edits` flag is read.
bool CardView::chipCloses(size_t i, bool readOnly) const {
    return i < chips.size() && chips[i].close && (!readOnly || !chips[i].close->edits);
}

// ---- search -----------------------------------------------------------------------------

QString searchKeyOf(const QString& text, SearchRule rule) {
    return rule == SearchRule::Words ? textKey(text) : text.toLower();
}

// For " Riz Blanc ", Substring gives the single needle "riz blanc", and SubstringAsTyped keeps the
// outer blanks, " riz blanc ". Words splits the key at blanks, one needle per word. Text made only
// of blanks gives no needle under either substring rule.
QStringList searchNeedles(const QString& typed, SearchRule rule) {
    if (rule == SearchRule::Substring) {
        const QString t = typed.trimmed().toLower();
        return t.isEmpty() ? QStringList{} : QStringList{t};
    }
    if (rule == SearchRule::SubstringAsTyped)
        return typed.trimmed().isEmpty() ? QStringList{} : QStringList{typed.toLower()};
    return searchKeyOf(typed, rule).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The needles may occur in any order, but all must be there. An empty list matches every key, so
// an empty search keeps all rows.
bool searchMatches(const QString& key, const QStringList& needles) {
    return std::all_of(needles.begin(), needles.end(), [&](const QString& n) { return key.contains(n); });
}

// ---- model ------------------------------------------------------------------------------

CardListModel::CardListModel(CardOf cardOf, QObject* parent) : QAbstractListModel(parent), _cardOf(std::move(cardOf)) {}

// Indexed by source row, not visible row, so filtering needs no new heights. No signal is sent:
// the reset in setVisible() is what makes a view ask for sizes again, so set the heights first.
void CardListModel::setHeights(std::vector<int> heights) {
    _heights = std::move(heights);
    _atWidth = std::any_of(_heights.begin(), _heights.end(), [](int h) { return h == CardViewDelegate::kAtWidth; });
}

// A full reset, so indexes that a view held before it are no longer valid.
void CardListModel::setVisible(std::vector<int> visible) {
    beginResetModel();
    _visible = std::move(visible);
    endResetModel();
}

// at() throws on a row outside the visible list; a negative row becomes a huge size_t and throws
// too.
int CardListModel::sourceRow(int visibleRow) const { return _visible.at(size_t(visibleRow)); }

CardView CardListModel::card(int visibleRow) const { return _cardOf(sourceRow(visibleRow)); }

// A flat list: an item has no children.
int CardListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant CardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_visible.size())) return {};
    const int source = _visible[size_t(index.row())];
    switch (role) {
    case SourceRowRole: return source;
    // 80 stands in for a source row that has no height yet.
    case HeightRole: return size_t(source) < _heights.size() ? _heights[size_t(source)] : 80;
    // Builds the whole card just to read its title, as nothing is cached here.
    case Qt::DisplayRole: return _cardOf(source).title;
    default: return {};
    }
}

// ---- delegate ---------------------------------------------------------------------------

namespace {
// Measures shared by heightOf(), the rectangle functions and paint(); changing one here moves all
// of them together.
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kTitleH = 22;
constexpr int kLineH = 18;
constexpr int kAmountH = 24;
constexpr int kAvatar = 40;
constexpr int kMenu = 28;
constexpr int kButtonH = 30;
constexpr int kButtonGap = 8;
constexpr int kHeadingH = 40;
constexpr int kNoteH = 30;
constexpr int kChipH = 30;
constexpr int kChipGap = 8;
constexpr int kChipIcon = 16;
constexpr int kChipPad = 10;

bool hasLeading(const CardView& c) { return !c.avatar.isEmpty() || !c.icon.isEmpty(); }
QFont buttonFont() { return kesoruFont(12, QFont::DemiBold); }
QFont chipFont() { return kesoruFont(13, QFont::DemiBold); }
// A label of 60 pixels takes 10 + 60 + 2 + 10 = 82; an icon adds 22 (104) and a close mark 20
// (124). paint() subtracts the same parts to find the room for the label.
int chipWidth(const CardChip& chip, bool closes, const QFontMetrics& fm) {
    // Two pixels more than the advance: the label is never elided in a chip that fits.
    int w = kChipPad + fm.horizontalAdvance(chip.text) + 2 + kChipPad;
    if (!chip.icon.isEmpty()) w += kChipIcon + 6;
    if (closes) w += 4 + kChipIcon;
    return w;
}

// A synchronisation mark of a row: a box in `tone`, a warning sign, the text.
void paintMark(QPainter& p, const QRectF& box, const QString& message, StatusTone tone, bool dark) {
    p.save();
    const ToneColors colors = toneColors(tone, dark);
    p.setPen(QPen(colors.solid, 1));
    p.setBrush(colors.tint);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.drawPixmap(QPointF(box.left() + 8, box.center().y() - 9), kesoruIconPixmap(KesoruIcon::Warning, colors.solid, 18));
    p.setPen(colors.onTint);
    p.setFont(kesoruFont(11));
    // The words start after an 8-pixel margin, the 18-pixel icon and a gap of 6.
    const QRectF words = box.adjusted(32, 0, -8, 0);
    p.drawText(words, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(message, Qt::ElideRight, int(words.width())));
    p.restore();
}
} // namespace

void paintRefusalMark(QPainter& p, const QRectF& box, const QString& message, bool dark) {
    paintMark(p, box, message, StatusTone::Danger, dark);
}

QString conflictMarkText(const QString& message) { return QStringLiteral("Conflit : ") + message; }

void paintConflictMark(QPainter& p, const QRectF& box, const QString& message, bool dark) {
    paintMark(p, box, conflictMarkText(message), StatusTone::Warning, dark);
}

CardViewDelegate::CardViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// One rectangle per entry of visibleButtons() with the same `readOnly`, in the same order; none
// for the other styles. The row is measured up from the card's bottom, so it does not depend on
// what stands above it.
std::vector<QRect> CardViewDelegate::buttonRects(const QRect& itemRect, const CardView& card, bool readOnly) {
    const std::vector<CardAction> buttons = card.visibleButtons(readOnly);
    std::vector<QRect> rects(buttons.size());
    if (card.style != CardStyle::Card) return {};
    const QFontMetrics fm(buttonFont());
    const int y = itemRect.top() + heightOf(card) - kSpacing - kPadY - kButtonH;
    int right = itemRect.right() - kPadX;
    // Filled from the right, so the last button touches the right padding. In an item from x = 0
    // to 399, `right` starts at 383; a button 80 wide covers 304 to 383 and the next one ends at
    // 295.
    for (size_t i = buttons.size(); i-- > 0;) {
        const int w = fm.horizontalAdvance(buttons[i].label) + 28;
        rects[i] = QRect(right - w + 1, y, w, kButtonH);
        right -= w + kButtonGap;
    }
    return rects;
}

// One rectangle for each chip, in order; other styles get none. Only the item's top, left and
// right are used, so the height may still be unknown, as in heightOf().
std::vector<QRect> CardViewDelegate::chipRects(const QRect& itemRect, const CardView& card, bool readOnly) {
    std::vector<QRect> rects;
    if (card.style != CardStyle::Chips) return rects;
    const QFontMetrics fm(chipFont());
    // Indented under the room's title, wrapped at the card's right edge.
    const int left = itemRect.left() + kPadX;
    const int right = itemRect.right() - kPadX;
    int x = left;
    int y = itemRect.top();
    for (size_t i = 0; i < card.chips.size(); ++i) {
        // A chip wider than the whole line is cut to it, and its label is elided in paint().
        const int w = std::min(chipWidth(card.chips[i], card.chipCloses(i, readOnly), fm), right - left + 1);
        // In an item 300 wide the line runs from 16 to 283. Chips of 120, 120 and 100 start at 16
        // and 144; the third would start at 272 and pass 283, so it goes to x = 16, 38 pixels
        // lower. Testing `x > left` keeps the first chip of a line from wrapping again.
        if (x > left && x + w - 1 > right) {
            x = left;
            y += kChipH + kChipGap;
        }
        rects.emplace_back(x, y, w, kChipH);
        x += w + kChipGap;
    }
    return rects;
}

// Three pixels wider than the icon on each side, which paint() adds back to place the icon.
QRect CardViewDelegate::chipCloseRect(const QRect& chip) {
    return {chip.right() - kChipPad - kChipIcon + 3, chip.top() + (kChipH - kChipIcon) / 2, kChipIcon + 6, kChipIcon};
}

// Tells whether the width changed; nothing is laid out again here, that is left to the caller.
bool CardViewDelegate::setWidth(int width) {
    if (width == _width) return false;
    _width = width;
    return true;
}

int CardViewDelegate::heightOf(const CardView& c, int width, bool readOnly) {
    if (c.style != CardStyle::Chips) return heightOf(c);
    const std::vector<QRect> rects = chipRects(QRect(0, 0, width, 1), c, readOnly);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: two lines of chips end
    // at 67 and take 68, plus the spacing.
    return (rects.empty() ? 0 : rects.back().bottom() + 1) + kSpacing;
}

int CardViewDelegate::heightOf(const CardView& c) {
    // How chips wrap depends on the width, so this marker is stored in place of a height and
    // sizeHint() works out the real one.
    if (c.style == CardStyle::Chips) return kAtWidth;
    if (c.style == CardStyle::Heading) return kHeadingH;
    if (c.style == CardStyle::Note) return kNoteH;
    // A subtitle and two lines make 12 + 22 + 18 + 36 + 12 = 100, before the spacing below the
    // card.
    int h = kPadY + kTitleH;
    if (!c.subtitle.isEmpty()) h += kLineH;
    h += int(c.lines.size()) * kLineH;
    if (!c.amount.isEmpty() || !c.trailing.isEmpty()) h += kAmountH + 2;
    h += syncMarksHeight(c.refusal, c.conflict);
    // Counts all buttons, not just the visible ones, so a card keeps its height in read-only mode.
    if (!c.buttons.empty()) h += kButtonH + kButtonGap;
    h += kPadY;
    // A title alone takes 46, too little for the avatar; the disc with its padding raises that to
    // 64.
    if (hasLeading(c)) h = std::max(h, kPadY * 2 + kAvatar);
    return h + kSpacing;
}

QRect CardViewDelegate::menuRect(const QRect& itemRect) {
    return {itemRect.right() - kPadX - kMenu + 6, itemRect.top() + kPadY - 3, kMenu, kMenu};
}

// The view may ask before the option has a width; the one given to setWidth() then serves. Only
// chip rows build their card here, the others use the stored height.
QSize CardViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : _width;
    int h = index.data(CardListModel::HeightRole).toInt();
    if (h == kAtWidth)
        if (const auto* model = qobject_cast<const CardListModel*>(index.model()))
            h = heightOf(model->card(index.row()), width, _readOnly);
    return {width, h};
}

// Draws nothing for a model other than CardListModel, since only that one can give the card.
// Chips, headings and notes are drawn and left early, each restoring the painter first; the rest
// is for full cards.
void CardViewDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const CardListModel*>(index.model());
    if (!model) return;
    const CardView c = model->card(index.row());
    const KesoruDesktopPalette pal(_dark);
    const QColor text = pageText(_dark);
    const QColor muted = pal.mutedText();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (c.style == CardStyle::Chips) {
        const std::vector<QRect> rects = chipRects(option.rect, c, _readOnly);
        p->setFont(chipFont());
        const QFontMetrics fm(p->font());
        for (size_t i = 0; i < rects.size(); ++i) {
            const CardChip& chip = c.chips[i];
            const QRect r = rects[i];
            QColor tint = chip.color;
            tint.setAlphaF(0.12);
            p->setPen(Qt::NoPen);
            p->setBrush(tint);
            p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            int x = r.left() + kChipPad;
            int end = r.right() - kChipPad;
            if (c.chipCloses(i, _readOnly)) {
                const QRect close = chipCloseRect(r);
                const bool enabled = chip.close->enabled;
                paintMaterialIcon(*p, QRectF(close.left() + 3, close.top(), kChipIcon, kChipIcon), QStringLiteral("close"),
                                  enabled ? chip.color : muted);
                // The label stops before the close mark, even when that mark is greyed.
                end = close.left() - 1;
            }
            if (!chip.icon.isEmpty()) {
                paintMaterialIcon(*p, QRectF(x, r.top() + (kChipH - kChipIcon) / 2.0, kChipIcon, kChipIcon), chip.icon, chip.color);
                x += kChipIcon + 6;
            }
            p->setPen(chip.color);
            const int textW = std::max(0, end - x + 1);
            p->drawText(QRect(x, r.top(), textW, kChipH), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(chip.text, Qt::ElideRight, textW));
        }
        p->restore();
        return;
    }
    if (c.style != CardStyle::Card) {
        // A section title sits low in its row, close to the cards it heads.
        const bool heading = c.style == CardStyle::Heading;
        p->setPen(heading ? text : muted);
        p->setFont(heading ? kesoruFont(16, QFont::Bold) : kesoruFont(14));
        const QRect r = option.rect.adjusted(2, heading ? 8 : 0, -2, -kSpacing + 2);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p->font()).elidedText(c.title, Qt::ElideRight, r.width()));
        p->restore();
        return;
    }
    // The lower kSpacing pixels of the row stay empty: they are the gap between cards, already
    // counted in the height.
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kSpacing - 0.5);
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (c.borderTone) {
        p->setPen(QPen(toneColors(*c.borderTone, _dark).solid, 2));
        p->setBrush(pal.card());
        // The two-pixel pen needs a whole pixel of inset to stay inside the row. A toned border
        // does not change under the mouse.
        p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    } else {
        p->setPen(QPen(hovered ? pal.accentTint(0.25) : pal.border(), 1));
        p->setBrush(pal.card());
        p->drawRoundedRect(box, 14, 14);
    }

    // `y` moves down as the parts are drawn, while `right` moves left as the marks of the title
    // row take their places.
    int x = option.rect.left() + kPadX;
    int y = option.rect.top() + kPadY;
    int right = option.rect.right() - kPadX;

    if (hasLeading(c)) {
        const QRectF disc(x, y, kAvatar, kAvatar);
        const QColor mark = c.iconColor.value_or(pal.accent());
        QColor tint = mark;
        tint.setAlphaF(0.15);
        p->setPen(Qt::NoPen);
        p->setBrush(c.iconColor ? tint : pal.accentTint(0.2));
        p->drawEllipse(disc);
        // The avatar text wins over the icon when a card has both, and at most two characters of
        // it are shown.
        if (!c.avatar.isEmpty()) {
            p->setPen(mark);
            p->setFont(kesoruFont(15, QFont::Bold));
            p->drawText(disc, Qt::AlignCenter, c.avatar.left(2).toUpper());
        } else {
            paintMaterialIcon(*p, disc.adjusted(9, 9, -9, -9), c.icon, mark);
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
    // Walked backwards because the places are given from the right: the badges then read in their
    // own order. One 50 wide at right = 380 starts at 330 and leaves 324 for the next.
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
    // Without `syncStateMark` only a pending card gets a mark (cloud_off). With it there is always
    // one: cloud_upload while pending, cloud_done otherwise.
    if (c.pendingSync || c.syncStateMark) {
        const QString icon = !c.syncStateMark ? QStringLiteral("cloud_off")
                             : c.pendingSync  ? QStringLiteral("cloud_upload")
                                              : QStringLiteral("cloud_done");
        const QColor color = !c.syncStateMark ? hintText(false)
                             : c.pendingSync  ? toneColors(StatusTone::Warning, _dark).solid
                                              : toneColors(StatusTone::Success, _dark).solid;
        paintMaterialIcon(*p, QRectF(right - 18, y + 2, 18, 18), icon, color);
        right -= 24;
    }
    p->setPen(text);
    p->setFont(kesoruFont(15, QFont::Bold));
    // Held at zero when the marks have used up the row.
    const int textW = std::max(0, right - x);
    p->drawText(QRect(x, y, textW, kTitleH), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(p->font()).elidedText(c.title, Qt::ElideRight, textW));
    y += kTitleH;

    // Below the title row the marks no longer count, so the text gets the full width again, still
    // starting to the right of the avatar.
    const int fullW = std::max(0, option.rect.right() - kPadX - x);
    p->setFont(kesoruFont(13));
    const QFontMetrics fm(p->font());
    // Moves `y` by one kLineH per call, the same step heightOf() counts for the subtitle and each
    // line.
    auto line = [&](const QString& t, const QColor& color) {
        p->setPen(color);
        p->drawText(QRect(x, y, fullW, kLineH), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(t, Qt::ElideRight, fullW));
        y += kLineH;
    };
    if (!c.subtitle.isEmpty()) line(c.subtitle, muted);
    for (const QString& l : c.lines) line(l, text);

    // The amount and the trailing text share one row, under the same condition and with the same
    // kAmountH + 2 as in heightOf().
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
        y += kAmountH;
    }

    // `y` is not moved past the marks: the buttons below are placed from the card's bottom.
    paintSyncMarks(*p, QRectF(x, y, fullW, syncMarksHeight(c.refusal, c.conflict)), c.refusal, c.conflict, _dark);

    const std::vector<CardAction> buttons = c.visibleButtons(_readOnly);
    // The same `_readOnly` goes to both calls, so entry i of one belongs to entry i of the other.
    const std::vector<QRect> rects = buttonRects(option.rect, c, _readOnly);
    p->setFont(buttonFont());
    for (size_t i = 0; i < buttons.size(); ++i) {
        const QRectF r = QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        p->setPen(QPen(buttons[i].enabled ? pal.accent() : pal.border(), 1));
        // A disabled button keeps its place and outline but has no fill.
        p->setBrush(buttons[i].enabled ? QBrush(pal.accentTint(0.12)) : QBrush(Qt::NoBrush));
        p->drawRoundedRect(r, 8, 8);
        p->setPen(buttons[i].enabled ? pal.accent() : muted);
        p->drawText(r, Qt::AlignCenter, buttons[i].label);
    }
    p->restore();
}

} // namespace kesoru
