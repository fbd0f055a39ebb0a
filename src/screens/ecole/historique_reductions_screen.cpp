/*
 * Lists the fee reductions read from the database on a worker, narrows them by an optional range
 * of days and exports the remaining ones as a PDF. The range is held in _plage, which the row
 * condition, the period button's text and the export all read. A new range therefore needs no new
 * read: setPlage() stores it and has the condition applied again to the rows already loaded.
 */
#include "screens/ecole/historique_reductions_screen.h"

#include "core/clock.h"
#include "documents/ecole_reports.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "theme/kesoru_tokens.h"
#include "utils/print_share_service.h"
#include "viewmodels/ecole_frais.h"
#include "widgets/date_range_dialog.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

namespace kesoru {

namespace {

namespace vm = ecole;

const QString kPdfFailure = QStringLiteral("Erreur lors de la génération du PDF : ");

QDate today() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

// The rows and the range are taken by value because the coroutine frame must own them while it is
// suspended; references to the locals of exporterPdf() would dangle once that method returns.
// Sharing starts only when the PDF bytes are complete.
QCoro::Task<void> partager(std::vector<vm::LigneReduction> rows, vm::Plage plage, QObject* context) {
    QCoro::Task<QByteArray> building = historiqueReductionsPdf(std::move(rows), plage);
    const QByteArray pdf = co_await building;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(context, pdf, vm::nomFichierReductions(today()));
    co_await sharing;
}

// What a read on the worker brings back: its rows, or why it failed.
struct Lues {
    std::vector<vm::LigneReduction> lignes;
    // Empty after a good read. When set, the screen ignores lignes and keeps the rows it had.
    std::optional<QString> erreur;
};

// An exemption shows its own badge in place of the reduction type. Both amounts are written in the
// currency of the due: a fee of 100 reduced to 60 shows 100 as the standard and 60 as the amount
// owed.
CardView carte(const vm::LigneReduction& r) {
    CardView c;
    c.title = r.eleve.fullName();
    c.badges = {vm::priseEnCharge(r) ? CardBadge{QStringLiteral("Prise en charge"), StatusTone::Danger}
                                     : CardBadge{vm::typeReduction(r), StatusTone::Warning}};
    c.subtitle = r.frais.nom + QStringLiteral(" · ") + r.classe.value_or(QStringLiteral("Classe non définie"));
    c.icon = QStringLiteral("percent");
    c.lines = {vm::jourCreation(r.due), QStringLiteral("Standard: ") + vm::texteMontant(r.frais.montant, r.due.devise)};
    c.amount = QStringLiteral("Dû: ") + vm::texteMontant(r.due.montantDu, r.due.devise);
    return c;
}

} // namespace

HistoriqueReductionsScreen::HistoriqueReductionsScreen(QWidget* parent)
    : SectorList<vm::LigneReduction>({.title = QStringLiteral("Historique réductions"),
                                           .objectName = QStringLiteral("HistoriqueReductionsScreen"),
                                           .emptyText = QStringLiteral("Aucune réduction sur cette période"),
                                           .noMatchText = QStringLiteral("Aucune réduction sur cette période"),
                                           .sync = &SyncService::syncSchoolFeesOnly},
                                          parent) {
    auto* row = new QHBoxLayout;
    _periode = new QPushButton(this);
    _periode->setObjectName(QStringLiteral("periodeReductions"));
    _periode->setCursor(Qt::PointingHandCursor);
    row->addWidget(_periode);
    _effacer = new QToolButton(this);
    _effacer->setObjectName(QStringLiteral("effacerPeriode"));
    _effacer->setText(QStringLiteral("✕"));
    _effacer->setToolTip(QStringLiteral("Effacer la période"));
    row->addWidget(_effacer);
    row->addStretch(1);
    headerLayout()->addLayout(row);
    connect(_periode, &QPushButton::clicked, this, [this] { _choisirPeriode(); });
    connect(_effacer, &QToolButton::clicked, this, [this] { setPlage(std::nullopt); });
    // Matches the still empty _plage. setPlage() would also apply the condition, which is
    // installed only further down.
    _periode->setText(QStringLiteral("📅  ") + vm::textePlage(_plage));
    _effacer->hide();

    // Every pupil of the branch and every assignment of the company: too long a read for this
    // thread. A missing session or a failed read leaves the rows as they were, silently.
    setWorkerReader<Lues>(
        [](DatabaseService& db, const sector::Session& s) {
            // Runs on the worker, so it builds its stores on the database handed in and turns an
            // exception into text that the second function can log on the screen's side.
            Lues lues;
            try {
                lues.lignes = vm::chargerReductions(s, SchoolStore(db), SchoolPaymentsStore(db));
            } catch (const std::exception& e) {
                lues.erreur = QString::fromUtf8(e.what());
            }
            return lues;
        },
        [this](Lues lues) {
            if (!lues.erreur) return std::move(lues.lignes);
            log(QStringLiteral("⚠️ ") + *lues.erreur);
            return rows();
        });
    setFormatter(carte);
    // Reads _plage through this at each call, so a change of range does not need the condition set
    // again.
    setCondition([this](const vm::LigneReduction& r) { return vm::dansPlage(r, _plage); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { exporterPdf(); });
}

// _plage has to be stored first, since the label, the clear button and the condition all depend on
// it. An empty range lifts the filter and hides the clear button.
void HistoriqueReductionsScreen::setPlage(vm::Plage plage) {
    _plage = std::move(plage);
    _periode->setText(QStringLiteral("📅  ") + vm::textePlage(_plage));
    _effacer->setVisible(_plage.has_value());
    applyCondition();
}

void HistoriqueReductionsScreen::_choisirPeriode() {
    const QDate t = today();
    // Without a range the dialog opens on today alone, from today to today.
    const DateRangeDialog::Range current = _plage ? *_plage : DateRangeDialog::Range{t, t};
    run(DateRangeDialog::pick(this, QStringLiteral("Période des réductions"), QDate(2020, 1, 1), t.addDays(365), current),
        QString(), [this](std::optional<DateRangeDialog::Range> picked) {
            // Closing the dialog without a range keeps the present one; clearing it is left to the
            // ✕ button.
            if (picked) setPlage(*picked);
        });
}

void HistoriqueReductionsScreen::exporterPdf() {
    // The filter is run again on the loaded rows, giving a separate vector that can be moved into
    // the export without touching the list.
    std::vector<vm::LigneReduction> shown = vm::rowsFiltres(rows(), _plage);
    if (shown.empty()) {
        SnackBar::warning(this, vm::kAucuneReductionAExporter);
        return;
    }
    run(partager(std::move(shown), _plage, this), kPdfFailure);
}

void HistoriqueReductionsScreen::_applyTheme() {
    SectorList<ecole::LigneReduction>::_applyTheme();
    const bool dark = usesDarkPalette();
    _periode->setStyleSheet(styles::outlinedButton(dark));
    _effacer->setStyleSheet(styles::textButton(StatusTone::Neutral, dark));
}

} // namespace kesoru
