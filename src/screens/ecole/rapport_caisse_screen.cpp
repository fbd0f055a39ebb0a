/*
 * Presents a period's cash report: totals, breakdowns, payment lines and expenses, with a PDF
 * export. A load has two steps: _fetch checks the user's right, refreshes the payment history when
 * online, then builds the report and its cards on a worker; _show takes the result into _rapport
 * and _statut. The `loaded` signal then runs _afterLoad, which fills the header, the summary and
 * the filter boxes. Changing a filter only rebuilds the cards from _rapport, without another read.
 */
#include "screens/ecole/rapport_caisse_screen.h"

#include "documents/ecole_reports.h"
#include "models/pending_school_payment.h"
#include "screens/sector/document_output.h"
#include "models/student.h"
#include "services/auth_service.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "services/database/worker_read.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "viewmodels/ecole_historique.h"
#include "viewmodels/ecole_reception.h"
#include "viewmodels/ecole_recouvrement.h"
#include "widgets/form_fields.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>

namespace kesoru {

namespace {

namespace vm = ecole;

// The currencies are neither added together nor converted: each keeps its own line within one
// label.
QString deuxDevises(double fc, double usd) {
    return vm::fmtEcole(fc) + QStringLiteral(" CDF\n") + vm::fmtEcole(usd) + QStringLiteral(" USD");
}

// The summary's rows: (label, figure), in order; "Dépenses" in the warning tone, "Solde net" larger.
struct LigneResume {
    const char* nom; // the figure's object name
    QString libelle;
    StatusTone ton = StatusTone::Neutral;
    bool fort = false;
};
// One table serves the constructor, which creates the labels, and _applyTheme, which colours them.
// _afterLoad finds the figures by the same object names, written out again there, so a name
// changed here must be changed there too.
const std::vector<LigneResume>& lignesResume() {
    static const std::vector<LigneResume> lignes = {
        {"resumeEncaisse", QStringLiteral("Total encaissé")},
        {"resumePaiements", QStringLiteral("Nombre de paiements")},
        {"resumeDepenses", QStringLiteral("Dépenses"), StatusTone::Warning},
        {"resumeNet", QStringLiteral("Solde net"), StatusTone::Neutral, true},
    };
    return lignes;
}

CardView titre(const QString& text) {
    CardView c;
    c.title = text;
    c.style = CardStyle::Heading;
    return c;
}

// The filter's lines and their breakdowns are worked out on the worker too: thousands of lines.
QCoro::Task<QByteArray> rapportPdf(vm::Rapport rapport, vm::FiltreRapport filtre, ListPeriod p) {
    // The parameters are taken by value, so they live in the coroutine's frame however long the
    // work lasts; the report is moved on to the worker, not copied again.
    QCoro::Task<vm::RapportImprime> gathering = runOnWorker<vm::RapportImprime>(
        [rapport = std::move(rapport), filtre, p] { return vm::imprime(rapport, filtre, p.from, p.to); });
    // The document is started only once the filtered lines and breakdowns are ready.
    QCoro::Task<QByteArray> building = rapportCaissePdf(co_await gathering);
    co_return co_await building;
}

// The breakdowns of what the filter keeps, then its lines and the period's expenses.
std::vector<CardView> cartes(const vm::Rapport& rapport, const vm::FiltreRapport& filtre) {
    // Works from its arguments alone and touches no widget, because it runs on the worker during a
    // load and on the screen's own thread after a filter change.
    std::vector<CardView> out;
    const std::vector<SchoolPaymentLine> lignes = vm::lignesFiltrees(rapport, filtre);
    const vm::Repartitions r = vm::repartitions(lignes);
    const auto section = [&](const QString& nom, const std::vector<vm::Groupe>& groupes) {
        // An empty breakdown leaves no trace, not even its heading.
        if (groupes.empty()) return;
        out.push_back(titre(nom));
        for (const vm::Groupe& g : groupes) {
            CardView c;
            c.title = g.cle;
            c.amount = vm::fmtEcole(g.fc) + QStringLiteral(" CDF");
            c.lines = {vm::fmtEcole(g.usd) + QStringLiteral(" USD · ") + QString::number(qint64(g.nombre)) + QStringLiteral(" op.")};
            out.push_back(std::move(c));
        }
    };
    section(QStringLiteral("Par rubrique"), r.parRubrique);
    section(QStringLiteral("Par classe"), r.parClasse);
    section(QStringLiteral("Par mode de paiement"), r.parMode);
    section(QStringLiteral("Par caissier"), r.parCaissier);
    if (!lignes.empty()) {
        out.push_back(titre(QStringLiteral("Détail des paiements")));
        for (const SchoolPaymentLine& l : lignes) {
            CardView c;
            c.title = l.studentNomCache;
            c.amount = vm::fmtEcole(l.montant) + QLatin1Char(' ') + l.devise;
            // A missing class or cashier is left out, so no separator stands beside a gap, while a
            // missing fee is named by kGeneral. A line with neither class nor cashier thus has
            // four parts and three separators.
            QStringList parts{l.datePaiement, l.numeroRecu};
            if (l.classeNomCache && !l.classeNomCache->isEmpty()) parts << *l.classeNomCache;
            parts << l.feeNomCache.value_or(vm::kGeneral) << vm::libelleMode(l.modePaiement);
            if (l.caissierNomCache && !l.caissierNomCache->isEmpty()) parts << *l.caissierNomCache;
            c.subtitle = parts.join(QStringLiteral(" · "));
            out.push_back(std::move(c));
        }
    }
    // Expenses come from the report and not from `lignes`: the filter never hides them, even when
    // it keeps no payment.
    if (!rapport.depenses.empty()) {
        out.push_back(titre(QStringLiteral("Dépenses")));
        for (const Depense& d : rapport.depenses) {
            CardView c;
            c.title = d.motif;
            // The first ten characters of the ISO form are the day, as YYYY-MM-DD; the time is cut
            // off.
            c.subtitle = d.categorie + QStringLiteral(" · ") + QString::fromStdString(d.dateDepense.toIsoString()).left(10);
            c.amount = vm::libelleDepense(d);
            c.amountTone = StatusTone::Danger;
            out.push_back(std::move(c));
        }
    }
    return out;
}

} // namespace

RapportCaisseScreen::RapportCaisseScreen(QWidget* parent)
    : SectorList<CardView>({.title = QStringLiteral("Rapport de caisse"),
                                 .objectName = QStringLiteral("RapportCaisseScreen"),
                                 .emptyText = QStringLiteral("Aucune opération sur cette période"),
                                 .noMatchText = QStringLiteral("Aucune opération sur cette période"),
                                 .period = true,
                                 .initialPeriod = ListPeriod::today()},
                                parent) {
    _periode = new QLabel(this);
    _periode->setObjectName(QStringLiteral("rapportPeriode"));
    headerLayout()->addWidget(_periode);
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("rapportMessage"));
    _message->setWordWrap(true);
    // This label can show the text of a read error, which must not be taken for markup.
    _message->setTextFormat(Qt::PlainText);
    _message->hide();
    headerLayout()->addWidget(_message);
    _resume = new QWidget(this);
    _resume->setObjectName(QStringLiteral("rapportResume"));
    _resume->setAttribute(Qt::WA_StyledBackground);
    auto* resume = new QGridLayout(_resume);
    resume->setContentsMargins(16, 12, 16, 12);
    resume->setHorizontalSpacing(16);
    resume->setVerticalSpacing(8);
    resume->setColumnStretch(0, 1);
    int ligne = 0;
    for (const LigneResume& l : lignesResume()) {
        // The separating line takes a grid row of its own just before the expenses. Rows 0 and 1
        // hold the first two figures, row 2 the line, row 3 the expenses and row 4 the net
        // balance.
        if (QLatin1String(l.nom) == QLatin1String("resumeDepenses")) {
            auto* trait = new QFrame(_resume);
            trait->setObjectName(QStringLiteral("resumeTrait"));
            trait->setFrameShape(QFrame::HLine);
            trait->setFixedHeight(1);
            resume->addWidget(trait, ligne++, 0, 1, 2);
        }
        const QFont font = kesoruFont(l.fort ? 17 : 14, l.fort ? QFont::Bold : QFont::Medium);
        auto* libelle = new QLabel(l.libelle, _resume);
        // The caption takes the figure's name plus "Libelle", so _applyTheme can reach both from
        // one table entry.
        libelle->setObjectName(QString::fromLatin1(l.nom) + QStringLiteral("Libelle"));
        libelle->setFont(font);
        auto* figure = new QLabel(_resume);
        figure->setObjectName(QString::fromLatin1(l.nom));
        figure->setTextFormat(Qt::PlainText);
        figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        figure->setFont(l.fort ? font : kesoruFont(14, QFont::DemiBold));
        resume->addWidget(libelle, ligne, 0, Qt::AlignLeft | Qt::AlignVCenter);
        resume->addWidget(figure, ligne++, 1, Qt::AlignRight | Qt::AlignVCenter);
    }
    headerLayout()->addWidget(_resume);

    _filtres = new QWidget(this);
    _filtres->setObjectName(QStringLiteral("rapportFiltres"));
    auto* grid = new QGridLayout(_filtres);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* entete = new QLabel(QStringLiteral("Filtrer la répartition ci-dessous"), _filtres);
    grid->addWidget(entete, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Classe"), _filtres), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Rubrique"), _filtres), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Caissier"), _filtres), 1, 2);
    _classe = new QComboBox(_filtres);
    takeWheelOnlyWhenFocused(_classe);
    _classe->setObjectName(QStringLiteral("filtreClasse"));
    _frais = new QComboBox(_filtres);
    takeWheelOnlyWhenFocused(_frais);
    _frais->setObjectName(QStringLiteral("filtreRubrique"));
    _caissier = new QComboBox(_filtres);
    takeWheelOnlyWhenFocused(_caissier);
    _caissier->setObjectName(QStringLiteral("filtreCaissier"));
    int col = 0;
    for (QComboBox* c : {_classe, _frais, _caissier}) {
        // With this policy the width follows the minimum length set below instead of the longest
        // entry, so a long class name cannot stretch the header.
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(10);
        grid->addWidget(c, 2, col++);
    }
    headerLayout()->addWidget(_filtres);
    // Summary and filters stay hidden until _afterLoad has something to show in them.
    _resume->hide();
    _filtres->hide();
    connect(_classe, &QComboBox::currentIndexChanged, this, [this] {
        _filtre.classe = vm::idChoisi(_classe->currentData().toString());
        _redessiner();
    });
    connect(_frais, &QComboBox::currentIndexChanged, this, [this] {
        _filtre.frais = vm::idChoisi(_frais->currentData().toString());
        _redessiner();
    });
    connect(_caissier, &QComboBox::currentIndexChanged, this, [this] {
        const QString v = _caissier->currentData().toString();
        // The "all cashiers" entry carries an empty string, which becomes "no filter" here; the
        // other entries carry the cashier's name.
        _filtre.caissier = v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        _redessiner();
    });

    // The filter is passed by value at the start of the load, so the worker has a fixed copy while
    // the user remains free to change _filtre.
    setTwoStepLoader<Fetched>([this](ListPeriod period) { return _fetch(period, _filtre); },
                              [this](Fetched fetched) { return _show(std::move(fetched)); });
    // The rows are already cards, so there is nothing left to format.
    setFormatter([](const CardView& c) { return c; });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _afterLoad(); });
}

void RapportCaisseScreen::_charger() {
    // Drops the previous load's message before the base class starts the new one.
    _statut.reset();
    SectorList<CardView>::_charger();
}

QCoro::Task<RapportCaisseScreen::Fetched> RapportCaisseScreen::_fetch(ListPeriod period, vm::FiltreRapport filtre) {
    AuthService auth;
    // Checked first: a user without this right causes neither a download nor a database read.
    if (!vm::peutVoirRapportCaisse(auth.getCurrentUser())) throw ListRefused(vm::kPasRapportCaisse.toStdString());
    Fetched out;
    out.filtre = filtre;
    // Being offline, or failing to download, does not end the load. Each only leaves a message in
    // `statut`, and the report is still built from what the database holds.
    if (!co_await auth.hasInternet()) {
        out.statut = vm::kHorsLigneRapport;
    } else {
        QCoro::Task<SyncResult> fetching = SyncService::fetchSchoolPaymentHistory(vm::jourIso(period.from), vm::jourIso(period.to));
        if (co_await fetching == SyncResult::error) out.statut = vm::kErreurRecuperation;
    }
    const vm::Session s = vm::lireSession(auth);
    // Without a company there is nothing to query; `lu` stays null, and _show handles that case.
    if (!s.companyId) co_return out;
    const std::optional<User> user = auth.getCurrentUser();
    const std::optional<QString> caissier = user ? std::optional<QString>(user->fullNameUser()) : std::nullopt;
    // A long period's lines are too many to read, sort out and make cards of on this thread.
    QCoro::Task<Lu> reading = readOnWorker<Lu>([s, period, filtre, caissier](DatabaseService& db) {
        const QString from = vm::jourIso(period.from);
        const QString to = vm::jourIso(period.to);
        // Both stores are built on the connection given to this lambda, and its captures are
        // copies, so the work shares no state with the screen.
        const SchoolPaymentsStore payments(db);
        const SchoolStore school(db);
        Lu lu;
        vm::Rapport& r = lu.rapport;
        std::vector<SchoolPaymentLine> booked = payments.getAllSchoolPaymentLines(*s.companyId, from, to);
        std::vector<Depense> depenses = vm::depensesAutourDe(db, *s.companyId, period.from, period.to);
        // Classes belong to a branch: with none in the session the list stays empty, while fees
        // need only the company.
        if (s.succursaleId) r.classes = school.getAllSchoolClasses(*s.succursaleId, *s.companyId);
        r.frais = payments.getAllSchoolFees(*s.companyId);
        const std::vector<PendingSchoolPayment> queue = payments.getAllPendingSchoolPayments(*s.companyId);
        std::vector<Student> eleves;
        // Pupils serve only to complete the queued payments, so an empty queue spares this read.
        if (s.succursaleId && !queue.empty()) eleves = school.getStudentsWithPendingPayments(*s.succursaleId, *s.companyId);
        // Holds pointers into `eleves`, which must therefore stay unchanged until
        // lignesProvisoires has returned.
        std::unordered_map<int64_t, const Student*> parId;
        for (const Student& e : eleves)
            if (e.id) parId.emplace(*e.id, &e);
        std::vector<SchoolPaymentLine> provisoires =
            vm::lignesProvisoires(queue, payments.pendingSchoolPaymentsRefused(), parId, caissier, from, to);
        const auto parNom = [](const auto& a, const auto& b) { return a.nom < b.nom; };
        // The class and fee filters work by id, so an entry without one could not be chosen.
        std::erase_if(r.classes, [](const SchoolClass& c) { return !c.id; });
        std::erase_if(r.frais, [](const SchoolFee& f) { return !f.id; });
        std::stable_sort(r.classes.begin(), r.classes.end(), parNom);
        std::stable_sort(r.frais.begin(), r.frais.end(), parNom);
        // Must come before cartes(): this is the step that receives the booked lines, the
        // provisional ones and the expenses. All three are moved, so they must not be used
        // afterwards.
        vm::retenirPeriode(r, std::move(booked), std::move(provisoires), std::move(depenses), period.from, period.to);
        lu.cartes = cartes(r, filtre);
        return lu;
    });
    try {
        // An exception thrown on the worker comes out at this co_await. It is kept as text so that
        // the load still completes, with `lu` left null.
        Lu lu = co_await reading;
        out.lu = std::make_shared<Lu>(std::move(lu));
    } catch (const std::exception& e) {
        out.erreurLecture = QString::fromUtf8(e.what());
    }
    co_return out;
}

std::vector<CardView> RapportCaisseScreen::_show(Fetched fetched) {
    _statut = fetched.statut;
    // There is room for one message, and a failed local read takes the place of the offline or
    // download one.
    if (fetched.erreurLecture) _statut = ecole::kLectureLocale + *fetched.erreurLecture;
    // Nothing new was read: _rapport is left as it was and its cards are drawn again.
    if (!fetched.lu) return _cartes();
    _rapport = std::move(fetched.lu->rapport);
    // The worker's cards follow the filter of the load's start; one chosen since is applied here.
    if (fetched.filtre == _filtre) return std::move(fetched.lu->cartes);
    return _cartes();
}

std::vector<CardView> RapportCaisseScreen::_cartes() const { return cartes(_rapport, _filtre); }

void RapportCaisseScreen::_afterLoad() {
    // On an error, during a load or on a refusal, the header parts below are still filled but kept
    // hidden.
    const bool list = !errorText() && !isLoading() && !isRefusalShown();
    _periode->setText(vm::jourIso(period().from) + QStringLiteral(" → ") + vm::jourIso(period().to));
    _periode->setVisible(list);
    _message->setText(_statut.value_or(QString()));
    _message->setVisible(list && _statut.has_value());
    sector::remplirChoix(_classe, QStringLiteral("Toutes les classes"), _rapport.classes, _filtre.classe);
    sector::remplirChoix(_frais, QStringLiteral("Toutes les rubriques"), _rapport.frais, _filtre.frais);
    {
        // Without this, the first addItem would select entry 0 and fire the handler, which would
        // erase _filtre.caissier before it is read below.
        const QSignalBlocker quiet(_caissier);
        _caissier->clear();
        _caissier->addItem(QStringLiteral("Tous les caissiers"), QString());
        for (const QString& c : vm::caissiers(_rapport)) _caissier->addItem(c, c);
        // A chosen cashier who is absent from the new report gives -1: the filter is cleared, and
        // max(-1, 0) puts the box back on "all cashiers".
        const int at = _filtre.caissier ? _caissier->findData(*_filtre.caissier) : 0;
        if (at < 0) _filtre.caissier.reset();
        _caissier->setCurrentIndex(std::max(at, 0));
    }
    // Computed on the whole report, without the filter: choosing a class changes the cards but not
    // these figures.
    const vm::Totaux t = vm::totaux(_rapport);
    const auto figure = [this](const char* nom, const QString& text) {
        if (auto* l = _resume->findChild<QLabel*>(QString::fromLatin1(nom))) l->setText(text);
    };
    figure("resumeEncaisse", deuxDevises(t.encaisseFc, t.encaisseUsd));
    figure("resumePaiements", QString::number(t.paiements));
    figure("resumeDepenses", deuxDevises(t.depensesFc, t.depensesUsd));
    figure("resumeNet", deuxDevises(t.netFc(), t.netUsd()));
    _resume->setVisible(list);
    _filtres->setVisible(list);
}

// Looks a figure up by its object name, such as "resumeNet"; an unknown name gives an empty
// string.
QString RapportCaisseScreen::summaryFigure(const QString& name) const {
    const auto* l = _resume->findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

void RapportCaisseScreen::_applyTheme() {
    SectorList<CardView>::_applyTheme();
    const bool dark = usesDarkPalette();
    const KesoruDesktopPalette pal(dark);
    _periode->setStyleSheet(styles::mutedText(dark));
    _message->setStyleSheet(styles::toneText(StatusTone::Warning, dark));
    // The card and every label on it from one palette: its own surface, never the page's text.
    _resume->setStyleSheet(styles::card(QStringLiteral("rapportResume"), dark) +
                           QStringLiteral(" #rapportResume QLabel { background: transparent; %1 }").arg(styles::textColor(pal.text())) +
                           QStringLiteral(" #resumeTrait { background: %1; border: none; }").arg(styleColor(pal.border())));
    for (const LigneResume& l : lignesResume()) {
        // Neutral rows keep the card's text colour. For the others, a style sheet set on the label
        // itself wins over the one inherited from the card, and caption and figure both receive
        // it.
        if (l.ton == StatusTone::Neutral) continue;
        for (const QString& nom : {QString::fromLatin1(l.nom), QString::fromLatin1(l.nom) + QStringLiteral("Libelle")})
            if (auto* label = _resume->findChild<QLabel*>(nom)) label->setStyleSheet(styles::toneText(l.ton, dark, true));
    }
    for (QLabel* label : _filtres->findChildren<QLabel*>()) label->setStyleSheet(styles::textColor(pal.text()));
    for (QComboBox* c : {_classe, _frais, _caissier}) c->setStyleSheet(styles::fieldEditor(dark));
}

void RapportCaisseScreen::_redessiner() {
    // During a load the rows are left alone: the new choice is already in _filtre, and _show
    // compares it with the filter the load started from.
    if (!isLoading()) setRows(_cartes());
}

void RapportCaisseScreen::_exporterPdf() {
    // Tests the whole report, so a filter that keeps nothing does not block the export as long as
    // the period has operations.
    if (_rapport.lignes.empty() && _rapport.depenses.empty()) {
        SnackBar::warning(this, vm::kAucuneOperationAExporter, std::chrono::milliseconds(4000));
        return;
    }
    const ListPeriod p = period();
    // The lambda holds its own copies of the report, filter and period, so a reload or another
    // choice cannot alter a document being made. It is mutable in order to move its copy of the
    // report out, which leaves it good for one call.
    DocumentOutput::share(
        this, _exportEnCours, [rapport = _rapport, filtre = _filtre, p]() mutable { return rapportPdf(std::move(rapport), filtre, p); },
        vm::nomFichierRapport(p.from, p.to), QStringLiteral("Erreur lors de la génération du PDF : "));
}

} // namespace kesoru
