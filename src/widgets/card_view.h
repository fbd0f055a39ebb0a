#pragma once

#include "theme/kesoru_tokens.h"

#include <QAbstractListModel>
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
    std::vector<CardAction> actions{};

    // The actions a user sees: all of them, or only those that change nothing when read-only.
    std::vector<CardAction> visibleActions(bool readOnly) const;
};

// How a search compares: the plain lower-case text holding what is typed, or every typed word
// found with accents dropped ("creme" finds "Crème brûlée").
enum class SearchRule { Substring, Words };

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

    // The rows changed: `heights` holds one entry per row.
    void setHeights(std::vector<int> heights);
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

    // The height a card needs: fixed per line, so it never depends on the width.
    static int heightOf(const CardView& card);
    // Where the three-dot button of the card drawn in `itemRect` stands.
    static QRect menuRect(const QRect& itemRect);
    static constexpr int kSpacing = 10;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool _dark = false;
    bool _readOnly = false;
};

} // namespace kesoru
