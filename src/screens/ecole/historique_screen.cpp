/*
 * Shows the school payment receipts of a window of days, with a search, a reprint and a duplicate
 * preview. A load has two steps: _fetch() asks the server when there is internet and then reads
 * the database on a worker, and _show() takes the result into the screen's members. The lines and
 * figures kept in _donnees let the search regroup the receipts through _receipts() without another
 * read. Once a load ends, the handler of the loaded signal updates the header, may open one
 * receipt by itself, and plans another load if a synchronisation was running during the fetch.
 */
#include "screens/ecole/historique_screen.h"

#include "core/clock.h"
#include "documents/ecole_receipt.h"
#include "services/auth_service.h"
#include "services/database/worker_read.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "viewmodels/ecole_reception.h"
#include "viewmodels/ecole_recouvrement.h"
#include "widgets/navigator.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kesoru {

namespace {

namespace vm = ecole;

QDate aujourdhui() {
    const DateTime now = Clock::now();
    return QDate(now.year(), now.month(), now.day());
}

ListPeriod fenetre(const vm::HistoriqueParams& p) {
    const auto [from, to] = vm::fenetreInitiale(p, aujourdhui());
    return {from, to};
}

QString titreDe(const vm::HistoriqueParams& p) {
    return p.todayOnly ? QStringLiteral("Reçus du jour") : QStringLiteral("Historique des paiements");
}

// A currency appears only when its total is above zero. The CDF part ends with two spaces that
// separate it from the USD part; trimmed() drops them when no USD follows, and a receipt with both
// totals at zero gives an empty string.
QString montants(const vm::Recu& r) {
    QString out;
    if (r.totalFc > 0) out += vm::fmtEcole(r.totalFc) + QStringLiteral(" CDF  ");
    if (r.totalUsd > 0) out += vm::fmtEcole(r.totalUsd) + QStringLiteral(" USD");
    return out.trimmed();
}

QLabel* texte(const QString& text, QWidget* parent, const QFont& font, Qt::Alignment align = Qt::AlignLeft,
              const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    // Plain text keeps names and fee labels from being read as rich text when they contain markup
    // characters.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    l->setAlignment(align);
    // Without a style of its own the label takes the ink colour set by the style sheet of the
    // preview page.
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

void rangee(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& value, bool bold = false,
            int size = 13) {
    auto* row = new QHBoxLayout;
    row->addWidget(texte(label, parent, kesoruFont(size, bold ? QFont::Bold : QFont::Normal)));
    row->addStretch(1);
    row->addWidget(texte(value, parent, kesoruFont(size, bold ? QFont::Bold : QFont::Normal), Qt::AlignRight));
    column->addLayout(row);
}

void separateur(QVBoxLayout* column, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(styles::textColor(paperColors().rule));
    column->addWidget(line);
}

} // namespace

// The base class is built before any member, so its title and window come from the params argument
// and not from _params. The move into _params happens after both have been read.
HistoriqueScreen::HistoriqueScreen(vm::HistoriqueParams params, QWidget* parent)
    : SectorList<vm::Recu>({.title = titreDe(params),
                                 .objectName = QStringLiteral("HistoriqueScreen"),
                                 .emptyText = QStringLiteral("Aucun paiement sur cette période"),
                                 .noMatchText = QStringLiteral("Aucun paiement sur cette période"),
                                 .clickAction = QStringLiteral("open"),
                                 .period = true,
                                 .initialPeriod = fenetre(params)},
                                parent),
      _params(std::move(params)) {
    _fenetre = new QLabel(this);
    _fenetre->setObjectName(QStringLiteral("historiqueFenetre"));
    headerLayout()->addWidget(_fenetre);
    _recherche = new QLineEdit(this);
    _recherche->setObjectName(QStringLiteral("historiqueRecherche"));
    _recherche->setPlaceholderText(QStringLiteral("Rechercher (élève, n° reçu)"));
    headerLayout()->addWidget(_recherche);
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("historiqueMessage"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->hide();
    headerLayout()->addWidget(_message);
    connect(_recherche, &QLineEdit::textChanged, this, [this] {
        // Typing during a load changes nothing at once: _show() compares the field with the search
        // the read used and regroups if they differ.
        if (!isLoading()) setRows(_receipts());
    });

    // The first function copies the parameters and the search text out of the screen before the
    // load suspends, because _fetch() is static and can't reach the members. The second one runs
    // with the finished result and may change them.
    setTwoStepLoader<Fetched>(
        [this](ListPeriod period) {
            ecole::LectureHistorique lecture;
            lecture.todayOnly = _params.todayOnly;
            lecture.studentId = _params.studentId;
            lecture.recherche = _recherche->text();
            return _fetch(period, std::move(lecture));
        },
        [this](Fetched fetched) { return _show(std::move(fetched)); });
    setRefusals("pending_school_payments", [this](const vm::Recu& r) -> std::optional<int64_t> {
        // Only a provisional receipt can belong to the queue table. Its numero is looked up in
        // premiereLigne to get the id of a queued line; another receipt, or a numero that is
        // absent there, has no id and so no refusal to show.
        const auto first = r.provisoire ? _donnees.premiereLigne.find(r.numero) : _donnees.premiereLigne.end();
        return first == _donnees.premiereLigne.end() ? std::nullopt : std::optional<int64_t>(first->second);
    });
    setFormatter([this](const vm::Recu& r) {
        CardView c;
        c.title = r.eleve;
        c.icon = QStringLiteral("receipt_long");
        c.pendingSync = r.provisoire;
        if (_params.todayOnly) c.badges.push_back({QStringLiteral("N°") + QString::number(r.position), StatusTone::Info});
        if (r.annule()) c.badges.push_back({QStringLiteral("Annulé"), StatusTone::Danger});
        QStringList second{r.numero};
        if (r.classe && !r.classe->isEmpty()) second << *r.classe;
        second << r.date << vm::libelleMode(r.mode);
        c.subtitle = second.join(QStringLiteral(" · "));
        c.lines = {r.frais.join(QStringLiteral(", "))};
        c.amount = montants(r);
        c.amountTone = r.annule() ? StatusTone::Neutral : StatusTone::Success;
        // A cancelled receipt gets no print button. For the others the button carries the state of
        // _printing at formatting time, which is why _reimprimerRecu() redraws the rows each time
        // the flag changes.
        if (!r.annule()) c.buttons.push_back({QStringLiteral("print"), QStringLiteral("Réimprimer"), false, !_printing});
        return c;
    });
    onAction(QStringLiteral("open"), [this](const vm::Recu& r) { _openRecu(r); });
    onAction(QStringLiteral("print"), [this](const vm::Recu& r) { _reimprimerRecu(r); });
    // The header is set only here, after _show() has updated _erreur. When the list shows a
    // refusal, the window, the search field and the message are all hidden.
    connect(this, &ModuleListScreen::loaded, this, [this] {
        _fenetre->setText(vm::jourIso(period().from) + QStringLiteral(" → ") + vm::jourIso(period().to));
        _message->setText(_erreur.value_or(QString()));
        _message->setVisible(_erreur.has_value() && !isRefusalShown());
        _fenetre->setVisible(!isRefusalShown());
        _recherche->setVisible(!isRefusalShown());
        _maybeAutoOpenReceipt();
        if (_rechargerApresSync) {
            // Cleared before the wait so that one skipped fetch plans one reload. _show() sets it
            // again if that reload also meets a running synchronisation.
            _rechargerApresSync = false;
            run(SyncService::waitForRunningSync(), QString(), [this] { reload(); });
        }
    });
}

void HistoriqueScreen::_charger() {
    // Drops the message of the previous load, so that an old error does not stand above a list
    // being read again.
    _erreur.reset();
    _message->hide();
    SectorList<vm::Recu>::_charger();
}

// The header's own widgets follow the look as the kit's do.
void HistoriqueScreen::_applyTheme() {
    SectorList<vm::Recu>::_applyTheme();
    const bool dark = usesDarkPalette();
    _fenetre->setStyleSheet(styles::mutedText(dark));
    _recherche->setStyleSheet(styles::fieldEditor(dark));
    _message->setStyleSheet(styles::toneText(StatusTone::Warning, dark));
}

// Both arguments are taken by value, as they are still used after the first suspension. The right
// to see the history is checked before any network or database work, and its lack is thrown as
// ListRefused. Other failures travel inside Fetched, so the screen can show a message and still
// keep rows.
QCoro::Task<HistoriqueScreen::Fetched> HistoriqueScreen::_fetch(ListPeriod period, vm::LectureHistorique lecture) {
    AuthService auth;
    if (!vm::peutVoirHistorique(auth.getCurrentUser())) throw ListRefused(vm::kPasHistorique.toStdString());
    Fetched out;
    out.period = period;
    if (co_await auth.hasInternet()) {
        // Under a running synchronisation (the one sending the payment just taken) the fetch is
        // skipped: the list shows the queue now and is read again once that one ended.
        out.sautee = SyncService::isSyncInProgress();
        QCoro::Task<SyncResult> fetching =
            SyncService::fetchSchoolPaymentHistory(vm::jourIso(period.from), vm::jourIso(period.to), lecture.studentId);
        // A server error is only recorded. The database read below still runs, so the list can
        // show what is held locally.
        if (co_await fetching == SyncResult::error) out.erreur = vm::kErreurRecuperation;
    }
    const vm::Session s = vm::lireSession(auth);
    // Without a company there is nothing to read: lu stays empty and _show() falls back to the
    // data it already has.
    if (!s.companyId) co_return out;
    lecture.companyId = *s.companyId;
    lecture.succursaleId = s.succursaleId;
    lecture.from = vm::jourIso(period.from);
    lecture.to = vm::jourIso(period.to);
    const std::optional<User> user = auth.getCurrentUser();
    if (user) lecture.caissier = user->fullNameUser();
    // Remembers the text the worker groups by, since the field may change before the result comes
    // back.
    out.recherche = lecture.recherche;
    // The window's lines, the queue and every pupil's dues: too long a read for this thread.
    try {
        // The function captures a copy of lecture because it runs on another thread, and it uses
        // the database given to it there.
        QCoro::Task<vm::Historique> reading =
            readOnWorker<vm::Historique>([lecture](DatabaseService& db) { return vm::lireHistorique(db, lecture); });
        out.lu = co_await reading;
    } catch (const std::exception& e) {
        out.erreurLecture = vm::kLectureLocale + QString::fromUtf8(e.what());
    }
    co_return out;
}

// A failed local read takes precedence over a server error, as only one message can be shown. When
// nothing was read, the receipts are grouped again from the earlier _donnees, so a failure does
// not empty the list.
std::vector<vm::Recu> HistoriqueScreen::_show(Fetched fetched) {
    _erreur = fetched.erreurLecture ? fetched.erreurLecture : fetched.erreur;
    _rechargerApresSync = fetched.sautee;
    if (!fetched.lu) return _receipts();
    // The receipts are moved out before _donnees takes the rest, then its own recus is reset: the
    // list holds the rows, and _donnees keeps only what regrouping needs.
    std::vector<vm::Recu> recus = std::move(fetched.lu->recus);
    _donnees = std::move(*fetched.lu);
    _donnees.recus = {};
    // The first company found is kept for the life of the screen; later loads do not replace it.
    if (!_company) _company = _donnees.company;
    // Typed while the read ran: grouped again with what the field holds now.
    return fetched.recherche == _recherche->text() ? recus : _receipts();
}

std::vector<vm::Recu> HistoriqueScreen::_receipts() const {
    return vm::recus(_donnees.lignes, _donnees.figures, _params.todayOnly, _params.studentId, _recherche->text());
}

void HistoriqueScreen::_maybeAutoOpenReceipt() {
    // Runs after each load but acts once. A refused load returns before the flag is set, so a
    // later load can still open the receipt; after a load that is shown, the batch is not searched
    // for again, even if it was absent.
    if (_autoOpenDone || _params.localBatchId.isEmpty() || isLoading() || isRefusalShown()) return;
    _autoOpenDone = true;
    for (const vm::Recu& r : rows())
        if (r.numero == _params.localBatchId) {
            _openRecu(r);
            return;
        }
}

ReceiptViewerScreen* HistoriqueScreen::_openRecu(const vm::Recu& recu) {
    if (recu.annule()) return nullptr;
    // Copied, like the receipt, into the function that builds the PDF, so that building it later
    // needs nothing from this screen.
    const std::optional<Json> company = _company;
    auto* viewer = new ReceiptViewerScreen(
        QStringLiteral("Reçu ") + recu.numero, _buildReceiptPreview(recu),
        [recu, company]() { return vm::_buildReceiptPdfBytes(recu, company); }, vm::nomFichierRecu(recu.numero));
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(viewer, QString());
    return viewer;
}

void HistoriqueScreen::_reimprimerRecu(const vm::Recu& recu) {
    // One print at a time: until the last callback clears _printing, further requests return here.
    // A cancelled receipt is refused here too, though its card has no button.
    if (_printing || recu.annule()) return;
    _printing = true;
    refreshRows();
    const std::optional<Json> company = _company;
    const QString nom = vm::nomFichierRecu(recu.numero);
    run(
        PrintShareService::instance().printPdf(
            this, [recu, company](QPageLayout) { return vm::_buildReceiptPdfBytes(recu, company); }, nom,
            PrintShareService::defaultLayout()),
        QStringLiteral("Erreur impression: "), [] {},
        [this] {
            _printing = false;
            refreshRows();
        });
}

// Builds the page without a parent, for the caller to hand to the viewer. It uses the paper
// colours and asks for the light variant of the tones, so the duplicate looks the same under a
// dark palette.
QWidget* HistoriqueScreen::_buildReceiptPreview(const vm::Recu& r) const {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("recuPreview"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#recuPreview { background: %1; } QLabel { color: %2; }")
                            .arg(styleColor(paperColors().sheet), styleColor(paperColors().ink)));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    QString nom;
    // The key must be present before it is indexed, since indexing a const object with a missing
    // key is not allowed, and the value must be a string or get() would throw. A missing or blank
    // name leaves the fixed heading.
    if (_company && _company->contains("company_name") && (*_company)["company_name"].is_string())
        nom = QString::fromStdString((*_company)["company_name"].get<std::string>());
    column->addWidget(texte(nom.trimmed().isEmpty() ? QStringLiteral("KESORU") : nom, page, kesoruFont(16, QFont::Bold), Qt::AlignHCenter));
    column->addWidget(texte(QStringLiteral("REÇU DE PAIEMENT - FRAIS SCOLAIRES"), page, kesoruFont(13, QFont::Bold), Qt::AlignHCenter));
    if (_company && _company->contains("address") && (*_company)["address"].is_string()) {
        const QString adresse = QString::fromStdString((*_company)["address"].get<std::string>());
        if (!adresse.trimmed().isEmpty()) column->addWidget(texte(adresse, page, kesoruFont(11), Qt::AlignHCenter));
    }
    separateur(column, page);
    for (const vm::LigneRecu& l : vm::entete(r, false)) rangee(column, page, l.label, l.value);
    if (r.provisoire)
        column->addWidget(texte(QStringLiteral("En attente de synchronisation"), page, kesoruFont(12, QFont::Bold), Qt::AlignLeft,
                                styles::toneText(StatusTone::Warning, false, true)));
    separateur(column, page);
    for (const SchoolPaymentLine& l : r.lignes) rangee(column, page, l.feeNomCache.value_or(QStringLiteral("Frais")), vm::montantLigne(l));
    separateur(column, page);
    // CDF amounts are written without decimals and USD amounts with two, here and in the lines
    // below. A currency with nothing in it gets no row.
    if (r.totalFc > 0) rangee(column, page, QStringLiteral("TOTAL:"), money::fixe(r.totalFc, 0) + QStringLiteral(" CDF"), true, 15);
    if (r.totalUsd > 0) rangee(column, page, QStringLiteral("TOTAL:"), money::fixe(r.totalUsd, 2) + QStringLiteral(" USD"), true, 15);
    if (r.payeFc > 0 || r.payeUsd > 0) {
        column->addWidget(texte(QStringLiteral("Payé à ce jour (total élève)"), page, kesoruFont(10), Qt::AlignLeft,
                                styles::textColor(paperColors().muted)));
        if (r.payeFc > 0) rangee(column, page, QStringLiteral("Total payé:"), money::fixe(r.payeFc, 0) + QStringLiteral(" CDF"));
        if (r.payeUsd > 0) rangee(column, page, QStringLiteral("Total payé:"), money::fixe(r.payeUsd, 2) + QStringLiteral(" USD"));
    }
    if (r.aRegler()) {
        // The limit lies just under one cent, so a tiny remainder left by decimal arithmetic is
        // not printed as a debt: 0.005 gives no row, 0.01 gives one.
        if (r.resteFc > 0.009) rangee(column, page, QStringLiteral("Reste à payer:"), money::fixe(r.resteFc, 0) + QStringLiteral(" CDF"), true);
        if (r.resteUsd > 0.009) rangee(column, page, QStringLiteral("Reste à payer:"), money::fixe(r.resteUsd, 2) + QStringLiteral(" USD"), true);
    } else {
        column->addWidget(texte(QStringLiteral("Solde soldé - rien à payer"), page, kesoruFont(12), Qt::AlignLeft,
                                styles::toneText(StatusTone::Success, false, true)));
    }
    separateur(column, page);
    column->addWidget(texte(QStringLiteral("Duplicata - Merci de votre paiement"), page, kesoruFont(11), Qt::AlignHCenter));
    column->addStretch(1);
    return page;
}

} // namespace kesoru
