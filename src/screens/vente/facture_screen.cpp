/*
 * Shows the invoice of one sale and sends it out as a PDF. Loading goes through a shared view
 * model; once it is done, _render() picks the spinner, the not-found text or the invoice, and
 * builds the preview card the first time a sale is there. Two separate routes lead out: sharing
 * builds the PDF first and then hands it over, while printing passes a builder that takes the page
 * layout. Tasks hold the view model by shared pointer, not through the screen.
 */
#include "screens/vente/facture_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "models/product.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/pdf_helpers.h"
#include "utils/print_context.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// Indexes into _pages: the constructor must add the pages in this same order.
enum Page { LoadingPage, NotFoundPage, InvoicePage };

// The invoice's inks, in the screen's palette.
struct Ink {
    // Light by default, which is what a bare Ink{} gives the format menu's icons.
    bool dark = false;
    QColor text() const { return KesoruDesktopPalette(dark).text(); }
    QColor soft() const { return toneColors(StatusTone::Neutral, dark).onTint; }
    QColor faint() const { return KesoruDesktopPalette(dark).mutedText(); }
    QColor tone(StatusTone t) const { return toneColors(t, dark).text; }
    QColor rule() const { return KesoruDesktopPalette(dark).border(); }
};

// The two thermal formats share the receipt icon; only A4 has its own.
QIcon formatIcon(FactureFormat format, const QColor& color) {
    return format == FactureFormat::a4 ? materialIcon(QStringLiteral("description"), color)
                                       : kesoruIcon(KesoruIcon::Receipt, color);
}

QLabel* label(const QString& text, QWidget* parent, int px, QFont::Weight weight, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a client or company name containing something like
    // <b> would be rendered as markup instead of being shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(px, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleColor(color)));
    // Callers pass only the horizontal part; vertical centring is added for all of them.
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

QFrame* divider(QWidget* parent, const Ink& ink) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(styleColor(ink.rule())));
    return line;
}

// A label at the left and its value at the right.
QWidget* pairRow(const Ink& ink, const QString& name, const QString& value, QWidget* parent, int px = 14,
                 QFont::Weight weight = QFont::Normal, std::optional<QColor> tone = std::nullopt) {
    // One colour serves both the name and the value; without a tone it is the normal text ink.
    const QColor color = tone.value_or(ink.text());
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(label(name, row, px, weight, color));
    h->addStretch(1);
    h->addWidget(label(value, row, px, weight, color, Qt::AlignRight));
    return row;
}

// A name cut with an ellipsis when its column is too narrow.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), _full(std::move(text)) {
        setMinimumWidth(20);
        setToolTip(_full);
        // Ignored makes the layout disregard the text's own width, so a long product name cannot
        // push the quantity and total columns aside. The stretch factors decide the width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // This is also where the text is first set: until the first resize the label is empty, and
        // fullText() is the reliable way to read the name.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

} // namespace

// Only builds the widgets and shows the state the view model starts in; the sale is read later, by
// _charger().
FactureScreen::FactureScreen(int64_t venteId, QWidget* parent)
    : KesoruScreen(parent), _vm(std::make_shared<FactureViewModel>(venteId)) {
    setObjectName(QStringLiteral("FactureScreen"));
    setPaintsPageBackground(false);
    setFont(kesoruFont(14));
    setAttribute(Qt::WA_StyledBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new KesoruTitleBar(QStringLiteral("Facture"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    // The tooltip is left empty because _renderFormatMenu() sets it, with the icon, to match the
    // chosen format.
    _formatButton = _titleBar->addAction(KesoruIcon::Receipt, QString(), {});
    _formatMenu = new QMenu(_formatButton);
    _formatButton->setMenu(_formatMenu);
    _formatButton->setPopupMode(QToolButton::InstantPopup);
    // Added to the sheet the title bar gave the button, as a plain replacement would lose it.
    _formatButton->setStyleSheet(_formatButton->styleSheet() +
                                 QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    _shareButton = _titleBar->addAction(KesoruIcon::Share, QStringLiteral("Imprimer / Partager (PDF)"),
                                        [this] { _printFacture(); });
    _printButton = _titleBar->addAction(KesoruIcon::Print, QStringLiteral("Imprimer (choix de l'imprimante)"),
                                        [this] { _printFactureSystem(); });
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    auto* loading = new QWidget(_pages);
    auto* lv = new QVBoxLayout(loading);
    lv->addStretch(1);
    lv->addWidget(new KesoruSpinner(KesoruDesktopPalette::mobileTitleBar(), 36, loading), 0, Qt::AlignHCenter);
    lv->addStretch(1);
    _pages->addWidget(loading);
    auto* notFound = label(QStringLiteral("Vente introuvable"), _pages, 17, QFont::Medium, KesoruDesktopPalette(true).mutedText(),
                           Qt::AlignHCenter);
    notFound->setObjectName(QStringLiteral("factureNotFound"));
    _pages->addWidget(notFound);
    _scroll = new QScrollArea(_pages);
    _scroll->setObjectName(QStringLiteral("factureScroll"));
    // Lets the holder fill the viewport, so the card inside can be centred across its full width.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _pages->addWidget(_scroll);
    root->addWidget(_pages, 1);

    // A child of the screen but in no layout: it floats over the pages, and _placeFab() has to
    // position it by hand.
    _fab = new QPushButton(kesoruIcon(KesoruIcon::Share, Qt::white), QStringLiteral("Partager"), this);
    _fab->setObjectName(QStringLiteral("factureShareFab"));
    _fab->setCursor(Qt::PointingHandCursor);
    _fab->setFixedHeight(48);
    _fab->setStyleSheet(styles::floatingButton());
    connect(_fab, &QPushButton::clicked, this, [this] { _printFacture(); });

    _renderFormatMenu();
    _render();
}

// The load writes into the view model and returns nothing, so the callback just redraws from it.
void FactureScreen::_charger() { run(_loadData(_vm), QStringLiteral("Erreur : "), [this] { _render(); }); }

// Redraws the menu only. The preview on screen does not read the format, so it needs no rebuild.
void FactureScreen::setFormat(FactureFormat format) {
    _vm->setFormat(format);
    _renderFormatMenu();
}

void FactureScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    // The button follows the lower right corner, which moves with each resize.
    _placeFab();
}

void FactureScreen::_placeFab() {
    // Sized first because the position is computed from its width. On a 1000 by 700 screen, a 130
    // by 48 button lands at 850, 632, which leaves 20 px on both sides.
    _fab->adjustSize();
    _fab->move(width() - _fab->width() - 20, height() - _fab->height() - 20);
    // Keeps it above the page stack, which covers the same area.
    _fab->raise();
}

// Sets the button's icon and label to the chosen format and builds the menu again from nothing. No
// action group enforces a single choice: the rebuild does, by checking only the entry equal to the
// current format. Call it after any change of format.
void FactureScreen::_renderFormatMenu() {
    const FactureFormat chosen = _vm->format();
    _formatButton->setIcon(formatIcon(chosen, Qt::white));
    _formatButton->setToolTip(factureFormatInfo(chosen).label);
    _formatButton->setAccessibleName(factureFormatInfo(chosen).label);
    _formatMenu->clear();
    for (FactureFormat f : {FactureFormat::a4, FactureFormat::thermal58, FactureFormat::thermal80}) {
        const bool selected = f == chosen;
        QAction* action = _formatMenu->addAction(formatIcon(f, selected ? KesoruDesktopPalette::mobileTitleBar() : Ink{}.soft()),
                                                 factureFormatInfo(f).label);
        QFont font = _formatMenu->font();
        font.setBold(selected);
        action->setFont(font);
        action->setCheckable(true);
        action->setChecked(selected);
        connect(action, &QAction::triggered, this, [this, f] { setFormat(f); });
    }
}

// Aligns page, buttons and preview with the view model and the printing flag. It can be called at
// any time, and is called both before and after a print.
void FactureScreen::_render() {
    const QString page = styleColor(modulePalette().pageBackground());
    setStyleSheet(QStringLiteral("#FactureScreen { background: %1; }").arg(page));
    // Loading must be over and a sale present. The actions that need a sale depend on this, while
    // the format button stays visible in all states.
    const bool loaded = !_vm->isLoading() && _vm->hasVente();
    // Loading takes precedence, so the not-found text cannot flash up before the read has ended.
    _pages->setCurrentIndex(_vm->isLoading() ? LoadingPage : loaded ? InvoicePage : NotFoundPage);
    _formatButton->setVisible(true);
    _shareButton->setVisible(loaded);
    _shareButton->setEnabled(loaded);
    _printButton->setVisible(loaded);
    setToolButtonBusy(_printButton, _printing);
    // Comes after the busy state is set and keeps the button disabled while a print is under way.
    if (loaded) _printButton->setEnabled(!_printing);
    _fab->setVisible(loaded);
    // The card is built once. Later renders, such as those around a print, reuse it and keep the
    // scroll position; they do not pick up changed sale data or a changed palette.
    if (loaded && !_card) {
        _card = _buildFacturePreview();
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("factureHolder"));
        holder->setStyleSheet(QStringLiteral("#factureHolder { background: %1; }").arg(page));
        auto* column = new QVBoxLayout(holder);
        // The bottom margin of 88 clears the floating button: its 48 px height and 20 px gap make
        // 68, which leaves 20 px between the end of the card and the button.
        column->setContentsMargins(16, 16, 16, 88);
        column->addWidget(_card, 0, Qt::AlignHCenter | Qt::AlignTop);
        column->addStretch(1);
        // The scroll area takes ownership of the holder, and with it of the card that its layout
        // adopted.
        _scroll->setWidget(holder);
    }
    _placeFab();
}

// The viewmodel is shared with the task: the screen may close while the sale is read.
QCoro::Task<void> FactureScreen::_loadData(std::shared_ptr<FactureViewModel> vm) { co_await vm->load(); }

namespace {
// Sharing has no message of its own: a failure is only logged.
void logShareFailure(const std::exception& e) { log(QStringLiteral("❌ Erreur partage facture: ") + QString::fromUtf8(e.what())); }

// Builds the PDF and turns a standard exception into an empty result after logging it, so the
// caller only tests for a value. The view model is taken by value, which keeps it alive in the
// coroutine across the wait.
QCoro::Task<std::optional<QByteArray>> pdfOrNothing(std::shared_ptr<FactureViewModel> vm) {
    try {
        QCoro::Task<QByteArray> building = vm->buildPdf();
        co_return co_await std::move(building);
    } catch (const std::exception& e) {
        logShareFailure(e);
    }
    co_return std::nullopt;
}

// Second half of sharing. The bytes and the file name are taken by value, because the caller's
// copies may be gone while the share is still waiting.
QCoro::Task<void> shareQuietly(QWidget* parent, QByteArray pdf, QString fileName) {
    try {
        QCoro::Task<void> sharing = printShareService().sharePdf(parent, pdf, fileName);
        co_await std::move(sharing);
    } catch (const std::exception& e) {
        logShareFailure(e);
    }
}
} // namespace

// Shares the invoice, from the title bar and the floating button alike. The error prefixes are
// empty because both tasks catch and log standard exceptions themselves. Without a sale it does
// nothing.
void FactureScreen::_printFacture() {
    if (!_vm->hasVente()) return;
    const std::shared_ptr<FactureViewModel> vm = _vm;
    // The document is handed over only while the screen is still on the navigator.
    run(pdfOrNothing(vm), QString(), [this, vm](std::optional<QByteArray> pdf) {
        if (pdf) run(shareQuietly(this, *pdf, vm->shareFileName()), QString());
    });
}

void FactureScreen::_printFactureSystem() {
    // The flag stops a second print from starting while one is still running.
    if (!_vm->hasVente() || _printing) return;
    _printing = true;
    // Shows the busy state straight away, before the print service is called.
    _render();
    const std::shared_ptr<FactureViewModel> vm = _vm;
    // Captures the view model and not the screen, so building the document for a given layout does
    // not depend on the widget.
    PdfLayoutBuilder build = [vm](QPageLayout page) { return vm->buildPdf(page); };
    // Success needs no action of its own, hence the empty callback; the last one clears the flag
    // and makes the button usable again.
    run(printShareService().printPdf(this, std::move(build), vm->shareFileName(), PrintShareService::defaultLayout()),
        QStringLiteral("Erreur lors de l'impression : "), [] {}, [this] {
            _printing = false;
            _render();
        });
}

// Builds the preview from top to bottom in the order of the printed receipt style: company, sale,
// lines, amounts, loyalty points, footer. The references into the view model serve only during the
// build, since the labels receive finished texts. The card is returned without a parent, and the
// caller must place it in a layout.
QWidget* FactureScreen::_buildFacturePreview() {
    const FactureData& d = _vm->data();
    const Vente& v = d.vente;
    // The palette is read once here, and the colours stay fixed in the labels' style sheets.
    const Ink ink{usesDarkPalette()};
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("factureCard"));
    card->setMaximumWidth(560);
    card->setMinimumWidth(320);
    card->setStyleSheet(styles::card(card->objectName(), ink.dark));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(4);

    if (d.logo) {
        QPixmap logo;
        // Bytes that do not decode as an image leave the logo out, and the invoice starts with the
        // company name.
        if (logo.loadFromData(*d.logo)) {
            auto* l = new QLabel(card);
            l->setObjectName(QStringLiteral("factureLogo"));
            // Scales to a height of 56 and keeps the proportions: a 200 by 100 logo becomes 112 by
            // 56.
            l->setPixmap(logo.scaledToHeight(56, Qt::SmoothTransformation));
            l->setAlignment(Qt::AlignCenter);
            col->addWidget(l);
        }
    }
    col->addWidget(label(d.companyName(), card, 19, QFont::Bold, ink.text(), Qt::AlignHCenter));
    col->addWidget(label(QStringLiteral("FACTURE"), card, 16, QFont::Bold, ink.text(), Qt::AlignHCenter));
    // The address line is left out when there is none, whereas the phone row below stays and shows
    // an empty value.
    if (const auto address = mapText(d.company, "address")) {
        auto* a = label(*address, card, 13, QFont::Normal, ink.soft(), Qt::AlignHCenter);
        a->setWordWrap(true);
        col->addWidget(a);
    }
    if (d.hasLegalInfo()) {
        auto* legal = label(d.legalInfoLines().join(QStringLiteral(" | ")), card, 11, QFont::Normal,
                            ink.faint(), Qt::AlignHCenter);
        legal->setWordWrap(true);
        col->addWidget(legal);
    }
    col->addWidget(divider(card, ink));
    col->addWidget(pairRow(ink, QStringLiteral("Tél:"), mapText(d.company, "phone").value_or(QString()), card));
    col->addWidget(pairRow(ink, QStringLiteral("Agent:"), d.cashierName, card));

    if (v.cancelled) {
        auto* banner = new QFrame(card);
        banner->setObjectName(QStringLiteral("factureCancelled"));
        banner->setStyleSheet(styles::tonePanel(banner->objectName(), StatusTone::Danger, ink.dark, 8));
        auto* h = new QHBoxLayout(banner);
        h->setContentsMargins(10, 6, 10, 6);
        auto* icon = new QLabel(banner);
        icon->setPixmap(materialIconPixmap(QStringLiteral("cancel"), ink.tone(StatusTone::Danger), 18));
        h->addWidget(icon);
        h->addWidget(label(QStringLiteral("Vente annulée"), banner, 14, QFont::Bold, ink.tone(StatusTone::Danger)));
        h->addStretch(1);
        col->addWidget(banner);
    }
    col->addWidget(pairRow(ink, QStringLiteral("Client(e):"), d.clientName(), card));
    col->addWidget(pairRow(ink, QStringLiteral("Date:"), factureDate(v.dateVente), card));
    col->addWidget(pairRow(ink, QStringLiteral("Numero:"), v.numeroVente, card));
    col->addWidget(pairRow(ink, QStringLiteral("Payé par:"), paymentMethodLabel(v.paymentMethod), card));
    // Only the value 0 shows the waiting notice; any other value leaves the row out.
    if (v.isSynced == 0) {
        auto* pending = new QWidget(card);
        auto* h = new QHBoxLayout(pending);
        h->setContentsMargins(0, 2, 0, 2);
        auto* icon = new QLabel(pending);
        icon->setPixmap(materialIconPixmap(QStringLiteral("sync_problem"), ink.tone(StatusTone::Warning), 16));
        h->addWidget(icon);
        h->addWidget(label(QStringLiteral("En attente de synchronisation"), pending, 13, QFont::Medium,
                           ink.tone(StatusTone::Warning)));
        h->addStretch(1);
        col->addWidget(pending);
    }

    col->addWidget(divider(card, ink));
    auto* band = new QFrame(card);
    band->setObjectName(QStringLiteral("factureItemsHeader"));
    band->setStyleSheet(QStringLiteral("#factureItemsHeader { background: %1; border-radius: 6px; }")
                            .arg(styleColor(toneColors(StatusTone::Neutral, ink.dark).tint)));
    auto* bh = new QHBoxLayout(band);
    bh->setContentsMargins(8, 6, 8, 6);
    // The stretches 5, 1 and 2 and the side margins of 8 are repeated in each line row below. They
    // must change together, or the columns no longer sit under their headings.
    bh->addWidget(label(QStringLiteral("Article"), band, 13, QFont::Bold, ink.text()), 5);
    bh->addWidget(label(QStringLiteral("Qt"), band, 13, QFont::Bold, ink.text(), Qt::AlignHCenter), 1);
    bh->addWidget(label(QStringLiteral("Total"), band, 13, QFont::Bold, ink.text(), Qt::AlignRight), 2);
    col->addWidget(band);
    for (const VenteDetail& line : d.lines) {
        auto* row = new QWidget(card);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(8, 3, 8, 3);
        // A line without a product name still gets a row, with a generic word in its place.
        auto* name = new ElidedLabel(line.productName.value_or(QStringLiteral("Produit")), row);
        name->setObjectName(QStringLiteral("factureLineName"));
        name->setFont(kesoruFont(13));
        name->setStyleSheet(styles::textColor(ink.text()));
        h->addWidget(name, 5);
        h->addWidget(label(Product::formatQuantity(line.quantity), row, 13, QFont::Normal, ink.text(),
                           Qt::AlignHCenter),
                     1);
        h->addWidget(label(d.formatAmount(line.totalPrice), row, 13, QFont::Bold, ink.text(),
                           Qt::AlignRight),
                     2);
        col->addWidget(row);
    }

    col->addWidget(divider(card, ink));
    col->addWidget(pairRow(ink, QStringLiteral("Total Hors Taxe:"), d.formatAmount(v.totalHt), card));
    col->addWidget(pairRow(ink, QStringLiteral("Remise:"), d.formatAmount(v.remiseMontant), card));
    // Both amounts are converted before the subtraction, so the result is already in the payment
    // currency. It is therefore formatted with that currency directly and not through
    // d.formatAmount(), which the neighbouring rows use on the raw amounts.
    col->addWidget(pairRow(ink, QStringLiteral("Total Après Remise:"),
                           factureFormatAmount(v.paymentCurrency, d.convert(v.totalHt) - d.convert(v.remiseMontant)),
                           card));
    col->addWidget(pairRow(ink, QStringLiteral("TVA:"), d.formatAmount(v.tva), card));
    col->addWidget(divider(card, ink));
    col->addWidget(pairRow(ink, QStringLiteral("Total TTC:"), d.formatAmount(v.totalTtc), card, 17, QFont::Bold));
    col->addWidget(pairRow(ink, QStringLiteral("Payé:"), d.formatAmount(v.montantPaye), card));
    // Change, amount due and earned points appear only above zero, so a sale paid exactly shows
    // none of the first two.
    if (v.monnaie > 0) col->addWidget(pairRow(ink, QStringLiteral("Monnaie:"), d.formatAmount(v.monnaie), card));
    if (v.montantDu > 0)
        col->addWidget(pairRow(ink, QStringLiteral("Reste à payer:"), d.formatAmount(v.montantDu), card, 14, QFont::Bold, ink.tone(StatusTone::Danger)));
    if (v.fidelitePointsEarned > 0)
        col->addWidget(pairRow(ink, QStringLiteral("Points fidélité gagnés:"), QString::number(v.fidelitePointsEarned), card,
                               14, QFont::Bold, ink.tone(StatusTone::Success)));
    // Tests for presence and not for a positive number: a known balance of 0 is shned as "0 pts",
    // while an unknown one has no row.
    if (v.fidelitePointsBalance)
        col->addWidget(pairRow(ink, QStringLiteral("Solde de points:"),
                               QString::number(*v.fidelitePointsBalance) + QStringLiteral(" pts"), card, 14,
                               QFont::Bold, ink.tone(StatusTone::Success)));
    col->addWidget(divider(card, ink));
    auto* footer = label(d.footer(), card, 13, QFont::Normal, ink.soft(), Qt::AlignHCenter);
    footer->setWordWrap(true);
    col->addWidget(footer);
    // The time at which the preview was built, not the date of the sale, which stands in the rows
    // above.
    col->addWidget(label(factureDate(Clock::now()), card, 12, QFont::Normal, ink.faint(), Qt::AlignHCenter));
    return card;
}

} // namespace kesoru
