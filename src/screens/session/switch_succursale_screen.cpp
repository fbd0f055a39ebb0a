#include "screens/session/switch_succursale_screen.h"

#include "app/navigator.h"
#include "core/http.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/connectivity_service.h"
#include "services/succursale_database_service.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <stdexcept>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kTimeout = 15s;
const QColor kGreen(0x16, 0xA3, 0x4A);
const QString kFirstTime = QStringLiteral("Connexion internet requise pour configurer les succursales la première fois.");
const QString kNone = QStringLiteral("Aucune succursale disponible");

enum Page { LoadingPage, EmptyPage, ListPage };

// A value of the server's `current` object read as an integer from its text.
std::optional<int64_t> integerFromText(const Json* v) {
    if (!v) return std::nullopt;
    QString text;
    if (v->is_string())
        text = toQString(v->get<std::string>());
    else if (v->is_number_integer())
        text = QString::number(v->get<int64_t>());
    else
        return std::nullopt;
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

QString textOf(const Json& v) { return v.is_string() ? toQString(v.get<std::string>()) : toQString(v.dump()); }

QUrl succursalesUrl(const AuthService& auth, http::QueryItems query) {
    return http::withQuery(QUrl(auth.baseUrl() + QStringLiteral("succursales.php")), query);
}

// The "Changer" button, with a small spinner in place of its text while a change runs.
class ChangeButton : public QPushButton {
public:
    explicit ChangeButton(QWidget* parent) : QPushButton(QStringLiteral("Changer"), parent) {
        setCursor(Qt::PointingHandCursor);
        setFont(kesoruFont(14, QFont::DemiBold));
        setMinimumWidth(104);
        setStyleSheet(QStringLiteral(
            "QPushButton { background: #2E8FD6; color: white; border: none; border-radius: 10px; padding: 9px 18px; }"
            "QPushButton:hover { background: #2680C2; }"
            "QPushButton:disabled { background: #9CC7EA; color: rgba(255,255,255,0.85); }"));
        _spin = new QVariantAnimation(this);
        _spin->setStartValue(0.0);
        _spin->setEndValue(360.0);
        _spin->setDuration(900);
        _spin->setLoopCount(-1);
        connect(_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void setBusy(bool busy) {
        _busy = busy;
        setEnabled(!busy);
        busy ? _spin->start() : _spin->stop();
        update();
    }
    bool isBusy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!_busy) {
            QPushButton::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9C, 0xC7, 0xEA));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, int(-_spin->currentValue().toDouble() * 16), 100 * 16);
    }

private:
    bool _busy = false;
    QVariantAnimation* _spin;
};

class ShopBadge : public QWidget {
public:
    ShopBadge(bool active, QWidget* parent) : QWidget(parent), _active(active) { setFixedSize(46, 46); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = _active ? kGreen : kesoruBrandBlue();
        tint.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(rect()));
        p.drawPixmap(QPointF(11, 11), kesoruIconPixmap(KesoruIcon::Store, _active ? kGreen : kesoruBrandBlue(), 24,
                                                       devicePixelRatioF()));
    }

private:
    bool _active;
};

class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), _full(std::move(text)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumWidth(60);
        setToolTip(_full);
        setText(_full);
    }
    QString fullText() const { return _full; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {60, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

} // namespace

SwitchSuccursaleScreen::SwitchSuccursaleScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SwitchSuccursaleScreen"));
    setFont(kesoruFont(14));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#SwitchSuccursaleScreen { background: #F1F5F9; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new KesoruTitleBar(QStringLiteral("Changer de succursale"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour au tableau de bord"),
                                [this] { _backToDashboard(); });
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { (void)_loadData(); });
    _menu = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus d'options"), {});
    auto* menu = new QMenu(_menu);
    menu->addAction(QStringLiteral("Gérer les succursales"), this, [this] {
        // Coming back does not reload: the refresh action does.
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/succursales"));
    });
    _menu->setMenu(menu);
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setStyleSheet(_menu->styleSheet() + QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    _menu->hide();
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    root->addWidget(_pages, 1);

    auto* loading = new QWidget(_pages);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    lcol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, loading, QColor(0xDC, 0xE3, 0xEC)), 0, Qt::AlignHCenter);
    lcol->addStretch(1);
    _pages->addWidget(loading);

    auto* empty = new QWidget(_pages);
    auto* ecol = new QVBoxLayout(empty);
    ecol->setContentsMargins(32, 32, 32, 32);
    ecol->addStretch(1);
    auto* shop = new QLabel(empty);
    shop->setPixmap(kesoruIconPixmap(KesoruIcon::Store, QColor(0x94, 0xA3, 0xB8), 84, devicePixelRatioF()));
    ecol->addWidget(shop, 0, Qt::AlignHCenter);
    ecol->addSpacing(18);
    _emptyText = new QLabel(empty);
    _emptyText->setObjectName(QStringLiteral("emptyMessage"));
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    _emptyText->setMaximumWidth(460);
    _emptyText->setFont(kesoruFont(16, QFont::Medium));
    _emptyText->setStyleSheet(QStringLiteral("color: #475569;"));
    ecol->addWidget(_emptyText, 0, Qt::AlignHCenter);
    ecol->addSpacing(20);
    _retry = new QPushButton(kesoruIcon(KesoruIcon::Refresh, Qt::white), QStringLiteral("Réessayer"), empty);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setIconSize(QSize(18, 18));
    _retry->setFont(kesoruFont(14, QFont::DemiBold));
    _retry->setStyleSheet(QStringLiteral("QPushButton { background: #2E8FD6; color: white; border: none; border-radius: 10px;"
                                         " padding: 10px 22px; } QPushButton:hover { background: #2680C2; }"));
    connect(_retry, &QPushButton::clicked, this, [this] { (void)_loadData(); });
    ecol->addWidget(_retry, 0, Qt::AlignHCenter);
    ecol->addStretch(2);
    _pages->addWidget(empty);

    auto* scroll = new QScrollArea(_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("branchList"));
    content->setStyleSheet(QStringLiteral("#branchList { background: #F1F5F9; }"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(20, 24, 20, 24);
    _listHost = new QWidget(content);
    _listHost->setMaximumWidth(760);
    _listLayout = new QVBoxLayout(_listHost);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(12);
    centre->addWidget(_listHost, 1);
    scroll->setWidget(content);
    _pages->addWidget(scroll);

    _render();
    QTimer::singleShot(0, this, [this] { (void)_loadData(); });
}

SwitchSuccursaleScreen::~SwitchSuccursaleScreen() = default;

std::optional<int64_t> SwitchSuccursaleScreen::selectedId() const { return _selected ? _selected->id : std::nullopt; }

QString SwitchSuccursaleScreen::message() const { return _message.value_or(kNone); }

void SwitchSuccursaleScreen::_backToDashboard() {
    if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(QStringLiteral("/dashboard"));
}

void SwitchSuccursaleScreen::_showError(const QString& text) { SnackBar::error(this, text); }

QCoro::Task<void> SwitchSuccursaleScreen::_loadData() {
    QPointer<SwitchSuccursaleScreen> self(this);
    _loading = true;
    _message.reset();
    _render();
    const AuthService auth = _auth;
    try {
        const std::optional<User> user = auth.getCurrentUser();
        _canManage = user && (user->isAdmin() || user->hasAllSuccursalesAccess);
        const std::optional<int64_t> companyId = auth.getCompanyId();
        if (companyId) {
            auto probe = ConnectivityService::hasInternet();
            if (co_await probe) {
                auto fetch = _fetchFromServer(auth, *companyId);
                co_await fetch;
            }
            if (!self) co_return;
            std::vector<Succursale> stored = SuccursaleDatabaseService().getSuccursales(*companyId);
            const bool anyStored = !stored.empty();
            if (!_canManage) {
                // Only the branches the server gave this user: their own and their list.
                QSet<int64_t> allowed;
                if (user && user->succursaleId) allowed.insert(*user->succursaleId);
                if (const auto own = auth.getSuccursaleId()) allowed.insert(*own);
                if (user && user->succursalesIds)
                    for (int64_t id : *user->succursalesIds) allowed.insert(id);
                std::erase_if(stored, [&](const Succursale& s) { return !s.id || !allowed.contains(*s.id); });
            }
            _succursales = std::move(stored);
            if (_succursales.empty()) {
                _message = anyStored ? kNone : kFirstTime;
            } else {
                const std::optional<int64_t> currentId = auth.getCurrentSuccursale().id;
                _selected = _succursales.front();
                for (const Succursale& s : _succursales)
                    if (currentId && s.id == currentId) _selected = s;
            }
        } else {
            _succursales.clear();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur chargement succursales: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    _loading = false;
    _render();
}

QCoro::Task<void> SwitchSuccursaleScreen::_fetchFromServer(AuthService auth, int64_t companyId) {
    const std::optional<QString> token = auth.getToken();
    if (!token) co_return;
    try {
        auto request = http::get(
            succursalesUrl(auth, {{QStringLiteral("token"), *token}, {QStringLiteral("company_id"), QString::number(companyId)}}),
            kTimeout);
        const http::Response response = co_await request;
        if (!response.replied()) throw std::runtime_error(http::redactUrls(response.error).toStdString());
        if (response.status != 200 || !response.isJsonObject()) co_return;
        const Json& reply = *response.json;
        const Json* success = lookup(reply, "success");
        if (!success || !success->is_boolean() || !success->get<bool>()) co_return;

        SuccursaleDatabaseService store;
        if (const Json* data = lookup(reply, "data"); data && data->is_array())
            for (const Json& item : *data) store.upsertFromServer(Succursale::fromJson(item));

        const Json* current = lookup(reply, "current");
        if (current && current->is_object() && !auth.hasExplicitCurrentSuccursale()) {
            const Json* idValue = lookup(*current, "succursale_id");
            if (!idValue) idValue = lookup(*current, "id");
            if (const auto id = integerFromText(idValue)) {
                const Json* name = lookup(*current, "succursale_nom");
                if (!name) name = lookup(*current, "nom");
                const int64_t sector = integerFromText(lookup(*current, "secteur_id")).value_or(0);
                auth.setCurrentSuccursale(*id, name ? textOf(*name) : QString(), sector);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur récupération succursales serveur: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> SwitchSuccursaleScreen::_switchSuccursale(Succursale succursale) {
    if (_switching || !succursale.id) co_return;
    QPointer<SwitchSuccursaleScreen> self(this);
    AuthService auth = _auth;
    _switching = true;
    _render();

    try {
        auto probe = auth.hasInternet();
        const bool online = co_await probe;
        const std::optional<QString> token = auth.getToken();
        if (online && token) {
            Json body = Json::object();
            body["succursale_id"] = *succursale.id;
            auto notify = http::postJson(succursalesUrl(auth, {{QStringLiteral("token"), *token}}), std::move(body), kTimeout);
            const http::Response response = co_await notify;
            if (!response.replied())
                log(QStringLiteral("⚠️ Erreur notification serveur du changement: ") + http::redactUrls(response.error));
            else if (response.status >= 400)
                log(QStringLiteral("⚠️ Erreur notification serveur du changement: ") + http::serverErrorMessage(response.status));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur notification serveur du changement: ") + QString::fromUtf8(e.what()));
    }

    try {
        auth.setCurrentSuccursale(*succursale.id, succursale.nom, succursale.secteurId);
        if (self) {
            _selected = succursale;
            QWidget* window = this->window();
            SnackBar::success(window, QStringLiteral("Succursale changée : ") + succursale.nom);
            _switching = false;
            _render();
            if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(QStringLiteral("/dashboard"));
        }
    } catch (const std::exception& e) {
        if (self) _showError(QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()));
    }
    if (self && _switching) {
        _switching = false;
        _render();
    }
}

QWidget* SwitchSuccursaleScreen::_buildSuccursaleCard(const Succursale& succursale) {
    const bool active = _selected && _selected->id == succursale.id;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("succursaleCard"));
    card->setProperty("succursaleId", QVariant::fromValue<qlonglong>(succursale.id.value_or(0)));
    card->setProperty("active", active);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(active ? QStringLiteral("#succursaleCard { background: white; border: 2px solid #16A34A; border-radius: 14px; }")
                               : QStringLiteral("#succursaleCard { background: white; border: 1px solid #E2E8F0; border-radius: 14px; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(active ? 17 : 18, active ? 15 : 16, active ? 17 : 18, active ? 15 : 16);
    row->setSpacing(14);
    row->addWidget(new ShopBadge(active, card));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    auto* name = new ElidedLabel(succursale.nom, card);
    name->setObjectName(QStringLiteral("succursaleName"));
    name->setFont(kesoruFont(16, QFont::Bold));
    name->setStyleSheet(QStringLiteral("color: #0F172A; border: none;"));
    nameRow->addWidget(name, 0);
    if (active) {
        auto* badge = new QLabel(QStringLiteral("✓ Actif"), card);
        badge->setObjectName(QStringLiteral("activeBadge"));
        badge->setFont(kesoruFont(12, QFont::Bold));
        badge->setStyleSheet(QStringLiteral("color: white; background: #16A34A; border-radius: 10px; padding: 3px 10px;"));
        nameRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    auto* code = new QLabel(succursale.code, card);
    code->setObjectName(QStringLiteral("succursaleCode"));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    code->setFont(mono);
    code->setStyleSheet(QStringLiteral("color: #64748B; border: none;"));
    texts->addWidget(code);
    row->addLayout(texts, 1);

    if (!active) {
        auto* change = new ChangeButton(card);
        change->setObjectName(QStringLiteral("changeButton"));
        change->setBusy(_switching);
        connect(change, &QPushButton::clicked, this, [this, succursale] { (void)_switchSuccursale(succursale); });
        row->addWidget(change, 0, Qt::AlignVCenter);
    }
    return card;
}

void SwitchSuccursaleScreen::_render() {
    _refresh->setEnabled(!_loading);
    _menu->setVisible(_canManage);
    if (_loading) {
        _pages->setCurrentIndex(LoadingPage);
        return;
    }
    if (_succursales.empty()) {
        _emptyText->setText(message());
        _pages->setCurrentIndex(EmptyPage);
        return;
    }
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const Succursale& s : _succursales) _listLayout->addWidget(_buildSuccursaleCard(s));
    _listLayout->addStretch(1);
    _pages->setCurrentIndex(ListPage);
}

QList<QWidget*> SwitchSuccursaleScreen::cards() const {
    QList<QWidget*> list;
    for (int i = 0; i < _listLayout->count(); ++i)
        if (QWidget* w = _listLayout->itemAt(i)->widget(); w && w->objectName() == QLatin1String("succursaleCard")) list << w;
    return list;
}

QWidget* SwitchSuccursaleScreen::card(int64_t id) const {
    for (QWidget* w : cards())
        if (w->property("succursaleId").toLongLong() == id) return w;
    return nullptr;
}

QPushButton* SwitchSuccursaleScreen::changeButton(int64_t id) const {
    QWidget* c = card(id);
    return c ? c->findChild<QPushButton*>(QStringLiteral("changeButton")) : nullptr;
}

} // namespace kesoru
