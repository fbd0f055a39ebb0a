/*
 * Shows a period's deliveries as cards and runs the work behind them: form, deletion, payment
 * confirmation, debt settlement, printing and the PDF report. Rows come from livraisons::loadRows
 * by two ways, the loader task and the direct _loadFromLocal; once a form, payment or deletion
 * succeeds, the second one rereads them. Printing after a save depends on that order, because the
 * delivery is then looked up by id among the reread rows. The company header and the rate taken
 * from it are shared by the loading, the forms and the documents.
 */
#include "screens/commandes/livraisons_screen.h"

#include "core/clock.h"
#include "screens/commandes/commandes_sheets.h"
#include "screens/sector/document_output.h"
#include "services/auth_service.h"
#include "services/sync/quiet_sync.h"
#include "services/sync/sync_service.h"
#include "documents/commande_invoice.h"
#include "documents/delivery_documents.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "viewmodels/livraison_paiement.h"
#include "viewmodels/period_reports.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"
#include "widgets/visible_row.h"

namespace kesoru {

using livraisons::LivraisonRow;

namespace {

const QString kPrintFailure = QStringLiteral("Erreur impression : ");

// The document is taken by value, so the coroutine's frame owns its copy and does not depend on
// how long the caller's lambda lives. The same holds for the receipt below.
QCoro::Task<QByteArray> deliveryTicket(DeliveryDocument doc) { co_return buildDeliveryThermalTicketBytes(doc); }
QCoro::Task<QByteArray> receiptTicket(DebtReceipt receipt) { co_return buildDebtReceiptTicketBytes(receipt); }

// Nothing is awaited in the body, so the read itself does not suspend; the coroutine gives the
// rows the form of a task. The period and the rate come in as values, which keeps the task free of
// the screen's state.
QCoro::Task<std::vector<LivraisonRow>> loadTask(ListPeriod p, double taux) {
    co_return livraisons::loadRows(AuthService::instance().getCompanyId(), {p.from, p.to}, taux);
}

KesoruDialogContent deleteQuestion() {
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer cette livraison ?");
    content.text = QStringLiteral("Le stock des articles sera restitué.");
    // The order of the buttons is part of the contract with _deleteDelivery, which goes on only
    // for answer 1: counting from 0, that is "Supprimer".
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    return content;
}

CardView cardOf(const LivraisonRow& r) {
    CardView c;
    c.title = r.delivery.numeroLivraison;
    c.subtitle = r.date;
    // pendingTag and pending are separate states. The first marks a row waiting for
    // synchronisation; the second drives the status tone and alone opens the edit, delete and
    // confirm actions. A card can carry both badges.
    if (r.pendingTag) c.badges.push_back({QStringLiteral("En attente de sync"), StatusTone::Warning});
    c.badges.push_back({r.statusBadge, r.pending ? StatusTone::Warning : StatusTone::Success});
    // The tone hangs on the exact label: "Payé" gives Success and any other text gives Danger, so
    // a new wording in the row must be followed here.
    if (r.paymentBadge)
        c.badges.push_back({*r.paymentBadge, *r.paymentBadge == QLatin1String("Payé") ? StatusTone::Success : StatusTone::Danger});
    c.lines = {r.clientText, r.livreur, r.itemsText};
    c.amount = r.total;
    if (r.reste) {
        c.trailing = *r.reste;
        c.trailingTone = StatusTone::Danger;
    }
    c.icon = QStringLiteral("local_shipping");
    c.pendingSync = r.pendingTag;
    if (r.pending) {
        c.actions.push_back({QStringLiteral("edit"), QStringLiteral("Modifier")});
        c.actions.push_back({QStringLiteral("delete"), QStringLiteral("Supprimer")});
        c.actions.push_back({QStringLiteral("confirm"), QStringLiteral("Confirmer")});
    }
    if (r.showSettle) c.actions.push_back({QStringLiteral("settle"), QStringLiteral("Régler la dette")});
    // Printing is offered in every state, whereas settling depends on showSettle and the three
    // actions above on pending.
    c.actions.push_back({QStringLiteral("print"), QStringLiteral("Imprimer"), false});
    return c;
}

} // namespace

LivraisonsScreen::LivraisonsScreen(QWidget* parent)
    : ModuleList<LivraisonRow>({.title = QStringLiteral("Livraisons"),
                                .objectName = QStringLiteral("LivraisonsScreen"),
                                .period = true,
                                .initialPeriod = ListPeriod::today(),
                                .periodDialogTitle = QStringLiteral("Période des livraisons"),
                                .searchHint = QStringLiteral("Rechercher une livraison, un client, un livreur..."),
                                .allFilterLabel = QStringLiteral("Toutes"),
                                .emptyText = QStringLiteral("Aucune livraison trouvée pour cette période"),
                                .noMatchText = QStringLiteral("Aucune livraison pour ce filtre"),
                                .addLabel = QStringLiteral("Nouvelle livraison"),
                                .addObjectName = QStringLiteral("newLivraisonButton")},
                               parent) {
    // Besides returning the task, the loader stores the rate in _taux, so the forms and the report
    // opened later work with the same rate as the rows on screen.
    setLoader([this](ListPeriod p) {
        // The rate is taken again at every read; 2800 until the company row is there.
        _taux = livraisons::tauxOf(_header.company);
        return loadTask(p, _taux);
    });
    setFormatter(cardOf);
    setRefusals("deliveries", [](const LivraisonRow& r) { return std::optional<int64_t>(r.id); });
    operation_notice::follow(this, _confirmation);
    operation_notice::follow(this, _reglement);
    // Both filters test the same flag, so each delivery falls under exactly one of them, whether
    // it is confirmed or not.
    addFilter(QStringLiteral("payees"), QStringLiteral("Payées"), [](const LivraisonRow& r) { return r.paid; });
    addFilter(QStringLiteral("non_payees"), QStringLiteral("Non payées"), [](const LivraisonRow& r) { return !r.paid; });
    setFigures([](const std::vector<LivraisonRow>& rows) {
        const livraisons::Figures f = livraisons::figures(rows);
        return std::vector<ModuleFigure>{{QStringLiteral("Total"), QString::number(f.total)},
                                         {QStringLiteral("Montant"), money::fc(f.montant), {}, StatusTone::Info},
                                         {QStringLiteral("En attente"), QString::number(f.enAttente), {}, StatusTone::Warning},
                                         {QStringLiteral("Confirmées"), QString::number(f.confirmees), {}, StatusTone::Success}};
    });
    // These keys are the only link to the buttons that cardOf puts on a card; a key changed on one
    // side must be changed on the other.
    onAction(QStringLiteral("edit"), [this](const LivraisonRow& r) { _openCreateOrEdit(r); });
    onAction(QStringLiteral("delete"), [this](const LivraisonRow& r) { _deleteDelivery(r); });
    onAction(QStringLiteral("confirm"), [this](const LivraisonRow& r) { _openConfirmPayment(r); });
    onAction(QStringLiteral("settle"), [this](const LivraisonRow& r) { _openSettleDebt(r); });
    onAction(QStringLiteral("print"), [this](const LivraisonRow& r) { _printDelivery(r); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _openCreateOrEdit(); });
    addMenuAction(QStringLiteral("Rapport par période"), [this] { pickPeriod(); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });
}

LivraisonsScreen::~LivraisonsScreen() = default;

void LivraisonsScreen::_charger() {
    if (!_companyRequested) {
        // Set before the answer arrives, so that a second _charger during the load does not
        // request the header again.
        _companyRequested = true;
        run(CompanyHeader::load(AuthService::instance().getCompanyId()), QString(),
            [this](CompanyHeader header) { _header = std::move(header); });
    }
    // The list does not wait for the header, whose result comes in a callback. Rows are shown from
    // local data first, and the synchronisation started next rereads them if it succeeds.
    ModuleList<LivraisonRow>::_charger();
    _syncInBackground();
}

int LivraisonsScreen::visibleRowOf(int64_t id) const { return visibleRowOfId(*this, id); }

// Reads the rows directly, without a task, so rows() is up to date when this returns. The
// callbacks that print straight afterwards rely on it. The rate is taken again first, because the
// header may have arrived since the last read.
void LivraisonsScreen::_loadFromLocal() {
    _taux = livraisons::tauxOf(_header.company);
    try {
        // If loadRows throws, setRows is not reached: the earlier rows stay on screen and the
        // error is shown.
        setRows(livraisons::loadRows(AuthService::instance().getCompanyId(), {period().from, period().to}, _taux));
    } catch (...) {
        SnackBar::error(this, describeError(std::current_exception()));
    }
}

void LivraisonsScreen::_syncInBackground() {
    run(quietSyncIfOnline(SyncService::syncDeliveriesOnly), QString(), [this](SyncResult result) {
        // Rereads through _loadFromLocal and not _charger, which would start another
        // synchronisation and so go round without end. Any other result leaves the rows as they
        // are.
        if (result == SyncResult::success) _loadFromLocal();
    });
}

// Searches only the rows now loaded, so a delivery outside the chosen period gives nullopt. It
// returns a copy, which stays valid when the next reread replaces the rows.
std::optional<LivraisonRow> LivraisonsScreen::_shownDelivery(int64_t id) const {
    for (const LivraisonRow& r : rows())
        if (r.id == id) return r;
    return std::nullopt;
}

// ---- actions ------------------------------------------------------------------------------

void LivraisonsScreen::_openCreateOrEdit(std::optional<LivraisonRow> delivery) {
    openLivraisonForm(this, std::move(delivery), _taux, [this](int64_t id, bool created) {
        _loadFromLocal();
        // Only a new delivery prints by itself: one that was merely edited is reread and
        // synchronised, without a ticket. The reread must come first, or the new id would not be
        // found.
        if (created) _autoPrint(id);
        // The synchronisation pushes the saved delivery when the server answers.
        _syncInBackground();
    });
}

void LivraisonsScreen::_openConfirmPayment(const LivraisonRow& delivery) {
    // The payment's own flow has synchronised the deliveries once the server held it (offline, the
    // next synchronisation sends it): the list is read from the mirror only.
    openDeliveryPayment(this, _confirmation, delivery, _taux, [this](int64_t id) {
        _loadFromLocal();
        _autoPrint(id);
    });
}

void LivraisonsScreen::_openSettleDebt(const LivraisonRow& delivery) {
    openDeliverySettlement(this, _reglement, delivery, _taux, [this](int64_t id, double amount, QString method, double reste) {
        // The receipt is built from the reread row, so this line has to stay ahead of the
        // printing.
        _loadFromLocal();
        _printDebtReceipt(id, amount, std::move(method), reste);
    });
}

void LivraisonsScreen::_deleteDelivery(const LivraisonRow& delivery) {
    // The delivery is copied into the callback because the answer comes later, when the row behind
    // the reference may have been replaced by a reread.
    run(KesoruDialog::ask(this, deleteQuestion()), QStringLiteral("Erreur : "), [this, delivery = delivery.delivery](int answer) {
        if (answer != 1) return;
        const std::optional<commandes::Notice> done = livraisons::deleteDelivery(delivery);
        // Without a notice from deleteDelivery, nothing is announced, reread or synchronised.
        if (!done) return;
        notify(this, *done);
        _loadFromLocal();
        _syncInBackground();
    });
}

// ---- documents ----------------------------------------------------------------------------

void LivraisonsScreen::_printDelivery(const LivraisonRow& delivery) {
    DeliveryDocument doc = livraisons::documentOf(delivery, _header);
    const QString title = doc.title();
    // The builder is handed to a printing task and gets its page as an argument, so it holds its
    // own copy of the document and not a reference to this method's local.
    PdfLayoutBuilder build = [doc](QPageLayout page) { return buildDeliveryPdf(doc, page); };
    run(PrintShareService::instance().printPdf(this, std::move(build), title, commandeInvoicePage()), kPrintFailure);
}

void LivraisonsScreen::_printDeliveryTicket(const LivraisonRow& delivery) {
    DeliveryDocument doc = livraisons::documentOf(delivery, _header);
    // _btPrinting is also passed for debt receipts, so both kinds of ticket share one printing
    // state, the one isBluetoothPrinting() reports.
    DocumentOutput::ticketOnce(this, _btPrinting, [doc]() { return deliveryTicket(doc); }, QStringLiteral("Ticket envoyé à l'imprimante"),
                    kPrintFailure);
}

void LivraisonsScreen::_autoPrint(int64_t id) {
    // A delivery missing from the loaded rows is not printed. For instance, one dated today is not
    // found while the list shows only yesterday. Each of the two outputs holds its own copy of the
    // row.
    if (std::optional<LivraisonRow> shown = _shownDelivery(id))
        DocumentOutput::ticketOrPdf(this, [this, d = *shown] { _printDeliveryTicket(d); }, [this, d = *shown] { _printDelivery(d); });
}

void LivraisonsScreen::_printDebtReceipt(int64_t id, double amount, QString method, double reste) {
    std::optional<LivraisonRow> shown = _shownDelivery(id);
    if (!shown) return;
    DebtReceipt receipt = livraisons::receiptOf(*shown, _header);
    // receiptOf starts from the delivery; these fields then describe the payment just made. With
    // amount 4000 and reste 6000 passed in, the receipt shows those two values, whatever the row
    // holds.
    receipt.method = std::move(method);
    receipt.amount = amount;
    receipt.reste = reste;
    receipt.printedAt = Clock::now();
    DocumentOutput::ticketOrPdf(
        this,
        [this, receipt] {
            DocumentOutput::ticketOnce(this, _btPrinting, [receipt]() { return receiptTicket(receipt); },
                            QStringLiteral("Reçu envoyé à l'imprimante"), kPrintFailure);
        },
        [this, receipt] {
            PdfLayoutBuilder build = [receipt](QPageLayout page) { return buildDebtReceiptPdf(receipt, page); };
            run(PrintShareService::instance().printPdf(this, std::move(build), QStringLiteral("Reçu de paiement"),
                                                       commandeInvoicePage()),
                kPrintFailure);
        });
}

void LivraisonsScreen::_exporterPdf() {
    // Stops before any PDF work when the period has no rows.
    if (rows().empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune livraison à exporter pour cette période"));
        return;
    }
    const QString failure = QStringLiteral("Erreur lors de la génération du PDF : ");
    // Two steps in sequence: the report is built from the current rows, period and rate, and
    // sharing starts only once its bytes are there. Both steps use the same failure text.
    run(buildDeliveriesReportPdf(livraisonsReport(rows(), {period().from, period().to}, _taux)), failure, [this, failure](QByteArray pdf) {
        run(PrintShareService::instance().sharePdf(this, std::move(pdf), livraisonsReportFileName()), failure);
    });
}

} // namespace kesoru
