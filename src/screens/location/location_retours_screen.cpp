#include "screens/location/location_retours_screen.h"

#include "core/clock.h"
#include "core/readers.h"
#include "screens/location/location_frame.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/rental_store.h"
#include "services/location_service.h"
#include "services/sync/sync_service.h"
#include "utils/location_documents.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "widgets/busy_button.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace kesoru {

namespace {
namespace vm = location;
const QString kErreurReseau = QStringLiteral("Erreur réseau : ");
QString refus(const EndpointActionReply& r) { return r.message.isEmpty() ? QStringLiteral("Erreur") : r.message; }
QString texte(const Json& m, const char* k) {
    const Json* v = lookup(m, k);
    if (!v) return {};
    return v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
}
QDate jour(const DateTime& when) {
    const DateTime t = when.isUtc() ? when.toLocal() : when;
    return QDate(t.year(), t.month(), t.day());
}
} // namespace

LocationRetoursScreen::LocationRetoursScreen(QWidget* parent)
    : ModuleList<LocationRetour>({.title = QStringLiteral("Retours location"),
                                  .objectName = QStringLiteral("LocationRetoursScreen"),
                                  .search = false,
                                  .filterChips = false,
                                  .emptyText = QStringLiteral("Aucun retour"),
                                  .noMatchText = QStringLiteral("Aucun retour")},
                                 parent) {
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<LocationRetour>> {
        try {
            const AuthService& auth = AuthService::instance();
            _companyId = auth.getCompanyId();
            _succursaleId = auth.getSuccursaleId();
            setEmptyTexts(_succursaleId ? QStringLiteral("Aucun retour") : vm::kAucuneSuccursale, QStringLiteral("Aucun retour"));
            if (!_companyId || !_succursaleId) co_return rows();
            co_return RentalStore().getAllLocationRetours(*_succursaleId, *_companyId);
        } catch (const std::exception& e) {
            throw std::runtime_error("❌ " + std::string(e.what()));
        }
    });
    setCondition([this](const LocationRetour& r) { return vm::dansPeriode(r.createdAt, _periode); });
    setFormatter([](const LocationRetour& r) {
        CardView c;
        c.title = r.numeroRetour;
        c.subtitle = QStringLiteral("Réservation : ") + r.numeroReservation;
        c.icon = QStringLiteral("assignment_return");
        c.lines = {r.clientNom, vm::dateAffichee(jour(r.createdAt))};
        if (r.montantFraisSupplementaires > 0.01)
            c.lines << QStringLiteral("Frais supplémentaires : ") + vm::texteMontant(r.montantFraisSupplementaires, r.devise);
        if (r.montantCautionRemboursee > 0.01)
            c.lines << QStringLiteral("Caution remboursée : ") + vm::texteMontant(r.montantCautionRemboursee, r.devise);
        if (r.montantAjouteSolde > 0.01) {
            c.trailing = QStringLiteral("Ajouté au solde : ") + vm::texteMontant(r.montantAjouteSolde, r.devise);
            c.trailingTone = StatusTone::Danger;
        }
        if (r.syncId && !r.syncId->isEmpty())
            c.buttons = {{.id = QStringLiteral("print"), .label = QStringLiteral("Reçu"), .edits = false,
                          .hint = QStringLiteral("Imprimer le reçu")}};
        return c;
    });
    onAction(QStringLiteral("print"), [this](const LocationRetour& r) { _imprimer(r.syncId.value_or(QString())); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _showTab(); });
    titleBar()->addAction(KesoruIcon::Share, QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    _periodeButton = new QPushButton(bar);
    _periodeButton->setObjectName(QStringLiteral("periodeBar"));
    _periodeClear = new QPushButton(QStringLiteral("✕"), bar);
    row->addWidget(_periodeButton, 1);
    row->addWidget(_periodeClear);
    headerLayout()->addWidget(bar);
    connect(_periodeButton, &QPushButton::clicked, this, [this] {
        const QDate today = vm::enQDateTime(Clock::now()).date();
        const DateRangeDialog::Range current = _periode ? DateRangeDialog::Range{_periode->debut, _periode->fin}
                                                        : DateRangeDialog::Range{today, today};
        run(DateRangeDialog::pick(this, QStringLiteral("Période des retours"), QDate(2020, 1, 1), today.addDays(365), current),
            QString(), [this](std::optional<DateRangeDialog::Range> r) {
                if (r) _setPeriode(vm::Periode{r->first, r->second});
            });
    });
    connect(_periodeClear, &QPushButton::clicked, this, [this] { _setPeriode(std::nullopt); });
    _setPeriode(std::nullopt);

    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("retourTabs"));
    _tabs->setDocumentMode(true);
    _tabs->addTab(QStringLiteral("Nouveau retour"));
    _tabs->addTab(QStringLiteral("Historique"));
    frameLayout()->insertWidget(1, _tabs);
    _page = static_cast<QScrollArea*>(_buildNouveauTab());
    frameLayout()->addWidget(_page, 1);
    connect(_tabs, &QTabBar::currentChanged, this, [this](int) { _showTab(); });
    _showTab();
}

LocationRetoursScreen::~LocationRetoursScreen() = default;

void LocationRetoursScreen::_charger() {
    // The company and its logo are read once, when the screen opens.
    if (!_receipts) {
        _context = WidgetPrintContext::of(this);
        _receipts.emplace(_context);
        run(loadReceiptCompany(_company, AuthService::instance().getCompanyId()), QString());
    }
    ModuleList<LocationRetour>::_charger();
    _showTab();
    _synchroniserEtRecharger();
    _chargerReservationsActives();
}

void LocationRetoursScreen::_synchroniserEtRecharger() { run(_rafraichir(), QString()); }

QCoro::Task<void> LocationRetoursScreen::_rafraichir() {
    QPointer<LocationRetoursScreen> self(this);
    QCoro::Task<SyncResult> syncing = SyncService::syncLocationRetoursOnly();
    const SyncResult r = co_await syncing;
    if (!self || !self->mounted() || r != SyncResult::success || !_companyId || !_succursaleId) co_return;
    setRows(RentalStore().getAllLocationRetours(*_succursaleId, *_companyId));
}

void LocationRetoursScreen::_showTab() {
    const bool loading = isLoading();
    const bool form = !loading && _tabs->currentIndex() == kNouveauTab;
    _tabs->setVisible(!loading);
    _page->setVisible(form);
    pagesArea()->setVisible(!form);
    _noBranch->setVisible(!_succursaleId);
    _content->setVisible(_succursaleId.has_value());
}

// ---- the tab "Nouveau retour" ---------------------------------------------------------------

QWidget* LocationRetoursScreen::_buildNouveauTab() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("nouveauRetourPage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 12, 16, 16);
    auto* noBranch = new QLabel(vm::kAucuneSuccursale, page);
    noBranch->setAlignment(Qt::AlignCenter);
    noBranch->setStyleSheet(QStringLiteral("color: #757575;"));
    _noBranch = noBranch;
    col->addWidget(_noBranch);
    _content = new QWidget(page);
    auto* c = new QVBoxLayout(_content);
    c->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral("Réservation"), _content);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    c->addWidget(heading);
    _chooserState = new QLabel(_content);
    _chooserState->setObjectName(QStringLiteral("etatReservations"));
    c->addWidget(_chooserState);
    _chooser = new QComboBox(_content);
    _chooser->setObjectName(QStringLiteral("reservationChooser"));
    _chooser->setPlaceholderText(QStringLiteral("Sélectionner une réservation"));
    _chooser->setToolTip(QStringLiteral("Sélectionner une réservation"));
    c->addWidget(_chooser);
    connect(_chooser, &QComboBox::activated, this, [this](int index) {
        const QString id = _chooser->itemData(index).toString();
        for (const Json& r : _actives)
            if (texte(r, "id") == id) {
                _choisirReservation(r);
                return;
            }
    });
    _lignesBox = new QWidget(_content);
    _lignesBox->setObjectName(QStringLiteral("lignesRetour"));
    _lignesLayout = new QVBoxLayout(_lignesBox);
    _lignesLayout->setContentsMargins(0, 0, 0, 0);
    c->addWidget(_lignesBox);
    _resume = new QLabel(_content);
    _resume->setObjectName(QStringLiteral("resumeCaution"));
    _resume->setTextFormat(Qt::RichText);
    _resume->setStyleSheet(QStringLiteral("border: 1px solid #BDBDBD; border-radius: 8px; padding: 10px;"));
    c->addWidget(_resume);
    const std::vector<RecordField> fields = {
        {.key = QStringLiteral("caution_mode"), .label = QStringLiteral("Mode de remboursement de la caution"),
         .kind = RecordField::Kind::Choice, .choices = vm::modesPaiement()},
        {QStringLiteral("notes"), QStringLiteral("Notes"), RecordField::Kind::MultiLine},
    };
    _form = new RecordForm(fields, Json{{"caution_mode", "cash"}, {"notes", ""}}, QStringLiteral("Enregistrer le retour"),
                           false, _content);
    _form->setObjectName(QStringLiteral("retourForm"));
    c->addWidget(_form);
    connect(_form, &RecordForm::saveRequested, this, [this] { _enregistrerRetour(); });
    connect(_form, &RecordForm::valueChanged, this, [this](const QString&) { _renderResume(); });
    col->addWidget(_content);
    col->addStretch(1);
    scroll->setWidget(page);
    _renderChooser();
    _renderLignes();
    return scroll;
}

void LocationRetoursScreen::_chargerReservationsActives() {
    if (!_succursaleId) return;
    const int64_t branch = *_succursaleId;
    run(ConnectivityService::hasInternet(), QString(), [this, branch](bool online) {
        if (!online) return;
        const std::optional<QString> token = AuthService::instance().getToken();
        _loadingReservations = true;
        _renderChooser();
        if (!token) {
            _loadingReservations = false;
            _renderChooser();
            return;
        }
        run(_actifs(*token, branch), QString(), [] {}, [this] {
            _loadingReservations = false;
            _renderChooser();
        });
    });
}

QCoro::Task<void> LocationRetoursScreen::_actifs(QString token, int64_t succursaleId) {
    QPointer<LocationRetoursScreen> self(this);
    QCoro::Task<EndpointActionReply> asking = LocationService::reservationsActives(token, succursaleId);
    const EndpointActionReply reply = co_await asking;
    if (!self || reply.kind != EndpointActionReply::Kind::Accepted) co_return;
    _actives.clear();
    if (reply.data.is_array())
        for (const Json& r : reply.data) _actives.push_back(r);
}

void LocationRetoursScreen::_renderChooser() {
    const QSignalBlocker quiet(_chooser);
    _chooser->clear();
    for (const Json& r : _actives) _chooser->addItem(vm::libelleReservationActive(r), texte(r, "id"));
    _chooser->setCurrentIndex(_choisie ? _chooser->findData(texte(*_choisie, "id")) : -1);
    if (_loadingReservations) _chooserState->setText(QStringLiteral("Chargement..."));
    else if (_actives.empty()) _chooserState->setText(QStringLiteral("Aucune réservation active à retourner"));
    _chooserState->setVisible(_loadingReservations || _actives.empty());
    _chooser->setVisible(!_loadingReservations && !_actives.empty());
}

void LocationRetoursScreen::_choisirReservation(const Json& reservation) {
    _choisie = reservation;
    _lignes.clear();
    _caution = 0;
    const int generation = ++_choix;
    _renderChooser();
    _renderLignes();
    run(_detail(reservation, generation), kErreurReseau, [] {}, [this, generation] {
        if (generation != _choix) return;
        _loadingDetail = false;
        _renderLignes();
    });
}

QCoro::Task<void> LocationRetoursScreen::_detail(Json reservation, int generation) {
    QPointer<LocationRetoursScreen> self(this);
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    if (!self || !self->mounted() || generation != _choix) co_return;
    if (!online) {
        SnackBar::error(this, QStringLiteral("Connexion requise"));
        co_return;
    }
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return;
    _loadingDetail = true;
    _renderLignes();
    QCoro::Task<EndpointActionReply> asking = LocationService::getReservationRetour(*token, texte(reservation, "id"));
    const EndpointActionReply reply = co_await asking;
    // The reply of a reservation no longer chosen is dropped: the lines shown are the chosen one's.
    if (!self || !self->mounted() || generation != _choix) co_return;
    if (reply.kind == EndpointActionReply::Kind::Failed) {
        SnackBar::error(this, kErreurReseau + reply.message);
        co_return;
    }
    if (reply.kind == EndpointActionReply::Kind::Refused) {
        SnackBar::error(this, refus(reply));
        co_return;
    }
    const vm::DetailRetour d = vm::lireDetailRetour(reply.data);
    _caution = d.cautionPercue;
    _lignes = d.lignes;
}

QString LocationRetoursScreen::_montant(double value) const {
    return vm::texteMontant(value, _choisie ? vm::deviseReservation(*_choisie) : QStringLiteral("CDF"));
}

void LocationRetoursScreen::_renderLignes() {
    while (QLayoutItem* item = _lignesLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool shown = !_loadingDetail && !_lignes.empty();
    if (_loadingDetail) _lignesLayout->addWidget(new QLabel(QStringLiteral("Chargement..."), _lignesBox));
    if (shown) {
        auto* h = new QLabel(QStringLiteral("Articles / salles à retourner"), _lignesBox);
        QFont bold = h->font();
        bold.setBold(true);
        h->setFont(bold);
        _lignesLayout->addWidget(h);
        for (size_t i = 0; i < _lignes.size(); ++i) {
            const vm::LigneRetour& l = _lignes[i];
            auto* card = new QFrame(_lignesBox);
            card->setObjectName(QStringLiteral("ligne%1").arg(i));
            card->setFrameShape(QFrame::StyledPanel);
            auto* grid = new QGridLayout(card);
            auto* nom = new QLabel(l.nom + QStringLiteral(" (") + money::fixe(l.quantite, 0) + QStringLiteral(" réservé(s))"), card);
            nom->setFont(bold);
            grid->addWidget(nom, 0, 0, 1, 3);
            const struct {
                const char* key;
                const char* label;
                double value;
                int r, c, span;
            } champs[] = {{"quantite_retournee", "Retournée", l.retournee, 1, 0, 1},
                          {"quantite_endommagee", "Endommagée", l.endommagee, 1, 1, 1},
                          {"quantite_manquante", "Manquante", l.manquante, 1, 2, 1},
                          {"frais_supplementaires", "Frais supplémentaires", l.frais, 3, 0, 3}};
            for (const auto& f : champs) {
                grid->addWidget(new QLabel(QString::fromUtf8(f.label), card), f.r, f.c, 1, f.span);
                auto* edit = new QLineEdit(vm::champInitial(f.value), card);
                edit->setObjectName(QString::fromUtf8(f.key));
                grid->addWidget(edit, f.r + 1, f.c, 1, f.span);
                const QString key = QString::fromUtf8(f.key);
                connect(edit, &QLineEdit::textChanged, this, [this, i, key](const QString& t) { _setLigne(i, key, t); });
            }
            _lignesLayout->addWidget(card);
        }
    }
    _resume->setVisible(shown);
    _form->setVisible(shown);
    _renderResume();
}

void LocationRetoursScreen::_setLigne(size_t index, const QString& key, const QString& text) {
    if (index >= _lignes.size()) return;
    const double v = vm::lireChampRetour(text);
    vm::LigneRetour& l = _lignes[index];
    if (key == QLatin1String("quantite_retournee")) l.retournee = v;
    else if (key == QLatin1String("quantite_endommagee")) l.endommagee = v;
    else if (key == QLatin1String("quantite_manquante")) l.manquante = v;
    else if (key == QLatin1String("frais_supplementaires")) l.frais = v;
    _renderResume();
}

void LocationRetoursScreen::_renderResume() {
    const vm::Reglement r = vm::regler(_caution, _lignes);
    QString html = QStringLiteral("Caution perçue : ") + _montant(_caution) + QStringLiteral("<br>Frais supplémentaires : ") +
                   _montant(r.fraisTotal) + QStringLiteral("<hr>");
    if (r.aRembourser > 0)
        html += QStringLiteral("<b style='color:#2E7D32'>Caution à rembourser : ") + _montant(r.aRembourser) + QStringLiteral("</b>");
    else
        html += QStringLiteral("<b style='color:#C62828'>Manquant caution (à encaisser) : ") + _montant(r.manque) +
                QStringLiteral("</b>");
    _resume->setText(html);
    if (QLabel* label = _form->label(QStringLiteral("caution_mode")))
        label->setText(r.aRembourser > 0 ? QStringLiteral("Mode de remboursement de la caution")
                                         : QStringLiteral("Mode d'encaissement du solde manquant"));
}

void LocationRetoursScreen::_enregistrerRetour() {
    if (_saving) return;
    if (const std::optional<QString> refused = vm::verifierRetour(_choisie.has_value(), _lignes)) {
        SnackBar::error(this, *refused);
        return;
    }
    QString mode = QString::fromStdString(_form->values().value("caution_mode", std::string()));
    if (mode.isEmpty()) mode = QStringLiteral("cash");
    const Json* id = lookup(*_choisie, "id");
    Json body = vm::corpsRetour(id ? *id : Json(), _form->text(QStringLiteral("notes")), mode, _lignes);
    _saving = true;
    _form->saveButton()->setBusy(true);
    run(_envoyer(std::move(body)), kErreurReseau, [] {}, [this] {
        _saving = false;
        _form->saveButton()->setBusy(false);
    });
}

QCoro::Task<void> LocationRetoursScreen::_envoyer(Json body) {
    QPointer<LocationRetoursScreen> self(this);
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    if (!self || !self->mounted()) co_return;
    if (!online) {
        SnackBar::error(this, vm::kConnexionRetour);
        co_return;
    }
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return;
    QCoro::Task<EndpointActionReply> sending = LocationService::processRetour(*token, std::move(body));
    const EndpointActionReply reply = co_await sending;
    if (!self || !self->mounted()) co_return;
    if (reply.kind == EndpointActionReply::Kind::Failed) {
        SnackBar::error(this, kErreurReseau + reply.message);
        co_return;
    }
    if (reply.kind == EndpointActionReply::Kind::Refused) {
        SnackBar::error(this, refus(reply));
        co_return;
    }
    SnackBar::success(this, QStringLiteral("Retour ") + texte(reply.data, "numero_retour") + QStringLiteral(" enregistré"));
    // The reservation is returned: it leaves the active list now, not at the next fetch.
    const QString returned = _choisie ? texte(*_choisie, "id") : QString();
    std::erase_if(_actives, [&](const Json& r) { return texte(r, "id") == returned; });
    _choisie.reset();
    ++_choix;
    _lignes.clear();
    _caution = 0;
    _form->setValue(QStringLiteral("notes"), "");
    _renderChooser();
    _renderLignes();
    _tabs->setCurrentIndex(kHistoriqueTab);
    if (const Json* id = lookup(reply.data, "id")) {
        try {
            QCoro::Task<void> printing = _autoPrintRetour(texte(reply.data, "id"));
            co_await printing;
        } catch (const std::exception& e) {
            if (self && self->mounted()) SnackBar::error(this, kErreurReseau + QString::fromUtf8(e.what()));
        }
        if (!self || !self->mounted()) co_return;
        (void)id;
    }
    QCoro::Task<void> refreshing = _rafraichir();
    co_await refreshing;
    if (!self || !self->mounted()) co_return;
    _chargerReservationsActives();
    run(SyncService::syncLocationPaymentsOnly(), QString());
}

QCoro::Task<void> LocationRetoursScreen::_autoPrintRetour(QString id) {
    if (!_receipts) co_return;
    QCoro::Task<void> printing = location_frame::imprimerRecu(
        *_receipts, _context, _company,
        {QStringLiteral("location_retours.php"), QStringLiteral("get_retour"), &vm::lignesTicketRetour, &vm::recuRetourPdf}, id);
    co_await printing;
}

void LocationRetoursScreen::_imprimer(const QString& id) {
    if (id.isEmpty()) return;
    run(
        [](QCoro::Task<void> t) -> QCoro::Task<void> {
            try {
                co_await t;
            } catch (...) {
            }
        }(_autoPrintRetour(id)),
        QString());
}

// ---- the tab "Historique" -------------------------------------------------------------------

std::vector<LocationRetour> LocationRetoursScreen::_retoursFiltres() const { return vm::filtrerRetours(rows(), _periode); }

void LocationRetoursScreen::_setPeriode(std::optional<vm::Periode> periode) {
    _periode = periode;
    _periodeButton->setText(QStringLiteral("📅 ") + vm::textePeriodeBarre(_periode));
    _periodeClear->setVisible(_periode.has_value());
    applyCondition();
}

void LocationRetoursScreen::_exporterPdf() {
    std::vector<LocationRetour> liste = _retoursFiltres();
    if (liste.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucun retour à exporter pour cette période"));
        return;
    }
    const QString name = vm::nomRapportRetours(vm::enQDateTime(Clock::now()).date());
    run(
        [](QPointer<LocationRetoursScreen> self, QCoro::Task<QByteArray> building, QString fileName) -> QCoro::Task<void> {
            const QByteArray pdf = co_await building;
            if (!self) co_return;
            QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(self, pdf, fileName);
            co_await sharing;
        }(this, vm::rapportRetoursPdf(std::move(liste), _periode), name),
        QStringLiteral("Erreur : "));
}

} // namespace kesoru
