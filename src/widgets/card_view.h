#pragma once

#include "theme/kesoru_tokens.h"

#include <QAbstractListModel>
#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

namespace kesoru {

// A status badge of a card: "Livrée" on the success tone.
struct CardBadge {
    QString text;
    StatusTone tone = StatusTone::Neutral;
};

// An entry of a card's three-dot menu. `edits`: it changes the record, so read-only hides it.
struct CardAction {
    QString id;
    QString label;
    bool edits = true;
    bool enabled = true;
    QString hint{}; // the entry's tooltip: why it is disabled, what it does
};

// How a row of the list is drawn: a card, or between the cards a section title, a short note
// (the sentence of an empty section) or a wrapped row of chips (the parts of the card above it).
// Titles, notes and chip rows have no surface, no action and no menu (a chip its close mark); a
// screen that places them keeps its search and filters off.
enum class CardStyle { Card, Heading, Note, Chips };

// One chip of a chip row: an icon and a label in `color` on its 12 % tint and, with `close`, a
// small close mark at its end that runs that action for this chip.
struct CardChip {
    QString text;
    QString icon{};
    QColor color;
    std::optional<CardAction> close{};
};

// What one record shows as a card. Cards are painted, not widgets: a screen hands this for a row
// and the list draws only the rows on screen.
struct CardView {
    QString title;
    QString subtitle{};
    std::vector<CardBadge> badges{};
    QStringList lines{};     // one line each, elided at the card's width
    QString amount{};        // bold, at the bottom
    std::optional<StatusTone> amountTone{};
    QString trailing{};      // beside the amount, at the right (a due rest, a count)
    std::optional<StatusTone> trailingTone{};
    QString avatar{};        // initials in a disc; empty with an icon: the icon
    QString icon{};          // a Material icon name
    bool pendingSync = false; // the grey cloud-off mark of a row not synchronised yet
    // The server's refusal of the row, in a red box under the texts (the sales history's mark).
    std::optional<QString> refusal{};
    // Several server records could be the row: the text in an orange box under the texts (with the
    // refusal's below it when it has both).
    std::optional<QString> conflict{};
    // The mark says the state either way: a green cloud with a tick once synchronised, an orange
    // cloud with an arrow while `pendingSync` (in place of the grey cloud-off).
    bool syncStateMark = false;
    // A border thicker than the other cards' in this tone: the one card that stands out.
    std::optional<StatusTone> borderTone{};
    std::vector<CardChip> chips{}; // with `CardStyle::Chips`
    std::vector<CardAction> actions{};
    // The icon's colour, its disc taking it at 15 % (a level, a kind); none: the accent.
    std::optional<QColor> iconColor{};
    // Drawn on the card, at its bottom right, each running its action (not in the menu).
    std::vector<CardAction> buttons{};
    CardStyle style = CardStyle::Card;

    // The actions a user sees: all of them, or only those that change nothing when read-only.
    std::vector<CardAction> visibleActions(bool readOnly) const;
    std::vector<CardAction> visibleButtons(bool readOnly) const;
    // Whether chip `i` shows its close mark to this user.
    bool chipCloses(size_t i, bool readOnly) const;
};

// The server's refusal of a row, as every list shows it: a red box, a warning sign, the message.
void paintRefusalMark(QPainter& p, const QRectF& box, const QString& message, bool dark);
// A row several server records could be, as every list shows it: the same box in orange, the text
// after "Conflit : ".
void paintConflictMark(QPainter& p, const QRectF& box, const QString& message, bool dark);
// The text of that box.
QString conflictMarkText(const QString& message);

// How a search compares: the plain lower-case text holding what is typed, or every typed word
// found with accents dropped ("creme" finds "Crème brûlée"). `SubstringAsTyped` is `Substring`
// without the trimming: a leading or trailing space counts (blanks alone keep every row).
enum class SearchRule { Substring, Words, SubstringAsTyped };

// The text a row is searched by, made once when the rows are set.
QString searchKeyOf(const QString& text, SearchRule rule);
// Whether a row's key holds what was typed (`typed` as the user wrote it).
bool searchMatches(const QString& key, const QStringList& needles);
QStringList searchNeedles(const QString& typed, SearchRule rule);

// The cards a list shows: the visible rows (indices into the screen's rows) and, for each row,
// its height made once from its card so the view never formats rows it does not draw.
class CardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SourceRowRole = Qt::UserRole + 1, HeightRole };
    using CardOf = std::function<CardView(int sourceRow)>;

    explicit CardListModel(CardOf cardOf, QObject* parent = nullptr);

    // The rows changed: `heights` holds one entry per row, `CardViewDelegate::kAtWidth` for a
    // row measured at the list's width.
    void setHeights(std::vector<int> heights);
    bool hasRowsAtWidth() const { return _atWidth; }
    void setVisible(std::vector<int> visible);
    const std::vector<int>& visible() const { return _visible; }
    int sourceRow(int visibleRow) const;
    CardView card(int visibleRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    CardOf _cardOf;
    std::vector<int> _heights;
    std::vector<int> _visible;
    bool _atWidth = false;
};

// Paints a card: avatar or icon, bold title, the line under it, badges, the cloud-off mark, the
// detail lines, the amount, and the three-dot button when the user has an action.
class CardViewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CardViewDelegate(QObject* parent = nullptr);

    void setDark(bool dark) { _dark = dark; }
    bool dark() const { return _dark; }
    void setReadOnly(bool readOnly) { _readOnly = readOnly; }
    bool readOnly() const { return _readOnly; }

    // The height a card needs: fixed per line, so it never depends on the width; a chip row's
    // wraps, so it is `kAtWidth` here and measured with the list's width by the second form.
    static int heightOf(const CardView& card);
    static int heightOf(const CardView& card, int width, bool readOnly);
    static constexpr int kAtWidth = -1;
    // Where the chips of the chip row drawn in `itemRect` stand, and where a chip's close mark
    // stands in it.
    static std::vector<QRect> chipRects(const QRect& itemRect, const CardView& card, bool readOnly);
    static QRect chipCloseRect(const QRect& chipRect);
    // The list's width, for the rows measured at it; true when it changed.
    bool setWidth(int width);
    // Where the three-dot button of the card drawn in `itemRect` stands.
    static QRect menuRect(const QRect& itemRect);
    // Where the card's buttons stand, in the order of `visibleButtons(readOnly)`.
    static std::vector<QRect> buttonRects(const QRect& itemRect, const CardView& card, bool readOnly);
    static constexpr int kSpacing = 10;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool _dark = false;
    bool _readOnly = false;
    int _width = 320;
};

} // namespace kesoru
