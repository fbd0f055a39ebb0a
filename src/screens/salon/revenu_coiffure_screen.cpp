/*
 * Shows what the branch owes its stylists in CDF and USD, pays one due at a time and exports two
 * reports. _lire recomputes the balances, reads the payments and lays both out as one list of
 * RevenuRow, whose kind tells carteDe what to draw. A pay button leads to ouvrirPaiement, and the
 * sheet's saved handler sends the request through _paiement; on success a sync and a receipt
 * follow. Both exports go through _withPeriode, which settles the period, and partager, which
 * awaits the PDF and shares it.
 */
#include "screens/salon/revenu_coiffure_screen.h"

#include "services/auth_service.h"
#include "services/database/salon_store.h"
#include "services/salon_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/date_range_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QLabel>

namespace kesoru {

namespace {

// These keys tie each button to its handler: carteDe puts them on the cards and the constructor
// registers them with onAction.
const QString kPayerCdf = QStringLiteral("payer_cdf");
const QString kPayerUsd = QStringLiteral("payer_usd");

// Each due names its amount and currency: a stylist owed in both has two buttons told apart.
QString payer(double du, const QString& devise) {
    // Dollars keep two decimals and other currencies none: 12.5 USD is formatted with 2, 15000 CDF
    // with 0.
    const bool usd = devise == QLatin1String("USD");
    return QStringLiteral("Payer ") + money::groupe(du, usd ? 2 : 0) + QLatin1Char(' ') + money::symbole(devise);
}

// Each kind reads only its own part of the row: a Solde card looks at solde and never at paiement.
// mayPay hides the buttons but not the amounts.
CardView carteDe(const RevenuRow& r, bool mayPay) {
    CardView c;
    switch (r.kind) {
    case RevenuRow::Kind::Titre:
        c.title = r.texte;
        c.style = CardStyle::Heading;
        return c;
    case RevenuRow::Kind::Note:
        c.title = r.texte;
        c.style = CardStyle::Note;
        return c;
    case RevenuRow::Kind::Solde: {
        const revenu::SoldeCoiffeur& s = r.solde;
        c.title = s.coiffeur.nom;
        c.avatar = s.coiffeur.nom.left(1).toUpper();
        // Each currency is tested alone and strictly above the threshold: a due equal to kSeuil
        // gives neither line nor button. With both dues above it the card has two lines and, if
        // payment is allowed, two buttons, CDF first.
        if (s.dueCdf > revenu::kSeuil) {
            c.lines << QStringLiteral("Dû : ") + salon::montantDevise(s.dueCdf, QStringLiteral("CDF"));
            if (mayPay) c.buttons.push_back({kPayerCdf, payer(s.dueCdf, QStringLiteral("CDF"))});
        }
        if (s.dueUsd > revenu::kSeuil) {
            c.lines << QStringLiteral("Dû : ") + salon::montantDevise(s.dueUsd, QStringLiteral("USD"));
            if (mayPay) c.buttons.push_back({kPayerUsd, payer(s.dueUsd, QStringLiteral("USD"))});
        }
        return c;
    }
    case RevenuRow::Kind::Paiement: {
        const SalonPaiementCoiffeur& p = r.paiement;
        c.title = p.coiffeurNom;
        c.subtitle = salon::formatDateTime(p.createdAt);
        if (p.caissierNom && !p.caissierNom->isEmpty()) c.subtitle += QStringLiteral(" · ") + *p.caissierNom;
        c.icon = QStringLiteral("payments");
        c.amount = salon::montantDevise(p.montantPaye, p.devise);
        // The same threshold as for the dues: a remainder at or below it is not shown.
        if (p.reste() > revenu::kSeuil) {
            c.trailing = QStringLiteral("Reste ") + salon::montantDevise(p.reste(), p.devise);
            c.trailingTone = StatusTone::Warning;
        }
        return c;
    }
    }
    // Reached only by a kind outside the cases above, which gives a blank card.
    return c;
}

RevenuRow note(RevenuRow::Kind kind, const QString& text) {
    RevenuRow r;
    r.kind = kind;
    r.texte = text;
    return r;
}

} // namespace

RevenuCoiffureScreen::RevenuCoiffureScreen(QWidget* parent)
    : SectorList<RevenuRow>({.title = QStringLiteral("Revenu coiffure"),
                            .objectName = QStringLiteral("RevenuCoiffureScreen"),
                            .search = false,
                            .filterChips = false,
                            .emptyText = QStringLiteral("Aucun coiffeur enregistré")},
                           salon_frame::inTurn({&SyncService::syncCoiffeursOnly, &SyncService::syncSalonServicesRealisesOnly,
                            &SyncService::syncSalonPaiementsCoiffeursOnly}, false), parent),
      _output(WidgetPrintContext::of(this)), _paiement(new ServerOperation(this)) {
    operation_notice::follow(this, _paiement);
    // The same _lire serves the reader and the loader; the loader adds the branch and company
    // checks and the reload of the company header.
    setReader([this](const sector::Session& s) { return _lire(s); });
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<RevenuRow>> {
        // The coroutine lambda captures nothing and takes what it needs as parameters, which
        // outlive the closure in its frame. The rows are read before the wait, and the screen is
        // not touched after it.
        return [](RevenuCoiffureScreen* self, sector::Session s,
                  std::shared_ptr<CompanyHeader> company) -> QCoro::Task<std::vector<RevenuRow>> {
            if (!s.succursaleId) throw ListRefused("Aucune succursale active");
            if (!s.companyId) co_return std::vector<RevenuRow>{};
            std::vector<RevenuRow> rows = self->_lire(s);
            co_await CompanyHeader::reload(company, s.companyId);
            co_return rows;
        }(this, sector::lireSession(), _company);
    });
    // The right is asked for each time a card is formatted, so the buttons follow the user logged
    // in then.
    setFormatter([this](const RevenuRow& r) { return carteDe(r, mayPay()); });
    onAction(kPayerCdf, [this](const RevenuRow& r) { ouvrirPaiement(r.solde, QStringLiteral("CDF")); });
    onAction(kPayerUsd, [this](const RevenuRow& r) { ouvrirPaiement(r.solde, QStringLiteral("USD")); });
    const QString parPeriode = QStringLiteral("Par période, à partager");
    addMenuAction(QStringLiteral("Historique des paiements (PDF)"), parPeriode, [this] { exporterHistoriquePaiements(); });
    addMenuAction(QStringLiteral("Rapport des opérations (PDF)"), parPeriode, [this] { exporterRapportOperations(); });
}

// False when nobody is logged in; an admin may pay without the commission right.
bool RevenuCoiffureScreen::mayPay() const {
    const std::optional<User> user = AuthService::instance().getCurrentUser();
    return user && (user->isAdmin() || user->payCoiffeurCommission);
}

// Needs a session with both branch and company, which are dereferenced unchecked. _soldes and
// _paiements are refreshed in the same call that builds the rows, so the payments exported later
// are those listed.
std::vector<RevenuRow> RevenuCoiffureScreen::_lire(const sector::Session& s) {
    SalonStore store;
    _soldes = revenu::recalculerSoldes(*s.succursaleId, *s.companyId, store);
    _paiements = revenu::paiementsAffiches(*s.succursaleId, *s.companyId, store);
    std::vector<RevenuRow> rows;
    bool aPayer = false;
    for (const revenu::SoldeCoiffeur& solde : _soldes) {
        if (!solde.aPayer()) continue;
        aPayer = true;
        RevenuRow r;
        r.kind = RevenuRow::Kind::Solde;
        r.solde = solde;
        rows.push_back(std::move(r));
    }
    // The two notes are independent. With no stylist and no payment the list has four rows: no
    // stylist, nothing due, the payments heading, no payment. With stylists but nothing due, only
    // the second of these notes stands.
    if (_soldes.empty()) rows.push_back(note(RevenuRow::Kind::Note, QStringLiteral("Aucun coiffeur enregistré")));
    if (!aPayer) rows.push_back(note(RevenuRow::Kind::Note, QStringLiteral("Aucun montant dû pour le moment")));
    rows.push_back(note(RevenuRow::Kind::Titre, QStringLiteral("Paiements des coiffeurs")));
    for (const SalonPaiementCoiffeur& p : _paiements) {
        RevenuRow r;
        r.kind = RevenuRow::Kind::Paiement;
        r.paiement = p;
        rows.push_back(std::move(r));
    }
    if (_paiements.empty()) rows.push_back(note(RevenuRow::Kind::Note, QStringLiteral("Aucun paiement enregistré")));
    return rows;
}

RecordFormSheet* RevenuCoiffureScreen::ouvrirPaiement(const revenu::SoldeCoiffeur& solde, const QString& devise) {
    // The Paiement returned here supplies the initial amount, the reading of the typed text and
    // the remainder, so the sheet does no arithmetic of its own.
    const std::optional<revenu::Paiement> p = revenu::ouvrirPaiement(solde, devise);
    if (!p) {
        SnackBar::warning(this, QStringLiteral("Aucun montant dû dans cette devise"));
        return nullptr;
    }
    std::vector<std::pair<QString, QString>> modes;
    for (const auto& [code, label] : salon::modesPaiement()) modes.emplace_back(code, label);
    RecordFormSheet* sheet = salon_frame::openForm(
        this, QStringLiteral("Payer ") + solde.coiffeur.nom + QStringLiteral(" (") + money::symbole(devise) + QLatin1Char(')'),
        QStringLiteral("paiementSheet"),
        {{QStringLiteral("montant"), QStringLiteral("Montant à payer *")},
         {QStringLiteral("mode"), QStringLiteral("Mode de paiement"), RecordField::Kind::Choice, false, {}, modes}},
        Json{{"montant", toStd(p->montantInitial())}, {"mode", "cash"}},
        [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; }, QStringLiteral("Confirmer le paiement"));
    RecordForm* form = sheet->form();
    auto* du = new QLabel(QStringLiteral("Dû : ") + p->texte(p->du), form);
    du->setObjectName(QStringLiteral("duLabel"));
    du->setStyleSheet(styles::mutedText(form->isDark()));
    form->addHeader(du);
    auto* reste = new QLabel(form);
    reste->setObjectName(QStringLiteral("resteLabel"));
    reste->setStyleSheet(styles::textColor(KesoruDesktopPalette(form->isDark()).text()));
    form->addSection(reste);
    // The copies of paiement and coiffeur keep the sheet on the due it was opened with, since a
    // reload may replace the row that solde refers to.
    const revenu::Paiement paiement = *p;
    // The typed text goes through the same montant() as at saving, so the button and the request
    // agree on what a valid amount is.
    const auto redraw = [form, reste, sheet, paiement, this] {
        const QString typed = form->text(QStringLiteral("montant"));
        reste->setText(QStringLiteral("Reste après paiement  ") + paiement.reste(typed));
        sheet->saveButton()->setEnabled(paiement.montant(typed) > 0);
    };
    connect(form, &RecordForm::valueChanged, reste, redraw);
    redraw();
    operation_notice::bind(sheet->saveButton(), _paiement);
    const Coiffeur coiffeur = solde.coiffeur;
    connect(sheet, &RecordFormSheet::saved, this, [this, paiement, coiffeur](const Json& v) {
        const auto text = [&](const char* key) {
            const auto it = v.find(key);
            return it != v.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        const double montant = paiement.montant(text("montant"));
        // Written as a negation so that NaN is refused too, along with zero and negative amounts.
        if (!(montant > 0)) return;
        PaiementCoiffeur demande;
        demande.coiffeurId = coiffeur.syncId.value_or(QString());
        demande.devise = paiement.devise;
        demande.montant = montant;
        demande.modePaiement = text("mode").isEmpty() ? QStringLiteral("cash") : text("mode");
        run(revenu::payer(*_paiement, std::move(demande)), QStringLiteral("Erreur réseau: "), [this](const OperationResult& r) {
            // A true result goes on to the receipt, an unrecorded or unverified payment reloads
            // the list, and other results leave the list alone. paymentDone follows in all three
            // cases.
            if (operation_notice::show(this, r, QStringLiteral("Paiement enregistré"), QStringLiteral("Erreur lors du paiement")))
                _apresPaiement(r.data);
            else if (r.kind == OperationResult::Kind::NotRecorded || r.kind == OperationResult::Kind::Unverified)
                reload(); // the dues as the read-back left them
            emit paymentDone();
        });
    });
    return sheet;
}

void RevenuCoiffureScreen::_apresPaiement(const Json& recorded) {
    // The sync does not wait for an id; the receipt does, as its detail is asked for by id.
    syncInBackground();
    const std::optional<QString> id = SalonService::recordedId(recorded);
    if (!id) return;
    // The ticket builder shares the header without holding the screen; the PDF builder uses this
    // and is therefore wrapped.
    const std::shared_ptr<CompanyHeader> company = _company;
    ReceiptOutput::TicketFor ticket = [company](const Json& d) { return salon::paiementTicketBytes(d, *company); };
    ReceiptOutput::PdfPath pdf =
        operation_notice::whileMountedTask(this, [this](Json d) { return _printPaiementPdf(std::move(d)); });
    run(_output.autoPrint(QStringLiteral("revenu_coiffure.php"), QStringLiteral("get_paiement"), *id, std::move(ticket),
                          std::move(pdf)),
        QStringLiteral("Erreur : "));
}

QCoro::Task<void> RevenuCoiffureScreen::_printPaiementPdf(Json detail) {
    const std::shared_ptr<PrintContext> context = WidgetPrintContext::of(this);
    QCoro::Task<QByteArray> building = salon::paiementReceiptPdf(std::move(detail), *_company);
    const QByteArray pdf = co_await building;
    co_await shareReceiptPdf(context, pdf, salon::kPaiementFileName);
}

// Calls then at once when a period is given, otherwise later with the dates picked. A cancelled
// dialog never calls it, so the callers' warnings and signals do not happen either.
void RevenuCoiffureScreen::_withPeriode(const QString& aide, std::optional<salon::Periode> periode,
                                        std::function<void(salon::Periode)> then) {
    if (periode) {
        then(*periode);
        return;
    }
    const QDate today = salon::aujourdhui();
    run(DateRangeDialog::pick(this, aide, QDate(2020, 1, 1), today.addDays(365), {today, today}), QString(),
        [then](std::optional<DateRangeDialog::Range> r) {
            if (r) then(salon::Periode{r->first, r->second});
        });
}

namespace {
// A free coroutine with its arguments by value: they live in its frame, so the context, the name
// and the PDF being built last through both waits.
QCoro::Task<void> partager(std::shared_ptr<PrintContext> context, QCoro::Task<QByteArray> building, QString name) {
    const QByteArray pdf = co_await building;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(context->object(), pdf, name);
    co_await sharing;
}
} // namespace

void RevenuCoiffureScreen::exporterRapportOperations(std::optional<salon::Periode> periode) {
    const sector::Session s = sector::lireSession();
    // Checked ahead of the dialog, as the callback dereferences both ids. The session is captured
    // by value, so the report stays on the branch active at the click.
    if (!s.complete()) return;
    _withPeriode(QStringLiteral("Période des opérations"), periode, [this, s](salon::Periode p) {
        std::vector<SalonServiceRealise> kept =
            coiffage::servicesFiltres(SalonStore().getAllSalonServicesRealises(*s.succursaleId, *s.companyId), p);
        if (kept.empty()) {
            SnackBar::warning(this, QStringLiteral("Aucune opération à exporter pour cette période"));
            return;
        }
        const QDate today = salon::aujourdhui();
        run(partager(WidgetPrintContext::of(this), salon::rapportOperationsCoiffagePdf(std::move(kept), p, today),
                     salon::rapportOperationsFileName(today)),
            QStringLiteral("Erreur : "), [this] { emit exportDone(); });
    });
}

void RevenuCoiffureScreen::exporterHistoriquePaiements(std::optional<salon::Periode> periode) {
    _withPeriode(QStringLiteral("Période des paiements"), periode, [this](salon::Periode p) {
        std::vector<SalonPaiementCoiffeur> kept;
        // Filters the payments of the last _lire instead of reading the store again, so no session
        // is needed here. When none is kept there is a warning and no exportDone.
        for (const SalonPaiementCoiffeur& pay : _paiements)
            if (p.contient(pay.createdAt)) kept.push_back(pay);
        if (kept.empty()) {
            SnackBar::warning(this, QStringLiteral("Aucun paiement à exporter pour cette période"));
            return;
        }
        const QDate today = salon::aujourdhui();
        run(partager(WidgetPrintContext::of(this), salon::historiquePaiementsCoiffeursPdf(std::move(kept), p, today),
                     salon::historiquePaiementsFileName(today)),
            QStringLiteral("Erreur : "), [this] { emit exportDone(); });
    });
}

} // namespace kesoru
