/*
 * Shows what pupils owe, one row per assigned fee, filtered by class, fee and status, and exports
 * the rows kept as a PDF. A load checks the user's right, reads off the window's thread, then
 * _afterLoad fills the two choices and calls _apply. The controls write to _filtre and also end in
 * _apply, which recomputes the totals and filters the cards, so code that changes _filtre must
 * call it too. The cards and the PDF share the test vm::affichee, which keeps them in agreement.
 */
#include "screens/ecole/recouvrement_screen.h"

#include "core/clock.h"
#include "documents/ecole_reports.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "theme/kesoru_tokens.h"
#include "utils/print_share_service.h"
#include "widgets/form_fields.h"
#include "widgets/snack_bar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace kesoru {

namespace {

namespace vm = ecole;

const QString kPdfFailure = QStringLiteral("Erreur lors de la génération du PDF : ");

// The rows and totals are taken by value because the coroutine goes on after exporterPdf has
// returned. The context is a plain pointer and is not kept alive here.
QCoro::Task<void> partager(std::vector<vm::LigneRecouvrement> rows, vm::Synthese s, QObject* context) {
    QCoro::Task<QByteArray> building = recouvrementPdf(std::move(rows), s);
    const QByteArray pdf = co_await building;
    // The clock is read after the PDF is built, so an export that runs past midnight is named
    // after the new day.
    const DateTime now = Clock::now();
    QCoro::Task<void> sharing =
        PrintShareService::instance().sharePdf(context, pdf, vm::nomFichierRecouvrement(QDate(now.year(), now.month(), now.day())));
    co_await sharing;
}

// enRetard alone decides both the badge and the tone of the amount, so they cannot disagree. The
// amounts carry the currency of the row's own due. An empty name gives an empty avatar.
CardView carte(const vm::LigneRecouvrement& l) {
    CardView c;
    c.title = l.eleve;
    c.subtitle = l.details;
    c.avatar = l.eleve.left(1).toUpper();
    c.badges = {l.enRetard ? CardBadge{QStringLiteral("En retard"), StatusTone::Warning}
                           : CardBadge{QStringLiteral("En ordre"), StatusTone::Success}};
    const QString d = QLatin1Char(' ') + l.due.devise;
    c.lines = {QStringLiteral("Dû: ") + vm::fmtEcole(l.due.montantDu) + d + QStringLiteral("   Payé: ") +
               vm::fmtEcole(l.due.montantPaye) + d};
    c.amount = QStringLiteral("Solde: ") + vm::fmtEcole(l.solde) + d;
    c.amountTone = l.enRetard ? StatusTone::Danger : StatusTone::Success;
    return c;
}

} // namespace

// Builds the filter panel by hand, connects its controls to _filtre, then tells the base list how
// to read, draw and filter the rows.
RecouvrementScreen::RecouvrementScreen(QWidget* parent)
    : SectorList<vm::LigneRecouvrement>({.title = QStringLiteral("Recouvrement"),
                                              .objectName = QStringLiteral("RecouvrementScreen"),
                                              .emptyText = QStringLiteral("Aucune ligne pour ce filtre"),
                                              .noMatchText = QStringLiteral("Aucune ligne pour ce filtre"),
                                              .sync = &SyncService::syncSchoolReceptionOnly},
                                             parent) {
    _filtres = new QWidget(this);
    _filtres->setObjectName(QStringLiteral("recouvrementFiltres"));
    auto* grid = new QGridLayout(_filtres);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Classe"), _filtres), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Rubrique"), _filtres), 0, 1);
    _classe = new QComboBox(_filtres);
    takeWheelOnlyWhenFocused(_classe);
    _classe->setObjectName(QStringLiteral("filtreClasse"));
    _frais = new QComboBox(_filtres);
    takeWheelOnlyWhenFocused(_frais);
    _frais->setObjectName(QStringLiteral("filtreRubrique"));
    // Sizes the boxes by a minimum of 12 characters instead of their longest entry, so a long
    // class or fee name does not widen the panel.
    for (QComboBox* c : {_classe, _frais}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
    }
    grid->addWidget(_classe, 1, 0);
    grid->addWidget(_frais, 1, 1);
    auto* statuts = new QHBoxLayout;
    _statut = new QButtonGroup(this);
    _statut->setExclusive(true);
    for (const auto& [value, label] : {std::pair{vm::kTous, QStringLiteral("Tous")}, std::pair{vm::kEnOrdre, QStringLiteral("En ordre")},
                                       std::pair{vm::kEnRetard, QStringLiteral("En retard")}}) {
        auto* b = new QPushButton(label, _filtres);
        b->setObjectName(QStringLiteral("statut_") + value);
        // The value is kept as a property because the click handler and statutButton identify a
        // button by it, not by its translated label.
        b->setProperty("statut", value);
        b->setCheckable(true);
        b->setChecked(value == vm::kTous);
        _statut->addButton(b);
        statuts->addWidget(b);
    }
    statuts->addStretch(1);
    grid->addLayout(statuts, 2, 0, 1, 2);
    _resume = new QLabel(_filtres);
    _resume->setObjectName(QStringLiteral("recouvrementResume"));
    _resume->setTextFormat(Qt::PlainText);
    grid->addWidget(_resume, 3, 0, 1, 2);
    _enOrdre = new QLabel(_filtres);
    _enOrdre->setObjectName(QStringLiteral("compteEnOrdre"));
    _enRetard = new QLabel(_filtres);
    _enRetard->setObjectName(QStringLiteral("compteEnRetard"));
    grid->addWidget(_enOrdre, 4, 0);
    grid->addWidget(_enRetard, 4, 1);
    // Stays hidden until a load has filled the two choices.
    _filtres->hide();
    headerLayout()->addWidget(_filtres);

    // currentIndexChanged also fires when code moves the index, which is why setFiltre blocks it.
    connect(_classe, &QComboBox::currentIndexChanged, this, [this] {
        _filtre.classe = vm::idChoisi(_classe->currentData().toString());
        _apply();
    });
    connect(_frais, &QComboBox::currentIndexChanged, this, [this] {
        _filtre.frais = vm::idChoisi(_frais->currentData().toString());
        _apply();
    });
    // buttonClicked comes from clicks and not from setChecked, so setFiltre can check a button
    // without running this handler.
    connect(_statut, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
        _filtre.statut = b->property("statut").toString();
        _apply();
    });

    // Every assignment of the company and the names its rows show: too long a read for this
    // thread. The right is judged before, here (see _startLoad).
    setWorkerReader<vm::Recouvrement>(
        [](DatabaseService& db, const sector::Session& s) {
            return vm::lireRecouvrement(s, SchoolStore(db), SchoolPaymentsStore(db));
        },
        [this](vm::Recouvrement read) {
            // The lists for the two choices are kept for _afterLoad, and the rows go to the base.
            // A member of a parameter is not moved implicitly on return, so without std::move the
            // whole row list would be copied on the window's thread.
            _classes = std::move(read.classes);
            _fees = std::move(read.frais);
            return std::move(read.lignes);
        });
    // A row is identified by the id of its due, not by the pupil, who can have several rows.
    setRefusals("student_fee_dues", [](const vm::LigneRecouvrement& l) { return l.due.id; });
    setFormatter(carte);
    // Tens of thousands of cards of two shapes (with or without the pupil's details line): one of
    // each is measured, not every row's.
    setHeightKind([](const vm::LigneRecouvrement& l) { return l.details.isEmpty() ? 1 : 0; });
    // Reads _filtre at each call, so the filter has to be updated before applyCondition runs.
    setCondition([this](const vm::LigneRecouvrement& l) { return vm::affichee(l, _filtre); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { exporterPdf(); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _afterLoad(); });
}

// Returns null for a status that has no button; setFiltre then leaves the checked button as it is.
QPushButton* RecouvrementScreen::statutButton(const QString& statut) const {
    for (QAbstractButton* b : _statut->buttons())
        if (b->property("statut").toString() == statut) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Sets the three filters from code and refreshes the screen once, at the end.
void RecouvrementScreen::setFiltre(const vm::FiltreRecouvrement& filtre) {
    _filtre = filtre;
    {
        // Without the blockers, moving an index would run its handler, which writes the box's
        // value back into _filtre. Take class 9 set before the classes are loaded: findData gives
        // -1, the box falls back to entry 0, and the handler would lose the 9. Blocked, _filtre
        // keeps it and _afterLoad passes it on when the list arrives.
        const QSignalBlocker a(_classe), b(_frais);
        _classe->setCurrentIndex(std::max(0, _filtre.classe ? _classe->findData(vm::texteId(_filtre.classe)) : 0));
        _frais->setCurrentIndex(std::max(0, _filtre.frais ? _frais->findData(vm::texteId(_filtre.frais)) : 0));
    }
    // The group is exclusive, so checking one button unchecks the previous one.
    if (QPushButton* b = statutButton(_filtre.statut)) b->setChecked(true);
    _apply();
}

// Hides the panel for the length of the load, since its totals describe the old rows.
void RecouvrementScreen::_charger() {
    _filtres->hide();
    SectorList<vm::LigneRecouvrement>::_charger();
}

// Refuses before the base starts the read, so a user without the right causes no database work.
// The failure carries the generation received, which ties it to this load.
void RecouvrementScreen::_startLoad(int generation, ListPeriod period) {
    if (!vm::peutVoirRecouvrement(auth().getCurrentUser())) {
        _loadFailed(generation, vm::kPasRecouvrement);
        return;
    }
    SectorList<vm::LigneRecouvrement>::_startLoad(generation, period);
}

// Refills the choices with the current filter as the selection, so a reload does not drop it.
// After an error the panel stays hidden.
void RecouvrementScreen::_afterLoad() {
    sector::remplirChoix(_classe, QStringLiteral("Toutes les classes"), _classes, _filtre.classe);
    sector::remplirChoix(_frais, QStringLiteral("Toutes les rubriques"), _fees, _filtre.frais);
    _filtres->setVisible(!errorText());
    _apply();
}

// Works on the loaded rows and not on the cards on view, so the totals do not depend on when the
// list is filtered. _synthese is kept because exporterPdf prints it.
void RecouvrementScreen::_apply() {
    _synthese = vm::synthese(rows(), _filtre);
    _resume->setText(vm::lignesSynthese(_synthese).join(QLatin1Char('\n')));
    // With no summary line the label is hidden, so it leaves no blank row in the grid.
    _resume->setVisible(!_resume->text().isEmpty());
    _enOrdre->setText(QString::number(_synthese.enOrdre) + QStringLiteral("\nEn ordre"));
    _enRetard->setText(QString::number(_synthese.enRetard) + QStringLiteral("\nEn retard"));
    applyCondition();
}

// Copies the rows that pass the filter; they match _synthese because _apply has run since the last
// change of filter. If none passes, a warning is shown and no PDF is made.
void RecouvrementScreen::exporterPdf() {
    std::vector<vm::LigneRecouvrement> shown;
    for (const vm::LigneRecouvrement& l : rows())
        if (vm::affichee(l, _filtre)) shown.push_back(l);
    if (shown.empty()) {
        SnackBar::warning(this, vm::kAucuneLigneAExporter, std::chrono::milliseconds(4000));
        return;
    }
    run(partager(std::move(shown), _synthese, this), kPdfFailure);
}

void RecouvrementScreen::_applyTheme() {
    SectorList<vm::LigneRecouvrement>::_applyTheme();
    const bool dark = usesDarkPalette();
    for (QComboBox* c : {_classe, _frais}) c->setStyleSheet(styles::fieldEditor(dark));
    for (QAbstractButton* b : _statut->buttons()) b->setStyleSheet(styles::chip(dark));
    // This also reaches the two counters, which are children of the panel, so their own tones must
    // be set after it; the other way round they would end up in the plain text colour.
    for (QLabel* l : _filtres->findChildren<QLabel*>()) l->setStyleSheet(styles::textColor(KesoruDesktopPalette(dark).text()));
    _enOrdre->setStyleSheet(styles::toneText(StatusTone::Success, dark, true));
    _enRetard->setStyleSheet(styles::toneText(StatusTone::Warning, dark, true));
}

} // namespace kesoru
