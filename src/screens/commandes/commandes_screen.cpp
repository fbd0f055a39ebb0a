/*
 * Lists the orders of a period and runs what can be done with them: create, edit, change status,
 * deliver, cancel, settle, print and export. Rows come from the local store through
 * `commandes::loadRows`; cards offer action keys, which the constructor ties to the private
 * methods. Status changes, cancellations and deliveries end in an `ActionResult` that `_apply`
 * turns into a re-read, a notice and a synchronisation, while the form and the settlement sheet
 * report back through callbacks that re-read the rows and may print. The company header used on
 * invoices is requested once and kept in `_header`.
 */
#include "screens/commandes/commandes_screen.h"

#include "screens/commandes/commandes_sheets.h"
#include "screens/sector/document_output.h"
#include "services/auth_service.h"
#include "services/sync/quiet_sync.h"
#include "services/sync/sync_service.h"
#include "documents/commande_invoice.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "viewmodels/period_reports.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"
#include "widgets/visible_row.h"

namespace kesoru {

using commandes::ActionResult;
using commandes::CommandeRow;
using commandes::Notice;

namespace {

const QString kFailure = QStringLiteral("Erreur : ");
const QString kPrintFailure = QStringLiteral("Erreur impression : ");

// The invoice is taken by value so that it lives in the coroutine's own frame, whatever happens to
// the caller's copy.
QCoro::Task<QByteArray> ticketOf(CommandeInvoice invoice) { co_return buildCommandeThermalTicketBytes(invoice); }

QCoro::Task<std::vector<CommandeRow>> loadTask(ListPeriod p) {
    co_return commandes::loadRows(AuthService::instance().getCompanyId(), {p.from, p.to});
}

KesoruDialogContent cancelQuestion(const CommandeRow& order) {
    KesoruDialogContent content;
    content.title = QStringLiteral("Annuler la commande ?");
    content.text = QStringLiteral("La commande N° ") + order.commande.numeroCommande +
                   QStringLiteral(" sera annulée. Cette action est irréversible.");
    // The order of the buttons matters: the callers take answer 1, the second button, as the
    // confirmation.
    content.buttons = {{QStringLiteral("Non")}, {QStringLiteral("Annuler la commande"), KesoruDialogButton::Style::Destructive}};
    return content;
}

KesoruDialogContent deliverQuestion(const CommandeRow& order) {
    KesoruDialogContent content;
    content.title = QStringLiteral("Marquer comme livrée ?");
    content.text = QStringLiteral("La commande N° ") + order.commande.numeroCommande +
                   QStringLiteral(" sera livrée : le stock sera décrémenté et une fiche apparaîtra dans Livraisons. Cette "
                                  "action est irréversible depuis mobile.");
    content.buttons = {{QStringLiteral("Non")}, {QStringLiteral("Marquer livrée"), KesoruDialogButton::Style::Primary}};
    return content;
}

// True only for the button at index 1; 0 ("Non") and every other answer count as a refusal.
QCoro::Task<bool> confirme(QWidget* parent, KesoruDialogContent content) {
    QCoro::Task<int> asking = KesoruDialog::ask(parent, std::move(content));
    co_return co_await asking == 1;
}

// Matches the badge's displayed text, so rewording a badge without changing it here would turn its
// colour to Info.
StatusTone badgeTone(const QString& badge) {
    if (badge == QLatin1String("Annulée")) return StatusTone::Danger;
    if (badge == QLatin1String("Livrée")) return StatusTone::Success;
    return StatusTone::Info;
}

// A filter named as the screen menu names it ("Commandes en attente"), without its count.
QString menuLabel(const QString& key) {
    // A count of 0 makes the ending known, " (0)", four characters to cut: "Commandes en attente
    // (0)" gives "Commandes en attente". The cut is by length alone, so it depends on
    // `filterMenuText` keeping that ending.
    const QString counted = commandes::filterMenuText(key, 0);
    return counted.left(counted.size() - int(QStringLiteral(" (0)").size()));
}

// The status entries other than "Marquer livrée" are actions "statut_<key>".
const QString kStatutAction = QStringLiteral("statut_");

// Turns a row into its card. The row already carries its texts and permissions; this only picks
// tones and decides which actions appear. Every key pushed here needs a matching `onAction` in the
// constructor.
CardView cardOf(const CommandeRow& r) {
    CardView c;
    c.title = r.commande.numeroCommande;
    c.subtitle = r.date;
    if (r.pendingSync) c.badges.push_back({QStringLiteral("En attente de sync"), StatusTone::Warning});
    c.badges.push_back({r.badge, badgeTone(r.badge)});
    c.lines = {r.clientText, r.linesText};
    c.amount = r.total;
    if (r.resteText) {
        c.trailing = *r.resteText;
        c.trailingTone = StatusTone::Danger;
    }
    c.icon = QStringLiteral("receipt_long");
    c.pendingSync = r.pendingSync;
    if (r.canChange) {
        c.actions.push_back({QStringLiteral("edit"), QStringLiteral("Modifier")});
        // "livre" gets a key of its own because delivery asks for confirmation and goes through
        // `_marquerLivree`; other entries become, for example, "statut_en_cours".
        for (const commandes::StatusEntry& e : r.statuses)
            c.actions.push_back(e.key == QLatin1String("livre") ? CardAction{QStringLiteral("livrer"), e.label}
                                                                 : CardAction{kStatutAction + e.key, e.label});
        c.actions.push_back({QStringLiteral("cancel"), QStringLiteral("Annuler la commande")});
    }
    // Shown and enabled are separate: the action can be visible but disabled, with the hint set
    // alongside.
    if (r.showSettle) {
        CardAction settle{QStringLiteral("settle"), QStringLiteral("Encaisser le reste"), true, r.settleEnabled};
        settle.hint = r.settleHint;
        c.actions.push_back(settle);
    }
    // Outside both conditions, so an order that can no longer be changed still prints.
    c.actions.push_back({QStringLiteral("print"), QStringLiteral("Imprimer"), false});
    return c;
}

} // namespace

CommandesScreen::CommandesScreen(QWidget* parent)
    : ModuleList<CommandeRow>({.title = QStringLiteral("Commandes"),
                               .objectName = QStringLiteral("CommandesScreen"),
                               .period = true,
                               .initialPeriod = ListPeriod::lastDays(31),
                               .periodDialogTitle = QStringLiteral("Période des commandes"),
                               .searchHint = QStringLiteral("Rechercher une commande, un client..."),
                               .filtersInMenu = true,
                               .allFilterLabel = QStringLiteral("Toutes"),
                               .emptyText = QStringLiteral("Aucune commande trouvée pour cette période"),
                               .noMatchText = QStringLiteral("Aucune commande pour ce filtre"),
                               .addLabel = QStringLiteral("Nouvelle commande"),
                               .addObjectName = QStringLiteral("newCommandeButton")},
                              parent) {
    setLoader(loadTask);
    setFormatter(cardOf);
    setRefusals("commandes", [](const CommandeRow& r) { return std::optional<int64_t>(r.id); });
    operation_notice::follow(this, _livraison);
    // The "all" key is skipped, since its label already comes from the options above.
    for (const QString& key : commandes::kFilterKeys)
        if (key != kAllFilter)
            addFilter(key, menuLabel(key), [key](const CommandeRow& r) { return r.filters.contains(key); });
    setFigures([](const std::vector<CommandeRow>& rows) {
        const commandes::Figures f = commandes::figures(rows);
        return std::vector<ModuleFigure>{{QStringLiteral("Actives"), QString::number(f.actives)},
                                         {QStringLiteral("Montant"), money::fc(f.montant), {}, StatusTone::Info},
                                         {QStringLiteral("Dette"), money::fc(f.dette), {}, StatusTone::Danger}};
    });
    // The keys below must stay equal to those `cardOf` pushes.
    onAction(QStringLiteral("edit"), [this](const CommandeRow& r) { _openCreateOrEdit(r); });
    // These are the statuses changed without a question; a new status entry other than "livre" has
    // to be added here to get a handler.
    for (const QString& key : {QStringLiteral("en_attente"), QStringLiteral("en_cours"), QStringLiteral("non_livre")})
        onAction(kStatutAction + key, [this, key](const CommandeRow& r) { _changeStatut(r, key); });
    onAction(QStringLiteral("livrer"), [this](const CommandeRow& r) { _marquerLivree(r); });
    onAction(QStringLiteral("cancel"), [this](const CommandeRow& r) { _cancelCommande(r); });
    onAction(QStringLiteral("settle"), [this](const CommandeRow& r) { _openSettleDebt(r); });
    onAction(QStringLiteral("print"), [this](const CommandeRow& r) { _printCommandeInvoice(r); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _openCreateOrEdit(); });
    addMenuAction(QStringLiteral("Choisir la période"), [this] { pickPeriod(); });
    addMenuAction(QStringLiteral("Partager en PDF"), [this] { _exporterCommandesPdf(); });
}

CommandesScreen::~CommandesScreen() = default;

// The base load is started first, then a quiet synchronisation, whose success alone causes a
// second read of the local rows. The synchronisation is started on each load, the company header
// only on the first.
void CommandesScreen::_charger() {
    ModuleList<CommandeRow>::_charger();
    run(quietSyncIfOnline(SyncService::syncCommandesOnly), QString(), [this](SyncResult result) {
        if (result == SyncResult::success) _loadFromLocal();
    });
    if (_companyRequested) return;
    // Set before the request starts, so further loads don't repeat it, even if it is still running
    // or has failed.
    _companyRequested = true;
    run(CompanyHeader::load(AuthService::instance().getCompanyId()), QString(),
        [this](CompanyHeader header) { _header = std::move(header); });
}

int CommandesScreen::visibleRowOf(int64_t id) const { return visibleRowOfId(*this, id); }

// Reads directly with the current period, outside the loader, and shows an exception as a message,
// leaving the rows as they were if the read fails.
void CommandesScreen::_loadFromLocal() {
    try {
        setRows(commandes::loadRows(AuthService::instance().getCompanyId(), {period().from, period().to}));
    } catch (...) {
        SnackBar::error(this, describeError(std::current_exception()));
    }
}

// The rows are refreshed before the notice is shown, and the synchronisation starts last, so the
// user sees the local result without waiting for the server.
void CommandesScreen::_apply(const ActionResult& result) {
    if (result.changed) _loadFromLocal();
    if (result.notice) notify(this, *result.notice);
    if (result.startSync) _startSyncIfOnline();
}

// Unlike the one in `_charger`, this has no handler: the rows are not read again when it succeeds.
void CommandesScreen::_startSyncIfOnline() { run(quietSyncIfOnline(SyncService::syncCommandesOnly), QString()); }

// ---- actions ------------------------------------------------------------------------------

std::optional<CommandeRow> CommandesScreen::_reread(int64_t id) const {
    // Without a company there is nothing to read; callers must handle an empty result.
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    if (!company) return std::nullopt;
    return commandes::readRow(id, *company);
}

void CommandesScreen::_changeStatut(const CommandeRow& commande, QString statut) {
    run(commandes::changeStatut(commande.commande, std::move(statut)), kFailure, [this](ActionResult r) { _apply(r); });
}

void CommandesScreen::_cancelCommande(const CommandeRow& commande) {
    const KesoruDialogContent question = cancelQuestion(commande);
    // The order is copied into the handler, because the answer comes later and the row behind the
    // reference may have been replaced by a reload.
    run(KesoruDialog::ask(this, question), kFailure, [this, order = commande.commande](int answer) {
        if (answer != 1) return;
        run(commandes::cancelCommande(order), kFailure, [this](ActionResult r) { _apply(r); });
    });
}

void CommandesScreen::_marquerLivree(const CommandeRow& commande) {
    // One at a time, busy from the press: while one is checked, asked, sent or verified, a second
    // press asks nothing.
    if (_livraison->isBusy()) return;
    // The question is built now and held by value; the dialog itself opens only when
    // `marquerLivree` calls this function.
    auto confirmer = [this, question = deliverQuestion(commande)] { return confirme(this, question); };
    run(commandes::marquerLivree(*_livraison, commande.commande, std::move(confirmer)), kFailure, [this](ActionResult r) { _apply(r); });
}

// Without an order the form opens at once for a new one; an existing order must first pass
// `checkEditable`, whose refusal is shown instead of the form.
void CommandesScreen::_openCreateOrEdit(std::optional<CommandeRow> commande) {
    const auto saved = [this](int64_t id, bool created) { _onSaved(id, created); };
    if (!commande) {
        openCommandeForm(this, std::nullopt, saved);
        return;
    }
    // Started on its own line, before `run`: the handler moves `*commande` away, and C++ doesn't
    // fix the order in which arguments are evaluated, so a single call could check an order
    // already emptied.
    QCoro::Task<std::optional<Notice>> checking = commandes::checkEditable(commande->commande);
    run(std::move(checking), kFailure, [this, saved, order = std::move(*commande)](std::optional<Notice> refusal) {
        if (refusal) {
            notify(this, *refusal);
            return;
        }
        // Read again after the check so the form starts from the stored state; the row as pressed
        // serves if that read finds nothing.
        openCommandeForm(this, _reread(order.id).value_or(order), saved);
    });
}

void CommandesScreen::_onSaved(int64_t id, bool created) {
    _loadFromLocal();
    SnackBar::success(this, created ? QStringLiteral("Commande créée") : QStringLiteral("Commande modifiée"));
    // Only a new order is printed and synchronised from here; an edit just refreshes the list and
    // confirms.
    if (created) _syncThenPrint(id);
}

void CommandesScreen::_openSettleDebt(const CommandeRow& commande) {
    // Only the id is kept for the callback, as the row's amounts are out of date once the
    // settlement is saved.
    openCommandeSettlement(this, commande, [this, id = commande.id] {
        _loadFromLocal();
        SnackBar::success(this, QStringLiteral("Règlement enregistré"));
        _syncThenPrint(id);
    });
}

// ---- documents ----------------------------------------------------------------------------

void CommandesScreen::_printCommandeInvoice(const CommandeRow& commande) {
    // Uses the company header as it stands at the press; if its load hasn't finished, the invoice
    // is built from the initial `_header`.
    CommandeInvoice invoice = commandes::invoiceOf(commande, _header);
    // The builder owns a copy of the invoice, as it is called later, with the page layout chosen
    // by then.
    PdfLayoutBuilder build = [invoice](QPageLayout page) { return buildCommandeInvoicePdf(invoice, page); };
    run(PrintShareService::instance().printPdf(this, std::move(build), QStringLiteral("Facture commande"), commandeInvoicePage()),
        kPrintFailure);
}

void CommandesScreen::_printCommandeBluetooth(const CommandeRow& commande) {
    CommandeInvoice invoice = commandes::invoiceOf(commande, _header);
    // Captured by value, so each call can build the ticket without the row or the screen's header.
    DocumentOutput::ticketOnce(this, _btPrinting, [invoice]() { return ticketOf(invoice); }, QStringLiteral("Facture envoyée à l'imprimante"),
                    QStringLiteral("Erreur impression Bluetooth: "));
}

void CommandesScreen::_syncThenPrint(int64_t id) {
    // Takes an id and reads the order afresh, so the paper shows what was just saved. If the order
    // can't be read, nothing is printed. Each callback has its own copy of the order, since either
    // may run after this method returns.
    if (std::optional<CommandeRow> order = _reread(id))
        DocumentOutput::ticketOrPdf(this, [this, o = *order] { _printCommandeBluetooth(o); }, [this, o = *order] { _printCommandeInvoice(o); });
    // Outside the condition: the saved change is sent even when there was no order to print.
    _startSyncIfOnline();
}

// ---- period report ------------------------------------------------------------------------

void CommandesScreen::_exporterCommandesPdf() {
    const QString filter = filterKey();
    std::vector<CommandeRow> orders;
    // Applies the chosen filter again, so the report holds the orders with that key: of 10 rows
    // with 3 under "en_attente", 3 are exported. With the "all" key no row is left out.
    for (const CommandeRow& r : rows())
        if (filter == kAllFilter || r.filters.contains(filter)) orders.push_back(r);
    if (orders.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune commande à exporter pour ce filtre/période"));
        return;
    }
    SnackBar::plain(this, QStringLiteral("Génération du PDF..."));
    const QString failure = QStringLiteral("Erreur lors de la génération du PDF : ");
    // Two steps in a chain: sharing starts only once the bytes are built, and both report errors
    // with the same prefix. The report receives the period and filter key along with the orders,
    // so they match the selection made above.
    run(buildOrdersReportPdf(commandesReport(orders, {period().from, period().to}, filter)), failure, [this, failure](QByteArray pdf) {
        run(PrintShareService::instance().sharePdf(this, std::move(pdf), commandesReportFileName()), failure);
    });
}

} // namespace kesoru
