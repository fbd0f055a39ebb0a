/*
 * Records what agents handed over in collected taxes and lists the gap against the expected
 * amount. The first tab shows the local data at once, synchronises in the background and then
 * replaces its rows; its form saves to the local store, reloads the list and starts a
 * synchronisation. The other two tabs share one class that synchronises inside the load, then
 * filters the stored records by the chosen window; in report mode it leaves out queued entries and
 * can export a PDF. A row holds either a queued entry or a server record, and `enAttente` says
 * which one to read.
 */
#include "screens/collecte_taxes/rapprochement_screen.h"

#include "core/clock.h"
#include "screens/sector/document_output.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/tax_store.h"
#include "theme/busy_button.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "documents/tax_reports.h"
#include "documents/tax_thermal_ticket.h"
#include "viewmodels/taxes_collecte.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QDateEdit>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// Today comes from Clock, not from QDate::currentDate(), so the form follows the application's own
// clock.
QDate aujourdhui() {
    const DateTime now = Clock::now();
    return QDate(now.year(), now.month(), now.day());
}

// Only USD keeps two decimals; an amount in CDF, or in any other currency, is shown with none.
QString montantEcran(double v, const QString& devise) { return money::fixe(v, devise == QLatin1String("USD") ? 2 : 0); }

CardView carte(const ReversementRow& r, const QString& attente) {
    CardView c;
    // A queued entry is shown with the amount handed over, as it has no expected amount or gap
    // here. `file` is filled only in this case and `serveur` only in the other, so this test must
    // come before either is read.
    if (r.enAttente) {
        const PendingTaxReversement& p = r.file;
        c.title = p.agentNomCache;
        c.subtitle = p.dateDebut + QStringLiteral(" → ") + p.dateFin + attente;
        c.icon = QStringLiteral("cloud_off");
        c.iconColor = toneSolid(StatusTone::Warning);
        c.trailing = texteMontantTaxe(p.montantReverse, p.devise);
        return c;
    }
    const TaxReversement& s = r.serveur;
    // One verdict drives the icon, its colour and the tone of the gap, so they cannot disagree.
    const bool ok = taxes::estEquilibre(s.ecart);
    c.title = s.agentNomCache;
    c.subtitle = s.dateDebut + QStringLiteral(" → ") + s.dateFin;
    c.lines = {QStringLiteral("Attendu: ") + montantEcran(s.montantAttendu, s.devise) + QLatin1Char(' ') + s.devise};
    c.icon = ok ? QStringLiteral("check_circle") : QStringLiteral("warning");
    c.iconColor = toneSolid(ok ? StatusTone::Success : StatusTone::Danger);
    c.trailing = QStringLiteral("Écart: ") + montantEcran(s.ecart, s.devise);
    c.trailingTone = ok ? StatusTone::Success : StatusTone::Danger;
    return c;
}

// Queued entries come first, then server records, each group in the order received. The braces
// fill `enAttente`, `serveur` and `file` by position, so the unused half stays at its defaults.
std::vector<ReversementRow> rangees(const std::vector<PendingTaxReversement>& file, const std::vector<TaxReversement>& serveur) {
    std::vector<ReversementRow> rows;
    rows.reserve(file.size() + serveur.size());
    for (const PendingTaxReversement& p : file) rows.push_back({true, {}, p});
    for (const TaxReversement& s : serveur) rows.push_back({false, s, {}});
    return rows;
}

} // namespace

// ---- Rapprocher

RapprocherTab::RapprocherTab(QWidget* parent)
    : ModuleList<ReversementRow>({.title = QStringLiteral("Rapprocher"),
                                  .objectName = QStringLiteral("RapprocherTab"),
                                  .search = false,
                                  .filterChips = false,
                                  .emptyText = QStringLiteral("Aucun rapprochement enregistré"),
                                  .addLabel = QStringLiteral("Nouveau")},
                                 parent) {
    _banner = taxes_frame::addMessageBox(this);
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<ReversementRow>> {
        // Read now, before the task's first suspension, while the tab is surely alive.
        std::vector<ReversementRow> rows = _read();
        co_return rows;
    });
    // Only a queued row has an id in that table; a server record answers with nothing.
    setRefusals("pending_tax_reversements", [](const ReversementRow& r) { return r.enAttente ? r.file.id : std::nullopt; });
    setFormatter([](const ReversementRow& r) { return carte(r, QStringLiteral(" · en attente de synchronisation")); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openAddForm(); });
}

QString RapprocherTab::banner() const { return _banner->isHidden() ? QString() : _banner->text(); }

// Called on every load, so every load also schedules a synchronisation. The zero timer lets
// control return to the event loop first, and having `this` as its context cancels the call if the
// tab is destroyed before then.
std::vector<ReversementRow> RapprocherTab::_read() {
    const std::optional<User> user = AuthService::instance().getCurrentUser();
    // Stored before anything else because the background synchronisation uses it to decide whether
    // it may fill the list.
    _admin = sector::estAdministrateur(user);
    QTimer::singleShot(0, this, [this] { _syncInBackground(); });
    // Thrown inside the loader's coroutine, so it travels through the task to whoever awaits it.
    // The synchronisation is already scheduled by then, so a user who is not an administrator
    // still gets its banner, but no rows.
    if (!_admin) throw ListRefused(taxes::kReserveAdmins.toStdString());
    // The result also carries the agents offered by the form, so openAddForm() depends on this
    // read having succeeded.
    _loaded = taxes::chargerRapprochements(sector::lireSession(AuthService::instance()), TaxStore());
    return rangees(_loaded.file, _loaded.serveur);
}

namespace {
// The tax synchronisation behind the list; the banner's text, empty when it went through.
QCoro::Task<QString> synchroniserTaxes() {
    // Nothing here refers to the tab, so this may finish after it is gone. The checks run in order
    // and the first that fails gives the text: offline, then no branch (an id of 0 counts as
    // none), then any result other than `success`.
    AuthService& auth = AuthService::instance();
    QCoro::Task<bool> probing = auth.hasInternet();
    if (!co_await probing) co_return taxes::kHorsLigne;
    const std::optional<int64_t> branch = auth.getCurrentSuccursale().id;
    if (!branch || *branch == 0) co_return taxes::kSansSuccursale;
    QCoro::Task<SyncResult> syncing = SyncService::syncTaxCollectionOnly();
    const SyncResult r = co_await syncing;
    if (r != SyncResult::success) co_return taxes::kErreurSync;
    co_return QString();
}
} // namespace

void RapprocherTab::_syncInBackground() {
    run(synchroniserTaxes(), QString(), [this](QString text) {
        // The rows are read again and set directly. Calling reload() here would go through
        // _read(), which schedules another synchronisation, and the two would keep triggering each
        // other.
        if (text.isEmpty() && _admin) {
            try {
                _loaded = taxes::chargerRapprochements(sector::lireSession(AuthService::instance()), TaxStore());
                setRows(rangees(_loaded.file, _loaded.serveur));
            } catch (const std::exception& e) {
                // A failed read is only logged: the list is not replaced, and the banner below is
                // still updated.
                log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
            }
        }
        // After a successful synchronisation the text is empty, which clears the notice left by an
        // earlier failure.
        taxes_frame::setMessage(_banner, text);
    });
}

// The label belongs to the open form, so there is no text once that form is gone.
QString RapprocherTab::estimateText() const { return _estimate ? _estimate->text() : QString(); }

// Returns null, after a warning, when there is no agent to choose from.
RecordFormSheet* RapprocherTab::openAddForm() {
    if (_loaded.agents.empty()) {
        SnackBar::warning(this, taxes::kAucunAgent);
        return nullptr;
    }
    std::vector<std::pair<QString, QString>> agents;
    for (const Json& a : _loaded.agents)
        if (const std::optional<int64_t> id = taxes::idAgent(a)) agents.push_back({QString::number(*id), taxes::nomAgent(a)});
    // Agents without a usable id were skipped above, so the choices can be empty even though the
    // loaded list was not; front() below needs at least one.
    if (agents.empty()) {
        SnackBar::warning(this, taxes::kAucunAgent);
        return nullptr;
    }
    PendingTaxReversement nouveau;
    // The first agent and today's date are filled in so that an estimate can be made as soon as
    // the form opens. The id is taken here because `agents` is moved into the form just below.
    nouveau.agentUserId = agents.front().first.toLongLong();
    nouveau.dateDebut = nouveau.dateFin = taxes::jourIso(aujourdhui());
    // The editor keys are used again further down: "du" and "au" to set up the dates, "montant"
    // and "note" to skip the estimate, "agent" and "montant" to place errors. Renaming one here
    // means changing it there too.
    const FormOf<PendingTaxReversement> form{
        taxes_frame::champId<PendingTaxReversement>("agent_user_id", QStringLiteral("Agent *"), QStringLiteral("agent"),
                                                    std::move(agents), &PendingTaxReversement::agentUserId),
        {"date_debut", QStringLiteral("Du"), {.key = QStringLiteral("du")}},
        {"date_fin", QStringLiteral("Au"), {.key = QStringLiteral("au"), .besidePrevious = true}},
        {"devise", QStringLiteral("Devise"), {.choices = taxes_frame::devises()}},
        taxes_frame::champMontant<PendingTaxReversement>("montant_reverse", QStringLiteral("Montant réellement reversé *"),
                                                         QStringLiteral("montant")),
        {"note", QStringLiteral("Note (optionnel)")},
    };
    // The save closure works on its own copy of the agents, so it needs neither the tab nor
    // `_loaded`, which a synchronisation may replace while the form is open.
    const std::vector<Json> loaded = _loaded.agents;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("compare_arrows"), .title = QStringLiteral("Nouveau rapprochement"),
         .objectName = QStringLiteral("reversementForm"), .heightFraction = 0.75},
        nouveau, [loaded](PendingTaxReversement typed) -> QCoro::Task<FormErrors> {
            // The entry is checked before the session, and nothing is written until both pass. A
            // refusal is shown on the amount when an agent is chosen, otherwise on the agent.
            if (const std::optional<QString> refus = taxes::verifierReversement(typed))
                co_return FormErrors{{typed.agentUserId != 0 ? QStringLiteral("montant") : QStringLiteral("agent"), *refus}};
            // Read at the moment of saving, because the session may have ended since the form was
            // opened.
            const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
            if (!companyId) co_return FormErrors{{sector::kSessionKey, sector::kSessionInvalide}};
            taxes::enregistrerReversement(typed, loaded, *companyId, TaxStore());
            co_return FormErrors{};
        });
    for (const char* key : {"du", "au"})
        if (auto* edit = qobject_cast<QDateEdit*>(sheet->form()->editor(QString::fromLatin1(key)))) {
            edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            // Dates run from 1 January 2024 to tomorrow: on 10 March the last one offered is 11
            // March. The range is set before the date because QDateEdit keeps its value within the
            // range.
            edit->setDateRange(QDate(2024, 1, 1), aujourdhui().addDays(1));
            edit->setDate(aujourdhui());
        }
    auto* box = new QLabel(sheet->form());
    box->setObjectName(QStringLiteral("estimation"));
    box->setTextFormat(Qt::PlainText);
    box->setStyleSheet(styles::toneBox(StatusTone::Info, false));
    sheet->form()->addBelow(QStringLiteral("devise"), box);
    _estimate = box;
    // If another form has been opened meanwhile, `_estimate` already points to its label; the
    // comparison keeps the old label's end from clearing the new one. `box` is only compared here,
    // not used.
    connect(box, &QObject::destroyed, this, [this, box] {
        if (_estimate == box) _estimate = nullptr;
    });
    // The estimate reads the local cache at once, so an answer for an earlier choice never lands late.
    const auto estimer = [this, sheet, form] { _updateEstimate(form.read(sheet->form()->values())); };
    // The amount and the note play no part in the estimate, so typing in them does not query the
    // store again. With `box` as context, the connection ends with the label it would update.
    connect(sheet->form(), &RecordForm::valueChanged, box, [estimer](const QString& key) {
        if (key != QLatin1String("montant") && key != QLatin1String("note")) estimer();
    });
    // The connection above reacts only to later changes, so the first estimate is asked for here.
    estimer();
    connect(sheet, &RecordFormSheet::saved, this, [this] {
        // The entry was written to the local store, so reading it again lists it as pending
        // without waiting for the server.
        reload();
        SnackBar::success(this, taxes::kRapprochementEnregistre);
        taxes_frame::syncAfterWrite(this);
    });
    return sheet;
}

// With no label, no agent or no session it returns early and any text already shown stays.
void RapprocherTab::_updateEstimate(const PendingTaxReversement& typed) {
    if (!_estimate) return;
    const QString devise = typed.devise.isEmpty() ? QStringLiteral("CDF") : typed.devise;
    const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
    if (typed.agentUserId == 0 || !companyId) return;
    QString agent;
    // The estimate is computed from the agent's name, while the form holds only the id, so the
    // name is looked up here. An agent without an id compares as unequal and is passed over.
    for (const Json& a : _loaded.agents)
        if (taxes::idAgent(a) == typed.agentUserId) agent = taxes::nomAgent(a);
    double total = 0;
    try {
        // The form's dates arrive in storage format, such as 2024-03-10, and not in the dd/MM/yyyy
        // shown in the editors; parsing them with the display format would give invalid dates.
        total = taxes::estimation(TaxStore(), *companyId, agent,
                                  QDate::fromString(typed.dateDebut, QStringLiteral("yyyy-MM-dd")),
                                  QDate::fromString(typed.dateFin, QStringLiteral("yyyy-MM-dd")), devise);
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
        // Leaves the last figure in place instead of showing a total of 0 that was never computed.
        return;
    }
    _estimate->setText(QStringLiteral("Montant estimé (cache local) : ") + montantEcran(total, devise) + QLatin1Char(' ') + devise);
}

// ---- Historique and Rapport

ReversementsTab::ReversementsTab(bool rapport, QWidget* parent)
    : ModuleList<ReversementRow>(
          taxes_frame::windowOptions({.title = rapport ? QStringLiteral("Rapport") : QStringLiteral("Historique"),
                                      .objectName = rapport ? QStringLiteral("RapportReversementsTab")
                                                            : QStringLiteral("HistoriqueReversementsTab"),
                                      .emptyText = QStringLiteral("Aucun rapprochement sur cette période")},
                                     30),
          parent),
      _rapport(rapport) {
    _banner = taxes_frame::addMessageBox(this);
    setLoader([this](ListPeriod window) -> QCoro::Task<std::vector<ReversementRow>> {
        taxes_frame::setMessage(_banner, QString());
        *_avis = QString();
        // Without a company the rows already listed are handed back unchanged, and no notice is
        // set.
        const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
        if (!companyId)
            return [](std::vector<ReversementRow> kept) -> QCoro::Task<std::vector<ReversementRow>> { co_return kept; }(rows());
        // Only the PDF needs the company, so the history mode does not read it.
        if (_rapport) _company = CompanyStore().getCompanyLocal(*companyId);
        return _load(*companyId, _rapport, window, _avis);
    });
    // The notice comes through the shared string because the load does not touch the tab's
    // widgets.
    connect(this, &ModuleListScreen::loaded, this, [this] { taxes_frame::setMessage(_banner, *_avis); });
    if (!rapport) setRefusals("pending_tax_reversements", [](const ReversementRow& r) { return r.enAttente ? r.file.id : std::nullopt; });
    if (rapport) {
        // `serveur` is read without testing `enAttente`, which holds because _load() adds no
        // queued entries in report mode. Unlike the history cards, the gap has two decimals in
        // every currency.
        setFormatter([](const ReversementRow& r) {
            CardView c;
            const TaxReversement& s = r.serveur;
            c.title = s.agentNomCache;
            c.subtitle = s.dateDebut + QStringLiteral(" → ") + s.dateFin;
            c.trailing = QStringLiteral("Écart: ") + money::fixe(s.ecart, 2) + QLatin1Char(' ') + s.devise;
            c.trailingTone = taxes::estEquilibre(s.ecart) ? StatusTone::Success : StatusTone::Danger;
            return c;
        });
        // The button exists only in report mode. _updateShare() uses it unchecked and is therefore
        // connected only in this branch, while the public exportPdf() tests it first.
        _share = taxes_frame::addShareButton(this);
        connect(_share, &QPushButton::clicked, this, [this] { exportPdf(); });
        connect(_share, &BusyButton::busyChanged, this, [this] { _updateShare(); });
        connect(this, &ModuleListScreen::loaded, this, [this] { _updateShare(); });
        _updateShare();
    } else {
        setFormatter([](const ReversementRow& r) { return carte(r, QStringLiteral(" · en attente")); });
    }
}

QString ReversementsTab::banner() const { return _banner->isHidden() ? QString() : _banner->text(); }

void ReversementsTab::_updateShare() { _share->setEnabled(!_share->isBusy() && !rows().empty() && !isLoading()); }

// Exports the rows as listed, so the PDF has the same records as the screen. Records and company
// are copied into the closure, which later reloads cannot alter.
void ReversementsTab::exportPdf() {
    if (!_share || rows().empty()) return;
    std::vector<TaxReversement> list;
    for (const ReversementRow& r : rows()) list.push_back(r.serveur);
    const ListPeriod p = period();
    std::optional<Json> company = _company;
    DocumentOutput::share(this, _share, [list, company, p] { return buildRapportRapprochementsPdf(list, company, p.from, p.to); },
                          QStringLiteral("rapport_rapprochements.pdf"));
}

// The synchronisation is awaited before the store is read, so these rows wait for it, unlike those
// of the first tab. If it fails or cannot start, a banner text is chosen and the stored records
// are still listed.
QCoro::Task<std::vector<ReversementRow>> ReversementsTab::_load(int64_t companyId, bool rapport, ListPeriod window,
                                                                 std::shared_ptr<QString> avis) {
    AuthService& auth = AuthService::instance();
    QString banner;
    QCoro::Task<bool> probing = auth.hasInternet();
    if (co_await probing) {
        const std::optional<int64_t> branch = auth.getCurrentSuccursale().id;
        if (!branch || *branch == 0) {
            banner = taxes::kSansSuccursale;
        } else {
            QCoro::Task<SyncResult> syncing = SyncService::syncTaxCollectionOnly();
            if (co_await syncing != SyncResult::success) banner = taxes::kErreurRecuperation;
        }
    } else {
        banner = taxes::kHorsLigne;
    }
    const TaxStore store;
    std::vector<TaxReversement> serveur;
    // The store is asked for all the company's records, and the window is applied here by testing
    // both ends of each record's period. Matching records are moved out of the temporary list, not
    // copied.
    for (TaxReversement& r : store.getAllTaxReversements(companyId))
        if (taxes::chevauche(r.dateDebut, r.dateFin, window.from, window.to)) serveur.push_back(std::move(r));
    std::vector<PendingTaxReversement> file;
    // Queued entries would reach the report's cards and PDF as blank records, since both read only
    // the server half of a row.
    if (!rapport)
        for (PendingTaxReversement& p : store.getAllPendingTaxReversements(companyId))
            if (taxes::chevauche(p.dateDebut, p.dateFin, window.from, window.to)) file.push_back(std::move(p));
    *avis = banner;
    co_return rangees(file, serveur);
}

// ---- the screen

RapprochementScreen::RapprochementScreen(QWidget* parent)
    : TaxesTabsScreen(QStringLiteral("Rapprochement agents"), QStringLiteral("RapprochementScreen"), parent) {
    // The flag picks the mode of the shared class, false for the history and true for the report;
    // it is set at construction and decides whether a share button is made.
    _rapprocher = new RapprocherTab;
    _historique = new ReversementsTab(false);
    _rapport = new ReversementsTab(true);
    addTab(_rapprocher, QStringLiteral("Rapprocher"));
    addTab(_historique, QStringLiteral("Historique"));
    addTab(_rapport, QStringLiteral("Rapport"));
}

} // namespace kesoru
