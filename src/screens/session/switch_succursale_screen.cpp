/*
 * Shows the branches of a company as cards and lets the user make another one current. Loading and
 * switching both follow the same path: a flag is set, _render() redraws, a task goes through
 * run(), and its callbacks update the fields and redraw. _render() derives the visible page from
 * those fields alone, so a change to them shows only after it is called. A successful switch ends
 * by replacing this screen with the dashboard.
 */
#include "screens/session/switch_succursale_screen.h"

#include "theme/busy_button.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/succursale_choice.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// The branch choice keeps the light palette; the active branch wears the success tone.
QColor activeGreen() { return toneColors(StatusTone::Success, false).solid; }
// The blue action of the page, a little wider than the shared one.
QString blueButton(const QString& padding) {
    // The padding rule comes after the shared sheet because, between rules of equal specificity,
    // the later one wins.
    return styles::primaryButton(StatusTone::Info) + QStringLiteral(" QPushButton { padding: %1; }").arg(padding);
}
// The fallback of message(), used when the load brought no text of its own.
const QString kNone = QStringLiteral("Aucune succursale disponible");

// The values are indexes into _pages, so their order must match the order of the addWidget() calls
// in the constructor.
enum Page { LoadingPage, EmptyPage, ListPage };

// Round shop icon of a card, tinted green for the active branch and brand blue for the others.
class ShopBadge : public QWidget {
public:
    ShopBadge(bool active, QWidget* parent) : QWidget(parent), _active(active) { setFixedSize(46, 46); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = _active ? activeGreen() : kesoruBrandBlue();
        tint.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(rect()));
        // A 24 px icon in a 46 px circle leaves 22 px, hence the offset of 11 on both axes. The
        // pixel ratio is passed along so the pixmap stays sharp on dense displays.
        p.drawPixmap(QPointF(11, 11), kesoruIconPixmap(KesoruIcon::Store, _active ? activeGreen() : kesoruBrandBlue(), 24,
                                                       devicePixelRatioF()));
    }

private:
    bool _active;
};

// Label that cuts its text with an ellipsis when narrow. The whole text lives in _full because
// text() may hold the cut version; read it through fullText() or the tooltip.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), _full(std::move(text)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumWidth(60);
        setToolTip(_full);
        setText(_full);
    }
    QString fullText() const { return _full; }
    // Measured on _full, not on the displayed text: with the hint of an already cut text, the
    // layout would have no reason to give the width back when the window grows.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {60, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // Always cuts from _full, so widening the label restores characters that an earlier resize
        // had removed. The width hints do not depend on the displayed text, so setting it here
        // does not change the width asked for.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

} // namespace

SwitchSuccursaleScreen::SwitchSuccursaleScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("SwitchSuccursaleScreen"));
    setFont(kesoruFont(14));
    setPaintsPageBackground(false);
    setAttribute(Qt::WA_StyledBackground);
    const KesoruDesktopPalette light(false);
    // The selector names this object, so the background is not inherited by the child widgets.
    setStyleSheet(QStringLiteral("#SwitchSuccursaleScreen { background: %1; }").arg(styleColor(light.pageBackground())));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new KesoruTitleBar(QStringLiteral("Changer de succursale"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour au tableau de bord"),
                                [this] { _backToDashboard(); });
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _loadData(); });
    // The action gets an empty callback because the button only opens the menu attached to it
    // below.
    _menu = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus d'options"), {});
    auto* menu = new QMenu(_menu);
    menu->addAction(QStringLiteral("Gérer les succursales"), this, [this] {
        // Coming back does not reload: the refresh action does.
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/succursales"));
    });
    _menu->setMenu(menu);
    _menu->setPopupMode(QToolButton::InstantPopup);
    // Appended to the existing sheet, since setStyleSheet() replaces the whole text and would drop
    // the title bar's styling of the button.
    _menu->setStyleSheet(_menu->styleSheet() + QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // Hidden until a load reports that the user may manage branches; _render() then decides.
    _menu->hide();
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    root->addWidget(_pages, 1);

    auto* loading = new QWidget(_pages);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    lcol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, loading, light.border()), 0, Qt::AlignHCenter);
    lcol->addStretch(1);
    _pages->addWidget(loading);

    auto* empty = new QWidget(_pages);
    auto* ecol = new QVBoxLayout(empty);
    ecol->setContentsMargins(32, 32, 32, 32);
    ecol->addStretch(1);
    auto* shop = new QLabel(empty);
    shop->setPixmap(kesoruIconPixmap(KesoruIcon::Store, light.mutedText(), 84, devicePixelRatioF()));
    ecol->addWidget(shop, 0, Qt::AlignHCenter);
    ecol->addSpacing(18);
    _emptyText = new QLabel(empty);
    _emptyText->setObjectName(QStringLiteral("emptyMessage"));
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    _emptyText->setMaximumWidth(460);
    _emptyText->setFont(kesoruFont(16, QFont::Medium));
    _emptyText->setStyleSheet(styles::textColor(toneColors(StatusTone::Neutral, false).onTint));
    ecol->addWidget(_emptyText, 0, Qt::AlignHCenter);
    ecol->addSpacing(20);
    _retry = new QPushButton(kesoruIcon(KesoruIcon::Refresh, Qt::white), QStringLiteral("Réessayer"), empty);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setIconSize(QSize(18, 18));
    _retry->setFont(kesoruFont(14, QFont::DemiBold));
    _retry->setStyleSheet(blueButton(QStringLiteral("10px 22px")));
    connect(_retry, &QPushButton::clicked, this, [this] { _loadData(); });
    ecol->addWidget(_retry, 0, Qt::AlignHCenter);
    ecol->addStretch(2);
    _pages->addWidget(empty);

    auto* scroll = new QScrollArea(_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("branchList"));
    content->setStyleSheet(QStringLiteral("#branchList { background: %1; }").arg(styleColor(light.pageBackground())));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(20, 24, 20, 24);
    _listHost = new QWidget(content);
    // Caps the cards' width on wide windows, while narrower ones still let them shrink with the
    // page.
    _listHost->setMaximumWidth(760);
    _listLayout = new QVBoxLayout(_listHost);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(12);
    centre->addWidget(_listHost, 1);
    scroll->setWidget(content);
    _pages->addWidget(scroll);

    // Needs the pages and title bar buttons built above. As _loading starts true, the first page
    // shown is the spinner, before any load has been asked for.
    _render();
}

SwitchSuccursaleScreen::~SwitchSuccursaleScreen() = default;

// Empty in two cases: no branch is selected, or the selected one has no id.
std::optional<int64_t> SwitchSuccursaleScreen::selectedId() const { return _selected ? _selected->id : std::nullopt; }

QString SwitchSuccursaleScreen::message() const { return _message.value_or(kNone); }

void SwitchSuccursaleScreen::_backToDashboard() {
    if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(QStringLiteral("/dashboard"));
}

void SwitchSuccursaleScreen::_showError(const QString& text) { SnackBar::error(this, text); }

// Reloads the branches, from _charger(), the refresh action or the retry button. Both of those
// controls are out of reach during a load: refresh is disabled and retry sits on a hidden page.
void SwitchSuccursaleScreen::_loadData() {
    _loading = true;
    // Dropped before the load, so if it brings no result and the list is empty, the page shows the
    // default text and not the previous message.
    _message.reset();
    _render();
    run(
        SuccursaleChoiceViewModel::load(_auth), QStringLiteral("❌ Erreur chargement succursales: "),
        [this](std::optional<SuccursaleChoice> choice) {
            // A failed load keeps what was shown.
            if (!choice) return;
            _canManage = choice->canManage;
            _succursales = std::move(choice->succursales);
            _selected = std::move(choice->selected);
            _message = std::move(choice->message);
        },
        [this] {
            // The loading flag falls here and not in the result callback, which returns early when
            // there is no choice to store.
            _loading = false;
            _render();
        });
}

// Makes a branch current, then leaves for the dashboard. A second request during a switch is
// ignored, as is a branch without an id.
void SwitchSuccursaleScreen::_switchSuccursale(const Succursale& succursale) {
    if (_switching || !succursale.id) return;
    _switching = true;
    // Rebuilds the cards so that their buttons turn busy. The card just clicked is among those
    // replaced, which is why _render() defers the deletion.
    _render();
    run(
        SuccursaleChoiceViewModel::choose(_auth, succursale), QStringLiteral("Erreur: "),
        [this, succursale] {
            _selected = succursale;
            // Given the window as its parent widget and not this screen, which is about to be
            // replaced.
            SnackBar::success(window(), QStringLiteral("Succursale changée : ") + succursale.nom);
            // Cleared before the navigation, which also tells the last callback that the success
            // path has already redrawn.
            _switching = false;
            _render();
            if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(QStringLiteral("/dashboard"));
        },
        [this] {
            // Only a switch that did not succeed gets past this line; it frees the buttons for
            // another try.
            if (!_switching) return;
            _switching = false;
            _render();
        });
}

// Builds one card without a parent; the list layout adopts it. The properties set here are what
// card() and changeButton() search by, so renaming one means changing both sides.
QWidget* SwitchSuccursaleScreen::_buildSuccursaleCard(const Succursale& succursale) {
    const bool active = _selected && _selected->id == succursale.id;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("succursaleCard"));
    // A missing id is stored as 0, since the property holds a plain number.
    card->setProperty("succursaleId", QVariant::fromValue<qlonglong>(succursale.id.value_or(0)));
    card->setProperty("active", active);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(styles::card(card->objectName(), false) +
                        (active ? QStringLiteral(" #%1 { border: 2px solid %2; }").arg(card->objectName(), styleColor(activeGreen()))
                                : QString()));
    auto* row = new QHBoxLayout(card);
    // The active card has a 2 px border, and each of its margins is one pixel smaller, 17 for 18
    // and 15 for 16, which makes up for a pixel of extra border.
    row->setContentsMargins(active ? 17 : 18, active ? 15 : 16, active ? 17 : 18, active ? 15 : 16);
    row->setSpacing(14);
    row->addWidget(new ShopBadge(active, card));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    auto* name = new ElidedLabel(succursale.nom, card);
    name->setObjectName(QStringLiteral("succursaleName"));
    name->setFont(kesoruFont(16, QFont::Bold));
    name->setStyleSheet(styles::textColor(KesoruDesktopPalette(false).text()) + QStringLiteral(" border: none;"));
    nameRow->addWidget(name, 0);
    if (active) {
        auto* badge = new QLabel(QStringLiteral("✓ Actif"), card);
        badge->setObjectName(QStringLiteral("activeBadge"));
        badge->setFont(kesoruFont(12, QFont::Bold));
        badge->setStyleSheet(styles::badge(StatusTone::Success, false));
        nameRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    auto* code = new QLabel(succursale.code, card);
    code->setObjectName(QStringLiteral("succursaleCode"));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // If the named font is not installed, the hint makes Qt look for another fixed-width one.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    code->setFont(mono);
    code->setStyleSheet(styles::mutedText(false) + QStringLiteral(" border: none;"));
    texts->addWidget(code);
    row->addLayout(texts, 1);

    // The active branch gets no button, so changeButton() returns null for it.
    if (!active) {
        auto* change = new BusyButton(QStringLiteral("Changer"), card);
        change->setObjectName(QStringLiteral("changeButton"));
        change->setCursor(Qt::PointingHandCursor);
        change->setFont(kesoruFont(14, QFont::DemiBold));
        change->setMinimumWidth(104);
        change->setSpinnerSize(16);
        change->setStyleSheet(blueButton(QStringLiteral("9px 18px")));
        // The flag belongs to the screen, so during a switch the buttons of all inactive cards are
        // disabled and busy, not just the clicked one.
        change->setEnabled(!_switching);
        change->setBusy(_switching);
        // The branch is captured by value: the reference points into _succursales, which a reload
        // replaces while the old card may still exist.
        connect(change, &QPushButton::clicked, this, [this, succursale] { _switchSuccursale(succursale); });
        row->addWidget(change, 0, Qt::AlignVCenter);
    }
    return card;
}

// Brings the widgets in line with the fields. Loading is tested first, so the spinner hides an
// older list, and the cards are rebuilt from scratch only when there are branches to show.
void SwitchSuccursaleScreen::_render() {
    _refresh->setEnabled(!_loading);
    _menu->setVisible(_canManage);
    if (_loading) {
        _pages->setCurrentIndex(LoadingPage);
        return;
    }
    if (_succursales.empty()) {
        _emptyText->setText(message());
        _pages->setCurrentIndex(EmptyPage);
        return;
    }
    // takeAt() hands over the layout item, so it is deleted here, while its widget needs separate
    // handling. The final stretch is an item without a widget.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        // Deferred because this can run inside the click handler of a button on one of these
        // cards; deleting at once would destroy the sender during its own signal.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const Succursale& s : _succursales) _listLayout->addWidget(_buildSuccursaleCard(s));
    // Takes the spare height, so a short list stays at the top with cards of natural height.
    _listLayout->addStretch(1);
    _pages->setCurrentIndex(ListPage);
}

// Walks the layout and not the children of _listHost, where replaced cards may still wait for
// their deletion.
QList<QWidget*> SwitchSuccursaleScreen::cards() const {
    QList<QWidget*> list;
    for (int i = 0; i < _listLayout->count(); ++i)
        if (QWidget* w = _listLayout->itemAt(i)->widget(); w && w->objectName() == QLatin1String("succursaleCard")) list << w;
    return list;
}

// Returns null when no card carries the id. The search is linear over the cards in the layout.
QWidget* SwitchSuccursaleScreen::card(int64_t id) const {
    for (QWidget* w : cards())
        if (w->property("succursaleId").toLongLong() == id) return w;
    return nullptr;
}

QPushButton* SwitchSuccursaleScreen::changeButton(int64_t id) const {
    QWidget* c = card(id);
    return c ? c->findChild<QPushButton*>(QStringLiteral("changeButton")) : nullptr;
}

} // namespace kesoru
