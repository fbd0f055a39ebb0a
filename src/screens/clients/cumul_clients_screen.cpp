#include "screens/clients/cumul_clients_screen.h"

#include "app/navigator.h"
#include "screens/clients/server_pages.h"
#include "services/cumul_clients_service.h"
#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"
#include "viewmodels/cumul_clients_viewmodel.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

using VM = CumulClientsViewModel;

const QColor kAccent(0xB4, 0x53, 0x09); // the bakery's amber

QLabel* text(const QString& t, int size, QFont::Weight weight, const QString& color, QWidget* parent,
             const QString& name = {}) {
    auto* l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QWidget* card(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E2E8F0; border-radius: 14px; }").arg(name));
    return w;
}

} // namespace

CumulClientsScreen::CumulClientsScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("CumulClientsScreen"));
    setFont(kesoruFont(14));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Cumul clients — Boulangerie"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _charger(); });
    root->addWidget(_titleBar);

    _pages = new ServerPages(QStringLiteral("Accès non autorisé"), [this] { _charger(); }, this);
    auto* scroll = new QScrollArea(_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("cumulContent"));
    _content->setStyleSheet(QStringLiteral("#cumulContent { background: #F1F5F9; }"));
    auto* centre = new QHBoxLayout(_content);
    centre->setContentsMargins(16, 16, 16, 24);
    auto* host = new QWidget(_content);
    host->setMaximumWidth(900);
    _list = new QVBoxLayout(host);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(10);
    centre->addWidget(host, 1);
    scroll->setWidget(_content);
    _pages->setContent(scroll);
    root->addWidget(_pages, 1);
    _render();
}

CumulClientsScreen::~CumulClientsScreen() = default;

void CumulClientsScreen::_charger() {
    _loading = true;
    _message.reset();
    _render();
    _access = VM::hasAccess(_auth.getCurrentUser());
    if (!_access) {
        _loading = false;
        _render();
        return;
    }
    run(
        CumulClientsService::list(), QStringLiteral("Erreur : "),
        [this](ServiceResult result) {
            if (result.success) {
                CumulClientsListe l = VM::lireListe(result);
                _clients = std::move(l.clients);
                _historique = std::move(l.historique);
                _pourcentageDefaut = l.pourcentageDefaut;
            } else {
                // The rows stay as they were, behind the message.
                _message = VM::messageEchec(result);
            }
        },
        [this] {
            _loading = false;
            _render();
        });
}

void CumulClientsScreen::_render() {
    _refresh->setEnabled(!_loading);
    if (_loading) return _pages->showLoading();
    if (!_access) return _pages->showRefusal();
    if (_message) return _pages->showMessage(*_message);

    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto* host = _list->parentWidget();
    auto* figures = new QWidget(host);
    figures->setObjectName(QStringLiteral("figures"));
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const auto figure = [&](const QString& label, const QString& value) {
        auto* c = new FigureCard(label, value, figures);
        c->showValueFirst(kAccent);
        row->addWidget(c, 1);
    };
    figure(QStringLiteral("Clients boulangerie"), QString::number(_clients.size()));
    figure(QStringLiteral("Cumul en attente"), VM::fmt(VM::totalCumul(_clients)) + QStringLiteral(" FC"));
    figure(QStringLiteral("Pourcentage défaut"), VM::figurePourcentage(_pourcentageDefaut));
    _list->addWidget(figures);

    const auto heading = [&](const QString& t) {
        auto* l = text(t, 16, QFont::Bold, QStringLiteral("#0F172A"), host, QStringLiteral("heading"));
        l->setContentsMargins(0, 10, 0, 2);
        _list->addWidget(l);
    };
    const auto notice = [&](const QString& t) {
        auto* l = text(t, 14, QFont::Normal, QStringLiteral("#64748B"), host, QStringLiteral("notice"));
        l->setWordWrap(true);
        _list->addWidget(l);
    };
    heading(QStringLiteral("Chiffre d'affaires par client"));
    if (_clients.empty()) notice(QStringLiteral("Aucun client n'a encore acheté dans le secteur boulangerie."));
    for (const Json& c : _clients) _list->addWidget(_buildClientCard(c));
    heading(QStringLiteral("Historique des paiements"));
    if (_historique.empty()) notice(QStringLiteral("Aucun paiement de cumul effectué pour le moment."));
    for (const Json& h : _historique) _list->addWidget(_buildHistoriqueRow(h));
    _list->addStretch(1);
    _pages->showContent();
}

QWidget* CumulClientsScreen::_buildClientCard(const Json& client) {
    QWidget* w = card(_list->parentWidget(), QStringLiteral("clientCard"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(VM::nom(client), 15, QFont::Bold, QStringLiteral("#0F172A"), w, QStringLiteral("clientName")));
    const QString phone = VM::texte(client, "phone");
    if (!phone.isEmpty()) names->addWidget(text(phone, 12, QFont::Normal, QStringLiteral("#64748B"), w, QStringLiteral("clientPhone")));
    top->addLayout(names, 1);
    auto* pay = new QPushButton(materialIcon(QStringLiteral("payments"), Qt::white), QStringLiteral("Payer"), w);
    pay->setObjectName(QStringLiteral("payButton"));
    pay->setCursor(Qt::PointingHandCursor);
    pay->setEnabled(VM::nombre(client, "cumul") > 0);
    pay->setStyleSheet(QStringLiteral("QPushButton { background: #B45309; color: white; border: none; border-radius: 10px;"
                                      " padding: 8px 16px; font-weight: 600; } QPushButton:disabled { background: #E2E8F0;"
                                      " color: #94A3B8; }"));
    connect(pay, &QPushButton::clicked, this, [this, client] { _ouvrirModalPaiement(client); });
    top->addWidget(pay, 0, Qt::AlignTop);
    col->addLayout(top);
    auto* rule = new QFrame(w);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    col->addWidget(rule);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(text(QStringLiteral("Cumul: ") + VM::fmt(VM::nombre(client, "cumul")) + QStringLiteral(" FC"), 14,
                           QFont::Bold, kAccent.name(), w, QStringLiteral("clientCumul")));
    bottom->addStretch(1);
    bottom->addWidget(text(VM::dernierPaiement(client), 12, QFont::Normal, QStringLiteral("#64748B"), w,
                           QStringLiteral("clientDernier")));
    col->addLayout(bottom);
    return w;
}

QWidget* CumulClientsScreen::_buildHistoriqueRow(const Json& payment) {
    QWidget* w = card(_list->parentWidget(), QStringLiteral("historyRow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(16, 10, 16, 10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(text(VM::nom(payment), 14, QFont::DemiBold, QStringLiteral("#0F172A"), w, QStringLiteral("historyName")));
    left->addWidget(text(QStringLiteral("Cumul: ") + VM::fmt(VM::nombre(payment, "total_achats")) + QStringLiteral(" FC"), 12,
                         QFont::Normal, QStringLiteral("#64748B"), w, QStringLiteral("historyCumul")));
    if (!VM::texte(payment, "created_at").isEmpty())
        left->addWidget(text(VM::dateHistorique(payment), 12, QFont::Normal, QStringLiteral("#64748B"), w,
                             QStringLiteral("historyDate")));
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    auto* pct = text(VM::pourcentageHistorique(payment), 12, QFont::Normal, QStringLiteral("#64748B"), w,
                     QStringLiteral("historyPourcentage"));
    pct->setAlignment(Qt::AlignRight);
    right->addWidget(pct);
    auto* paid = text(VM::fmt(VM::nombre(payment, "montant_paye")) + QStringLiteral(" FC"), 15, QFont::Bold, kAccent.name(), w,
                      QStringLiteral("historyMontant"));
    paid->setAlignment(Qt::AlignRight);
    right->addWidget(paid);
    row->addLayout(right);
    return w;
}

void CumulClientsScreen::_ouvrirModalPaiement(Json client) {
    const QString nom = VM::nom(client);
    const double cumul = VM::nombre(client, "cumul");
    const int64_t clientId = int64_t(VM::nombre(client, "id"));

    auto* sheet = new BottomSheet(this);
    sheet->setObjectName(QStringLiteral("paymentSheet"));
    sheet->setTitle(QStringLiteral("Payer le cumul"), true);
    QWidget* panel = sheet->panel();
    auto* who = new QLabel(panel);
    who->setObjectName(QStringLiteral("sheetClient"));
    who->setTextFormat(Qt::RichText);
    who->setText(QStringLiteral("Client : <b>%1</b>").arg(nom.toHtmlEscaped()));
    sheet->body()->addWidget(who);
    sheet->body()->addWidget(text(QStringLiteral("Cumul d'achats: ") + VM::fmt(cumul) + QStringLiteral(" FC"), 14,
                                  QFont::Normal, QStringLiteral("#334155"), panel, QStringLiteral("sheetCumul")));
    sheet->body()->addWidget(text(QStringLiteral("Pourcentage à payer (%)"), 12, QFont::Medium, QStringLiteral("#475569"), panel));
    auto* field = new QLineEdit(VM::champPourcentage(_pourcentageDefaut), panel);
    field->setObjectName(QStringLiteral("pourcentageField"));
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CBD5E1; border-radius: 10px; padding: 9px 10px; }"));
    sheet->body()->addWidget(field);
    auto* box = new QWidget(panel);
    box->setObjectName(QStringLiteral("previewBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#previewBox { background: #FEF3C7; border-radius: 12px; }"));
    auto* boxCol = new QVBoxLayout(box);
    boxCol->addWidget(text(QStringLiteral("Montant à verser"), 12, QFont::Medium, QStringLiteral("#92400E"), box));
    auto* preview = text(VM::apercu(cumul, _pourcentageDefaut), 24, QFont::Bold, kAccent.name(), box,
                         QStringLiteral("previewAmount"));
    boxCol->addWidget(preview);
    sheet->body()->addWidget(box);
    connect(field, &QLineEdit::textChanged, preview,
            [preview, cumul](const QString& t) { preview->setText(VM::apercu(cumul, VM::lirePourcentage(t))); });
    auto* confirm = new BusyButton(QStringLiteral("Confirmer le paiement"), panel);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setMinimumHeight(44);
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #B45309; color: white; border: none; border-radius: 12px;"
                                          " padding: 10px; font-weight: 600; } QPushButton:disabled { background: #D6B38A; }"));
    sheet->body()->addWidget(confirm);

    QPointer<BottomSheet> open(sheet);
    connect(confirm, &QPushButton::clicked, this, [this, open, confirm, field, clientId, nom] {
        if (!open || confirm->isBusy()) return;
        const double pourcentage = VM::lirePourcentage(field->text());
        if (!VM::pourcentageValide(pourcentage)) {
            SnackBar::error(this, QStringLiteral("Pourcentage invalide"));
            return;
        }
        confirm->setBusy(true);
        confirm->setEnabled(false);
        run(CumulClientsService::payer(clientId, pourcentage), QStringLiteral("Erreur : "),
            [this, open, confirm, nom](ServiceResult result) {
                // Closed meanwhile: the outcome is no longer anyone's to see.
                if (!open || !open->isOpen()) return;
                if (result.success) {
                    open->finish(1);
                    SnackBar::success(this, VM::succes(result, nom));
                    _charger();
                    return;
                }
                confirm->setBusy(false);
                confirm->setEnabled(true);
                SnackBar::error(this, result.message.isEmpty() ? QStringLiteral("Erreur") : result.message);
            });
    });
    sheet->open();
    field->setFocus(Qt::OtherFocusReason);
}

QList<FigureCard*> CumulClientsScreen::figureCards() const { return _content->findChildren<FigureCard*>(); }

QList<QWidget*> CumulClientsScreen::clientCards() const {
    QList<QWidget*> out;
    for (int i = 0; i < _list->count(); ++i)
        if (QWidget* w = _list->itemAt(i)->widget(); w && w->objectName() == QLatin1String("clientCard")) out << w;
    return out;
}

QList<QWidget*> CumulClientsScreen::historyRows() const {
    QList<QWidget*> out;
    for (int i = 0; i < _list->count(); ++i)
        if (QWidget* w = _list->itemAt(i)->widget(); w && w->objectName() == QLatin1String("historyRow")) out << w;
    return out;
}

} // namespace kesoru
