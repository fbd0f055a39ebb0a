/*
 * Lists a company's tax payments over a date window and shows a receipt for the one the user
 * opens. A load checks the session on the calling side, then passes a shared record to a static
 * coroutine, which refreshes from the server when online and merges the stored lines with the
 * payments still queued. The `loaded` signal then copies the logo and any error text from that
 * record into the widget. Receipts, on screen and as PDF, are built from the clicked item plus the
 * company and logo kept from the latest load.
 */
#include "screens/collecte_taxes/historique_taxes_tab.h"

#include "screens/collecte_taxes/taxes_frame.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/tax_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/document_layout.h"
#include "utils/pdf_helpers.h"
#include "documents/tax_thermal_ticket.h"
#include "widgets/navigator.h"
#include "widgets/receipt_viewer_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// The receipt is moved into the closure handed to the worker, so the layout needs nothing from the
// tab or the viewer while it runs.
QCoro::Task<QByteArray> recuPdf(TaxRecu recu) {
    return layOutOnWorker([recu = std::move(recu)](const PdfTheme& theme) { return taxRecuPdf(recu, theme); });
}

// Plain text is forced because QLabel's automatic format would read a taxpayer name such as
// "<b>X</b>" as markup instead of showing it as typed.
QLabel* ligne(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

} // namespace

HistoriqueTaxesTab::HistoriqueTaxesTab(QWidget* parent)
    : ModuleList<taxes::HistItem>(taxes_frame::windowOptions({.title = QStringLiteral("Historique"),
                                                              .objectName = QStringLiteral("HistoriqueTaxesTab"),
                                                              .emptyText = QStringLiteral("Aucun paiement sur cette période"),
                                                              .clickAction = QStringLiteral("open")},
                                                             7),
                                  parent) {
    _message = taxes_frame::addMessageBox(this);
    // This lambda has no co_await or co_return, so it is not a coroutine: its whole body runs
    // during the call, and `this` is used only there. What outlives the call is the returned task,
    // which holds its own copies and the shared `_lu`.
    setLoader([this](ListPeriod window) -> QCoro::Task<std::vector<taxes::HistItem>> {
        taxes_frame::setMessage(_message, QString());
        _lu->message.clear();
        const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
        if (!companyId) {
            // Nothing read: the list keeps what it held.
            taxes_frame::setMessage(_message, sector::kSessionInvalide);
            // The kept rows go in as a parameter because a coroutine copies its parameters into
            // its own frame. A capture would belong to the temporary closure, which is gone once
            // this statement ends.
            return [](std::vector<taxes::HistItem> kept) -> QCoro::Task<std::vector<taxes::HistItem>> { co_return kept; }(rows());
        }
        // Kept in the tab for later receipts, and copied into the load, which uses it to find the
        // logo.
        _company = CompanyStore().getCompanyLocal(*companyId);
        return _load(*companyId, _company, window, _lu);
    });
    connect(this, &ModuleListScreen::loaded, this, [this] {
        // A load that ended without a logo leaves the earlier one in use. The text is set only
        // when there is one, so the invalid session notice, put straight into the box by the
        // loader, is not wiped here.
        if (_lu->logo) _logo = _lu->logo;
        if (!_lu->message.isEmpty()) taxes_frame::setMessage(_message, _lu->message);
    });
    setRefusals("pending_tax_payments", [](const taxes::HistItem& h) { return h.fileId; });
    setFormatter([](const taxes::HistItem& h) {
        CardView c;
        c.title = h.contribuable;
        c.subtitle = h.taxe + QStringLiteral(" · ") + taxes::jourAffiche(h.date);
        c.amount = texteMontantTaxe(h.montant, h.devise);
        c.icon = h.annule ? QStringLiteral("cancel") : QStringLiteral("receipt");
        // A cancelled payment stays listed with its amount; only the icon, its colour and the
        // neutral amount tone set it apart.
        if (h.annule) {
            c.iconColor = toneSolid(StatusTone::Danger);
            c.amountTone = StatusTone::Neutral;
        }
        c.pendingSync = h.enAttente;
        return c;
    });
    onAction(QStringLiteral("open"), [this](const taxes::HistItem& h) { openReceipt(h); });
}

// isHidden() is true only when the box itself was hidden, whereas isVisible() would also be false
// while the tab's parents are not shown, and a current message would be lost.
QString HistoriqueTaxesTab::message() const { return _message->isHidden() ? QString() : _message->text(); }

QCoro::Task<std::vector<taxes::HistItem>> HistoriqueTaxesTab::_load(int64_t companyId, std::optional<Json> company,
                                                                     ListPeriod window, std::shared_ptr<Lecture> lu) {
    AuthService& auth = AuthService::instance();
    if (company) {
        QCoro::Task<std::optional<QByteArray>> loading = loadCompanyLogoBytes(*company);
        lu->logo = co_await loading;
    }
    QString message;
    QCoro::Task<bool> probing = auth.hasInternet();
    // Being offline is not reported: the message stays empty and the stored lines are listed. A
    // fetch that returns `error` sets the message but does not stop the reading below.
    if (co_await probing) {
        QCoro::Task<SyncResult> fetching = taxes::recupererHistorique(window.from, window.to);
        if (co_await fetching == SyncResult::error) message = taxes::kErreurHistorique;
    }
    // The store is read after the fetch has been awaited, so lines it has just saved are included.
    // The queue is asked for by company alone, which is why the window is passed again to
    // taxes::historique.
    const TaxStore store;
    const std::vector<TaxPaymentLine> lines =
        store.getAllTaxPaymentLines(companyId, taxes::jourIso(window.from), taxes::jourIso(window.to));
    const std::vector<PendingTaxPayment> queue = store.getAllPendingTaxPayments(companyId);
    const std::optional<User> user = auth.getCurrentUser();
    lu->message = message;
    co_return taxes::historique(lines, queue, window.from, window.to,
                                user ? std::optional<QString>(user->fullNameUser()) : std::nullopt);
}

// The receipt is copied out of the item before the viewer opens, so the PDF closure does not
// depend on a row that a reload may replace. The PDF is produced only when the viewer calls that
// closure. Without a navigator around the tab the viewer is still returned, but not pushed.
ReceiptViewerScreen* HistoriqueTaxesTab::openReceipt(const taxes::HistItem& item) {
    const TaxRecu recu = taxes::recuDe(item, _company, _logo);
    auto* viewer = new ReceiptViewerScreen(QStringLiteral("Reçu ") + item.numero, taxRecuPreview(item, _company, _logo),
                                           [recu] { return recuPdf(recu); }, taxes::nomFichierRecu(item.numero));
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(viewer, QString());
    return viewer;
}

// The card is created without a parent, so the caller must give it an owner. Company and logo may
// both be absent.
QWidget* taxRecuPreview(const taxes::HistItem& item, const std::optional<Json>& company,
                        const std::optional<QByteArray>& logo) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("taxRecuPreview"));
    card->setStyleSheet(styles::card(QStringLiteral("taxRecuPreview"), false));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(6);
    if (logo) {
        QPixmap pix;
        // Bytes that cannot be decoded add no label, so the title simply comes first. The width
        // follows the height: a 200×100 logo becomes 120×60.
        if (pix.loadFromData(*logo)) {
            auto* l = new QLabel(card);
            l->setPixmap(pix.scaledToHeight(60, Qt::SmoothTransformation));
            l->setAlignment(Qt::AlignCenter);
            col->addWidget(l);
        }
    }
    // A missing company, a missing name and an empty name all end as an empty string, and so as
    // the default heading.
    const QString name = company ? mapText(*company, "company_name").value_or(QString()) : QString();
    QLabel* title = ligne(name.isEmpty() ? QStringLiteral("KESORU") : name, card);
    title->setFont(kesoruFont(16, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    QLabel* sub = ligne(QStringLiteral("REÇU DE PAIEMENT DE TAXE"), card);
    sub->setFont(kesoruFont(12, QFont::Bold));
    sub->setAlignment(Qt::AlignCenter);
    col->addWidget(sub);
    auto rule = [&] {
        auto* r = new QFrame(card);
        r->setFrameShape(QFrame::HLine);
        col->addWidget(r);
    };
    rule();
    auto* grid = new QGridLayout;
    int row = 0;
    // `row` advances only when a pair is added, so optional entries leave no gap: without a
    // reference, the date takes row 3 instead of row 4.
    const auto kv = [&](const QString& label, const QString& value) {
        QLabel* l = ligne(label, card, styles::mutedText(false));
        l->setFixedWidth(110);
        QLabel* v = ligne(value, card);
        v->setFont(kesoruFont(12, QFont::DemiBold));
        grid->addWidget(l, row, 0);
        grid->addWidget(v, row, 1);
        ++row;
    };
    kv(QStringLiteral("N° reçu"), item.numeroAffiche());
    kv(QStringLiteral("Contribuable"), item.contribuable);
    kv(QStringLiteral("Taxe"), item.taxe);
    if (item.reference && !item.reference->isEmpty()) kv(QStringLiteral("Référence"), *item.reference);
    kv(QStringLiteral("Date"), taxes::jourAffiche(item.date));
    if (item.agent) kv(QStringLiteral("Agent"), *item.agent);
    col->addLayout(grid);
    rule();
    QLabel* amount = ligne(texteMontantTaxe(item.montant, item.devise), card);
    amount->setObjectName(QStringLiteral("taxRecuAmount"));
    amount->setFont(kesoruFont(20, QFont::Bold));
    col->addWidget(amount);
    // A token takes precedence over the pending state. A payment that has neither a token nor a
    // place in the queue gets no QR line at all.
    if (!item.qrToken.isEmpty())
        col->addWidget(ligne(QStringLiteral("▣ QR de vérification inclus sur le PDF et le ticket imprimé"), card));
    else if (item.enAttente)
        col->addWidget(ligne(QStringLiteral("QR de vérification disponible après synchronisation"), card,
                             styles::toneText(StatusTone::Warning, false)));
    return card;
}

} // namespace kesoru
