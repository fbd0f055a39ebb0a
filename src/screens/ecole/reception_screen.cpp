/*
 * Lists a branch's pupils with their balances in two currencies and takes their payments. Each
 * load hands one vm::Guichet to _guichet, and the cards, class chips, detail sheet and payment
 * sheet read their figures from it. Saving a payment goes through vm::encaisser; _apresPaiement
 * then reloads the list, starts a sync and opens the day's receipts on the new batch. The chosen
 * class is kept in _classe and applied by the list's condition, so changing it needs no new read.
 */
#include "screens/ecole/reception_screen.h"

#include "documents/ecole_receipt.h"
#include "screens/ecole/historique_screen.h"
#include "screens/sector/form_of.h"
#include "screens/sector/sector_form.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/bottom_sheet.h"
#include "widgets/flow_layout.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

namespace vm = ecole;

// Names a fee's field in the payment form: fee 12 gives "fee_12". ouvrirPaiement uses this key to
// add the field, read its text, hang the remaining amount below it and show or hide it. The
// refusal branch there builds the same string by hand from the fee's id, so both spellings must
// change together.
QString cleFrais(const SchoolFee& f) { return QStringLiteral("fee_") + QString::number(f.id.value_or(0)); }

// Plain text format keeps a name that contains markup characters from being rendered as rich text.
// The object name is set only when one is given.
QLabel* label(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// The service is a local of the coroutine, so it stays alive in the frame until the awaited answer
// has come back.
QCoro::Task<bool> enLigne() {
    AuthService auth;
    co_return co_await auth.hasInternet();
}

} // namespace

// Sets up the header, then tells the base list how to read, search, filter and draw pupils. The
// lambdas capture this and look at _guichet and _classe when they are called, so a reload or a new
// class choice takes effect without setting them again.
ReceptionScreen::ReceptionScreen(QWidget* parent)
    : SectorList<Student>({.title = QStringLiteral("Réception"),
                                .objectName = QStringLiteral("ReceptionScreen"),
                                .emptyText = QStringLiteral("Aucun élève inscrit"),
                                .noMatchText = QStringLiteral("Aucun résultat"),
                                .search = true,
                                .searchHint = QStringLiteral("Rechercher un élève (nom, matricule)..."),
                                .sync = &SyncService::syncSchoolReceptionOnly,
                                .mayWrite = vm::peutEncaisser},
                               parent) {
    // The banner and the chip box start hidden; _afterLoad shows them once there is something to
    // put in them.
    _banner = label(QString(), this, QStringLiteral("receptionBanner"));
    _banner->hide();
    headerLayout()->addWidget(_banner);
    _chipBox = new QWidget(this);
    _chipBox->setObjectName(QStringLiteral("classChips"));
    _chipRow = new FlowLayout(_chipBox);
    _chipRow->setContentsMargins(0, 0, 0, 0);
    _chipBox->hide();
    headerLayout()->addWidget(_chipBox);

    // Every pupil of the branch with every assignment and queued row behind the badges: too long
    // a read for this thread.
    setWorkerReader<vm::Guichet>(
        [](DatabaseService& db, const sector::Session& s) { return vm::lireGuichet(s, SchoolStore(db), SchoolPaymentsStore(db)); },
        [this](vm::Guichet g) {
            // The pupils are returned as a copy because _renderChips still needs _guichet.eleves
            // to work out the classes; moving them out would leave it without chips.
            _guichet = std::move(g);
            return _guichet.eleves;
        });
    setSearchText([](const Student& e) {
        // One key per pupil; the separator is never typed, so a search cannot straddle the two.
        return e.fullName().toLower() + QChar(0x1F) + e.matricule.value_or(QString()).toLower();
    });
    setCondition([this](const Student& e) { return vm::eleveRetenu(e, _classe, QString()); });
    setFormatter([this](const Student& e) {
        CardView c;
        c.title = e.fullName();
        c.subtitle = vm::ligneEleve(e);
        c.avatar = vm::avatarEleve(e);
        // A pupil without an id is looked up as 0. The balances come from _guichet and not from
        // the pupil's own record, so the two must belong to the same load.
        const vm::SoldesEleve s = _guichet.soldes(e.id.value_or(0));
        c.pendingSync = s.enAttente;
        // Each currency gets its tone from its own balance, so one badge can be red while the
        // other is green.
        c.badges = {{vm::badgeFc(s.fc), vm::badgeRouge(s.fc) ? StatusTone::Danger : StatusTone::Success},
                    {vm::badgeUsd(s.usd), vm::badgeRouge(s.usd) ? StatusTone::Danger : StatusTone::Success}};
        c.buttons = {{QStringLiteral("detail"), QStringLiteral("Détail"), false},
                     {QStringLiteral("encaisser"), QStringLiteral("Encaisser"), true}};
        return c;
    });
    onAction(QStringLiteral("detail"), [this](const Student& e) { ouvrirDetail(e); });
    // The formatter puts this button on each card whatever the user's rights, so the right to
    // write is checked here, at the moment of the tap.
    onAction(QStringLiteral("encaisser"), [this](const Student& e) {
        if (canWrite()) ouvrirPaiement(e);
    });
    addMenuAction(QStringLiteral("Reçus du jour"), [this] { ouvrirRecusDuJour(); });
    // The reader's second lambda has already filled _guichet when the header is drawn from it.
    connect(this, &ModuleListScreen::loaded, this, [this] { _afterLoad(); });
}

// Hides the last load's message before the base starts a new one, so that it does not stand over a
// list it no longer describes.
void ReceptionScreen::_charger() {
    _banner->hide();
    SectorList<Student>::_charger();
}

// Restyles the chips that exist now; those made later take the palette of the moment in
// _renderChips.
void ReceptionScreen::_applyTheme() {
    SectorList<Student>::_applyTheme();
    const bool dark = usesDarkPalette();
    _banner->setStyleSheet(styles::tonePanel(QStringLiteral("receptionBanner"), StatusTone::Danger, dark));
    for (QPushButton* b : _chips) b->setStyleSheet(styles::chip(dark));
}

// Brings the header in line with the load that just ended. The banner and the chips need a list on
// view, so an error or a load still running hides both, even when _guichet holds a message from
// before.
void ReceptionScreen::_afterLoad() {
    const bool list = !errorText() && !isLoading();
    _banner->setText(_guichet.message.value_or(QString()));
    _banner->setVisible(list && _guichet.message.has_value());
    _renderChips();
    _chipBox->setVisible(list && !_chips.isEmpty());
}

// Rebuilds the chips from the classes of the loaded pupils. With no class at all it leaves _chips
// empty, which is what makes _afterLoad hide the box.
void ReceptionScreen::_renderChips() {
    // deleteLater leaves the old buttons alive until control is back in the event loop, so the
    // list is cleared at once to keep the rest of the class off them.
    for (QPushButton* b : _chips) b->deleteLater();
    _chips.clear();
    const auto classes = vm::classesDesEleves(_guichet.eleves);
    if (classes.empty()) return;
    const bool dark = usesDarkPalette();
    const auto add = [&](const QString& text, std::optional<int64_t> id) {
        auto* b = new QPushButton(text, _chipBox);
        b->setObjectName(QStringLiteral("classChip"));
        // The chip for all classes gets an invalid QVariant, that is, no "classe" property;
        // choisirClasse recognises it by that.
        b->setProperty("classe", id ? QVariant::fromValue<qlonglong>(*id) : QVariant());
        b->setCheckable(true);
        // Puts the choice back after a reload. Two empty optionals compare equal, so the chip for
        // all classes is checked when no class is chosen.
        b->setChecked(_classe == id);
        b->setStyleSheet(styles::chip(dark));
        connect(b, &QPushButton::clicked, this, [this, id] { choisirClasse(id); });
        _chipRow->addWidget(b);
        _chips << b;
    };
    add(QStringLiteral("Toutes les classes"), std::nullopt);
    for (const auto& [id, nom] : classes) add(nom, id);
}

// Stores the choice, then sets the checked state of each chip before filtering again. With class
// 7, the chip whose property is 7 is checked and the others are not; with none, only the chip
// without the property is. Setting them by hand matters because the chips are not in an exclusive
// group: a tap on the chosen chip would otherwise uncheck it.
void ReceptionScreen::choisirClasse(std::optional<int64_t> classe) {
    _classe = classe;
    for (QPushButton* b : _chips) {
        const QVariant v = b->property("classe");
        b->setChecked(v.isValid() ? classe == v.toLongLong() : !classe);
    }
    applyCondition();
}

// Builds the sheet once from the figures in _guichet, without a database read. An open sheet keeps
// those figures even if the list reloads behind it.
BottomSheet* ReceptionScreen::ouvrirDetail(const Student& eleve) {
    const int64_t id = eleve.id.value_or(0);
    const bool dark = usesDarkPalette();
    const KesoruDesktopPalette pal(dark);
    auto* sheet = new BottomSheet(this, 0);
    sheet->setObjectName(QStringLiteral("detailSheet"));
    sheet->setTitle(QStringLiteral("Détail - ") + eleve.fullName(), true);
    sheet->setDark(dark);
    // The sheet's own labels in its palette; the tones below set theirs.
    sheet->panel()->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(styles::textColor(pal.text())));
    QVBoxLayout* body = sheet->body();
    QLabel* ligne = label(vm::ligneEleve(eleve), sheet->panel(), QStringLiteral("detailLigne"));
    ligne->setStyleSheet(styles::mutedText(dark));
    body->addWidget(ligne);
    const std::vector<StudentFeeDue> dues = _guichet.duesDe(id);
    // The total line and the history button below are still added for a pupil without fees.
    if (dues.empty())
        body->addWidget(label(QStringLiteral("Aucun frais assigné à cet élève pour l'année active."), sheet->panel(),
                              QStringLiteral("detailVide")));
    for (const StudentFeeDue& d : dues) {
        auto* row = new QWidget(sheet->panel());
        row->setObjectName(QStringLiteral("detailFrais"));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 4, 0, 4);
        QLabel* nom = label(_guichet.nomFrais(d.schoolFeeId), row, QStringLiteral("detailNom"));
        nom->setFont(kesoruFont(13, QFont::Bold));
        column->addWidget(nom);
        const QString devise = QLatin1Char(' ') + d.devise;
        column->addWidget(label(QStringLiteral("Dû: ") + vm::montantDevise(d.montantDu, d.devise) + devise +
                                    QStringLiteral("   Payé: ") + vm::montantDevise(d.montantPaye, d.devise) + devise,
                                row, QStringLiteral("detailDuPaye")));
        // The balance is asked of _guichet rather than worked out from the due and paid amounts
        // printed above it.
        const double reste = _guichet.effectiveReste(id, d.schoolFeeId);
        // A negative balance is printed as zero: -500 shows as 0.
        QLabel* solde = label(QStringLiteral("Solde: ") + vm::montantDevise(reste > 0 ? reste : 0, d.devise) + devise, row,
                              QStringLiteral("detailSolde"));
        // The amounts are doubles, so a residue under a cent must not count as a debt: 0.004 is
        // shown as settled, 0.01 as owed. The payment sheet uses the same limit to choose which
        // fees to show.
        solde->setProperty("rouge", reste > 0.009);
        solde->setStyleSheet(styles::toneText(reste > 0.009 ? StatusTone::Danger : StatusTone::Success, dark, true));
        column->addWidget(solde);
        body->addWidget(row);
    }
    body->addWidget(label(vm::totalDuRestant(_guichet.soldes(id)), sheet->panel(), QStringLiteral("detailTotal")));
    auto* historique = new QPushButton(QStringLiteral("Historique complet"), sheet->panel());
    historique->setObjectName(QStringLiteral("historiqueComplet"));
    historique->setStyleSheet(styles::primaryButton(StatusTone::Info));
    body->addWidget(historique);
    // The pupil is captured by value, because the reference passed to this method need not outlive
    // the call while the button can be pressed much later. The sheet is closed before the history
    // is pushed on top of the screen.
    connect(historique, &QPushButton::clicked, this, [this, sheet, eleve] {
        sheet->dismiss();
        ouvrirHistorique(eleve);
    });
    sheet->open();
    return sheet;
}

// Opens the payment sheet: one amount per fee, a general amount, then currency and mode. The save
// coroutine turns the form into a DemandePaiement, and the saved handler prints the receipt and
// calls _apresPaiement.
RecordFormSheet* ReceptionScreen::ouvrirPaiement(const Student& eleve) {
    const int64_t id = eleve.id.value_or(0);
    // A copy, so that the fields, the labels in restes and the request keep the same fees in the
    // same order even if a reload replaces _guichet.frais while the sheet is open.
    const std::vector<SchoolFee> frais = _guichet.frais;
    std::vector<RecordField> fields;
    // Amounts are text fields and are passed on as typed; vm::encaisser reads them and refuses
    // what it cannot accept.
    for (const SchoolFee& f : frais)
        fields.push_back({.key = cleFrais(f), .label = f.nom, .kind = RecordField::Kind::Text, .hint = QStringLiteral("0")});
    fields.push_back({.key = QStringLiteral("general"), .label = QStringLiteral("Paiement général (autre)"),
                      .kind = RecordField::Kind::Text, .hint = QStringLiteral("0")});
    // The amounts are one per fee, each in its fee's currency; the currency and the mode are a
    // payment line's: the general line's currency, every line's mode.
    std::vector<std::pair<QString, QString>> modes;
    for (const vm::ModePaiement& m : vm::modesPaiement()) modes.emplace_back(m.code, m.label);
    const FormOf<PendingSchoolPayment> ligne{
        {"devise", QStringLiteral("Devise"), {.choices = {{vm::kCdf, QStringLiteral("FC")}, {vm::kUsd, QStringLiteral("USD")}}}},
        {"mode_paiement", QStringLiteral("Mode de paiement"), {.key = QStringLiteral("mode"), .choices = std::move(modes)}},
    };
    for (RecordField& f : ligne.fields()) fields.push_back(std::move(f));

    // Read when the sheet opens; the payment is booked to this company and branch even if it is
    // saved later.
    const vm::Session session = vm::lireSession(auth());
    // Carries the receipt from the save coroutine to the saved handler, which have no other link.
    auto recu = std::make_shared<std::optional<vm::RecuPaiement>>();
    // The save lambda needs the form, but the form exists only after SectorForm::open has
    // returned. The lambda therefore holds this shared slot, which is filled right after the call
    // and must be filled before a save can run.
    auto form = std::make_shared<RecordForm*>(nullptr);
    RecordFormSheet* sheet = SectorForm::open(
        this,
        {.icon = QStringLiteral("point_of_sale"), .title = QStringLiteral("Encaisser - ") + eleve.fullName(),
         .objectName = QStringLiteral("paiementSheet"), .saveLabel = QStringLiteral("Encaisser"),
         .busyLabel = QStringLiteral("Encaissement..."), .light = false},
        fields, ligne.values(PendingSchoolPayment{}),
        [eleve, frais, session, recu, form, ligne](Json values) -> QCoro::Task<FormErrors> {
            // FormOf covers just the currency and the mode; the amounts are read from the form by
            // key below.
            const PendingSchoolPayment typed = ligne.read(values);
            vm::DemandePaiement d;
            d.eleve = eleve;
            d.frais = frais;
            // One text is added for each fee, blank and hidden ones included, so montants[i]
            // belongs to frais[i]. Skipping a fee here would shift the amounts that follow onto
            // the wrong fees.
            for (const SchoolFee& f : frais) d.montants.push_back((*form)->text(cleFrais(f)));
            d.general = (*form)->text(QStringLiteral("general"));
            d.deviseGenerale = typed.devise;
            d.mode = typed.modePaiement;
            // Must come before the two dereferences below. Without a company or a branch the save
            // ends here with a form error and nothing is queued.
            if (!session.companyId || !session.succursaleId) co_return FormErrors{{ecole::kSessionKey, ecole::kSessionInvalide}};
            d.companyId = *session.companyId;
            d.succursaleId = *session.succursaleId;
            // The receipt is assigned only if encaisser returns, so a refusal leaves the slot as
            // it was.
            try {
                *recu = vm::encaisser(d, DatabaseService::instance(), SchoolPaymentsStore());
            } catch (const vm::PaiementRefuse& refus) {
                // Under the amount that does not read; "nothing typed" is about the whole sheet.
                const QString key = refus.general ? QStringLiteral("general")
                                    : refus.feeId ? QStringLiteral("fee_") + QString::number(*refus.feeId)
                                                  : QString();
                co_return FormErrors{{key, QString::fromUtf8(refus.what())}};
            }
            co_return FormErrors{};
        });
    *form = sheet->form();
    RecordForm* f = sheet->form();
    const bool dark = f->isDark();
    const QString texte = styles::textColor(KesoruDesktopPalette(dark).text());

    // The balances, what remains on each fee and the fees shown follow the desk's lists now.
    auto* solde = label(QString(), f, QStringLiteral("soldeTotal"));
    solde->setStyleSheet(texte);
    f->addHeader(solde);
    auto* heading = new QWidget(f);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 4, 0, 0);
    QLabel* titre = label(QStringLiteral("Frais à encaisser"), heading);
    titre->setFont(kesoruFont(14, QFont::Bold));
    titre->setStyleSheet(texte);
    headingRow->addWidget(titre, 1);
    auto* toggle = new QPushButton(heading);
    toggle->setObjectName(QStringLiteral("afficherTousFrais"));
    toggle->setStyleSheet(styles::textButton(StatusTone::Info, dark));
    headingRow->addWidget(toggle);
    f->addHeader(heading);
    std::vector<QLabel*> restes;
    // Each label starts blank and gets its text from redraw; restes keeps the order of frais
    // because redraw pairs them by index.
    for (const SchoolFee& fee : frais) {
        QLabel* r = label(QString(), f, QStringLiteral("reste_") + QString::number(fee.id.value_or(0)));
        f->addBelow(cleFrais(fee), r);
        restes.push_back(r);
    }
    auto showAll = std::make_shared<bool>(false);
    // Called only while the form stands, over the screen.
    const auto redraw = [this, f, solde, toggle, restes, frais, id, showAll, dark] {
        // Taken from the screen at each call, so that a finished reload shows its new balances in
        // an open sheet.
        const vm::Guichet& g = _guichet;
        solde->setText(vm::soldeTotal(g.soldes(id)));
        // Two passes are needed: whether a settled fee may be hidden depends on whether some fee
        // still has a balance, known only after the first. With balances 0, 5000 and 0, just the
        // second fee shows and the button offers all 3. With three zeros nothing is hidden, so the
        // form keeps its fee fields, and the button disappears.
        std::vector<bool> shown(frais.size(), false);
        bool any = false;
        for (size_t i = 0; i < frais.size(); ++i) {
            const double reste = g.effectiveReste(id, frais[i].id.value_or(0));
            shown[i] = reste > 0.009;
            any = any || shown[i];
            restes[i]->setText(QStringLiteral("Reste : ") + vm::montantDevise(reste, frais[i].devise) + QLatin1Char(' ') +
                               frais[i].devise);
            restes[i]->setStyleSheet(styles::toneText(reste > 0.009 ? StatusTone::Danger : StatusTone::Neutral, dark));
        }
        bool hidden = false;
        for (size_t i = 0; i < frais.size(); ++i) {
            const bool visible = *showAll || !any || shown[i];
            hidden = hidden || !visible;
            f->setFieldVisible(cleFrais(frais[i]), visible);
            restes[i]->setVisible(visible);
        }
        // The button also stays while the full list is shown, as it is then the way back to the
        // short one.
        toggle->setVisible(hidden || *showAll);
        toggle->setText(*showAll ? QStringLiteral("Masquer les frais soldés")
                                 : QStringLiteral("Afficher tous les frais (") + QString::number(frais.size()) + QLatin1Char(')'));
    };
    redraw();
    connect(toggle, &QPushButton::clicked, f, [showAll, redraw] {
        *showAll = !*showAll;
        redraw();
    });
    // With the form as context, Qt drops this connection when the form is destroyed, so redraw
    // cannot run on its dead labels.
    connect(this, &ModuleListScreen::loaded, f, redraw);
    // Without a receipt there is nothing to follow up. A missing company skips the printing alone;
    // _apresPaiement still runs, and it does not wait for the printer.
    connect(sheet, &RecordFormSheet::saved, this, [this, recu] {
        if (!*recu) return;
        const vm::RecuPaiement r = **recu;
        if (const std::optional<int64_t> company = vm::lireSession(auth()).companyId)
            run(vm::_imprimerRecuBluetooth(r, *company), QString());
        _apresPaiement(r.localBatchId);
    });
    return sheet;
}

// Reloads first so the balances take in the new payment. The sync is started whatever the network
// state; the check that follows just picks the message, and the day's receipts open once it has
// answered.
void ReceptionScreen::_apresPaiement(const QString& localBatchId) {
    refreshInPlace();
    syncInBackground();
    run(enLigne(), QString(), [this, localBatchId](bool online) {
        SnackBar::success(this, online ? QStringLiteral("Paiement enregistré, synchronisation en cours...")
                                       : QStringLiteral("Paiement enregistré hors ligne - sera synchronisé dès le retour du réseau."));
        ouvrirRecusDuJour(localBatchId);
    });
}

// Opened from the menu without a batch, or after a payment with the batch to show. Outside a
// Navigator it does nothing.
void ReceptionScreen::ouvrirRecusDuJour(const QString& localBatchId) {
    if (Navigator* nav = Navigator::of(this))
        (void)nav->push(new HistoriqueScreen({.todayOnly = true, .localBatchId = localBatchId}), QString());
}

// Takes the pupil's id as the optional it is, unlike the balance lookups, which replace a missing
// id with 0.
void ReceptionScreen::ouvrirHistorique(const Student& eleve) {
    if (Navigator* nav = Navigator::of(this))
        (void)nav->push(new HistoriqueScreen({.studentId = eleve.id, .studentName = eleve.fullName()}), QString());
}

} // namespace kesoru
