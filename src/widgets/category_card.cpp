/*
 * Shows a category as a rounded card and passes the user's choices to two callbacks given at
 * construction. The constructor builds the labels and the menu once, from its own copy of the
 * category. The menu entries go through choose(), while a click on the card runs the edit callback
 * directly. Synchronisation marks come later, through setSyncMarks(), which can also extend the
 * menu.
 */
#include "widgets/category_card.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/sync_marks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
const QColor kBlue(0x2E, 0x8F, 0xD6);
}

CategoryCard::CategoryCard(Category category, std::function<void()> onEdit, std::function<void()> onDelete,
                           QWidget* parent)
    : QWidget(parent), _category(std::move(category)), _onEdit(std::move(onEdit)), _onDelete(std::move(onDelete)) {
    // A category without an id is named "category_0".
    setObjectName(QStringLiteral("category_%1").arg(_category.id.value_or(0)));
    setAttribute(Qt::WA_StyledBackground, false);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    // The bottom 18 is 10 of padding plus the 8 that paintEvent() leaves unpainted: change the two
    // together.
    column->setContentsMargins(12, 10, 6, 18); // 8 pixels under the card
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    column->addLayout(row);
    _marks = new SyncMarksBox(this);
    column->addWidget(_marks);

    auto* mark = new QLabel(QStringLiteral("🏷️"));
    mark->setFixedSize(40, 40);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral("background: rgba(46,143,214,26); border-radius: 10px; font-size: 18px;"));
    row->addWidget(mark);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = new QLabel(_category.name);
    name->setFont(kesoruFont(15, QFont::Bold));
    const CategoryCardColors colors = categoryCardColors();
    name->setStyleSheet(styles::textColor(colors.name));
    // An explicit minimum lets the layout squeeze a long name instead of widening the card.
    name->setMinimumWidth(40);
    nameRow->addWidget(name, 1);
    _pending = new QLabel(QStringLiteral("⟳"));
    _pending->setToolTip(QStringLiteral("En attente de synchronisation"));
    _pending->setStyleSheet(styles::textColor(colors.pending) + QStringLiteral(" font-weight: bold;"));
    // Only the value 1 hides the mark; the label exists either way, so showsPendingMark() can ask
    // it.
    _pending->setVisible(_category.isSynced != 1);
    nameRow->addWidget(_pending);
    texts->addLayout(nameRow);
    // A missing and an empty description are treated alike: no label, so no blank line.
    if (_category.description && !_category.description->isEmpty()) {
        auto* description = new QLabel(*_category.description);
        description->setFont(kesoruFont(12));
        description->setStyleSheet(styles::mutedText(false));
        texts->addWidget(description);
    }
    row->addLayout(texts, 1);

    auto* count = new QLabel(QStringLiteral("📦 %1").arg(_category.productCount.value_or(0)));
    count->setObjectName(QStringLiteral("productCount"));
    count->setFont(kesoruFont(13, QFont::Bold));
    count->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 11px; padding: 3px 10px;")
                             .arg(styleColor(colors.count), styleColor(colors.countFill)));
    row->addWidget(count);

    _menu = new QToolButton;
    _menu->setIcon(kesoruIcon(KesoruIcon::MoreVert, KesoruDesktopPalette(false).mutedText()));
    _menu->setAutoRaise(true);
    _menu->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted along.
    auto* menu = new QMenu(_menu);
    menu->addAction(QStringLiteral("✏️ Modifier"), this, [this] { choose(QStringLiteral("edit")); });
    menu->addAction(QStringLiteral("🗑️ Supprimer"), this, [this] { choose(QStringLiteral("delete")); });
    _menu->setMenu(menu);
    row->addWidget(_menu);
}

// isHidden() tells whether the label itself was hidden, so the answer also holds before the card
// is on screen, when isVisible() would be false.
bool CategoryCard::showsPendingMark() const { return !_pending->isHidden(); }

void CategoryCard::setSyncMarks(std::optional<QString> refusal, std::optional<QString> conflict,
                                std::function<void(QMenu*)> settlements) {
    // Read before `conflict` is moved away on the next line.
    const bool inConflict = conflict.has_value();
    _marks->setMarks(std::move(refusal), std::move(conflict));
    // `settlements` runs here, during the call, not when the menu opens; its entries come under a
    // separator after the existing ones.
    if (inConflict && settlements) {
        _menu->menu()->addSeparator();
        settlements(_menu->menu());
    }
}

// An unknown value or an empty callback does nothing.
void CategoryCard::choose(const QString& value) {
    if (value == QStringLiteral("edit") && _onEdit) _onEdit();
    else if (value == QStringLiteral("delete") && _onDelete) _onDelete();
}

// The release must still be inside the widget, so dragging off the card before letting go cancels
// the click.
void CategoryCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onEdit) _onEdit();
}

void CategoryCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixels centre the 1 pixel border on whole pixels. For a height of 100 the box runs
    // from 0.5 to 91.5: the border fills pixel rows 0 and 91, and rows 92 to 99 stay free as the
    // gap under the card.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -8.5);
    p.setPen(QPen(divider(false), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 14, 14);
}

} // namespace kesoru
