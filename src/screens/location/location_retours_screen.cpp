/*
 * Records the return of a rented reservation and lists the returns already made. On the first tab,
 * the active reservations fetched from the server fill a chooser; picking one fetches its lines
 * and deposit, and each edit of a line goes into _lignes, from which the settlement is worked out
 * again. Saving sends those lines, then clears the choice, switches to the history and refreshes.
 * _choisie, _lignes and _caution describe one and the same reservation and must change together.
 * The widgets are redrawn from this state, so change the state first and call the render method
 * after.
 */
#include "screens/location/location_retours_screen.h"

#include "core/clock.h"
#include "core/readers.h"
#include "screens/location/location_frame.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/rental_store.h"
#include "services/location_service.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/location_documents.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "viewmodels/online_call.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace kesoru {

namespace {
namespace vm = location;
const QString kErreurReseau = QStringLiteral("Erreur réseau : ");
// The calendar day as seen on this machine. UTC is converted before the date is read, or a late
// return would land on the wrong day: at UTC+1, 23:30 UTC on the 4th is 00:30 on the 5th. A time
// that is already local is used as it stands.
QDate jour(const DateTime& when) {
    const DateTime t = when.isUtc() ? when.toLocal() : when;
    return QDate(t.year(), t.month(), t.day());
}
} // namespace

// The designated initialisers must stay in the order in which the settings struct declares its
// members, or this does not compile.
LocationRetoursScreen::LocationRetoursScreen(QWidget* parent)
    : LocationOnglets<LocationRetour>(
          {.title = QStringLiteral("Retours location"),
           .objectName = QStringLiteral("LocationRetoursScreen"),
           .vide = QStringLiteral("Aucun retour"),
           .periodeTitre = QStringLiteral("Période des retours"),
           .onglets = QStringLiteral("retourTabs"),
           .nouvelOnglet = QStringLiteral("Nouveau retour"),
           .listeOnglet = QStringLiteral("Historique"),
           .sync = &SyncService::syncLocationRetoursOnly,
           .recu = {QStringLiteral("location_retours.php"), QStringLiteral("get_retour"), &vm::lignesTicketRetour,
                    &vm::recuRetourPdf}},
          parent) {
    // The reader captures nothing from the screen: branch and company arrive as arguments, and
    // each call makes its own RentalStore.
    _lire([](int64_t succursaleId, int64_t companyId) {
        return RentalStore().getAllLocationRetours(succursaleId, companyId);
    });
    // Captures the screen and not the period, so each test reads the current _periode and a change
    // of period needs no new condition.
    setCondition([this](const LocationRetour& r) { return vm::dansPeriode(r.createdAt, _periode); });
    setFormatter([](const LocationRetour& r) {
        CardView c;
        c.title = r.numeroRetour;
        c.subtitle = QStringLiteral("Réservation : ") + r.numeroReservation;
        c.icon = QStringLiteral("assignment_return");
        c.lines = {r.clientNom, vm::dateAffichee(jour(r.createdAt))};
        // The amounts are doubles, so the tests use a small threshold instead of zero: a residue
        // of 0.004 gives no line, and neither does exactly 0.01, while 0.02 does.
        if (r.montantFraisSupplementaires > 0.01)
            c.lines << QStringLiteral("Frais supplémentaires : ") + vm::texteMontant(r.montantFraisSupplementaires, r.devise);
        if (r.montantCautionRemboursee > 0.01)
            c.lines << QStringLiteral("Caution remboursée : ") + vm::texteMontant(r.montantCautionRemboursee, r.devise);
        if (r.montantAjouteSolde > 0.01) {
            c.trailing = QStringLiteral("Ajouté au solde : ") + vm::texteMontant(r.montantAjouteSolde, r.devise);
            c.trailingTone = StatusTone::Danger;
        }
        // The receipt is requested by syncId, so a return without one gets no button; the empty
        // string in the action below is only a fallback.
        if (r.syncId && !r.syncId->isEmpty())
            c.buttons = {{.id = QStringLiteral("print"), .label = QStringLiteral("Reçu"), .edits = false,
                          .hint = QStringLiteral("Imprimer le reçu")}};
        return c;
    });
    onAction(QStringLiteral("print"), [this](const LocationRetour& r) { _imprimer(r.syncId.value_or(QString())); });
    _installerCadre();
    // static_cast checks nothing at run time: _buildNouveauTab must go on returning its
    // QScrollArea, though its declared type is QWidget.
    _installerPage(static_cast<QScrollArea*>(_buildNouveauTab()));
    _showTab();
    operation_notice::follow(this, _retour);
}

LocationRetoursScreen::~LocationRetoursScreen() = default;

// Extends the base load so that the reservations open to return are fetched along with the
// history. The second step does nothing while no branch is set.
void LocationRetoursScreen::_charger() {
    LocationOnglets<LocationRetour>::_charger();
    _chargerReservationsActives();
}

// ---- the tab "Nouveau retour" ---------------------------------------------------------------

QWidget* LocationRetoursScreen::_buildNouveauTab() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("nouveauRetourPage"));
    // Lets the page follow the width of the viewport; otherwise it would keep its own size and the
    // cards would not stretch with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 12, 16, 16);
    auto* noBranch = new QLabel(vm::kAucuneSuccursale, page);
    noBranch->setAlignment(Qt::AlignCenter);
    _noBranch = noBranch;
    col->addWidget(_noBranch);
    auto* content = new QWidget(page);
    _contenu = content;
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral("Réservation"), content);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    c->addWidget(heading);
    _chooserState = new QLabel(content);
    _chooserState->setObjectName(QStringLiteral("etatReservations"));
    c->addWidget(_chooserState);
    _chooser = new QComboBox(content);
    _chooser->setObjectName(QStringLiteral("reservationChooser"));
    _chooser->setPlaceholderText(QStringLiteral("Sélectionner une réservation"));
    _chooser->setToolTip(QStringLiteral("Sélectionner une réservation"));
    c->addWidget(_chooser);
    // activated comes from the user's pick and not from setCurrentIndex, so _renderChooser can
    // restore the selection without starting another fetch. Picking the same entry again does
    // fetch its lines anew.
    connect(_chooser, &QComboBox::activated, this, [this](int index) {
        const QString id = _chooser->itemData(index).toString();
        for (const Json& r : _actives)
            if (vm::texte(r, "id") == id) {
                // r refers into _actives, so _choisirReservation must not alter that list while it
                // still reads its argument. The return ends the loop at the first match.
                _choisirReservation(r);
                return;
            }
    });
    _lignesBox = new QWidget(content);
    _lignesBox->setObjectName(QStringLiteral("lignesRetour"));
    _lignesLayout = new QVBoxLayout(_lignesBox);
    _lignesLayout->setContentsMargins(0, 0, 0, 0);
    c->addWidget(_lignesBox);
    _resume = new QLabel(content);
    _resume->setObjectName(QStringLiteral("resumeCaution"));
    // _renderResume writes HTML, with line breaks, a rule and a coloured amount.
    _resume->setTextFormat(Qt::RichText);
    c->addWidget(_resume);
    const std::vector<RecordField> fields = {
        {.key = QStringLiteral("caution_mode"), .label = QStringLiteral("Mode de remboursement de la caution"),
         .kind = RecordField::Kind::Choice, .choices = vm::modesPaiement()},
        {QStringLiteral("notes"), QStringLiteral("Notes"), RecordField::Kind::MultiLine},
    };
    // Starts on cash, the same mode _enregistrerRetour falls back to when the field comes back
    // empty.
    _form = new RecordForm(fields, Json{{"caution_mode", "cash"}, {"notes", ""}}, QStringLiteral("Enregistrer le retour"),
                           false, content);
    _form->setObjectName(QStringLiteral("retourForm"));
    c->addWidget(_form);
    connect(_form, &RecordForm::saveRequested, this, [this] { _enregistrerRetour(); });
    operation_notice::bind(_form->saveButton(), _retour);
    connect(_form, &RecordForm::valueChanged, this, [this](const QString&) { _renderResume(); });
    col->addWidget(content);
    col->addStretch(1);
    scroll->setWidget(page);
    // These come last because they use the chooser, the lines box, the summary and the form
    // without null checks. With no lines loaded yet, they leave the summary and the form hidden.
    _renderChooser();
    _renderLignes();
    return scroll;
}

// Refreshes _actives in three steps: connectivity, token, then the request. Without a branch, a
// connection or a token it stops early and keeps the list it already had.
void LocationRetoursScreen::_chargerReservationsActives() {
    if (!_succursaleId) return;
    // Copied before the waits, so the request is for the branch the load began with even if
    // _succursaleId changes meanwhile.
    const int64_t branch = *_succursaleId;
    run(ConnectivityService::hasInternet(), QString(), [this, branch](bool online) {
        if (!online) return;
        const std::optional<QString> token = AuthService::instance().getToken();
        // While this flag is true _renderChooser hides the chooser, so each path from here has to
        // clear it: the missing token does so just below, the request in its last callback.
        _loadingReservations = true;
        _renderChooser();
        if (!token) {
            _loadingReservations = false;
            _renderChooser();
            return;
        }
        run(
            LocationService::reservationsActives(*token, branch), QString(),
            [this](const ServiceResult& reply) {
                // A refused reply leaves the previous list in place. An accepted one replaces it,
                // and leaves it empty if the data is not an array.
                if (reply.kind() != ServiceResult::Kind::Accepted) return;
                _actives.clear();
                if (reply.data.is_array())
                    for (const Json& r : reply.data) _actives.push_back(r);
            },
            [this] {
                // Kept apart from the handling of the reply, which returns early on a refusal and
                // would leave the wait on display.
                _loadingReservations = false;
                _renderChooser();
            });
    });
}

void LocationRetoursScreen::_renderChooser() {
    // Clearing and refilling the box changes its current index; the blocker keeps those signals
    // quiet until the method returns.
    const QSignalBlocker quiet(_chooser);
    _chooser->clear();
    for (const Json& r : _actives) _chooser->addItem(vm::libelleReservationActive(r), vm::texte(r, "id"));
    // findData gives -1 when the chosen reservation is not in the list, which shows the
    // placeholder just as having no choice does.
    _chooser->setCurrentIndex(_choisie ? _chooser->findData(vm::texte(*_choisie, "id")) : -1);
    if (_loadingReservations) _chooserState->setText(QStringLiteral("Chargement..."));
    else if (_actives.empty()) _chooserState->setText(QStringLiteral("Aucune réservation active à retourner"));
    // Once reservations are there, neither branch above sets a text; the old one stays in the
    // label but is hidden.
    _chooserState->setVisible(_loadingReservations || _actives.empty());
    _chooser->setVisible(!_loadingReservations && !_actives.empty());
}

void LocationRetoursScreen::_choisirReservation(const Json& reservation) {
    // Copied, so the choice outlives a later refresh of _actives.
    _choisie = reservation;
    // The previous lines and deposit go before the request, so the new reservation is never
    // settled with the figures of the last one, even if the request fails.
    _lignes.clear();
    _caution = 0;
    // Each choice gets its own number. If choosing A gives 5 and choosing B then gives 6, A's late
    // reply still carries 5, differs from _choix and is ignored.
    const int generation = ++_choix;
    _renderChooser();
    _renderLignes();
    // "Chargement..." from the press: the probe is part of the wait.
    _loadingDetail = true;
    _renderLignes();
    // The id is copied into the lambda because the lambda may run after this method has returned,
    // when the reference may no longer be valid.
    auto asking = [id = vm::texte(reservation, "id")](QString token) {
        return LocationService::getReservationRetour(std::move(token), id);
    };
    run(
        callOnline(std::move(asking)), kErreurReseau,
        [this, generation](const OnlineReply& answer) {
            // The reply of a reservation no longer chosen is dropped: the lines shown are the chosen one's.
            if (generation != _choix) return;
            if (!answer.online) {
                SnackBar::error(this, QStringLiteral("Connexion requise"));
                return;
            }
            // On this exit, as when offline, _lignes stays empty, so the closing callback brings
            // back neither the summary nor the form.
            if (!answer.sent || location_frame::echoue(this, answer.reply)) return;
            const vm::DetailRetour d = vm::lireDetailRetour(answer.reply.data);
            // Only the state is set here. Drawing waits for the callback below, since
            // _renderLignes shows no line while _loadingDetail is true.
            _caution = d.cautionPercue;
            _lignes = d.lignes;
        },
        [this, generation] {
            // The closing step needs the same test: without it, the end of A's request would
            // remove the waiting text while B's is still running.
            if (generation != _choix) return;
            _loadingDetail = false;
            _renderLignes();
        });
}

// Formats in the currency of the chosen reservation, and in CDF while none is chosen, so the
// summary can be rendered at any time.
QString LocationRetoursScreen::_montant(double value) const {
    return vm::texteMontant(value, _choisie ? vm::deviseReservation(*_choisie) : QStringLiteral("CDF"));
}

void LocationRetoursScreen::_renderLignes() {
    // Empties the layout before rebuilding it. takeAt hands over the layout item, which is deleted
    // here, but not its widget. deleteLater frees the widget only once control is back in the
    // event loop, so it is hidden first to keep old and new cards from showing together.
    while (QLayoutItem* item = _lignesLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool shown = !_loadingDetail && !_lignes.empty();
    if (_loadingDetail) _lignesLayout->addWidget(new QLabel(QStringLiteral("Chargement..."), _lignesBox));
    if (shown) {
        auto* h = new QLabel(QStringLiteral("Articles / salles à retourner"), _lignesBox);
        QFont bold = h->font();
        bold.setBold(true);
        h->setFont(bold);
        _lignesLayout->addWidget(h);
        for (size_t i = 0; i < _lignes.size(); ++i) {
            const vm::LigneRetour& l = _lignes[i];
            auto* card = new QFrame(_lignesBox);
            // Names run ligne0, ligne1 and so on, following the position in _lignes; the style
            // sheet is built from the same name.
            card->setObjectName(QStringLiteral("ligne%1").arg(i));
            card->setStyleSheet(styles::card(card->objectName(), pageSombre()));
            auto* grid = new QGridLayout(card);
            auto* nom = new QLabel(l.nom + QStringLiteral(" (") + money::fixe(l.quantite, 0) + QStringLiteral(" réservé(s))"), card);
            nom->setFont(bold);
            grid->addWidget(nom, 0, 0, 1, 3);
            // The keys must match those compared in _setLigne, or an edit would be ignored without
            // a word. r is the row of the label and the input goes in r + 1: the three quantities
            // take rows 1 and 2, one column each, and the fees take rows 3 and 4 across all three
            // columns.
            const struct {
                const char* key;
                const char* label;
                double value;
                int r, c, span;
            } champs[] = {{"quantite_retournee", "Retournée", l.retournee, 1, 0, 1},
                          {"quantite_endommagee", "Endommagée", l.endommagee, 1, 1, 1},
                          {"quantite_manquante", "Manquante", l.manquante, 1, 2, 1},
                          {"frais_supplementaires", "Frais supplémentaires", l.frais, 3, 0, 3}};
            for (const auto& f : champs) {
                grid->addWidget(new QLabel(QString::fromUtf8(f.label), card), f.r, f.c, 1, f.span);
                // The starting text is given before textChanged is connected, so building a card
                // does not count as an edit.
                auto* edit = new QLineEdit(vm::champInitial(f.value), card);
                edit->setObjectName(QString::fromUtf8(f.key));
                grid->addWidget(edit, f.r + 1, f.c, 1, f.span);
                const QString key = QString::fromUtf8(f.key);
                // The index and key are captured by value, as both are locals of this loop. The
                // index remains right because the cards are rebuilt whenever _lignes is replaced.
                connect(edit, &QLineEdit::textChanged, this, [this, i, key](const QString& t) { _setLigne(i, key, t); });
            }
            _lignesLayout->addWidget(card);
        }
    }
    // Without lines there is nothing to settle, so the summary and the save button go away
    // together.
    _resume->setVisible(shown);
    _form->setVisible(shown);
    _renderResume();
}

// Stores one edited field in its line and recomputes the summary. It must not call _renderLignes,
// which would delete the very field being typed in.
void LocationRetoursScreen::_setLigne(size_t index, const QString& key, const QString& text) {
    // A field waiting for deletion can outlast its line once _lignes has been cleared.
    if (index >= _lignes.size()) return;
    const double v = vm::lireChampRetour(text);
    vm::LigneRetour& l = _lignes[index];
    if (key == QLatin1String("quantite_retournee")) l.retournee = v;
    else if (key == QLatin1String("quantite_endommagee")) l.endommagee = v;
    else if (key == QLatin1String("quantite_manquante")) l.manquante = v;
    else if (key == QLatin1String("frais_supplementaires")) l.frais = v;
    _renderResume();
}

void LocationRetoursScreen::_pageRestylee(bool dark) {
    _resume->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 10px;")
                               .arg(styleColor(KesoruDesktopPalette(dark).border())));
    // The cards take their colours when they are created, so a change of theme rebuilds them.
    // Typed figures survive, as _setLigne has already put them in _lignes.
    _renderLignes();
}

// Works out the settlement from the deposit and the lines at each call and stores none of it, so
// it cannot drift from the fields.
void LocationRetoursScreen::_renderResume() {
    const vm::Reglement r = vm::regler(_caution, _lignes);
    QString html = QStringLiteral("Caution perçue : ") + _montant(_caution) + QStringLiteral("<br>Frais supplémentaires : ") +
                   _montant(r.fraisTotal) + QStringLiteral("<hr>");
    // Only an amount above zero counts as a refund; at 0 the shortfall wording and the Danger tone
    // are used, with r.manque as the amount.
    const bool rembourse = r.aRembourser > 0;
    const QColor tone = toneSolid(rembourse ? StatusTone::Success : StatusTone::Danger, pageSombre());
    html += QStringLiteral("<b style='color:%1'>").arg(tone.name()) +
            (rembourse ? QStringLiteral("Caution à rembourser : ") + _montant(r.aRembourser)
                       : QStringLiteral("Manquant caution (à encaisser) : ") + _montant(r.manque)) +
            QStringLiteral("</b>");
    _resume->setText(html);
    // One field serves both directions: its key remains caution_mode, and only the label tells
    // whether the money is paid back or collected.
    if (QLabel* label = _form->label(QStringLiteral("caution_mode")))
        label->setText(r.aRembourser > 0 ? QStringLiteral("Mode de remboursement de la caution")
                                         : QStringLiteral("Mode d'encaissement du solde manquant"));
}

void LocationRetoursScreen::_enregistrerRetour() {
    // A second press while the first return is still being sent is ignored.
    if (_retour->isBusy()) return;
    // The check is told whether a reservation is chosen, and the uses of *_choisie below rely on
    // it refusing when there is none.
    if (const std::optional<QString> refused = vm::verifierRetour(_choisie.has_value(), _lignes)) {
        SnackBar::error(this, *refused);
        return;
    }
    if (!_succursaleId || !_companyId) return;
    QString mode = QString::fromStdString(_form->values().value("caution_mode", std::string()));
    if (mode.isEmpty()) mode = QStringLiteral("cash");
    // The id goes into the body as the JSON value received, not as text, so a number stays a
    // number; if it is absent, a null is passed.
    const Json* id = lookup(*_choisie, "id");
    Json body = vm::corpsRetour(id ? *id : Json(), _form->text(QStringLiteral("notes")), mode, _lignes);
    run(vm::enregistrerRetour(*_retour, std::move(body), *_choisie, *_succursaleId, *_companyId), QString(),
        [this](const OperationResult& r) {
            if (r.kind == OperationResult::Kind::Accepted) {
                _apresRetour(r.data, true);
                return;
            }
            // Found by the read-back, the return is the server's record: its receipt as after a reply.
            if (operation_notice::show(this, r, QString(), QStringLiteral("Erreur"))) _apresRetour(r.data, false);
        });
}

// Clears the entry and moves to the history once a return is recorded. recorded is the server's
// record; annonce says whether the success message is still to be shown.
void LocationRetoursScreen::_apresRetour(const Json& recorded, bool annonce) {
    if (annonce)
        SnackBar::success(this, QStringLiteral("Retour ") + vm::texte(recorded, "numero_retour") + QStringLiteral(" enregistré"));
    // The reservation is returned: it leaves the active list now, not at the next fetch.
    const QString returned = _choisie ? vm::texte(*_choisie, "id") : QString();
    std::erase_if(_actives, [&](const Json& r) { return vm::texte(r, "id") == returned; });
    _choisie.reset();
    ++_choix;
    _lignes.clear();
    _caution = 0;
    // Only the notes are emptied; the payment mode keeps its last value for the next return.
    _form->setValue(QStringLiteral("notes"), "");
    _renderChooser();
    _renderLignes();
    _tabs->setCurrentIndex(kHistoriqueTab);
    // Held in a function because it either runs at once or is handed on with the receipt. The
    // active reservations and the payments are refreshed from the callback given to _rafraichir.
    std::function<void()> rafraichir = [this] {
        _rafraichir([this] {
            _chargerReservationsActives();
            run(SyncService::syncLocationPaymentsOnly(), QString());
        });
    };
    // A receipt needs the id of the return; without one the refresh runs directly. The function is
    // moved away in the first branch, so it must not be used after this test.
    if (lookup(recorded, "id")) _recuApres(vm::texte(recorded, "id"), std::move(rafraichir));
    else rafraichir();
}

// ---- the tab "Historique" -------------------------------------------------------------------

std::vector<LocationRetour> LocationRetoursScreen::_retoursFiltres() const { return vm::filtrerRetours(rows(), _periode); }

// Exports the rows kept by _retoursFiltres, which go by the same _periode as the list's condition,
// so the report and the list cover the same days.
void LocationRetoursScreen::_exporterPdf() {
    _exporter(_retoursFiltres(), QStringLiteral("Aucun retour à exporter pour cette période"), &vm::nomRapportRetours,
              &vm::rapportRetoursPdf);
}

} // namespace kesoru
