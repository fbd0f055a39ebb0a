/*
 * Shows the sales report of one period and turns it into a PDF to share. The constructor builds
 * three pages in a stack (spinner, figures with list, empty message) without reading data; loading
 * then fills one data object, from which the cards, the list, the visible page and the PDF are all
 * drawn. Two flags, one for loading and one for generating, decide together with that data whether
 * sharing is possible. Tapping a sale opens its invoice through the navigator.
 */
#include "screens/vente/rapport_ventes_screen.h"

#include "core/log.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/route_table.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
// Item data role that carries a sale's id; a row without it does not react to a click.
constexpr int kVenteIdRole = Qt::UserRole + 1;
// Day and month are not padded: the fifth of March reads 5/3 before the year.
QString shortDate(const DateTime& d) { return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year()); }
} // namespace

RapportVentesScreen::RapportVentesScreen(DateTime dateDebut, DateTime dateFin, QWidget* parent)
    : KesoruScreen(parent), _debut(dateDebut), _fin(dateFin) {
    setObjectName(QStringLiteral("RapportVentesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _titleBar = new KesoruTitleBar(rapport_ventes::titre(_debut, _fin), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _share = _titleBar->addAction(KesoruIcon::Share, QStringLiteral("Partager en PDF (WhatsApp, etc.)"),
                                  [this] { _genererEtPartagerPdf(); });
    // Nothing is loaded yet, so there is nothing to share; _updateShare() enables the button
    // later.
    _share->setEnabled(false);
    column->addWidget(_titleBar);

    // The order in which pages are added is their index: 0 spinner, 1 content, 2 empty message.
    // _chargerRapport() and _show() select them by these numbers.
    _stack = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(_stack);
    auto* sp = new QVBoxLayout(spinnerPage);
    sp->addStretch(1);
    sp->addWidget(new KesoruSpinner(toneColors(StatusTone::Info, false).solid, 36, spinnerPage), 0, Qt::AlignHCenter);
    sp->addStretch(1);
    _stack->addWidget(spinnerPage);

    auto* content = new QWidget(_stack);
    auto* body = new QVBoxLayout(content);
    auto* stats = new QHBoxLayout;
    // These three cards take positions 0 to 2 in _cards and the salon cards below take 3 to 5.
    // _show() fills them by position, so a card added or moved here needs the same change there.
    for (const char* label : {"Ventes", "Total FC", "Total USD"}) {
        auto* card = new FigureCard(QString::fromUtf8(label), QString(), content);
        _cards << card;
        stats->addWidget(card);
    }
    body->addLayout(stats);
    // The salon cards have a container of their own so that the whole row can be hidden at once.
    _salonRow = new QWidget(content);
    auto* salon = new QHBoxLayout(_salonRow);
    salon->setContentsMargins(0, 0, 0, 0);
    for (const char* label : {"Services coiffure", "Salon FC", "Salon USD"}) {
        auto* card = new FigureCard(QString::fromUtf8(label), QString(), _salonRow);
        _cards << card;
        salon->addWidget(card);
    }
    body->addWidget(_salonRow);
    _list = new QListWidget(content);
    _list->setSpacing(4);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The salon heading and the service rows carry no id, so their variant is invalid and the
        // click ends here.
        const QVariant id = item->data(kVenteIdRole);
        if (!id.isValid()) return;
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(RouteTable::kFacture, id);
    });
    body->addWidget(_list, 1);
    _stack->addWidget(content);
    _message = new QLabel(QStringLiteral("Aucune vente sur cette période"), _stack);
    _message->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_message);
    column->addWidget(_stack, 1);
}

QString RapportVentesScreen::title() const { return _titleBar->title(); }

// Finds a card by its exact label and gives its displayed text, unit included; an unknown label
// gives an empty string.
QString RapportVentesScreen::statValue(const QString& label) const {
    for (FigureCard* c : _cards)
        if (c->label() == label) return c->value();
    return {};
}

QString RapportVentesScreen::messageShown() const { return _stack->currentWidget() == _message ? _message->text() : QString(); }

void RapportVentesScreen::_charger() { _chargerRapport(); }

// Reads the period again and redraws. Sharing is blocked first, and _show() runs after success and
// failure alike, so the spinner page is left in both cases.
void RapportVentesScreen::_chargerRapport() {
    _loading = true;
    _stack->setCurrentIndex(0);
    _updateShare();
    try {
        _data = rapport_ventes::charger(_debut, _fin);
    } catch (const std::exception& e) {
        // A failed load drops the previous result, so old figures cannot stay on screen or be
        // shared under the error message.
        _data = {};
        log(QStringLiteral("❌ Erreur chargement rapport: ") + QString::fromUtf8(e.what()));
        SnackBar::error(this, QStringLiteral("Erreur de chargement du rapport : ") + QString::fromUtf8(e.what()));
    }
    // Must be cleared before _show(), whose last step works out the share button from it.
    _loading = false;
    _show();
}

// Redraws cards, list and page from _data. It can be called repeatedly: the card texts are
// overwritten and the list is emptied first, which also deletes its old items.
void RapportVentesScreen::_show() {
    _cards[0]->setValue(QString::number(_data.ventes.size()));
    _cards[1]->setValue(money::fixe(_data.totalFc, 0) + QStringLiteral(" FC"));
    _cards[2]->setValue(money::fixe(_data.totalUsd, 2) + QStringLiteral(" USD"));
    _cards[3]->setValue(QString::number(_data.services.size()));
    _cards[4]->setValue(money::fixe(_data.salonFc, 0) + QStringLiteral(" FC"));
    _cards[5]->setValue(money::fixe(_data.salonUsd, 2) + QStringLiteral(" USD"));
    _salonRow->setVisible(!_data.services.empty());
    _list->clear();
    int n = 0;
    for (const Vente& v : _data.ventes) {
        // The first arg() fills %1 with the running number, starting at 1; the second call fills
        // %2 to %5 in a single pass, so a percent sign inside a sale number or payment method is
        // not taken for a placeholder. Passing _list as parent appends the item and gives the list
        // its ownership.
        auto* item = new QListWidgetItem(QStringLiteral("%1.  %2\n%3 - %4\t%5 FC")
                                             .arg(++n)
                                             .arg(v.numeroVente, shortDate(v.dateVente), v.paymentMethod,
                                                  money::fixe(v.totalTtc, 0)),
                                         _list);
        // The cast gives the variant the LongLong type even where int64_t is a plain long.
        item->setData(kVenteIdRole, QVariant(qlonglong(*v.id)));
    }
    if (!_data.services.empty()) {
        auto* heading = new QListWidgetItem(QStringLiteral("Services coiffure (salon)"), _list);
        heading->setFont(kesoruFont(14, QFont::Bold));
        // Enabled only: the heading keeps its normal look but cannot be selected.
        heading->setFlags(Qt::ItemIsEnabled);
        for (const SalonServiceRealise& s : _data.services)
            new QListWidgetItem(s.numero + QStringLiteral("\n") + s.serviceNom + QStringLiteral(" · ") + s.coiffeurNom +
                                    QStringLiteral(" · ") + rapport_ventes::formatDateHeure(s.createdAt) + QStringLiteral("\t") +
                                    rapport_ventes::montantService(s),
                                _list);
    }
    _stack->setCurrentIndex(_data.isEmpty() ? 2 : 1);
    _updateShare();
}

// The same three conditions guard _genererEtPartagerPdf(); keep both in step.
void RapportVentesScreen::_updateShare() { _share->setEnabled(!_loading && !_generating && !_data.isEmpty()); }

void RapportVentesScreen::_genererEtPartagerPdf() {
    // Checked again here because the method is public and can be called without the button.
    if (_loading || _generating || _data.isEmpty()) return;
    _generating = true;
    _updateShare();
    const QString what = QStringLiteral("Erreur lors du partage du PDF : ");
    auto finished = [this] {
        _generating = false;
        _updateShare();
    };
    // The document is handed over only while the screen is on the navigator; the button comes back
    // when the share ends, or at once when the document could not be built.
    auto sharing = std::make_shared<bool>(false);
    // Two chained runs share one busy state. The flag is on the heap because both callbacks must
    // see the same value: once the PDF is handed over it is true, and the end of the first run
    // leaves the release to the second. If building fails it is still false, and the first run
    // releases the button itself. The period is copied for the file name.
    run(rapport_ventes::buildPdf(_data, _debut, _fin), what,
        [this, what, finished, sharing, debut = _debut, fin = _fin](QByteArray pdf) {
            *sharing = true;
            run(printShareService().sharePdf(this, pdf, rapport_ventes::fileName(debut, fin)), what, [] {}, finished);
        },
        [finished, sharing] {
            if (!*sharing) finished();
        });
}

} // namespace kesoru
