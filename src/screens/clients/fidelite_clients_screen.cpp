#include "screens/clients/fidelite_clients_screen.h"

#include "app/navigator.h"
#include "screens/clients/clients_widgets.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/fidelite_client.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/fidelite_clients_viewmodel.h"
#include "widgets/busy_button.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/offline_banner.h"
#include "widgets/snack_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace kesoru {

namespace {

using namespace clients;

constexpr int kDialogWidth = 440;

using VM = FideliteClientsViewModel;
using namespace std::chrono_literals;

// The programme's accent: the theme's.
QColor accent() { return KesoruDesktopPalette(false).accent(); }
constexpr int kCardHeight = 128;

struct CardGeometry {
    QRectF card, disc, historique, points;
};

CardGeometry geometryOf(const QRect& item) {
    CardGeometry g;
    g.card = QRectF(item).adjusted(12, 5, -12, -5);
    g.disc = QRectF(g.card.left() + 14, g.card.top() + 14, 42, 42);
    const qreal y = g.card.bottom() - 40;
    g.points = QRectF(g.card.right() - 14 - 100, y, 100, 30);
    g.historique = QRectF(g.points.left() - 8 - 110, y, 110, 30);
    return g;
}

class MemberDelegate : public QStyledItemDelegate {
public:
    MemberDelegate(const FideliteMembresModel* model, QObject* parent) : QStyledItemDelegate(parent), _model(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kCardHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Json& m = _model->membreAt(index.row());
        const CardGeometry g = geometryOf(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(g.card, 12, 12);
        p->fillPath(card, Qt::white);
        p->setPen(QPen(ruleColour(), 1));
        p->drawPath(card);
        const QColor level = VM::couleurNiveau(VM::texte(m, "level"));
        QColor disc = level;
        disc.setAlphaF(0.15);
        p->setPen(Qt::NoPen);
        p->setBrush(disc);
        p->drawEllipse(g.disc);
        p->drawPixmap(g.disc.adjusted(9, 9, -9, -9).toRect(), materialIconPixmap(QStringLiteral("star"), level, 24));

        const qreal left = g.disc.right() + 12;
        const qreal right = g.card.right() - 14;
        const qreal pointsWidth = 110;
        const qreal w = right - left - pointsWidth;
        p->setPen(ink());
        p->setFont(kesoruFont(15, QFont::Bold));
        p->drawText(QRectF(left, g.card.top() + 10, w, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(VM::nom(m), Qt::ElideRight, int(w)));
        p->setPen(muted());
        p->setFont(kesoruFont(12));
        p->drawText(QRectF(left, g.card.top() + 34, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(VM::ligneCarte(m), Qt::ElideRight, int(w)));
        p->drawText(QRectF(left, g.card.top() + 52, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    VM::pointsUtilises(m) + QStringLiteral(" points déjà utilisés"));
        p->setPen(accent());
        p->setFont(kesoruFont(20, QFont::Bold));
        p->drawText(QRectF(right - pointsWidth, g.card.top() + 10, pointsWidth, 28), Qt::AlignRight | Qt::AlignVCenter,
                    VM::pointsDisponibles(m));
        p->setPen(muted());
        p->setFont(kesoruFont(11));
        p->drawText(QRectF(right - pointsWidth, g.card.top() + 38, pointsWidth, 16), Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("disponibles"));
        for (const auto& [rect, text] : {std::pair{g.historique, QStringLiteral("Historique")}, std::pair{g.points, QStringLiteral("Points")}}) {
            QPainterPath b;
            b.addRoundedRect(rect, 8, 8);
            p->setPen(QPen(accent(), 1));
            p->setBrush(Qt::NoBrush);
            p->drawPath(b);
            p->setFont(kesoruFont(12, QFont::DemiBold));
            p->drawText(rect, Qt::AlignCenter, text);
        }
        p->restore();
    }

private:
    const FideliteMembresModel* _model;
};




} // namespace

FideliteClientsScreen::FideliteClientsScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("FideliteClientsScreen"));
    setFont(kesoruFont(14));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Clients fidèles"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _charger(); });
    root->addWidget(_titleBar);
    _banner = new OfflineBanner(
        QStringLiteral("Mode hors ligne - dernières données connues, les actions (inscrire, ajuster) nécessitent une connexion"),
        OfflineBanner::Driven::ByScreen, this);
    root->addWidget(_banner);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("fideliteContent"));
    content->setStyleSheet(clients::pageStyle(QStringLiteral("fideliteContent")));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 0);
    col->setSpacing(8);
    _search = lineField(QStringLiteral("Rechercher par nom, téléphone, carte..."), content, QStringLiteral("searchField"));
    col->addWidget(_search);

    _pages = new QStackedWidget(content);
    auto* loading = new QWidget(_pages);
    auto* loadingCol = new QVBoxLayout(loading);
    loadingCol->addStretch(1);
    loadingCol->addWidget(new KesoruSpinner(accent(), 36, loading), 0, Qt::AlignHCenter);
    loadingCol->addStretch(1);
    _pages->addWidget(loading);
    auto* messagePage = new QWidget(_pages);
    auto* messageCol = new QVBoxLayout(messagePage);
    messageCol->addStretch(1);
    _messageLabel = label(QString(), 15, QFont::Medium, muted(), messagePage, QStringLiteral("messageText"));
    _messageLabel->setAlignment(Qt::AlignCenter);
    _messageLabel->setWordWrap(true);
    messageCol->addWidget(_messageLabel);
    _retry = new QPushButton(QStringLiteral("Réessayer"), messagePage);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setStyleSheet(styles::outlinedButton(false));
    messageCol->addWidget(_retry, 0, Qt::AlignHCenter);
    messageCol->addStretch(2);
    _pages->addWidget(messagePage);
    auto* listPage = new QWidget(_pages);
    auto* listCol = new QVBoxLayout(listPage);
    listCol->setContentsMargins(0, 0, 0, 0);
    _notice = label(QString(), 14, QFont::Normal, muted(), listPage, QStringLiteral("noticeText"));
    _notice->setAlignment(Qt::AlignCenter);
    _notice->setVisible(false);
    listCol->addWidget(_notice);
    _model = new FideliteMembresModel(this);
    _view = new QListView(listPage);
    _view->setObjectName(QStringLiteral("membresList"));
    _view->setModel(_model);
    _view->setItemDelegate(new MemberDelegate(_model, _view));
    _view->setUniformItemSizes(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _view->viewport()->installEventFilter(this);
    listCol->addWidget(_view, 1);
    _pages->addWidget(listPage);
    col->addWidget(_pages, 1);
    root->addWidget(content, 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _model->setFilter(t);
        _render();
    });
    connect(_retry, &QPushButton::clicked, this, [this] { _charger(); });
}

FideliteClientsScreen::~FideliteClientsScreen() = default;

void FideliteClientsScreen::_charger() {
    _loading = true;
    _message.reset();
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    if (const std::optional<Json> cached = VM::lireCache(company)) _model->setMembres(*cached);
    // The list kept from last time shows while the server is asked.
    if (!_model->isEmpty()) _loading = false;
    _render();
    run(ConnectivityService::hasInternet(), QStringLiteral("Erreur : "), [this, company](bool online) {
        if (!online) {
            _offline = true;
            _loading = false;
            if (_model->isEmpty()) _message = QStringLiteral("Hors ligne - aucune donnée en cache");
            _render();
            return;
        }
        const std::optional<QString> token = AuthService::instance().getToken();
        if (!token) {
            _loading = false;
            _message = QStringLiteral("Session invalide");
            _render();
            return;
        }
        run(FideliteClient::liste(*token), QStringLiteral("Erreur : "), [this, company](FideliteListe l) {
            switch (l.outcome) {
            case FideliteListe::Outcome::accepted:
                _model->setMembres(l.clients);
                _offline = false;
                _message.reset();
                VM::ecrireCache(_model->membres(), company);
                break;
            case FideliteListe::Outcome::refused:
                if (_model->isEmpty()) _message = l.message.isEmpty() ? QStringLiteral("Erreur") : l.message;
                break;
            case FideliteListe::Outcome::failed:
                _offline = true;
                if (_model->isEmpty()) _message = QStringLiteral("Connexion Internet requise");
                break;
            }
            _loading = false;
            _render();
        });
    });
}

void FideliteClientsScreen::_render() {
    _banner->setOffline(_offline);
    if (_loading) return _pages->setCurrentIndex(0);
    if (_message && _model->isEmpty()) {
        _messageLabel->setText(*_message);
        return _pages->setCurrentIndex(1);
    }
    _pages->setCurrentIndex(2);
    const bool none = _model->rowCount() == 0;
    _notice->setText(!none                ? QString()
                     : _model->isEmpty() ? QStringLiteral("Aucun client inscrit au programme de fidélité")
                                         : QStringLiteral("Aucun résultat"));
    _notice->setVisible(none);
    _view->setVisible(!none);
}

QString FideliteClientsScreen::bodyText() const {
    if (_pages->currentIndex() == 1) return _messageLabel->text();
    if (_pages->currentIndex() == 2 && _notice->isVisible()) return _notice->text();
    return {};
}

bool FideliteClientsScreen::isListShown() const { return _pages->currentIndex() == 2 && _model->rowCount() > 0; }

QRect FideliteClientsScreen::cardButton(int row, const QString& name) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    const CardGeometry g = geometryOf(_view->visualRect(_model->index(row)));
    if (name == QLatin1String("Historique")) return g.historique.toRect();
    if (name == QLatin1String("Points")) return g.points.toRect();
    return {};
}

bool FideliteClientsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = _view->indexAt(pos);
        if (index.isValid()) {
            const CardGeometry g = geometryOf(_view->visualRect(index));
            if (g.historique.contains(pos)) _showHistorique(_model->membreAt(index.row()));
            else if (g.points.contains(pos)) _showAjusterPoints(_model->membreAt(index.row()));
        }
        return true;
    }
    return KesoruScreen::eventFilter(watched, event);
}

void FideliteClientsScreen::_showAjusterPoints(Json membre) {
    run(ConnectivityService::hasInternet(), QStringLiteral("Erreur : "), [this, membre](bool online) {
        if (!online) {
            SnackBar::warning(this, QStringLiteral("Connexion Internet requise pour ajuster les points"), 4s);
            return;
        }
        QVBoxLayout* body = nullptr;
        QDialog* d = newDialog(this, QStringLiteral("ajusterDialog"), QStringLiteral("Ajuster les points - ") + VM::nom(membre), &body, kDialogWidth);
        body->addWidget(label(QStringLiteral("Solde actuel : ") + VM::pointsDisponibles(membre) + QStringLiteral(" points"), 13,
                              QFont::Normal, muted(), d, QStringLiteral("soldeLine")));
        body->addWidget(label(QStringLiteral("Points (négatif pour retirer)"), 12, QFont::Medium, caption(), d));
        QLineEdit* points = lineField(QStringLiteral("Ex: 50 ou -20"), d, QStringLiteral("pointsField"));
        points->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        body->addWidget(points);
        body->addWidget(label(QStringLiteral("Motif (optionnel)"), 12, QFont::Medium, caption(), d));
        QLineEdit* reason = lineField(QString(), d, QStringLiteral("motifField"));
        body->addWidget(reason);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"), d);
        cancel->setStyleSheet(textButtonStyle());
        auto* validate = new BusyButton(QStringLiteral("Valider"), d);
        validate->setObjectName(QStringLiteral("validateButton"));
        validate->setStyleSheet(styles::primaryButton());
        buttons->addWidget(cancel);
        buttons->addWidget(validate);
        body->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
        QPointer<QDialog> open(d);
        const std::optional<int64_t> clientId = VM::clientId(membre);
        connect(validate, &QPushButton::clicked, this, [this, open, points, reason, validate, clientId] {
            if (!open || validate->isBusy()) return;
            const std::optional<int64_t> n = VM::lirePoints(points->text());
            if (!n) {
                SnackBar::warning(this, QStringLiteral("Entrez un nombre de points valide"), 4s);
                return;
            }
            validate->setBusy(true);
            validate->setEnabled(false);
            const std::optional<QString> token = AuthService::instance().getToken();
            const auto done = [this, open](bool ok) {
                // Closed before the answer: the user gave up on it.
                if (!open) return;
                open->accept();
                if (ok) {
                    SnackBar::success(this, QStringLiteral("Points ajustés ✅"));
                    _charger();
                } else {
                    SnackBar::error(this, QStringLiteral("Erreur lors de l'ajustement"));
                }
            };
            if (!token || !clientId) return done(false);
            run(FideliteClient::ajusterPoints(*token, *clientId, *n, reason->text().trimmed()), QStringLiteral("Erreur : "), done);
        });
        d->open();
        points->setFocus(Qt::OtherFocusReason);
    });
}

void FideliteClientsScreen::_showHistorique(Json membre) {
    run(ConnectivityService::hasInternet(), QStringLiteral("Erreur : "), [this, membre](bool online) {
        if (!online) {
            SnackBar::warning(this, QStringLiteral("Connexion Internet requise pour l'historique"), 4s);
            return;
        }
        QVBoxLayout* body = nullptr;
        QDialog* d = newDialog(this, QStringLiteral("historiqueDialog"), QStringLiteral("Historique - ") + VM::nom(membre), &body, kDialogWidth);
        d->setMinimumWidth(520);
        auto* area = new QStackedWidget(d);
        area->setObjectName(QStringLiteral("historiqueBody"));
        area->setFixedHeight(400);
        auto* spinnerPage = new QWidget(area);
        auto* spinnerCol = new QVBoxLayout(spinnerPage);
        spinnerCol->addWidget(new KesoruSpinner(accent(), 30, spinnerPage), 0, Qt::AlignCenter);
        area->addWidget(spinnerPage);
        body->addWidget(area);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* close = new QPushButton(QStringLiteral("Fermer"), d);
        close->setStyleSheet(textButtonStyle());
        buttons->addWidget(close);
        body->addLayout(buttons);
        connect(close, &QPushButton::clicked, d, &QDialog::reject);
        d->open();

        QPointer<QDialog> open(d);
        const std::optional<QString> token = AuthService::instance().getToken();
        const std::optional<int64_t> clientId = VM::clientId(membre);
        const auto show = [open, area](Json transactions) {
            if (!open) return;
            if (transactions.empty()) {
                auto* none = label(QStringLiteral("Aucune transaction"), 14, QFont::Normal, muted(), area, QStringLiteral("noTransaction"));
                none->setAlignment(Qt::AlignCenter);
                area->setCurrentIndex(area->addWidget(none));
                return;
            }
            auto* scroll = new QScrollArea(area);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            auto* host = new QWidget;
            auto* col = new QVBoxLayout(host);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            for (const Json& t : transactions) {
                const bool gain = VM::gain(t);
                const QColor colour = gain ? tone(StatusTone::Success) : tone(StatusTone::Danger);
                auto* row = new QWidget(host);
                row->setObjectName(QStringLiteral("transactionRow"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(4, 6, 4, 6);
                auto* icon = new QLabel(row);
                icon->setPixmap(materialIconPixmap(gain ? QStringLiteral("add_circle") : QStringLiteral("remove_circle"), colour, 22));
                line->addWidget(icon);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(1);
                texts->addWidget(label(VM::titreTransaction(t), 13, QFont::Medium, ink(), row, QStringLiteral("transactionTitle")));
                texts->addWidget(label(VM::texte(t, "created_at"), 11, QFont::Normal, muted(), row, QStringLiteral("transactionDate")));
                line->addLayout(texts, 1);
                line->addWidget(label(VM::pointsTransaction(t), 14, QFont::Bold, colour, row, QStringLiteral("transactionPoints")));
                col->addWidget(row);
                auto* rule = new QFrame(host);
                rule->setFrameShape(QFrame::HLine);
                rule->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(ruleColour())));
                col->addWidget(rule);
            }
            col->addStretch(1);
            scroll->setWidget(host);
            area->setCurrentIndex(area->addWidget(scroll));
        };
        if (!token || !clientId) return show(Json::array());
        run(FideliteClient::historique(*token, *clientId), QStringLiteral("Erreur : "), show);
    });
}

} // namespace kesoru
