/*
 * Shows the branch's chairs as cards and takes payment for a service at one of them. Each load
 * fills _caisse with tables, stylists and services in one read; the cards show the tables, and the
 * checkout sheet builds its choices from the other two lists, refusing to open while either is
 * empty. A saved sheet becomes a NouveauService run through _enregistrement, to which the save
 * button is bound. A successful result leads to a sync and a receipt that uses the company header
 * held in _company.
 */
#include "screens/salon/coiffage_screen.h"

#include "services/database/salon_store.h"
#include "services/salon_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/salon_documents.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QGridLayout>
#include <QLabel>

namespace kesoru {

namespace {

CardView carteTable(const TableCoiffeur& t) {
    CardView c;
    c.title = t.numero;
    c.subtitle = t.nom.value_or(QString());
    c.icon = QStringLiteral("event_seat");
    return c;
}

// A missing key and a value that is not a string both give an empty QString. The type is tested
// first because get<std::string>() throws on any other type.
QString valeur(const Json& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

// The index a choice holds, none when empty or beyond the list.
std::optional<size_t> indexChoisi(const QString& text, size_t count) {
    // With 3 entries "2" gives 2, while "3" and an empty text give none. The bound is tested
    // before the narrowing to size_t, so a huge number cannot wrap into a valid index.
    bool ok = false;
    const qulonglong at = text.toULongLong(&ok);
    if (!ok || at >= count) return std::nullopt;
    return size_t(at);
}

// The preview box, redrawn at each change of the sheet.
void dessinerApercu(QLabel* box, const coiffage::Apercu& a, bool dark) {
    const QString ink = pageText(dark).name();
    const QString red = toneColors(StatusTone::Danger, dark).text.name();
    const QString muted = KesoruDesktopPalette(dark).mutedText().name();
    QString html = QStringLiteral("<table width='100%'>");
    for (const coiffage::Apercu::Ligne& l : a.lignes()) {
        if (l.separateur) {
            html += QStringLiteral("<tr><td colspan='2'><hr/></td></tr>");
            continue;
        }
        const QString style = QStringLiteral(" style='color:%1'").arg(l.rouge ? red : ink);
        const QString size = l.gras ? QStringLiteral("font-size:14.5pt; font-weight:700") : QStringLiteral("font-size:12.5pt; font-weight:600");
        // Label and value are escaped because the box renders rich text, where a "<" would be read
        // as a tag. The five arguments go through one arg() call, which fills them in a single
        // pass: a "%3" inside a label stays as it is.
        html += QStringLiteral("<tr><td style='color:%1; font-size:12.5pt'>%2</td><td align='right'%3><span style='%4'>%5</span></td></tr>")
                    .arg(muted, l.libelle.toHtmlEscaped(), style, size, l.valeur.toHtmlEscaped());
    }
    box->setText(html + QStringLiteral("</table>"));
}

} // namespace

CoiffageScreen::CoiffageScreen(QWidget* parent)
    : SectorList<TableCoiffeur>({.title = QStringLiteral("Coiffage"),
                                .objectName = QStringLiteral("CoiffageScreen"),
                                .search = false,
                                .filterChips = false,
                                .emptyText = QStringLiteral("Aucune table enregistrée"),
                                .clickAction = QStringLiteral("ouvrir")},
                               salon_frame::inTurn({&SyncService::syncCoiffeursOnly, &SyncService::syncServicesCoiffureOnly,
                                &SyncService::syncTablesCoiffeurOnly}, false), parent),
      _output(WidgetPrintContext::of(this)), _enregistrement(new ServerOperation(this)) {
    operation_notice::follow(this, _enregistrement);
    // The whole Caisse is stored and only its tables returned, so the stylists and services
    // offered at checkout come from the same read as the chairs shown.
    setReader([this](const sector::Session& s) {
        _caisse = coiffage::chargerCaisse(*s.succursaleId, *s.companyId, SalonStore());
        return _caisse.tables;
    });
    // The company header of the receipts is read again at every load, before the list shows.
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<TableCoiffeur>> {
        // The captures of a coroutine lambda die with its closure, so this one captures nothing:
        // screen, session and header come as parameters, which live in the coroutine frame.
        return [](CoiffageScreen* self, sector::Session s, std::shared_ptr<CompanyHeader> company)
                   -> QCoro::Task<std::vector<TableCoiffeur>> {
            // No branch is a refusal with a message; a branch without a company gives an empty
            // list and leaves _caisse as it was.
            if (!s.succursaleId) throw ListRefused("Aucune succursale active");
            if (!s.companyId) co_return std::vector<TableCoiffeur>{};
            self->_caisse = coiffage::chargerCaisse(*s.succursaleId, *s.companyId, SalonStore());
            // Copied before the wait, since _caisse may be filled again while the header is read.
            // Nothing after co_await touches the screen.
            std::vector<TableCoiffeur> tables = self->_caisse.tables;
            co_await CompanyHeader::reload(company, s.companyId);
            co_return tables;
        }(this, sector::lireSession(), _company);
    });
    setFormatter(carteTable);
    onAction(QStringLiteral("ouvrir"), [this](const TableCoiffeur& t) { ouvrirCheckout(t); });
    addMenuAction(QStringLiteral("Historique (PDF, par période)"), QStringLiteral("Consulter et partager"), [this] {
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/historique_coiffage"));
    });
}

RecordFormSheet* CoiffageScreen::ouvrirCheckout(const TableCoiffeur& table) {
    if (_caisse.coiffeurs.empty()) {
        SnackBar::error(this, QStringLiteral("Ajoutez d'abord un coiffeur actif"));
        return nullptr;
    }
    if (_caisse.services.empty()) {
        SnackBar::error(this, QStringLiteral("Ajoutez d'abord un service actif"));
        return nullptr;
    }
    // The blank entry has an empty code and so shifts nothing: the first stylist is still "0". It
    // is the initial value, which keeps the save button off until a stylist is picked, while the
    // service starts on "0", the first one.
    std::vector<std::pair<QString, QString>> coiffeurs{{QString(), QString()}};
    for (size_t i = 0; i < _caisse.coiffeurs.size(); ++i) coiffeurs.emplace_back(QString::number(i), _caisse.coiffeurs[i].nom);
    std::vector<std::pair<QString, QString>> services;
    for (size_t i = 0; i < _caisse.services.size(); ++i) {
        const ServiceCoiffure& s = _caisse.services[i];
        services.emplace_back(QString::number(i), s.nom + QStringLiteral(" — ") + coiffage::montantEntier(s.prix, s.devise));
    }
    std::vector<std::pair<QString, QString>> modes;
    for (const auto& [code, label] : salon::modesPaiement()) modes.emplace_back(code, label);

    QString titre = QStringLiteral("Table ") + table.numero;
    if (table.nom && !table.nom->isEmpty()) titre += QStringLiteral(" — ") + *table.nom;
    // The validator given here reports no errors. What stops an incomplete sheet is the button
    // state set in redraw and the second check in the saved handler.
    RecordFormSheet* sheet = salon_frame::openForm(
        this, titre, QStringLiteral("checkoutSheet"),
        {{QStringLiteral("coiffeur"), QStringLiteral("Coiffeur *"), RecordField::Kind::Choice, false, {}, coiffeurs},
         {QStringLiteral("service"), QStringLiteral("Service *"), RecordField::Kind::Choice, false, {}, services},
         {QStringLiteral("remise"), QStringLiteral("Remise")},
         {QStringLiteral("client"), QStringLiteral("Client (facultatif)")},
         {QStringLiteral("mode"), QStringLiteral("Mode de paiement"), RecordField::Kind::Choice, false, {}, modes}},
        Json{{"coiffeur", ""}, {"service", "0"}, {"remise", "0"}, {"client", ""}, {"mode", "cash"}},
        [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; }, QStringLiteral("Encaisser"));
    RecordForm* form = sheet->form();
    auto* apercuBox = new QLabel(form);
    apercuBox->setObjectName(QStringLiteral("apercu"));
    apercuBox->setTextFormat(Qt::RichText);
    form->addSection(apercuBox);

    // Without a valid service apercu() gets a null pointer. The button needs both indices to
    // resolve; the discount has no part in that test.
    const auto redraw = [this, form, apercuBox, sheet] {
        const Json values = form->values();
        const std::optional<size_t> s = indexChoisi(valeur(values, "service"), _caisse.services.size());
        const std::optional<size_t> k = indexChoisi(valeur(values, "coiffeur"), _caisse.coiffeurs.size());
        dessinerApercu(apercuBox, coiffage::apercu(s ? &_caisse.services[*s] : nullptr, form->text(QStringLiteral("remise"))), form->isDark());
        sheet->saveButton()->setEnabled(s && k);
    };
    // The label is the context object, so the connection ends with it and redraw cannot write to a
    // deleted box. The direct call that follows draws the starting values.
    connect(form, &RecordForm::valueChanged, apercuBox, redraw);
    redraw();
    operation_notice::bind(sheet->saveButton(), _enregistrement);

    // A copy, because the handler runs after this method has returned, when the referenced table
    // may be gone.
    const TableCoiffeur chair = table;
    connect(sheet, &RecordFormSheet::saved, this, [this, chair](const Json& v) {
        const auto text = [&](const char* key) { return valeur(v, key); };
        const std::optional<size_t> k = indexChoisi(text("coiffeur"), _caisse.coiffeurs.size());
        const std::optional<size_t> s = indexChoisi(text("service"), _caisse.services.size());
        if (!k || !s) return;
        // The discount as the preview read it: the field's text as typed.
        const QString remise = text("remise");
        // The session is read at the moment of saving, so the service goes to the branch active
        // then; without a branch nothing is sent.
        const sector::Session session = sector::lireSession();
        if (!session.succursaleId) return;
        NouveauService demande =
            coiffage::demande(chair, _caisse.coiffeurs[*k], _caisse.services[*s], text("client"),
                              text("mode").isEmpty() ? QStringLiteral("cash") : text("mode"),
                              session.succursaleId.value_or(0), remise);
        run(coiffage::enregistrerService(*_enregistrement, std::move(demande)), QStringLiteral("Erreur réseau: "),
            [this](const OperationResult& r) {
                // serviceDone is emitted whatever show() returns; only a true result leads on to
                // the receipt.
                if (operation_notice::show(this, r, QStringLiteral("Service enregistré"),
                                           QStringLiteral("Erreur lors de l'enregistrement")))
                    _apresService(r.data);
                emit serviceDone();
            });
    });
    return sheet;
}

void CoiffageScreen::_apresService(const Json& recorded) {
    // The sync starts even when the result holds no id; only the receipt depends on one.
    run(SyncService::syncSalonServicesRealisesOnly(), QString());
    const std::optional<QString> id = SalonService::recordedId(recorded);
    if (!id) return;
    // The ticket builder holds the shared header and not the screen, so it stays usable after the
    // screen is closed. The PDF path does need this, hence the whileMountedTask wrapper.
    const std::shared_ptr<CompanyHeader> company = _company;
    ReceiptOutput::TicketFor ticket = [company](const Json& d) {
        return salon::serviceTicketBytes(d, *company, salon::FormeRecu::Caisse);
    };
    ReceiptOutput::PdfPath pdf =
        operation_notice::whileMountedTask(this, [this](Json d) { return _printServicePdf(std::move(d)); });
    run(_output.autoPrint(QStringLiteral("coiffage.php"), QStringLiteral("get_service"), *id, std::move(ticket), std::move(pdf)),
        QStringLiteral("Erreur : "));
}

QCoro::Task<void> CoiffageScreen::_printServicePdf(Json detail) {
    const std::shared_ptr<PrintContext> context = WidgetPrintContext::of(this);
    // The name is taken first, because detail is moved into the PDF builder on the next line.
    const QString name = salon::serviceReceiptFileName(detail);
    QCoro::Task<QByteArray> building = salon::serviceReceiptPdf(std::move(detail), *_company, salon::FormeRecu::Caisse);
    const QByteArray pdf = co_await building;
    co_await shareReceiptPdf(context, pdf, name);
}

} // namespace kesoru
