#include "screens/clients/cumul_clients_screen.h"

#include "app/navigator.h"
#include "screens/clients/clients_widgets.h"
#include "screens/clients/server_pages.h"
#include "services/cumul_clients_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/cumul_clients_viewmodel.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

using VM = CumulClientsViewModel;

// The bakery's amber, the figures' and amounts' tone.
QColor accent() { return toneColors(StatusTone::Warning, false).text; }
using clients::ink;
using clients::muted;

QLabel* text(const QString& t, int size, QFont::Weight weight, const QColor& color, QWidget* parent, const QString& name = {}) {
    return clients::label(t, size, weight, color, parent, name);
}

QWidget* card(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(styles::card(name, false));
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
    _content->setStyleSheet(clients::pageStyle(QStringLiteral("cumulContent")));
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
        c->showValueFirst(accent());
        row->addWidget(c, 1);
    };
    figure(QStringLiteral("Clients boulangerie"), QString::number(_clients.size()));
    figure(QStringLiteral("Cumul en attente"), VM::fmt(VM::totalCumul(_clients)) + QStringLiteral(" FC"));
    figure(QStringLiteral("Pourcentage défaut"), VM::figurePourcentage(_pourcentageDefaut));
    _list->addWidget(figures);

    const auto heading = [&](const QString& t) {
        auto* l = text(t, 16, QFont::Bold, ink(), host, QStringLiteral("heading"));
        l->setContentsMargins(0, 10, 0, 2);
        _list->addWidget(l);
    };
    const auto notice = [&](const QString& t) {
        auto* l = text(t, 14, QFont::Normal, muted(), host, QStringLiteral("notice"));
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
    names->addWidget(text(VM::nom(client), 15, QFont::Bold, ink(), w, QStringLiteral("clientName")));
    const QString phone = VM::texte(client, "phone");
    if (!phone.isEmpty()) names->addWidget(text(phone, 12, QFont::Normal, muted(), w, QStringLiteral("clientPhone")));
    top->addLayout(names, 1);
    auto* pay = new QPushButton(materialIcon(QStringLiteral("payments"), Qt::white), QStringLiteral("Payer"), w);
    pay->setObjectName(QStringLiteral("payButton"));
    pay->setCursor(Qt::PointingHandCursor);
    pay->setEnabled(VM::nombre(client, "cumul") > 0);
    pay->setStyleSheet(styles::primaryButton(StatusTone::Warning));
    connect(pay, &QPushButton::clicked, this, [this, client] { _ouvrirModalPaiement(client); });
    top->addWidget(pay, 0, Qt::AlignTop);
    col->addLayout(top);
    auto* rule = new QFrame(w);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(clients::ruleColour())));
    col->addWidget(rule);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(text(QStringLiteral("Cumul: ") + VM::fmt(VM::nombre(client, "cumul")) + QStringLiteral(" FC"), 14,
                           QFont::Bold, accent(), w, QStringLiteral("clientCumul")));
    bottom->addStretch(1);
    bottom->addWidget(text(VM::dernierPaiement(client), 12, QFont::Normal, muted(), w,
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
    left->addWidget(text(VM::nom(payment), 14, QFont::DemiBold, ink(), w, QStringLiteral("historyName")));
    left->addWidget(text(QStringLiteral("Cumul: ") + VM::fmt(VM::nombre(payment, "total_achats")) + QStringLiteral(" FC"), 12,
                         QFont::Normal, muted(), w, QStringLiteral("historyCumul")));
    if (!VM::texte(payment, "created_at").isEmpty())
        left->addWidget(text(VM::dateHistorique(payment), 12, QFont::Normal, muted(), w,
                             QStringLiteral("historyDate")));
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    auto* pct = text(VM::pourcentageHistorique(payment), 12, QFont::Normal, muted(), w,
                     QStringLiteral("historyPourcentage"));
    pct->setAlignment(Qt::AlignRight);
    right->addWidget(pct);
    auto* paid = text(VM::fmt(VM::nombre(payment, "montant_paye")) + QStringLiteral(" FC"), 15, QFont::Bold, accent(), w,
                      QStringLiteral("historyMontant"));
    paid->setAlignment(Qt::AlignRight);
    right->addWidget(paid);
    row->addLayout(right);
    return w;
}

namespace {
// A free coroutine: its arguments live in its frame, whatever becomes of the form meanwhile.
QCoro::Task<FormErrors> payerCumul(int64_t clientId, QString nom, std::shared_ptr<QString> succes, Json values) {
    FormErrors errors;
    const Json& typed = values["pourcentage"];
    const double p = VM::lirePourcentage(typed.is_string() ? QString::fromStdString(typed.get<std::string>()) : QString());
    if (!VM::pourcentageValide(p)) {
        errors[QString()] = QStringLiteral("Pourcentage invalide");
        co_return errors;
    }
    QCoro::Task<ServiceResult> paying = CumulClientsService::payer(clientId, p);
    const ServiceResult result = co_await paying;
    if (result.success) *succes = VM::succes(result, nom);
    else errors[QString()] = result.message.isEmpty() ? QStringLiteral("Erreur") : result.message;
    co_return errors;
}
} // namespace

void CumulClientsScreen::_ouvrirModalPaiement(Json client) {
    const QString nom = VM::nom(client);
    const double cumul = VM::nombre(client, "cumul");
    const int64_t clientId = int64_t(VM::nombre(client, "id"));

    RecordField pourcentage{QStringLiteral("pourcentage"), QStringLiteral("Pourcentage à payer (%)"), RecordField::Kind::Text};
    // The success line names what the server paid: kept from the reply for the message.
    auto succes = std::make_shared<QString>();
    RecordFormSheet* form = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Payer le cumul"),
         .objectName = QStringLiteral("paymentSheet"),
         .saveLabel = QStringLiteral("Confirmer le paiement"),
         .heightFraction = 0.6,
         .dialogOnDesktop = false},
        {pourcentage}, Json{{"pourcentage", VM::champPourcentage(_pourcentageDefaut).toStdString()}},
        [clientId, nom, succes](Json values) { return payerCumul(clientId, nom, succes, std::move(values)); });
    RecordForm* fields = form->form();
    auto* summary = new QWidget(fields);
    auto* col = new QVBoxLayout(summary);
    col->setContentsMargins(0, 0, 0, 0);
    auto* who = new QLabel(summary);
    who->setObjectName(QStringLiteral("sheetClient"));
    who->setTextFormat(Qt::RichText);
    who->setText(QStringLiteral("Client : <b>%1</b>").arg(nom.toHtmlEscaped()));
    col->addWidget(who);
    col->addWidget(text(QStringLiteral("Cumul d'achats: ") + VM::fmt(cumul) + QStringLiteral(" FC"), 14, QFont::Normal,
                        clients::caption(), summary, QStringLiteral("sheetCumul")));
    auto* box = new QWidget(summary);
    box->setObjectName(QStringLiteral("previewBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#previewBox { %1 }").arg(styles::toneBox(StatusTone::Warning, false)));
    auto* boxCol = new QVBoxLayout(box);
    boxCol->addWidget(text(QStringLiteral("Montant à verser"), 12, QFont::Medium, toneColors(StatusTone::Warning, false).onTint, box));
    auto* preview = text(VM::apercu(cumul, _pourcentageDefaut), 24, QFont::Bold, accent(), box, QStringLiteral("previewAmount"));
    boxCol->addWidget(preview);
    col->addWidget(box);
    fields->addSection(summary);
    auto* field = qobject_cast<QLineEdit*>(fields->editor(QStringLiteral("pourcentage")));
    connect(field, &QLineEdit::textChanged, preview,
            [preview, cumul](const QString& t) { preview->setText(VM::apercu(cumul, VM::lirePourcentage(t))); });
    connect(form, &RecordFormSheet::refused, this, [this](const FormErrors& errors) {
        if (const auto it = errors.find(QString()); it != errors.end()) SnackBar::error(this, it->second);
    });
    connect(form, &RecordFormSheet::saved, this, [this, succes] {
        SnackBar::success(this, *succes);
        reload();
    });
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
