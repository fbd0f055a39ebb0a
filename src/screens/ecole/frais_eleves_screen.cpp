/*
 * Edits what pupils owe on one fee. A worker reads the assignments, the constructor's second
 * callback stores them in _loaded and seeds _inputs, and the formatter builds cards from both. A
 * single line editor floats over the card whose id is in _editing, and what is typed goes to
 * _inputs, so text outlives a reload. Writes are bracketed by _setSaving(true) and
 * _setSaving(false), which also locks out a second write. _afterLoad brings the widgets outside
 * the cards back in line with the data and is called after loads, edits and saves, so it must stay
 * safe to repeat.
 */
#include "screens/ecole/frais_eleves_screen.h"

#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

namespace vm = ecole;

// The answer is the position of the button pressed: 0 is "Annuler", 1 is the confirming button.
// Any other answer does nothing, like a cancel.
void ask(KesoruScreen* screen, const QString& title, const QString& text, const QString& yes,
         KesoruDialogButton::Style style, std::function<void()> onYes) {
    KesoruDialogContent content;
    content.title = title;
    content.text = text;
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text}, {yes, style}};
    screen->run(KesoruDialog::ask(screen, content), QStringLiteral("Erreur : "), [onYes = std::move(onYes)](int answer) {
        if (answer == 1) onYes();
    });
}

} // namespace

FraisElevesScreen::FraisElevesScreen(int64_t feeId, const QString& feeName, QWidget* parent)
    : SectorList<vm::LigneAssignation>({.title = QStringLiteral("Élèves — ") + feeName,
                                             .objectName = QStringLiteral("FraisElevesScreen"),
                                             .emptyText = QStringLiteral("Aucun élève assigné à ce frais"),
                                             .clickAction = QStringLiteral("input"),
                                             .sync = &SyncService::syncSchoolFeesOnly,
                                             .mayWrite = vm::peutGererFrais},
                                            parent),
      _feeId(feeId) {
    _standard = new QLabel(this);
    _standard->setObjectName(QStringLiteral("montantStandard"));
    _standard->setTextFormat(Qt::PlainText);
    _standard->hide();
    headerLayout()->addWidget(_standard);

    // One editor serves the whole list. Its parent is the viewport because _placeEditor positions
    // it with visualRect, which is given in viewport coordinates.
    _editor = new QLineEdit(view()->viewport());
    _editor->setObjectName(QStringLiteral("montantInput"));
    _editor->hide();
    // textEdited reports typing but not setText, so the texts put in by openInput and _placeEditor
    // don't come back through here. An _editing of 0 means that no card is being edited.
    connect(_editor, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_editing) _inputs[_editing] = text;
    });
    // The assignment is looked up by id, since its position may have changed since the editor was
    // opened.
    connect(_editor, &QLineEdit::returnPressed, this, [this] {
        for (const vm::LigneAssignation& l : rows())
            if (l.due.id == _editing) return _saveInput(l);
    });
    // Comes on Return or loss of focus. The cards are redrawn first because their amount line
    // shows the text held in _inputs.
    connect(_editor, &QLineEdit::editingFinished, this, [this] {
        refreshRows();
        _afterLoad();
    });

    _addCard = new QWidget(this);
    _addCard->setObjectName(QStringLiteral("addStudentCard"));
    _addCard->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_addCard);
    auto* title = new QLabel(QStringLiteral("Assigner un élève supplémentaire"), _addCard);
    title->setObjectName(QStringLiteral("addStudentTitle"));
    title->setFont(kesoruFont(14, QFont::Bold));
    column->addWidget(title);
    column->addWidget(new QLabel(QStringLiteral("Élève"), _addCard));
    _addChoice = new QComboBox(_addCard);
    takeWheelOnlyWhenFocused(_addChoice);
    _addChoice->setObjectName(QStringLiteral("addStudentChoice"));
    _addChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _addChoice->setMinimumContentsLength(20);
    column->addWidget(_addChoice);
    _addAssign = new QPushButton(QStringLiteral("+  Assigner"), _addCard);
    _addAssign->setObjectName(QStringLiteral("addStudentButton"));
    _addAssign->setStyleSheet(styles::primaryButton(StatusTone::Success));
    column->addWidget(_addAssign);
    _addCard->hide();
    frameLayout()->addWidget(_addCard);
    connect(_addChoice, &QComboBox::currentIndexChanged, this,
            [this] { _addAssign->setEnabled(_addChoice->currentIndex() >= 0 && !_saving); });
    connect(_addAssign, &QPushButton::clicked, this, [this] { _addStudent(); });

    // Every pupil of the branch and every assignment of the company: too long a read for this
    // thread. The right is judged before, here (see _startLoad).
    setWorkerReader<vm::FraisEleves>(
        [feeId = _feeId](DatabaseService& db, const sector::Session& s) {
            // The stores are built on the database handed to the worker, and feeId is captured by
            // value, so the read doesn't touch the screen from another thread.
            return vm::chargerFraisEleves(feeId, s, SchoolStore(db), SchoolPaymentsStore(db));
        },
        [this](vm::FraisEleves read) {
            // An assignment already in _inputs is left alone: with 100 owed and "80" typed but not
            // saved, a reload still shows "80". New assignments start at their amount due.
            for (const vm::LigneAssignation& l : read.lignes)
                if (l.due.id && !_inputs.contains(*l.due.id)) _inputs.insert(*l.due.id, vm::fmtRaw(l.due.montantDu));
            // Copied before read is moved away: the base list needs its own rows, and _loaded
            // keeps the full result for the add card and the header.
            std::vector<vm::LigneAssignation> lignes = read.lignes;
            _loaded = std::move(read);
            return lignes;
        });
    setRefusals("student_fee_dues", [](const vm::LigneAssignation& l) { return l.due.id; });
    setFormatter([this](const vm::LigneAssignation& l) {
        CardView c;
        c.title = l.eleve;
        c.subtitle = l.details;
        c.avatar = l.eleve.left(1).toUpper();
        c.pendingSync = l.due.isSynced == 0;
        // The badge goes by the stored amount, while the amount line below shows the typed text.
        // Typing 0 over a stored 50 therefore shows 0 without the badge until it is saved.
        if (l.due.montantDu <= 0) c.badges = {{QStringLiteral("Prise en charge"), StatusTone::Info}};
        c.lines = {QStringLiteral("Montant dû (") + l.due.devise + QStringLiteral(") : ") +
                       _inputs.value(l.due.id.value_or(0)),
                   vm::textePaye(l.due)};
        c.amount = vm::texteSolde(l.due);
        c.amountTone = vm::soldeDu(l.due) ? StatusTone::Danger : StatusTone::Success;
        // _saving is read when the card is formatted, which is why _setSaving has to refresh the
        // rows for the buttons to follow it.
        c.buttons.push_back({QStringLiteral("save"), QStringLiteral("Enregistrer"), true, !_saving});
        if (l.due.montantDu > 0) c.buttons.push_back({QStringLiteral("exonerer"), QStringLiteral("Exonérer"), true, !_saving});
        if (vm::retirable(l)) c.buttons.push_back({QStringLiteral("remove"), QStringLiteral("Retirer"), true, !_saving});
        return c;
    });
    // The action hands over an assignment but openInput wants a visible position, so the id is
    // searched among the visible rows.
    onAction(QStringLiteral("input"), [this](const vm::LigneAssignation& l) {
        for (int i = 0; i < visibleCount(); ++i)
            if (visibleRow(i).due.id == l.due.id) {
                openInput(i);
                return;
            }
    });
    onAction(QStringLiteral("save"), [this](const vm::LigneAssignation& l) { _saveInput(l); });
    onAction(QStringLiteral("exonerer"), [this](const vm::LigneAssignation& l) { _exonerer(l); });
    onAction(QStringLiteral("remove"), [this](const vm::LigneAssignation& l) { _remove(l); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _afterLoad(); });
}

// The right is checked before the worker starts. A refusal is reported under the same generation
// number, so it counts as the result of this very load.
void FraisElevesScreen::_startLoad(int generation, ListPeriod period) {
    if (!vm::peutGererFrais(auth().getCurrentUser())) {
        _loadFailed(generation, vm::kPasGestionFrais);
        return;
    }
    SectorList<vm::LigneAssignation>::_startLoad(generation, period);
}

// Hidden while the rows are being replaced; _afterLoad shows them again. _editing is kept, so the
// editor returns to the same assignment if it is still visible.
void FraisElevesScreen::_charger() {
    _addCard->hide();
    _editor->hide();
    SectorList<vm::LigneAssignation>::_charger();
}

void FraisElevesScreen::_afterLoad() {
    const bool list = !errorText() && !isLoading();
    _standard->setVisible(list && _loaded.frais.has_value());
    if (_loaded.frais)
        _standard->setText(QStringLiteral("Montant standard : ") + vm::fmtRaw(_loaded.frais->montant) + QLatin1Char(' ') +
                           _loaded.frais->devise);
    // The choice is remembered by id because positions change when the list is rebuilt. If the
    // pupil is no longer assignable, findData gives -1 and nothing is selected.
    const std::optional<int64_t> chosen = vm::idChoisi(_addChoice->currentData().toString());
    {
        // Clearing and filling a combo box moves its current index, the first item added being
        // selected by itself. The signals are held back meanwhile, so the button's state is set by
        // hand below.
        const QSignalBlocker quiet(_addChoice);
        _addChoice->clear();
        for (const Student& e : _loaded.ajoutables) _addChoice->addItem(vm::libelleAjoutable(e, _loaded.classes), vm::texteId(e.id));
        _addChoice->setCurrentIndex(chosen ? _addChoice->findData(vm::texteId(chosen)) : -1);
    }
    _addAssign->setEnabled(_addChoice->currentIndex() >= 0 && !_saving);
    _addCard->setVisible(list && !_loaded.ajoutables.empty());
    _placeEditor();
}

// Returns null when the row is out of range or the assignment has no id, as there would be no key
// for its text.
QLineEdit* FraisElevesScreen::openInput(int visibleRow) {
    if (visibleRow < 0 || visibleRow >= visibleCount()) return nullptr;
    const vm::LigneAssignation& l = this->visibleRow(visibleRow);
    if (!l.due.id) return nullptr;
    // Set before _placeEditor, which looks for the card with this id.
    _editing = *l.due.id;
    _editor->setText(_inputs.value(_editing));
    _placeEditor();
    _editor->setFocus();
    return _editor;
}

void FraisElevesScreen::_placeEditor() {
    if (!_editing) return;
    for (int i = 0; i < visibleCount(); ++i) {
        if (visibleRow(i).due.id != _editing) continue;
        const QRect card = view()->visualRect(view()->model()->index(i, 0));
        // Sits 16 pixels in from the card's right edge. For a card whose right() is 599 and top()
        // is 100, x is 599 - 16 - 170 = 413 and y is 114.
        _editor->setGeometry(card.right() - 16 - 170, card.top() + 14, 170, 30);
        _editor->setText(_inputs.value(_editing));
        _editor->show();
        _editor->raise();
        return;
    }
    _editor->hide(); // the assignment is gone; its text stays
}

void FraisElevesScreen::_setSaving(bool saving) {
    _saving = saving;
    _addAssign->setEnabled(_addChoice->currentIndex() >= 0 && !_saving);
    refreshRows();
    _afterLoad(); // the editor follows its card
}

void FraisElevesScreen::_saveInput(const vm::LigneAssignation& l) {
    if (_saving || !l.due.id) return;
    // Parsed from the typed text, not from the stored amount. If it can't be read, nothing is
    // written and the text stays for correction.
    const std::optional<double> montant = money::lireMontantStrict(_inputs.value(*l.due.id));
    if (!montant) {
        SnackBar::warning(this, vm::kMontantInvalide);
        return;
    }
    _updateMontant(l, *montant);
}

void FraisElevesScreen::_updateMontant(const vm::LigneAssignation& l, double montant) {
    if (_saving || !l.due.id) return;
    const int64_t id = *l.due.id;
    _setSaving(true);
    // Two results are kept apart: ok is false when the write failed, written is false when the
    // store declined the change. A failure leaves the list as it is; a refusal warns and still
    // reloads, to show the present state.
    bool written = false;
    const bool ok = sector::write(this, [&] { written = vm::mettreAJourMontant(id, montant, SchoolPaymentsStore()); });
    if (ok && !written) SnackBar::warning(this, vm::kAssignationAvecPaiements);
    if (ok && written) {
        // The card shows what it now owes; the other cards keep what was typed in them.
        _inputs[id] = vm::fmtRaw(montant);
        if (_editing == id) _editor->setText(_inputs[id]);
        sector::done(this, QStringLiteral("Montant mis à jour"));
    }
    // Unlocked before the reload, so that the cards it builds see _saving as false.
    _setSaving(false);
    if (ok) reload();
}

void FraisElevesScreen::_exonerer(const vm::LigneAssignation& l) {
    // Said before asking: the queued payment would be refused once the exemption is sent.
    if (l.paiementEnAttente) {
        SnackBar::warning(this, vm::kAssignationAvecPaiements);
        return;
    }
    // An exemption is an ordinary update to 0. The assignment is captured by value because the
    // answer comes later, and _updateMontant checks _saving again at that point.
    ask(this, QStringLiteral("Exonérer cet élève ?"), QStringLiteral("Le montant dû sera ramené à 0 (prise en charge)."),
        QStringLiteral("Exonérer"), KesoruDialogButton::Style::Primary, [this, l] { _updateMontant(l, 0); });
}

void FraisElevesScreen::_remove(const vm::LigneAssignation& l) {
    ask(this, QStringLiteral("Retirer cette assignation ?"),
        QStringLiteral("Refusé par le serveur si des paiements existent déjà sur ce frais pour cet élève."),
        QStringLiteral("Retirer"), KesoruDialogButton::Style::Destructive, [this, l] {
            // Another write may have begun while the dialog was open.
            if (_saving) return;
            _setSaving(true);
            const bool removed =
                sector::remove(this, [&] { return vm::retirerAssignation(l.due, SchoolPaymentsStore()); },
                                    vm::kAssignationAvecPaiements, QStringLiteral("Assignation retirée"));
            _setSaving(false);
            if (removed) reload();
        });
}

void FraisElevesScreen::_addStudent() {
    if (_saving || !_loaded.frais) return;
    const std::optional<int64_t> chosen = vm::idChoisi(_addChoice->currentData().toString());
    // Stays null when nothing is chosen or the pupil has left the assignable list; the method then
    // ends without writing.
    const Student* eleve = nullptr;
    for (const Student& e : _loaded.ajoutables)
        if (chosen && e.id == chosen) eleve = &e;
    if (!eleve) return;
    // eleve points into _loaded, which a load replaces, so the write works on a copy.
    const Student picked = *eleve;
    _setSaving(true);
    bool written = false;
    const bool ok = sector::write(this, [&] {
        written = vm::ajouterEleve(*_loaded.frais, picked, vm::lireSession(auth()), SchoolPaymentsStore());
    });
    _setSaving(false);
    // On failure or refusal the choice stays selected, so the user can try again.
    if (!ok || !written) return;
    sector::done(this, QStringLiteral("Élève assigné"));
    // Cleared before the reload, or _afterLoad would try to restore the pupil just assigned.
    _addChoice->setCurrentIndex(-1);
    reload();
}

// The base applies its theme first, then the widgets it doesn't know about get theirs.
void FraisElevesScreen::_applyTheme() {
    SectorList<vm::LigneAssignation>::_applyTheme();
    const bool dark = usesDarkPalette();
    _editor->setStyleSheet(styles::fieldEditor(dark));
    // The card and its labels in one palette: the page's light text never lands on a white card.
    _addCard->setStyleSheet(styles::card(QStringLiteral("addStudentCard"), dark) +
                            QStringLiteral(" #addStudentCard QLabel { background: transparent; %1 }")
                                .arg(styles::textColor(KesoruDesktopPalette(dark).text())));
    _addChoice->setStyleSheet(styles::fieldEditor(dark));
}

} // namespace kesoru
