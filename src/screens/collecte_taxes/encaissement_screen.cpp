/*
 * Takes tax payments at the counter. The first tab lists the tax types, and a card's button opens
 * a short form for that type. Saving checks the entry, records a pending payment through the tax
 * store and prints a provisional receipt; the tab then reloads and starts a sync. The reader keeps
 * what it loaded in _guichet, which gives the form its branch, company and taxpayer names, so rows
 * must be loaded before a form is opened.
 */
#include "screens/collecte_taxes/encaissement_screen.h"

#include "screens/collecte_taxes/historique_taxes_tab.h"
#include "screens/collecte_taxes/rapport_taxes_tab.h"
#include "screens/sector/document_output.h"
#include "screens/sector/form_of.h"
#include "services/database/company_store.h"
#include "services/database/tax_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

namespace kesoru {

namespace {

std::vector<std::pair<QString, QString>> devises() {
    return {{QStringLiteral("CDF"), QStringLiteral("CDF")}, {QStringLiteral("USD"), QStringLiteral("USD")}};
}

// A missing label and an empty one both mean no extra question. The card and the form both ask
// here, so they agree.
bool demandeExtra(const TaxType& t) { return t.champExtraLabel && !t.champExtraLabel->isEmpty(); }

// Suggests the taxpayers whose name holds what is typed, in a list laid out under the name: it
// covers no field, takes no focus (a key always goes to the field being typed in) and closes as
// soon as the name loses the focus.
class Suggestions : public QObject {
public:
    // The name field is the parent, so this helper and its event filter go when the field does,
    // and _edit stays valid throughout. The list widget belongs to the form instead.
    Suggestions(RecordForm* form, QLineEdit* edit, QStringList noms) : QObject(edit), _edit(edit), _noms(std::move(noms)) {
        _list = new QListWidget(form);
        _list->setObjectName(QStringLiteral("nomSuggestions"));
        // Without this a click on a suggestion would take the focus from the name, and the
        // focus-out handler would hide the list before the click was handled.
        _list->setFocusPolicy(Qt::NoFocus);
        _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _list->setTextElideMode(Qt::ElideRight);
        _list->setFont(kesoruFont(14));
        _list->setStyleSheet(styles::card(QStringLiteral("nomSuggestions"), form->isDark()) +
                             QStringLiteral(" QListWidget::item { padding: 6px 10px; %1 }")
                                 .arg(styles::textColor(KesoruDesktopPalette(form->isDark()).text())));
        _list->hide();
        form->addBelow(QStringLiteral("nom"), _list);
        edit->installEventFilter(this);
        // textEdited is emitted for typing but not for setText, so picking a suggestion does not
        // open the list again.
        connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { _montrer(taxes::suggestions(_noms, text)); });
        connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            _edit->setText(item->text());
            _list->hide();
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) _list->hide();
        // False lets the field still handle the event itself.
        return false;
    }

private:
    void _montrer(const QStringList& found) {
        _list->clear();
        _list->addItems(found);
        // At most four rows are sized and the rest are reached by scrolling. With seven matches,
        // rows 30 pixels high and a frame of 1, the height is 4 * 30 + 2 + 4 = 126. An empty list
        // is skipped because it has no row 0 to measure.
        const int rows = std::min<int>(int(found.size()), 4);
        if (rows > 0) _list->setFixedHeight(rows * _list->sizeHintForRow(0) + 2 * _list->frameWidth() + 4);
        _list->setVisible(!found.isEmpty() && _edit->hasFocus());
    }

    QLineEdit* _edit;
    QStringList _noms;
    QListWidget* _list = nullptr;
};

} // namespace

EncaisserTab::EncaisserTab(QWidget* parent)
    : TaxesList<TaxType>({.title = QStringLiteral("Encaisser"),
                            .objectName = QStringLiteral("EncaisserTab"),
                            .emptyText = QStringLiteral("Aucun type de taxe configuré\nConfigurez vos taxes depuis le "
                                                        "site web\n(Types & tarifs).")},
                           parent) {
    setReader([this] {
        taxes::Guichet g = taxes::chargerGuichet(sector::lireSession(auth()), TaxStore());
        // The types are copied out before g is moved into the member; in the other order the rows
        // would be read from a moved-from object.
        std::vector<TaxType> rows = g.types;
        _guichet = std::move(g);
        return rows;
    });
    setFormatter([](const TaxType& t) {
        CardView c;
        c.title = t.nom;
        if (demandeExtra(t)) c.subtitle = QStringLiteral("Demande : ") + *t.champExtraLabel;
        c.icon = QStringLiteral("receipt_long");
        c.buttons = {{QStringLiteral("encaisser"), QStringLiteral("Encaisser"), false}};
        return c;
    });
    onAction(QStringLiteral("encaisser"), [this](const TaxType& t) { openQuickForm(t); });
}

RecordFormSheet* EncaisserTab::openQuickForm(const TaxType& type) {
    using P = PendingTaxPayment;
    std::vector<FormOf<P>::Field> champs = {
        {"nom", QStringLiteral("Nom du contribuable *"), {.hint = QStringLiteral("Ex: KABILA Jean")}}};
    if (demandeExtra(type)) champs.push_back({"champ_extra_valeur", *type.champExtraLabel, {.key = QStringLiteral("extra")}});
    // The first function ignores the payment, so its default amount is not put in the field; the
    // second turns the typed text into the amount.
    champs.push_back({"montant", QStringLiteral("Montant *"), {.hint = QStringLiteral("0")},
                      [](const P&) { return Json(""); },
                      [](const Json& held) { return Json(taxes::lireMontant(sector::texteSaisi(held))); }});
    champs.push_back({"devise", QStringLiteral("Devise"), {.choices = devises(), .besidePrevious = true}});
    champs.push_back({"mode_paiement", QStringLiteral("Mode de paiement"),
                      {.key = QStringLiteral("mode"), .choices = taxes::modesPaiement()}});
    const FormOf<P> form(std::move(champs));
    // The save handler holds its own copy, so a reload while the sheet is open cannot change the
    // branch or company the payment is recorded under.
    const taxes::Guichet g = _guichet;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("payments"),
         .title = type.nom + QStringLiteral(" - Enregistrement"),
         .objectName = QStringLiteral("quickPaymentSheet"),
         .heightFraction = 0.6,
         .saveLabel = QStringLiteral("Encaisser")},
        P{}, [this, type, g](P saisie) -> QCoro::Task<FormErrors> {
            // The single refusal message goes under one field: the name if it is blank once
            // trimmed, otherwise the amount. A name of only spaces therefore marks the name, even
            // if the amount is also wrong.
            if (const std::optional<QString> refus = taxes::verifierPaiement(saisie))
                co_return FormErrors{{saisie.nom.trimmed().isEmpty() ? QStringLiteral("nom") : QStringLiteral("montant"), *refus}};
            // Recording comes before printing because the receipt is built from the returned
            // payment, whose localBatchId also names the file.
            const PendingTaxPayment p = taxes::enregistrerPaiement(saisie, type, g.succursaleId, g.companyId, TaxStore());
            const std::optional<User> user = auth().getCurrentUser();
            // With no user signed in, the receipt is made without an agent.
            const std::optional<QString> agent = user ? std::optional<QString>(user->fullNameUser()) : std::nullopt;
            DocumentOutput::printSilently(this, taxes::recuProvisoire(p, CompanyStore().getCompanyLocal(g.companyId), agent),
                                       taxes::nomFichierRecu(p.localBatchId));
            co_return FormErrors{};
        });
    // If the editor is not a line edit the cast gives null, and the form works without
    // suggestions.
    if (auto* nom = qobject_cast<QLineEdit*>(sheet->form()->editor(QStringLiteral("nom")))) {
        QStringList noms;
        for (const TaxContribuable& c : g.contribuables) noms << c.nom;
        new Suggestions(sheet->form(), nom, noms);
    }
    // Passing the tab as context drops the connection if the tab is destroyed before the sheet.
    connect(sheet, &RecordFormSheet::saved, this, [this] {
        reload();
        SnackBar::success(this, taxes::kEncaissementEnregistre);
        taxes_frame::syncAfterWrite(this);
    });
    return sheet;
}

EncaissementScreen::EncaissementScreen(QWidget* parent)
    : TaxesTabsScreen(QStringLiteral("Encaissement"), QStringLiteral("EncaissementScreen"), parent) {
    _encaisser = new EncaisserTab;
    _historique = new HistoriqueTaxesTab;
    _rapport = new RapportTaxesTab;
    addTab(_encaisser, QStringLiteral("Encaisser"));
    addTab(_historique, QStringLiteral("Historique"));
    addTab(_rapport, QStringLiteral("Rapport"));
}

} // namespace kesoru
