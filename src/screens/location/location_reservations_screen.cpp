/*
 * Runs the rental reservation screen: one tab composes a reservation and sends it to the server,
 * the other shows the branch's stored reservations as cards with detail, receipt, payment and
 * cancellation. The draft lives in `_nouvelle`: client, dates, currency and cart are written into
 * it as they change, while the deposits and notes stay in the form until the save reads them. The
 * `_render...` methods redraw the widgets from that draft. Once the server holds a creation or a
 * payment, the receipt comes first, then the list is synchronised, then the payments. `_enCours`
 * holds the ids of rows with an operation under way, and the cards read it to switch off their
 * buttons.
 */
#include "screens/location/location_reservations_screen.h"

#include "core/clock.h"
#include "screens/location/location_frame.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/rental_store.h"
#include "services/location_service.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/location_documents.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "viewmodels/caisse_restaurant.h"
#include "viewmodels/online_call.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
namespace vm = location;
// Prefix given to `run` for the requests whose failure the user must hear about; calls that pass
// an empty string leave it out.
const QString kErreurReseau = QStringLiteral("Erreur réseau : ");


QLabel* titre(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    // Qt gives -1 as the point size of a font sized in pixels, and such a font only becomes bold:
    // adding 1 would give an invalid size of 0.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 1);
    l->setFont(f);
    return l;
}

QDate jour(const DateTime& t) { return QDate(t.year(), t.month(), t.day()); }

// A payment as a form holds it: its amount typed (what does not read is 0) and its mode ("cash"
// when none is chosen).
FormOf<LocationPayment> formePaiement(const char* montant, QString montantLabel, const char* mode, QString modeLabel,
                                      bool modeBeside, std::function<Json(const LocationPayment&)> shown) {
    // The first name of each entry is the payment's own field, while `.key` is the name the value
    // has in the form. That is what lets two payments share one form: both fill `montant`, one
    // from "avance" and the other from "caution".
    return FormOf<LocationPayment>{
        {"montant", std::move(montantLabel), {.key = QString::fromLatin1(montant)}, std::move(shown),
         [](const Json& held) { return Json(vm::lireMontantSaisi(sector::texteSaisi(held))); }},
        {"mode_paiement", std::move(modeLabel),
         {.key = QString::fromLatin1(mode), .choices = vm::modesPaiement(), .besidePrevious = modeBeside}, {},
         [](const Json& held) {
             // The choice can come back empty when nobody touched the list, and a payment must
             // still carry a mode, so empty becomes "cash" at reading time.
             const QString chosen = sector::texteSaisi(held);
             return Json(chosen.isEmpty() ? QStringLiteral("cash") : chosen);
         }},
    };
}

Json montantCourt(const LocationPayment& p) { return Json(sector::texteCourt(p.montant)); }

const FormOf<LocationPayment>& formeAvance() {
    // Built at the first call and reused for the fields, the shown values and the reading at save,
    // so the three agree on the keys.
    static const FormOf<LocationPayment> form =
        formePaiement("avance", QStringLiteral("Avance"), "avance_mode", QStringLiteral("Mode"), true, montantCourt);
    return form;
}

const FormOf<LocationPayment>& formeCaution() {
    // Its keys must stay different from those of `formeAvance`, since both forms are read from the
    // same JSON.
    static const FormOf<LocationPayment> form =
        formePaiement("caution", QStringLiteral("Caution"), "caution_mode", QStringLiteral("Mode"), true, montantCourt);
    return form;
}

const FormOf<LocationReservation>& formeNotes() {
    static const FormOf<LocationReservation> form{{"notes", QStringLiteral("Notes")}};
    return form;
}

// The fields of the tab "Nouvelle" as they show `n`.
Json valeurs(const vm::NouvelleReservation& n) {
    // `update` overwrites a key already there, so the merge loses nothing as long as the three
    // forms share no key: avance and avance_mode, caution and caution_mode, then notes.
    Json out = formeAvance().values(n.avance);
    out.update(formeCaution().values(n.caution));
    out.update(formeNotes().values(n.reservation));
    return out;
}
} // namespace

// Sets up the draft, the loader, the cards and the page, in an order that matters because the
// later steps use what the earlier ones created. Creation, payment and cancellation each have
// their own ServerOperation, so one being busy does not block the others.
LocationReservationsScreen::LocationReservationsScreen(QWidget* parent)
    : LocationOnglets<LocationReservation>(
          {.title = QStringLiteral("Réservations location"),
           .objectName = QStringLiteral("LocationReservationsScreen"),
           .vide = QStringLiteral("Aucune réservation"),
           .periodeTitre = QStringLiteral("Période des réservations"),
           .onglets = QStringLiteral("reservationTabs"),
           .nouvelOnglet = QStringLiteral("Nouvelle"),
           .listeOnglet = QStringLiteral("Réservations"),
           .sync = &SyncService::syncLocationReservationsOnly,
           .recu = {QStringLiteral("location_reservations.php"), QStringLiteral("get_reservation"),
                    &vm::lignesTicketReservation, &vm::recuReservationPdf}},
          parent),
      _creation(new ServerOperation(this)), _solde(new ServerOperation(this)), _annulation(new ServerOperation(this)) {
    operation_notice::follow(this, _creation);
    operation_notice::follow(this, _solde);
    operation_notice::follow(this, _annulation);
    const QDateTime now = vm::enQDateTime(Clock::now());
    // A new draft covers 24 hours from now and keeps the time of day: opened on the 10th at 14:00,
    // it runs to the 11th at 14:00. A date picked later starts at midnight instead. The draft must
    // be filled before the page is built, as the page shows it at once.
    _nouvelle.reservation.dateSortie = vm::enDateTime(now);
    _nouvelle.reservation.dateRetour = vm::enDateTime(now.addSecs(24 * 3600));
    // The first function reads the rows and runs again after each successful synchronisation. The
    // second runs at the load only, so clients and exchange rate are not read again by a
    // synchronisation.
    _lire(
        [](int64_t succursaleId, int64_t companyId) {
            return RentalStore().getAllLocationReservations(succursaleId, companyId);
        },
        [this](int64_t companyId) {
            _clients = vm::IndexClients(ClientsStore().getAllClients(companyId));
            _taux = restaurant::tauxUsd(CompanyStore().getCompanyLocal(companyId));
            // The total depends on the rate just read, so a cart already filled gets its text
            // again. With an empty cart the label is hidden and there is nothing to correct.
            if (!_nouvelle.panier.empty()) _total->setText(_texteTotal(vm::nbJours(_nouvelle.reservation)));
        });
    // The departure alone decides whether a row is in the period; the return date is not looked
    // at. `_periode` is read at each call, so `_setPeriode` only has to apply the condition again.
    setCondition([this](const LocationReservation& r) { return vm::dansPeriode(r.dateSortie, _periode); });
    setFormatter([this](const LocationReservation& r) {
        CardView c;
        c.title = r.numeroReservation;
        const vm::Statut st = vm::statut(r.statut);
        c.badges = {{st.label, st.ton}};
        c.subtitle = r.clientNom;
        c.icon = QStringLiteral("event");
        c.lines = {vm::dateAffichee(jour(r.dateSortie)) + QStringLiteral(" → ") + vm::dateAffichee(jour(r.dateRetour)),
                   QStringLiteral("Total : ") + vm::texteMontant(r.montantTotal, r.devise) + QStringLiteral(" · Payé : ") +
                       vm::texteMontant(r.montantPaye, r.devise)};
        if (vm::montreReste(r)) {
            c.trailing = QStringLiteral("Reste : ") + vm::texteMontant(vm::resteDu(r), r.devise);
            c.trailingTone = StatusTone::Danger;
        }
        // A held row loses only the two buttons that change it on the server; the detail and the
        // receipt stay available meanwhile.
        const bool libre = !_occupee(r);
        c.buttons.push_back({.id = QStringLiteral("detail"), .label = QStringLiteral("Détail"), .edits = false,
                             .hint = QStringLiteral("Voir le détail")});
        // The receipt is fetched by this id, and `_imprimer` does nothing with an empty one, so
        // the button is not offered without it.
        if (r.syncId && !r.syncId->isEmpty())
            c.buttons.push_back({.id = QStringLiteral("print"), .label = QStringLiteral("Reçu"), .edits = false,
                                 .hint = QStringLiteral("Imprimer le reçu")});
        if (vm::peutEncaisser(r))
            c.buttons.push_back({.id = QStringLiteral("solde"), .label = QStringLiteral("Encaisser"), .enabled = libre,
                                 .hint = QStringLiteral("Encaisser le solde")});
        if (r.peutEtreAnnulee())
            c.buttons.push_back({.id = QStringLiteral("annuler"), .label = QStringLiteral("Annuler"), .enabled = libre,
                                 .hint = QStringLiteral("Annuler")});
        return c;
    });
    // These ids must match the ones the formatter gives its buttons, as they are the only link
    // between a button and its action.
    onAction(QStringLiteral("detail"), [this](const LocationReservation& r) { _voirDetail(r); });
    onAction(QStringLiteral("print"), [this](const LocationReservation& r) { _imprimer(r.syncId.value_or(QString())); });
    onAction(QStringLiteral("solde"), [this](const LocationReservation& r) { _encaisserSolde(r); });
    onAction(QStringLiteral("annuler"), [this](const LocationReservation& r) { _annuler(r); });
    // The frame comes before the page: it creates the tab bar that `_installerPage` styles and
    // connects. It also applies the condition set above through `_setPeriode`.
    _installerCadre(QStringLiteral("Effacer la période"));
    // The cast relies on `_buildNouvelleTab` returning the scroll area it creates; a different
    // root widget there would make it invalid. Installing the page also calls `_pageRestylee`, so
    // the labels and the cart must already exist.
    _installerPage(static_cast<QScrollArea*>(_buildNouvelleTab()));

    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    // One request is sent once typing has paused for 300 ms. Three letters typed 100 ms apart
    // restart the timer twice and cause a single search, 300 ms after the last.
    _debounce->setInterval(300);
    connect(_debounce, &QTimer::timeout, this, [this] {
        // The branch is known only after the load and may be missing, and the search cannot be
        // asked without it. Text and dates are read now, not when the key was pressed, so the
        // request matches what the screen shows.
        if (!_succursaleId || !mounted()) return;
        _chercher(_itemSearch->text(), _sortie(), _retour(), *_succursaleId);
    });
    _showTab();
}

// The flag is shared with the closures made by `_tenir`. Qt deletes child widgets from a base
// class destructor, when `_enCours` no longer exists, and a closure called at that moment must
// find the flag down before it touches the set.
LocationReservationsScreen::~LocationReservationsScreen() {
    // An open balance dialog goes with the screen and lets its row go: there is no row any more.
    *_vivant = false;
}

// ---- the tab "Nouvelle" ---------------------------------------------------------------------

QWidget* LocationReservationsScreen::_buildNouvelleTab() {
    // Creates the widgets and their connections once; the `_render...` methods fill them
    // afterwards. RecordForm keeps the payments and the notes, while the client, dates, currency
    // and cart sit in its header and write straight into `_nouvelle`. `_creerReservation` brings
    // the two halves together.
    auto* scroll = new QScrollArea(this);
    // The base class builds the page's style sheet from this object name, so it must be set before
    // `_installerPage`.
    scroll->setObjectName(QStringLiteral("nouvellePage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 16);
    // Handed to the base class, whose `_showTab` shows this label without a branch and `_contenu`,
    // the form, with one.
    _noBranch = new QLabel(vm::kAucuneSuccursale, content);
    static_cast<QLabel*>(_noBranch)->setAlignment(Qt::AlignCenter);
    col->addWidget(_noBranch);

    // The fields appear in this order: advance, its mode, caution, its mode, notes. The loop works
    // on copies of the lists, so moving the elements out of them takes nothing from the shared
    // static forms.
    std::vector<RecordField> fields = formeAvance().fields();
    for (std::vector<RecordField> more : {formeCaution().fields(), formeNotes().fields()})
        fields.insert(fields.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    _form = new RecordForm(std::move(fields), valeurs(_nouvelle), QStringLiteral("Créer la réservation"), false, content);
    _form->setObjectName(QStringLiteral("reservationForm"));
    operation_notice::bind(_form->saveButton(), _creation);
    _contenu = _form;
    col->addWidget(_form);

    // Client.
    auto* header = new QWidget(_form);
    auto* h = new QVBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(titre(QStringLiteral("Client"), header));
    // This area and `_newClientArea` take turns: `_renderClient` shows one of them according to
    // `_nouveauClient`.
    _searchArea = new QWidget(header);
    auto* s = new QVBoxLayout(_searchArea);
    s->setContentsMargins(0, 0, 0, 0);
    _clientSearch = new QLineEdit(_searchArea);
    _clientSearch->setObjectName(QStringLiteral("clientSearch"));
    _clientSearch->setPlaceholderText(QStringLiteral("Nom ou téléphone"));
    _clientSearch->setToolTip(QStringLiteral("Rechercher un client"));
    s->addWidget(new QLabel(QStringLiteral("Rechercher un client"), _searchArea));
    s->addWidget(_clientSearch);
    _chip = new QPushButton(_searchArea);
    _chip->setObjectName(QStringLiteral("clientChip"));
    s->addWidget(_chip, 0, Qt::AlignLeft);
    _suggestions = new QListWidget(_searchArea);
    _suggestions->setObjectName(QStringLiteral("clientSuggestions"));
    _suggestions->setMaximumHeight(220);
    s->addWidget(_suggestions);
    auto* nouveau = new QPushButton(QStringLiteral("Nouveau client"), _searchArea);
    nouveau->setFlat(true);
    s->addWidget(nouveau, 0, Qt::AlignLeft);
    h->addWidget(_searchArea);
    _newClientArea = new QWidget(header);
    auto* n = new QVBoxLayout(_newClientArea);
    n->setContentsMargins(0, 0, 0, 0);
    _nomClient = new QLineEdit(_newClientArea);
    _nomClient->setObjectName(QStringLiteral("nomClient"));
    _nomClient->setPlaceholderText(QStringLiteral("Nom complet"));
    _telClient = new QLineEdit(_newClientArea);
    _telClient->setObjectName(QStringLiteral("telephoneClient"));
    _telClient->setPlaceholderText(QStringLiteral("Téléphone"));
    n->addWidget(new QLabel(QStringLiteral("Nom complet"), _newClientArea));
    n->addWidget(_nomClient);
    n->addWidget(new QLabel(QStringLiteral("Téléphone"), _newClientArea));
    n->addWidget(_telClient);
    auto* existant = new QPushButton(QStringLiteral("Rechercher un client existant"), _newClientArea);
    existant->setFlat(true);
    n->addWidget(existant, 0, Qt::AlignLeft);
    h->addWidget(_newClientArea);
    connect(_clientSearch, &QLineEdit::textChanged, this, [this](const QString& t) { _searchClients(t); });
    connect(_suggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row number is the index in `_clientsFiltres`, which holds because `_renderClient`
        // adds the suggestions in that vector's order. Sorting or filtering the widget alone would
        // select the wrong client.
        const int i = _suggestions->row(item);
        if (i >= 0 && size_t(i) < _clientsFiltres.size()) _choisirClient(_clientsFiltres[size_t(i)]);
    });
    // The chip shows the chosen client and removes it when clicked. The search text stays, and
    // typing in the search field does not undo a choice; only the chip or a new choice does.
    connect(_chip, &QPushButton::clicked, this, [this] {
        _nouvelle.client.reset();
        _renderClient();
    });
    connect(nouveau, &QPushButton::clicked, this, [this] {
        _nouveauClient = true;
        _renderClient();
    });
    connect(existant, &QPushButton::clicked, this, [this] {
        _nouveauClient = false;
        _renderClient();
    });
    // Name and telephone go into the draft at each keystroke, so the save has nothing to read from
    // these two fields.
    connect(_nomClient, &QLineEdit::textChanged, this, [this](const QString& t) { _nouvelle.reservation.clientNom = t; });
    connect(_telClient, &QLineEdit::textChanged, this, [this](const QString& t) { _nouvelle.reservation.clientTelephone = t; });

    // Dates and currency.
    auto* dates = new QWidget(header);
    auto* d = new QHBoxLayout(dates);
    d->setContentsMargins(0, 8, 0, 0);
    _sortieButton = new QPushButton(dates);
    _sortieButton->setObjectName(QStringLiteral("sortieButton"));
    _retourButton = new QPushButton(dates);
    _retourButton->setObjectName(QStringLiteral("retourButton"));
    d->addWidget(_sortieButton);
    d->addWidget(_retourButton);
    h->addWidget(dates);
    _jours = new QLabel(header);
    _jours->setObjectName(QStringLiteral("joursLabel"));
    h->addWidget(_jours);
    h->addWidget(new QLabel(QStringLiteral("Devise de la réservation"), header));
    _devise = new QComboBox(header);
    _devise->setObjectName(QStringLiteral("deviseReservation"));
    // The text is what the user sees and the second value is the code stored: FC on screen, CDF in
    // the reservation. The slot below reads the data, so the label can change without touching
    // what is sent.
    _devise->addItem(QStringLiteral("FC"), QStringLiteral("CDF"));
    _devise->addItem(QStringLiteral("USD"), QStringLiteral("USD"));
    h->addWidget(_devise);
    // Shared by the two date buttons. It is copied into their connections because this local does
    // not outlive the method. The calendar runs from yesterday to 365 days ahead: on 10 March the
    // earliest choice is 9 March.
    const auto choisirDate = [this](bool sortie) {
        const QDateTime now = vm::enQDateTime(Clock::now());
        const QDate initial = (sortie ? _sortie() : _retour()).date();
        run(DatePickerDialog::pick(this, now.addSecs(-24 * 3600).date(), now.date().addDays(365), initial), QString(),
            [this, sortie](std::optional<QDate> picked) {
                if (!picked) return;
                const QDateTime at(*picked, QTime(0, 0));
                if (!sortie) {
                    _setDates(_sortie(), at);
                    return;
                }
                // A departure that reaches or passes the return pushes the return to the next day.
                // For a stay from the 10th to the 12th at midnight, picking the 15th gives the
                // 16th as return, while picking the 11th keeps the 12th.
                _setDates(at, _retour() > at ? _retour() : at.addSecs(24 * 3600));
            });
    };
    connect(_sortieButton, &QPushButton::clicked, this, [choisirDate] { choisirDate(true); });
    connect(_retourButton, &QPushButton::clicked, this, [choisirDate] { choisirDate(false); });
    connect(_devise, &QComboBox::currentIndexChanged, this, [this](int) {
        _nouvelle.reservation.devise = _devise->currentData().toString();
        // The grand total is expressed in the reservation's currency, so it must be worked out
        // again when that changes.
        _renderPanier();
    });

    // Items and halls.
    h->addWidget(titre(QStringLiteral("Articles / salles"), header));
    _itemSearch = new QLineEdit(header);
    _itemSearch->setObjectName(QStringLiteral("itemSearch"));
    _itemSearch->setPlaceholderText(QStringLiteral("Rechercher un article ou une salle"));
    h->addWidget(_itemSearch);
    _results = new QListWidget(header);
    _results->setObjectName(QStringLiteral("itemResults"));
    _results->setMaximumHeight(240);
    h->addWidget(_results);
    connect(_itemSearch, &QLineEdit::textChanged, this, [this](const QString& t) { _searchItems(t); });
    connect(_results, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int i = _results->row(item);
        // As for the clients, the position in the list is the index in the vector;
        // `_renderResults` keeps the two in step.
        if (i >= 0 && size_t(i) < _searchResults.size()) _ajouterAuPanier(_searchResults[size_t(i)]);
    });
    _cart = new QWidget(header);
    _cart->setObjectName(QStringLiteral("panier"));
    _cartLayout = new QVBoxLayout(_cart);
    _cartLayout->setContentsMargins(0, 4, 0, 4);
    h->addWidget(_cart);
    _total = new QLabel(header);
    _total->setObjectName(QStringLiteral("totalPanier"));
    QFont bold = _total->font();
    bold.setBold(true);
    _total->setFont(bold);
    h->addWidget(_total);
    _form->addHeader(header);
    connect(_form, &RecordForm::saveRequested, this, [this] { _creerReservation(); });

    scroll->setWidget(content);
    // Rendering waits until the widgets exist, since these methods use the chip, the day label,
    // the cart layout and the total without testing them.
    _renderClient();
    _renderDates();
    _renderPanier();
    return scroll;
}

// Called by the base class when the palette changes. The cart cards carry their colours in their
// own style sheets, so they are rebuilt rather than restyled; nothing is lost, as tariffs and
// quantities are already in the draft.
void LocationReservationsScreen::_pageRestylee(bool dark) {
    _jours->setStyleSheet(styles::mutedText(dark));
    _renderPanier();
}

// Redraws the client part from the draft and `_clientsFiltres`. The two text fields are left
// alone, so it can run at each keystroke without disturbing the typing.
void LocationReservationsScreen::_renderClient() {
    _searchArea->setVisible(!_nouveauClient);
    _newClientArea->setVisible(_nouveauClient);
    _chip->setVisible(_nouvelle.client.has_value());
    if (_nouvelle.client) _chip->setText(vm::nomClient(*_nouvelle.client) + QStringLiteral("  ✕"));
    _suggestions->clear();
    for (const Client& c : _clientsFiltres) _suggestions->addItem(vm::nomClient(c) + QLatin1Char('\n') + c.phone);
    _suggestions->setVisible(!_clientsFiltres.empty());
}

void LocationReservationsScreen::_searchClients(const QString& text) {
    // Searches the clients read at the load, in memory, which is why it needs no delay, unlike the
    // article search.
    _clientsFiltres = _clients.chercher(text);
    _renderClient();
}

void LocationReservationsScreen::_choisirClient(const Client& client) {
    _nouvelle.client = client;
    _clientsFiltres.clear();
    {
        // Without the blocker, writing the name would fire `textChanged`, search for that name and
        // open the suggestions again just after a choice.
        const QSignalBlocker quiet(_clientSearch);
        _clientSearch->setText(vm::nomClient(client));
    }
    _renderClient();
}

// Both dates pass through here so that the day count and the cart amounts, which depend on it, are
// redrawn together.
void LocationReservationsScreen::_setDates(const QDateTime& sortie, const QDateTime& retour) {
    _nouvelle.reservation.dateSortie = vm::enDateTime(sortie);
    _nouvelle.reservation.dateRetour = vm::enDateTime(retour);
    _renderDates();
    _renderPanier();
}

void LocationReservationsScreen::_renderDates() {
    _sortieButton->setText(QStringLiteral("Sortie\n") + vm::dateAffichee(_sortie().date()));
    _retourButton->setText(QStringLiteral("Retour\n") + vm::dateAffichee(_retour().date()));
    _jours->setText(QString::number(vm::nbJours(_nouvelle.reservation)) + QStringLiteral(" jour(s)"));
}

void LocationReservationsScreen::_searchItems(const QString& text) {
    // Stopping first also drops a search still waiting when the field is emptied. Otherwise it
    // would go out with an empty text after the results were cleared.
    _debounce->stop();
    if (text.trimmed().isEmpty()) {
        _searchResults.clear();
        _renderResults();
        return;
    }
    _debounce->start();
}

// The arguments are taken by value because the request and its reply outlive the call. Only the
// dates are sent, without their time of day.
void LocationReservationsScreen::_chercher(QString text, QDateTime sortie, QDateTime retour, int64_t succursaleId) {
    auto asking = [text, sortie, retour, succursaleId](QString token) {
        return LocationService::searchItems(std::move(token), text, succursaleId, sortie.date(), retour.date());
    };
    run(callOnline(std::move(asking)), QString(), [this, text](const OnlineReply& r) {
        // Being offline is the only case announced here. A request not sent, a late reply or one
        // not accepted leaves the earlier results in place: a reply for "cha" is dropped once the
        // field reads "chaise".
        if (!r.online) {
            SnackBar::error(this, QStringLiteral("Connexion requise pour rechercher un article/salle"));
            return;
        }
        // A reply for a text no longer in the field answers a question nobody asks any more.
        if (!r.sent || _itemSearch->text() != text || r.reply.kind() != ServiceResult::Kind::Accepted) return;
        _searchResults.clear();
        // An accepted reply that is not a list leaves the results empty, and the list is then
        // hidden.
        if (r.reply.data.is_array())
            for (const Json& item : r.reply.data) _searchResults.push_back(vm::ArticleServeur::depuis(item));
        _renderResults();
    });
}

void LocationReservationsScreen::_renderResults() {
    // The widget is refilled in the vector's order, on which the click handler relies to find the
    // article.
    _results->clear();
    for (const vm::ArticleServeur& a : _searchResults)
        _results->addItem(a.titre() + QLatin1Char('\n') + a.disponibilite() + QStringLiteral("   ") + a.prixTexte());
    _results->setVisible(!_searchResults.empty());
}

void LocationReservationsScreen::_ajouterAuPanier(const vm::ArticleServeur& item) {
    // A refused article changes nothing on screen, so the search text and the results stay for
    // another choice. Only `Ajoute` goes on to clear them.
    switch (vm::ajouterAuPanier(_nouvelle.panier, item)) {
    case vm::Ajout::DejaDansPanier:
        SnackBar::warning(this, vm::kDejaDansPanier);
        return;
    case vm::Ajout::Indisponible:
        SnackBar::error(this, vm::kIndisponible);
        return;
    case vm::Ajout::Ajoute:
        break;
    }
    {
        // With the signal blocked `_searchItems` does not run, so the waiting search is stopped
        // and the results emptied explicitly below.
        const QSignalBlocker quiet(_itemSearch);
        _itemSearch->clear();
    }
    _debounce->stop();
    _searchResults.clear();
    _renderResults();
    _renderPanier();
}

// Rebuilds the whole cart from `_nouvelle.panier`. Each card captures the index of its line, so
// adding or removing a line calls for a rebuild to give the cards their new positions.
void LocationReservationsScreen::_renderPanier() {
    while (QLayoutItem* item = _cartLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // `takeAt` removes the layout item but leaves the widget a child of `_cart`. It is
            // hidden at once because `deleteLater` acts only on return to the event loop, and the
            // old card would show beside the new one until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const int jours = vm::nbJours(_nouvelle.reservation);
    if (_nouvelle.panier.empty()) {
        auto* vide = new QLabel(QStringLiteral("Panier vide"), _cart);
        vide->setObjectName(QStringLiteral("panierVide"));
        vide->setAlignment(Qt::AlignCenter);
        const KesoruDesktopPalette pal(pageSombre());
        vide->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 12px; %2")
                                .arg(styleColor(pal.border()), styles::mutedText(pageSombre())));
        _cartLayout->addWidget(vide);
        // An empty cart has no total to show; the end of the method brings the label back once
        // there is a line.
        _total->hide();
        return;
    }
    for (size_t i = 0; i < _nouvelle.panier.size(); ++i) {
        const vm::LignePanier& l = _nouvelle.panier[i];
        auto* card = new QFrame(_cart);
        // The style sheet on the next line is built for this name, so each card needs one of its
        // own: ligne0, ligne1 and so on.
        card->setObjectName(QStringLiteral("ligne%1").arg(i));
        card->setStyleSheet(styles::card(card->objectName(), pageSombre()));
        auto* c = new QVBoxLayout(card);
        auto* top = new QHBoxLayout;
        auto* nom = new QLabel(l.nom, card);
        QFont f = nom->font();
        f.setBold(true);
        nom->setFont(f);
        top->addWidget(nom, 1);
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("retirer"));
        remove->setText(QStringLiteral("🗑"));
        remove->setStyleSheet(styles::textColor(toneSolid(StatusTone::Danger, pageSombre())));
        remove->setToolTip(QStringLiteral("Retirer"));
        top->addWidget(remove);
        c->addLayout(top);
        auto* line = new QHBoxLayout;
        // A line is shown in its own currency, while the total below the cart uses the
        // reservation's; the two may differ.
        auto* totalLigne = new QLabel(vm::montantGroupe(vm::ligneTotal(l, jours), l.devise), card);
        totalLigne->setObjectName(QStringLiteral("totalLigne"));
        if (l.estSalle()) {
            auto* tarif = new QComboBox(card);
            tarif->setObjectName(QStringLiteral("tarif"));
            for (const auto& [value, label] : vm::tarifsOfferts(l)) tarif->addItem(label, value);
            // `findData` gives -1 when the line's tariff is not among those offered, and `max`
            // then shows the first. The slot is connected afterwards, so this selection does not
            // set off a rebuild.
            tarif->setCurrentIndex(std::max(0, tarif->findData(l.tarif)));
            line->addWidget(tarif);
            connect(tarif, &QComboBox::currentIndexChanged, this, [this, i, tarif](int) {
                // Between a removal and the delayed rebuild, the old cards still exist with their
                // old indexes. With two lines, removing the first leaves the second card pointing
                // at index 1 of a cart of one, which this test ignores.
                if (i >= _nouvelle.panier.size()) return;
                const QString v = tarif->currentData().toString();
                _nouvelle.panier[i].tarif = v.isEmpty() ? QStringLiteral("jour") : v;
                // The rebuild discards the very combo box that is sending this signal, so it waits
                // for the next turn of the event loop. Passing `this` as context cancels it if the
                // screen goes first.
                QTimer::singleShot(0, this, [this] { _renderPanier(); });
            });
        } else {
            line->addWidget(new QLabel(QStringLiteral("Quantité : "), card));
            auto* q = new QLineEdit(money::nombre(l.quantite), card);
            q->setObjectName(QStringLiteral("quantite"));
            q->setMaximumWidth(80);
            line->addWidget(q);
            // Typing a quantity updates the two amounts in place instead of rebuilding the cart,
            // which would replace the field and take the focus away in the middle of a number.
            connect(q, &QLineEdit::textChanged, this, [this, i, q, totalLigne](const QString& t) {
                if (i >= _nouvelle.panier.size()) return;
                vm::LignePanier& ligne = _nouvelle.panier[i];
                const vm::QuantitePanier kept = vm::quantiteDansLaLimite(ligne, t);
                ligne.quantite = kept.quantite;
                if (kept.plafonnee) {
                    // The field is rewritten only when the quantity was capped, so ordinary typing
                    // keeps its cursor. If 8 is brought down to 5, the field shows 5 and both
                    // totals use 5; the blocker keeps that correction from running this slot
                    // again.
                    const QSignalBlocker quiet(q);
                    q->setText(money::nombre(kept.quantite));
                    SnackBar::warning(this, vm::texteQuantiteDisponible(ligne));
                }
                const int j = vm::nbJours(_nouvelle.reservation);
                totalLigne->setText(vm::montantGroupe(vm::ligneTotal(ligne, j), ligne.devise));
                _total->setText(_texteTotal(j));
            });
        }
        line->addStretch(1);
        line->addWidget(totalLigne);
        c->addLayout(line);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i < _nouvelle.panier.size()) _nouvelle.panier.erase(_nouvelle.panier.begin() + long(i));
            // Delayed for the same reason as the tariff: the button being clicked belongs to a
            // card the rebuild throws away.
            QTimer::singleShot(0, this, [this] { _renderPanier(); });
        });
        _cartLayout->addWidget(card);
    }
    _total->setText(_texteTotal(jours));
    _total->show();
}

// Depends on the cart, the number of days, the currency and the rate. Whatever changes one of them
// must set this text again, as the label does not follow by itself.
QString LocationReservationsScreen::_texteTotal(int jours) const {
    return QStringLiteral("Total panier : ") +
           vm::montantGroupe(vm::panierTotal(_nouvelle.panier, jours, _nouvelle.reservation.devise, _taux),
                               _nouvelle.reservation.devise);
}

void LocationReservationsScreen::_creerReservation() {
    // A second click while a creation is under way is ignored, and so is a save before the company
    // and branch are known.
    if (_creation->isBusy() || !_companyId || !_succursaleId) return;
    const Json held = _form->values();
    // `read` starts from the value already held and replaces what the form covers. The notes are
    // therefore added to a reservation that already has its dates, currency and typed client.
    _nouvelle.avance = formeAvance().read(held, _nouvelle.avance);
    _nouvelle.caution = formeCaution().read(held, _nouvelle.caution);
    _nouvelle.reservation = formeNotes().read(held, _nouvelle.reservation);
    run(vm::creer(*_creation, _nouvelle, *_succursaleId, *_companyId), kErreurReseau, [this](const OperationResult& r) {
        const QString numero = vm::texte(r.data, "numero_reservation");
        if (r.kind == OperationResult::Kind::Accepted)
            SnackBar::success(this, QStringLiteral("Réservation ") + numero + QStringLiteral(" créée"));
        else if (!operation_notice::show(this, r, QString(), QStringLiteral("Erreur")))
            return;
        _resetForm();
        _tabs->setCurrentIndex(kListeTab);
        // The receipt needs the id the server gave; when the reply has none, the list is refreshed
        // without printing.
        _suiteOperation(lookup(r.data, "id") ? std::optional<QString>(vm::texte(r.data, "id")) : std::nullopt);
    });
}

// What follows an operation the server holds: its receipt, then the lists and the payments.
void LocationReservationsScreen::_suiteOperation(std::optional<QString> recuId) {
    // The steps are chained, not started together: receipt, list, then payments. Each link runs
    // whatever the one before it gave, so a failed print or a failed list synchronisation does not
    // prevent the payments from being synchronised.
    std::function<void()> rafraichir = [this] {
        _rafraichir([this] { run(SyncService::syncLocationPaymentsOnly(), QString()); });
    };
    if (recuId) _recuApres(*recuId, std::move(rafraichir));
    else rafraichir();
}

// Prepares the form for the next reservation. The dates, the currency and the choice between
// existing and new client are kept.
void LocationReservationsScreen::_resetForm() {
    _nouvelle.panier.clear();
    _nouvelle.client.reset();
    {
        // The blocked signals would start a client search and write empty strings into the draft.
        // The draft is cleared directly below instead, which leaves the telephone absent rather
        // than present and empty.
        const QSignalBlocker a(_clientSearch), b(_nomClient), c(_telClient);
        _clientSearch->clear();
        _nomClient->clear();
        _telClient->clear();
    }
    _nouvelle.reservation.clientNom.clear();
    _nouvelle.reservation.clientTelephone.reset();
    // The modes stay as chosen; the amounts and the notes start again.
    const vm::NouvelleReservation vierge;
    // A blank draft goes through the same forms as the first display, so the emptied fields look
    // as they did when the screen opened.
    const Json values = valeurs(vierge);
    for (const char* key : {"notes", "avance", "caution"}) _form->setValue(QString::fromLatin1(key), values[key]);
    _renderClient();
    _renderPanier();
}

// ---- the tab "Réservations" -----------------------------------------------------------------

std::vector<LocationReservation> LocationReservationsScreen::_reservationsFiltrees() const {
    // Filters the loaded rows by the period for the export; the cards get theirs through the
    // condition set in the constructor.
    return vm::filtrerReservations(rows(), _periode);
}

bool LocationReservationsScreen::_occupee(const LocationReservation& r) const {
    // A row without an id cannot be found in the set and so counts as free.
    return r.syncId && _enCours.count(*r.syncId);
}

void LocationReservationsScreen::_voirDetail(const LocationReservation& r) {
    // The id is copied into the request and the row into the reply's handler, since a
    // synchronisation may replace the list's rows before the answer comes.
    auto asking = [id = r.syncId.value_or(QString())](QString token) { return LocationService::getReservation(std::move(token), id); };
    run(callOnline(std::move(asking)), kErreurReseau, [this, r](const OnlineReply& answer) {
        if (!answer.online) {
            SnackBar::error(this, QStringLiteral("Connexion requise pour voir le détail"));
            return;
        }
        // Nothing opens when the request was not sent or when `echoue` reports a failure.
        if (answer.sent && !location_frame::echoue(this, answer.reply)) _montrerDetail(r, answer.reply.data);
    });
}

// Mixes two sources: the articles and payments come from the server's reply, while the client, the
// currency and the three amounts at the bottom come from the stored row. Those amounts may
// therefore lag behind the payments listed until the next synchronisation.
void LocationReservationsScreen::_montrerDetail(const LocationReservation& r, const Json& detail) {
    auto* sheet = new BottomSheet(this, 0);
    sheet->setObjectName(QStringLiteral("detailReservation"));
    sheet->setTitle(r.numeroReservation, true);
    auto add = [sheet](const QString& text, bool bold = false) {
        auto* l = new QLabel(text, sheet->panel());
        l->setWordWrap(true);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        sheet->body()->addWidget(l);
    };
    add(QStringLiteral("Client : ") + r.clientNom);
    add(QStringLiteral("Articles / salles"), true);
    if (const Json* items = lookup(detail, "items"); items && items->is_array())
        for (const Json& i : *items)
            add(vm::texte(i, "nom") + QStringLiteral(" x") + vm::texte(i, "quantite") + QStringLiteral("   ") +
                vm::montantGroupe(_toDouble(lookup(i, "prix_total")), r.devise));
    // The payments heading appears only with at least one payment, whereas the articles heading is
    // shown in any case.
    if (const Json* pays = lookup(detail, "payments"); pays && pays->is_array() && !pays->empty()) {
        add(QStringLiteral("Paiements"), true);
        for (const Json& p : *pays)
            add(vm::texte(p, "type") + QStringLiteral("   ") + vm::montantGroupe(_toDouble(lookup(p, "montant")), r.devise));
    }
    add(QStringLiteral("Total : ") + vm::texteMontant(r.montantTotal, r.devise), true);
    add(QStringLiteral("Payé : ") + vm::texteMontant(r.montantPaye, r.devise));
    add(QStringLiteral("Reste : ") + vm::texteMontant(vm::resteDu(r), r.devise));
    sheet->open();
}

void LocationReservationsScreen::_annuler(const LocationReservation& r) {
    if (_occupee(r)) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Annuler cette réservation ?");
    content.text = r.numeroReservation;
    content.buttons = {{QStringLiteral("Non"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Oui, annuler"), KesoruDialogButton::Style::Destructive}};
    run(KesoruDialog::ask(this, content), QString(), [this, r](int answer) {
        // Answer 1 is the second button, "Oui, annuler"; the first is 0. The row and the operation
        // are tested again because either may have become busy while the question was open.
        if (answer != 1 || _occupee(r) || _annulation->isBusy()) return;
        const std::function<void()> release = _tenir(r.syncId.value_or(QString()));
        auto refreshing = std::make_shared<bool>(false); // the row is released once the list is read again
        // The last function runs when the request is over, whatever came of it. After a success it
        // leaves the row held, because `_rafraichir` releases it once the list has been read;
        // releasing earlier would offer "Annuler" again on a row not yet updated. In the other
        // cases, including an exception, it releases at once.
        run(
            vm::annuler(*_annulation, r, _companyId.value_or(0)), kErreurReseau,
            [this, release, refreshing](const OperationResult& o) {
                if (!operation_notice::show(this, o, QStringLiteral("Réservation annulée"), QStringLiteral("Erreur"))) {
                    // Told it is not recorded, or not known: the list shows what the server holds.
                    if (o.kind == OperationResult::Kind::NotRecorded || o.kind == OperationResult::Kind::Unverified)
                        _synchroniserEtRecharger();
                    return;
                }
                *refreshing = true;
                _rafraichir(release);
            },
            [release, refreshing] {
                if (!*refreshing) release();
            });
    });
}

// The row of reservation `id` busy (its buttons off) until the answer given is called, once.
std::function<void()> LocationReservationsScreen::_tenir(const QString& id) {
    // The id goes in before `refreshRows`, since the formatter consults the set while it redraws
    // the buttons.
    _enCours.insert(id);
    refreshRows();
    auto held = std::make_shared<bool>(true);
    return [this, id, held, vivant = _vivant] {
        // `exchange` lets the first call through and turns later ones into nothing, so several
        // paths may release the same row. `held` and `vivant` belong to the closure, so they can
        // be read even after the screen is gone.
        if (!std::exchange(*held, false) || !*vivant) return;
        _enCours.erase(id);
        refreshRows();
    };
}

void LocationReservationsScreen::_encaisserSolde(const LocationReservation& r) {
    // The row is held from the click, before the connection test and the dialog, so a second click
    // cannot open a second dialog for the same balance.
    if (_occupee(r)) return;
    // Released once: by the request's end, or when the dialog goes without sending one.
    const std::function<void()> release = _tenir(r.syncId.value_or(QString()));
    run(ConnectivityService::hasInternet(), QString(), [this, r, release](bool online) {
        if (!online) {
            SnackBar::error(this, QStringLiteral("Connexion requise pour encaisser"));
            release();
            return;
        }
        const double reste = vm::resteDu(r);
        // The prefilled text is kept so that `montantSolde` can weigh the amount entered against
        // both the exact balance and what the dialog first showed.
        const QString prefill = vm::soldePrerempli(reste, r.devise);
        // Built once for every reservation, which works because its functions capture nothing; the
        // amount and currency come from the payment given to `values`.
        static const FormOf<LocationPayment> form =
            formePaiement("montant", QStringLiteral("Montant encaissé"), "mode", QStringLiteral("Mode de paiement"), false,
                          [](const LocationPayment& p) { return Json(vm::soldePrerempli(p.montant, p.devise)); });
        const LocationPayment solde = vm::paiementSolde(r);
        // Shared by the save and the closing of the dialog, it tells the latter whether a request
        // has taken over the release of the row.
        auto sending = std::make_shared<bool>(false);
        RecordFormSheet* sheet = RecordFormSheet::open(
            this,
            {.title = QStringLiteral("Encaisser le solde"), .objectName = QStringLiteral("soldeDialog"),
             .saveLabel = QStringLiteral("Encaisser"), .heightFraction = 0.45, .cancelLabel = QStringLiteral("Annuler")},
            form.fields(), form.values(solde),
            form.saving([this, r, reste, prefill, sending, release](LocationPayment paiement) -> QCoro::Task<FormErrors> {
                const std::optional<double> montant = vm::montantSolde(paiement.montant, reste, prefill);
                // No usable amount means nothing is sent. The row is released here, and the call
                // made when the dialog is destroyed then does nothing.
                if (!montant) {
                    SnackBar::error(this, vm::kMontantInvalide);
                    release();
                    co_return FormErrors{};
                }
                paiement.montant = *montant;
                *sending = true;
                // The request is started but not awaited, so the save ends at once and the dialog
                // can close while the screen follows the answer. `sending` is raised first;
                // otherwise that closing would release the row in the middle of the payment.
                run(vm::encaisserSolde(*_solde, r, paiement, _companyId.value_or(0)), kErreurReseau,
                    [this, r](const OperationResult& o) {
                        if (o.kind == OperationResult::Kind::Accepted) SnackBar::success(this, QStringLiteral("Solde encaissé"));
                        else if (!operation_notice::show(this, o, QString(), QStringLiteral("Erreur"))) {
                            // A refusal leaves the list as it is. With any other failed outcome
                            // the stored row may no longer match the server, so the list is
                            // synchronised again.
                            if (o.kind != OperationResult::Kind::Refused) _synchroniserEtRecharger();
                            return;
                        }
                        // The receipt printed is the reservation's, found by its own id, not one
                        // for the payment alone. Without an id only the refresh follows.
                        _suiteOperation(r.syncId && !r.syncId->isEmpty() ? r.syncId : std::nullopt);
                    },
                    release);
                co_return FormErrors{};
            }));
        auto* du = new QLabel(QStringLiteral("Reste dû : ") + vm::montantGroupe(reste, r.devise));
        du->setObjectName(QStringLiteral("resteDuLabel"));
        du->setStyleSheet(styles::textColor(KesoruDesktopPalette(sheet->form()->isDark()).text()));
        sheet->form()->addHeader(du);
        // Covers a dialog closed without a payment, for which no request will come to release the
        // row.
        connect(sheet, &QObject::destroyed, this, [sending, release] {
            if (!*sending) release();
        });
    });
}

void LocationReservationsScreen::_exporterPdf() {
    // Exports the rows of the chosen period, or all those loaded when there is none. The base
    // class warns with this text if nothing is left, and otherwise builds the PDF, then shares it
    // under the name made from today's date.
    _exporter(_reservationsFiltrees(), QStringLiteral("Aucune réservation à exporter pour cette période"),
              &vm::nomRapportReservations, &vm::rapportReservationsPdf);
}

} // namespace kesoru
