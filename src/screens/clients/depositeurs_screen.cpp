#include "screens/clients/depositeurs_screen.h"

#include "app/navigator.h"
#include "screens/clients/server_pages.h"
#include "services/depositeur_service.h"
#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"
#include "viewmodels/depositeurs_viewmodel.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace kesoru {

namespace {

using VM = DepositeursViewModel;

const QColor kTeal(0x0F, 0x76, 0x6E);

QLabel* text(const QString& t, int size, QFont::Weight weight, const QString& color, QWidget* parent,
             const QString& name = {}) {
    auto* l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QString orDash(const std::optional<QString>& v) { return v && !v->isEmpty() ? *v : QStringLiteral("-"); }

} // namespace

DepositeursScreen::DepositeursScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("DepositeursScreen"));
    setFont(kesoruFont(14));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Gestion des dépositeurs"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _charger(); });
    root->addWidget(_titleBar);

    _pages = new ServerPages(QStringLiteral("Accès réservé aux administrateurs"), [this] { _charger(); }, this);
    auto* scroll = new QScrollArea(_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("depositeursContent"));
    _content->setStyleSheet(QStringLiteral("#depositeursContent { background: #F1F5F9; }"));
    auto* centre = new QHBoxLayout(_content);
    centre->setContentsMargins(16, 16, 16, 90);
    auto* host = new QWidget(_content);
    host->setMaximumWidth(900);
    _list = new QVBoxLayout(host);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(12);
    centre->addWidget(host, 1);
    scroll->setWidget(_content);
    _pages->setContent(scroll);
    root->addWidget(_pages, 1);

    _add = new QPushButton(materialIcon(QStringLiteral("add"), Qt::white), QStringLiteral("Nouveau dépositeur"), this);
    _add->setObjectName(QStringLiteral("addButton"));
    _add->setCursor(Qt::PointingHandCursor);
    _add->setFont(kesoruFont(14, QFont::DemiBold));
    _add->setStyleSheet(QStringLiteral("QPushButton { background: #0F766E; color: white; border: none; border-radius: 24px;"
                                       " padding: 12px 20px; } QPushButton:hover { background: #115E59; }"));
    connect(_add, &QPushButton::clicked, this, [this] { _ouvrirFormulaireCreation(); });
    _add->hide();
    _render();
}

DepositeursScreen::~DepositeursScreen() = default;

void DepositeursScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _placeAdd();
}

void DepositeursScreen::_placeAdd() {
    _add->adjustSize();
    _add->move(width() - _add->width() - 24, height() - _add->height() - 24);
    _add->raise();
}

void DepositeursScreen::_charger() {
    _loading = true;
    _message.reset();
    _access = VM::hasAccess(_auth.getCurrentUser());
    _render();
    if (!_access) {
        _loading = false;
        _render();
        return;
    }
    run(
        DepositeurService::list(), QStringLiteral("Erreur : "),
        [this](ServiceResult result) {
            if (result.success) _depositeurs = VM::lireListe(result);
            else _message = VM::message(result, QStringLiteral("Erreur inconnue"));
        },
        [this] {
            _loading = false;
            _render();
        });
}

void DepositeursScreen::_render() {
    _refresh->setEnabled(!_loading);
    _add->setVisible(_access);
    _placeAdd();
    if (_loading) return _pages->showLoading();
    if (!_access) return _pages->showRefusal();
    if (_message) return _pages->showMessage(*_message);

    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QWidget* host = _list->parentWidget();
    const VM::Figures f = VM::figures(_depositeurs);
    auto* figures = new QWidget(host);
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const auto figure = [&](const QString& label, int value) {
        auto* c = new FigureCard(label, QString::number(value), figures);
        c->showValueFirst(kTeal);
        row->addWidget(c, 1);
    };
    figure(QStringLiteral("Total dépositeurs"), f.total);
    figure(QStringLiteral("Actifs"), f.actifs);
    figure(QStringLiteral("Inactifs"), f.inactifs);
    _list->addWidget(figures);

    auto* info = new QWidget(host);
    info->setObjectName(QStringLiteral("infoBox"));
    info->setAttribute(Qt::WA_StyledBackground);
    info->setStyleSheet(QStringLiteral("#infoBox { background: #E0F2FE; border: 1px solid #BAE6FD; border-radius: 12px; }"));
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(14, 10, 14, 10);
    auto* infoIcon = new QLabel(info);
    infoIcon->setPixmap(kesoruIconPixmap(KesoruIcon::Info, QColor(0x03, 0x69, 0xA1), 20, devicePixelRatioF()));
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    auto* infoText = new QLabel(info);
    infoText->setObjectName(QStringLiteral("infoText"));
    infoText->setWordWrap(true);
    infoText->setTextFormat(Qt::RichText);
    infoText->setText(QStringLiteral("Pour transférer du stock à un dépositeur, utilisez <a href=\"transfert\" "
                                     "style=\"color:#0369A1; text-decoration: underline;\">Transfert stock</a> et choisissez "
                                     "son dépôt comme destination."));
    infoText->setStyleSheet(QStringLiteral("color: #0C4A6E;"));
    connect(infoText, &QLabel::linkActivated, this, [this](const QString&) {
        // Coming back does not reload.
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/transfert_stock"));
    });
    infoRow->addWidget(infoText, 1);
    _list->addWidget(info);

    if (_depositeurs.empty()) {
        auto* empty = new QWidget(host);
        empty->setObjectName(QStringLiteral("emptyState"));
        auto* col = new QVBoxLayout(empty);
        auto* shop = new QLabel(empty);
        shop->setPixmap(kesoruIconPixmap(KesoruIcon::Store, QColor(0x94, 0xA3, 0xB8), 64, devicePixelRatioF()));
        col->addWidget(shop, 0, Qt::AlignHCenter);
        col->addWidget(text(QStringLiteral("Aucun dépositeur"), 15, QFont::Medium, QStringLiteral("#64748B"), empty,
                            QStringLiteral("emptyText")),
                       0, Qt::AlignHCenter);
        _list->addWidget(empty);
    }
    for (const Depositeur& d : _depositeurs) _list->addWidget(_buildCarteDepositeur(d));
    _list->addStretch(1);
    _pages->showContent();
}

QWidget* DepositeursScreen::_buildCarteDepositeur(const Depositeur& d) {
    auto* w = new QWidget(_list->parentWidget());
    w->setObjectName(QStringLiteral("depositeurCard"));
    w->setProperty("depositeurId", QVariant::fromValue<qlonglong>(d.id));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#depositeurCard { background: white; border: 1px solid #E2E8F0; border-radius: 14px; }"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 10);
    col->setSpacing(6);
    auto* header = new QWidget(w);
    header->setObjectName(QStringLiteral("cardHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#cardHeader { background: #CCFBF1; border-top-left-radius: 14px;"
                                         " border-top-right-radius: 14px; }"));
    auto* head = new QVBoxLayout(header);
    head->setContentsMargins(16, 10, 16, 10);
    head->setSpacing(2);
    head->addWidget(text(d.nomComplet(), 15, QFont::Bold, QStringLiteral("#134E4A"), header, QStringLiteral("cardName")));
    head->addWidget(text(QStringLiteral("Code: ") + orDash(d.code), 12, QFont::Normal, QStringLiteral("#115E59"), header,
                         QStringLiteral("cardCode")));
    col->addWidget(header);
    const auto infoRow = [&](const QString& label, const QString& value) {
        auto* r = new QHBoxLayout;
        r->setContentsMargins(16, 0, 16, 0);
        auto* l = text(label + QLatin1Char(':'), 13, QFont::Medium, QStringLiteral("#64748B"), w);
        l->setFixedWidth(90);
        r->addWidget(l);
        r->addWidget(text(value, 13, QFont::Normal, QStringLiteral("#0F172A"), w, QStringLiteral("info") + label), 1);
        col->addLayout(r);
    };
    infoRow(QStringLiteral("Email"), orDash(d.email));
    infoRow(QStringLiteral("Téléphone"), orDash(d.telephone));
    infoRow(QStringLiteral("Dépôt"), orDash(d.succursaleNom));
    auto* statut = new QHBoxLayout;
    statut->setContentsMargins(16, 0, 16, 0);
    statut->addWidget(text(QStringLiteral("Statut:"), 13, QFont::Medium, QStringLiteral("#64748B"), w));
    auto* badge = text(d.isActif() ? QStringLiteral("Actif") : QStringLiteral("Inactif"), 12, QFont::Bold,
                       QStringLiteral("white"), w, QStringLiteral("statusBadge"));
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 2px 10px;")
                             .arg(d.isActif() ? QStringLiteral("#16A34A") : QStringLiteral("#DC2626")));
    statut->addWidget(badge);
    statut->addStretch(1);
    col->addLayout(statut);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 4, 16, 0);
    footer->addStretch(1);
    auto* action = new QPushButton(d.isActif() ? materialIcon(QStringLiteral("block"), Qt::white)
                                               : materialIcon(QStringLiteral("check"), Qt::white),
                                   d.isActif() ? QStringLiteral("Désactiver") : QStringLiteral("Réactiver"), w);
    action->setObjectName(QStringLiteral("statusButton"));
    action->setCursor(Qt::PointingHandCursor);
    action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " padding: 8px 16px; font-weight: 600; }")
                              .arg(d.isActif() ? QStringLiteral("#DC2626") : QStringLiteral("#16A34A")));
    connect(action, &QPushButton::clicked, this, [this, d] {
        if (d.isActif()) _desactiver(d);
        else _reactiver(d);
    });
    footer->addWidget(action);
    col->addLayout(footer);
    return w;
}

void DepositeursScreen::_reactiver(Depositeur d) {
    run(DepositeurService::activate(d.id), QStringLiteral("Erreur : "), [this](ServiceResult r) {
        if (r.success) {
            SnackBar::success(this, QStringLiteral("Dépositeur réactivé"));
            _charger();
        } else {
            SnackBar::error(this, VM::message(r, QStringLiteral("Erreur")));
        }
    });
}

void DepositeursScreen::_desactiver(Depositeur d) {
    KesoruDialogContent content;
    content.title = QStringLiteral("Désactiver ce dépositeur ?");
    content.text = VM::confirmationDesactivation(d);
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Désactiver"), KesoruDialogButton::Style::Destructive}};
    const int64_t id = d.id;
    run(KesoruDialog::ask(this, content), QString(), [this, id](int answer) {
        if (answer != 1) return;
        run(DepositeurService::deactivate(id), QStringLiteral("Erreur : "), [this](ServiceResult r) {
            if (r.success) {
                SnackBar::success(this, QStringLiteral("Dépositeur désactivé"));
                _charger();
            } else {
                SnackBar::error(this, VM::message(r, QStringLiteral("Erreur")));
            }
        });
    });
}

void DepositeursScreen::_ouvrirFormulaireCreation() {
    auto* sheet = new BottomSheet(this);
    sheet->setObjectName(QStringLiteral("creationSheet"));
    sheet->setTitle(QStringLiteral("Nouveau dépositeur"), true);
    QWidget* panel = sheet->panel();
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("creationForm"));
    form->setStyleSheet(QStringLiteral("#creationForm { background: white; }"));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 4, 0);
    col->setSpacing(4);
    scroll->setWidget(form);
    scroll->setMinimumHeight(420);
    sheet->body()->addWidget(scroll, 1);

    struct Field {
        QLineEdit* edit;
        QLabel* error;
    };
    auto fields = std::make_shared<std::map<QString, Field>>();
    const auto addField = [&](const QString& key, const QString& label, const QString& hint, bool hidden) {
        col->addWidget(text(label, 12, QFont::Medium, QStringLiteral("#475569"), form));
        auto* edit = new QLineEdit(form);
        edit->setObjectName(QStringLiteral("field_") + key);
        edit->setPlaceholderText(hint);
        if (hidden) edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CBD5E1; border-radius: 10px; padding: 8px 10px; }"));
        col->addWidget(edit);
        auto* error = text(QString(), 12, QFont::Normal, QStringLiteral("#DC2626"), form, QStringLiteral("error_") + key);
        error->hide();
        col->addWidget(error);
        (*fields)[key] = {edit, error};
    };
    addField(QStringLiteral("nom"), QStringLiteral("Nom *"), QStringLiteral("Nom de famille"), false);
    addField(QStringLiteral("prenom"), QStringLiteral("Prénom *"), QStringLiteral("Prénom"), false);
    addField(QStringLiteral("email"), QStringLiteral("Email *"), QStringLiteral("exemple@email.com"), false);
    addField(QStringLiteral("telephone"), QStringLiteral("Téléphone"), QStringLiteral("Optionnel"), false);
    addField(QStringLiteral("mot_de_passe"), QStringLiteral("Mot de passe *"), QStringLiteral("Au moins 6 caractères"), true);
    addField(QStringLiteral("code"), QStringLiteral("Code"), QStringLiteral("Auto-généré si vide"), false);
    col->addWidget(text(QStringLiteral("Statut"), 12, QFont::Medium, QStringLiteral("#475569"), form));
    auto* status = new QComboBox(form);
    status->setObjectName(QStringLiteral("field_status"));
    status->addItem(QStringLiteral("Actif"), QStringLiteral("actif"));
    status->addItem(QStringLiteral("Inactif"), QStringLiteral("inactif"));
    col->addWidget(status);
    col->addStretch(1);

    auto* create = new BusyButton(QStringLiteral("Créer le dépositeur"), panel);
    create->setObjectName(QStringLiteral("createButton"));
    create->setCursor(Qt::PointingHandCursor);
    create->setMinimumHeight(44);
    create->setStyleSheet(QStringLiteral("QPushButton { background: #0F766E; color: white; border: none; border-radius: 12px;"
                                         " padding: 10px; font-weight: 600; } QPushButton:disabled { background: #7FB8B2; }"));
    sheet->body()->addWidget(create);

    QPointer<BottomSheet> open(sheet);
    connect(create, &QPushButton::clicked, this, [this, open, create, fields, status] {
        if (!open || create->isBusy()) return;
        DepositeurService::Creation typed;
        typed.nom = fields->at(QStringLiteral("nom")).edit->text();
        typed.prenom = fields->at(QStringLiteral("prenom")).edit->text();
        typed.email = fields->at(QStringLiteral("email")).edit->text();
        typed.telephone = fields->at(QStringLiteral("telephone")).edit->text();
        typed.motDePasse = fields->at(QStringLiteral("mot_de_passe")).edit->text();
        typed.code = fields->at(QStringLiteral("code")).edit->text();
        typed.status = status->currentData().toString();
        const FormErrors errors = VM::verifier(typed);
        for (auto& [key, field] : *fields) {
            const auto it = errors.find(key);
            field.error->setText(it == errors.end() ? QString() : it->second);
            field.error->setVisible(it != errors.end());
        }
        if (!errors.empty()) return;
        create->setBusy(true);
        create->setEnabled(false);
        run(DepositeurService::create(VM::normaliser(typed)), QStringLiteral("Erreur : "),
            [this, open, create](ServiceResult r) {
                if (!open || !open->isOpen()) return;
                if (r.success) {
                    open->finish(1);
                    SnackBar::success(this, QStringLiteral("Dépositeur créé avec succès"));
                    _charger();
                    return;
                }
                create->setBusy(false);
                create->setEnabled(true);
                SnackBar::error(this, VM::message(r, QStringLiteral("Erreur")));
            });
    });
    // The floating button would stand over the sheet.
    _add->hide();
    connect(sheet, &BottomSheet::finished, this, [this] { _add->setVisible(_access); });
    sheet->open();
    fields->at(QStringLiteral("nom")).edit->setFocus(Qt::OtherFocusReason);
}

QList<FigureCard*> DepositeursScreen::figureCards() const { return _content->findChildren<FigureCard*>(); }

QList<QWidget*> DepositeursScreen::cards() const {
    QList<QWidget*> out;
    for (int i = 0; i < _list->count(); ++i)
        if (QWidget* w = _list->itemAt(i)->widget(); w && w->objectName() == QLatin1String("depositeurCard")) out << w;
    return out;
}

} // namespace kesoru
