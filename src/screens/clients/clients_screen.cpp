#include "screens/clients/clients_screen.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "core/log.h"
#include "screens/clients/clients_widgets.h"
#include "services/auth_service.h"
#include "services/client_debt_reward_service.h"
#include "services/fidelite_client.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "viewmodels/clients_viewmodel.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

using namespace clients;

constexpr int kDialogWidth = 420;

using VM = ClientsViewModel;



constexpr int kGap = 10;
constexpr int kHeader = 62;
constexpr int kFigureLine = 46;
constexpr int kButtons = 46;

const char* const kPayModes[][2] = {{"cash", "💰 Espèces"},
                                    {"card", "💳 Carte bancaire"},
                                    {"transfer", "🏦 Virement bancaire"},
                                    {"mpesa", "📱 M-Pesa"},
                                    {"orange_money", "📱 Orange Money"},
                                    {"airtel_money", "📱 Airtel Money"},
                                    {"afri_money", "📱 Afri Money"}};

int figureLines(const ClientFigures& f) {
    if (!f.hasRow) return 0;
    return (f.achatsUsd > 0 || f.detteUsd > 0) ? 2 : 1;
}

struct CardGeometry {
    QRectF card, avatar, menu;
    qreal figuresTop = 0;
    QList<std::pair<QString, QRectF>> buttons;
};

CardGeometry geometryOf(const QRect& item, const ClientFigures& f) {
    CardGeometry g;
    g.card = QRectF(item).adjusted(12, kGap / 2.0, -12, -kGap / 2.0);
    g.avatar = QRectF(g.card.left() + 14, g.card.top() + 12, 40, 40);
    g.menu = QRectF(g.card.right() - 42, g.card.top() + 14, 32, 32);
    g.figuresTop = g.card.top() + kHeader;
    if (f.enDette()) {
        const qreal y = g.figuresTop + figureLines(f) * kFigureLine + 6;
        const qreal w = (g.card.width() - 28 - 16) / 3;
        qreal x = g.card.left() + 14;
        for (const QString& n : {QStringLiteral("Clôturer"), QStringLiteral("Payer"), QStringLiteral("Ajuster")}) {
            g.buttons.append({n, QRectF(x, y, w, 32)});
            x += w + 8;
        }
    }
    return g;
}

int cardHeight(const ClientFigures& f) {
    return kGap + kHeader + figureLines(f) * kFigureLine + (f.enDette() ? kButtons : 0) + 8;
}

class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(const ClientsListModel* model, QObject* parent) : QStyledItemDelegate(parent), _model(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(option.rect.width(), cardHeight(_model->figuresAt(index.row())));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Client& c = _model->clientAt(index.row());
        const ClientFigures f = _model->figuresAt(index.row());
        const CardGeometry g = geometryOf(option.rect, f);
        const QColor accent = f.enDette() ? tone(StatusTone::Warning) : tone(StatusTone::Success);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(g.card, 12, 12);
        p->fillPath(card, Qt::white);
        p->save();
        p->setClipPath(card);
        QColor tint = accent;
        tint.setAlphaF(0.07);
        p->fillRect(QRectF(g.card.left(), g.card.top(), g.card.width(), kHeader - 4), tint);
        p->fillRect(QRectF(g.card.left(), g.card.top(), 5, g.card.height()), accent);
        p->restore();
        p->setPen(QPen(ruleColour(), 1));
        p->drawPath(card);

        QColor disc = accent;
        disc.setAlphaF(0.18);
        p->setPen(Qt::NoPen);
        p->setBrush(disc);
        p->drawEllipse(g.avatar);
        p->setPen(accent);
        p->setFont(kesoruFont(17, QFont::Bold));
        const QString letter = c.firstName.isEmpty() ? QStringLiteral("?") : c.firstName.left(1).toUpper();
        p->drawText(g.avatar, Qt::AlignCenter, letter);

        const qreal textLeft = g.avatar.right() + 12;
        const qreal textWidth = g.menu.left() - textLeft - 8;
        p->setPen(ink());
        p->setFont(kesoruFont(15, QFont::Bold));
        const qreal nameTop = c.phone.isEmpty() ? g.card.top() + 20 : g.card.top() + 11;
        p->drawText(QRectF(textLeft, nameTop, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(c.fullName(), Qt::ElideRight, int(textWidth)));
        if (!c.phone.isEmpty()) {
            p->setPen(muted());
            p->setFont(kesoruFont(12));
            p->drawText(QRectF(textLeft, g.card.top() + 33, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, c.phone);
        }
        p->drawPixmap(g.menu.adjusted(6, 6, -6, -6).toRect(), kesoruIconPixmap(KesoruIcon::MoreVert, muted(), 20));

        const auto amountRow = [&](qreal top, const QString& label, double amount, double paid, double balance) {
            const qreal left = g.card.left() + 18, w = (g.card.width() - 36) / 3;
            const QStringList captions = {QStringLiteral("Montant"), QStringLiteral("Payé"), QStringLiteral("Solde")};
            const double values[] = {amount, paid, balance};
            for (int i = 0; i < 3; ++i) {
                const QRectF col(left + i * w, top, w, kFigureLine);
                p->setPen(muted());
                p->setFont(kesoruFont(11));
                p->drawText(QRectF(col.left(), col.top() + 4, col.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, captions[i]);
                p->setPen(i == 2 ? (balance > 0 ? tone(StatusTone::Danger) : tone(StatusTone::Success)) : ink());
                p->setFont(kesoruFont(13, QFont::DemiBold));
                p->drawText(QRectF(col.left(), col.top() + 20, col.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                            VM::montant(values[i], label));
            }
        };
        if (f.hasRow) {
            amountRow(g.figuresTop, QStringLiteral("FC"), f.achatsCdf, ClientFigures::paye(f.achatsCdf, f.detteCdf), f.detteCdf);
            if (figureLines(f) == 2)
                amountRow(g.figuresTop + kFigureLine, QStringLiteral("USD"), f.achatsUsd,
                          ClientFigures::paye(f.achatsUsd, f.detteUsd), f.detteUsd);
        }
        for (const auto& [name, rect] : g.buttons) {
            const StatusTone t = name == QStringLiteral("Clôturer") ? StatusTone::Danger
                                 : name == QLatin1String("Payer")   ? StatusTone::Success
                                                                    : StatusTone::Info;
            const QColor colour = tone(t);
            QPainterPath b;
            b.addRoundedRect(rect, 8, 8);
            QColor fill = colour;
            fill.setAlphaF(0.12);
            p->fillPath(b, fill);
            p->setPen(colour);
            p->setFont(kesoruFont(12, QFont::DemiBold));
            p->drawText(rect, Qt::AlignCenter, name);
        }
        p->restore();
    }

private:
    const ClientsListModel* _model;
};



QHBoxLayout* buttonRow(QVBoxLayout* body) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    body->addLayout(row);
    return row;
}

QPushButton* textButton(const QString& t, QWidget* parent) {
    auto* b = new QPushButton(t, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(textButtonStyle());
    return b;
}

BusyButton* primaryButton(const QString& t, QWidget* parent, StatusTone t0 = StatusTone::Info) {
    auto* b = new BusyButton(t, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(styles::primaryButton(t0));
    return b;
}


QDate toQDate(const DateTime& d) { return QDate(d.year(), d.month(), d.day()); }

} // namespace

struct ClientsScreen::FormWidgets {
    QLabel* title = nullptr;
    QLabel* icon = nullptr;
    QLineEdit* firstName = nullptr;
    QLineEdit* lastName = nullptr;
    QLineEdit* email = nullptr;
    QLineEdit* phone = nullptr;
    QLineEdit* idCard = nullptr;
    QPlainTextEdit* address = nullptr;
    QLabel* firstNameError = nullptr;
    QLabel* lastNameError = nullptr;
    QLabel* phoneError = nullptr;
    QPushButton* save = nullptr;
};

ClientsScreen::ClientsScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("ClientsScreen"));
    setFont(kesoruFont(14));
    setDarkMode(false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new KesoruTitleBar(QStringLiteral("Clients"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _loadData(); });
    _titleBar->addAction(KesoruIcon::PersonAdd, QStringLiteral("Ajouter"), [this] { openAddForm(); });
    QToolButton* more = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus"), {});
    _menu = new QMenu(this);
    _menu->addAction(QStringLiteral("Cumul des achats par client"), this, [this] { _openMenuAction(QStringLiteral("achats")); });
    _menu->addAction(QStringLiteral("Dettes clients"), this, [this] { _openMenuAction(QStringLiteral("dettes")); });
    _menu->addAction(QStringLiteral("Rapport PDF"), this, [this] { _openMenuAction(QStringLiteral("pdf")); });
    more->setMenu(_menu);
    more->setPopupMode(QToolButton::InstantPopup);
    root->addWidget(_titleBar);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("clientsContent"));
    content->setStyleSheet(pageStyle(QStringLiteral("clientsContent")));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 0);
    col->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    _search = lineField(QStringLiteral("Rechercher un client..."), content, QStringLiteral("searchField"));
    _search->setStyleSheet(styles::fieldEditor(false));
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton(content);
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clear->setText(QStringLiteral("✕"));
    _clear->setToolTip(QStringLiteral("Effacer"));
    _clear->setVisible(false);
    searchRow->addWidget(_clear);
    col->addLayout(searchRow);
    _count = label(QString(), 12, QFont::Medium, muted(), content, QStringLiteral("countLabel"));
    col->addWidget(_count);

    _pages = new QStackedWidget(content);
    auto* loading = new QWidget(_pages);
    auto* loadingCol = new QVBoxLayout(loading);
    loadingCol->addStretch(1);
    loadingCol->addWidget(new KesoruSpinner(tone(StatusTone::Info), 36, loading), 0, Qt::AlignHCenter);
    loadingCol->addStretch(1);
    _pages->addWidget(loading);
    auto* emptyPage = new QWidget(_pages);
    auto* emptyCol = new QVBoxLayout(emptyPage);
    emptyCol->addStretch(1);
    _empty = label(QString(), 15, QFont::Medium, muted(), emptyPage, QStringLiteral("emptyText"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    emptyCol->addWidget(_empty);
    _emptyAdd = primaryButton(QStringLiteral("Ajouter un client"), emptyPage);
    _emptyAdd->setObjectName(QStringLiteral("emptyAdd"));
    emptyCol->addWidget(_emptyAdd, 0, Qt::AlignHCenter);
    emptyCol->addStretch(2);
    _pages->addWidget(emptyPage);
    _model = new ClientsListModel(this);
    _view = new QListView(_pages);
    _view->setObjectName(QStringLiteral("clientsList"));
    _view->setModel(_model);
    _view->setItemDelegate(new CardDelegate(_model, _view));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setUniformItemSizes(false);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _view->viewport()->installEventFilter(this);
    _pages->addWidget(_view);
    col->addWidget(_pages, 1);
    root->addWidget(content, 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _model->setFilter(t);
        _show();
    });
    connect(_clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    connect(_emptyAdd, &QPushButton::clicked, this, [this] { openAddForm(); });

    // The form: kept between openings until it is reset, as a user who cancels expects.
    _fields = new FormWidgets;
    _form = new QDialog(this);
    _form->setObjectName(QStringLiteral("clientForm"));
    _form->setModal(true);
    _form->setMinimumWidth(480);
    auto* formCol = new QVBoxLayout(_form);
    formCol->setContentsMargins(20, 18, 20, 16);
    formCol->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    _fields->icon = new QLabel(_form);
    titleRow->addWidget(_fields->icon);
    _fields->title = label(QString(), 17, QFont::Bold, ink(), _form, QStringLiteral("formTitle"));
    titleRow->addWidget(_fields->title, 1);
    formCol->addLayout(titleRow);
    const auto errorLabel = [this](const QString& name) {
        auto* l = label(QString(), 11, QFont::Normal, tone(StatusTone::Danger), _form, name);
        l->setVisible(false);
        return l;
    };
    const auto withCaption = [&](const QString& text, QWidget* field, QLabel* error) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        box->addWidget(label(text, 12, QFont::Medium, caption(), _form));
        box->addWidget(field);
        if (error) box->addWidget(error);
        // Side by side, a field with its error shown keeps its neighbour at the top.
        box->addStretch(1);
        return box;
    };
    _fields->firstName = lineField(QString(), _form, QStringLiteral("firstName"));
    _fields->lastName = lineField(QString(), _form, QStringLiteral("lastName"));
    _fields->email = lineField(QString(), _form, QStringLiteral("email"));
    _fields->email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _fields->phone = lineField(QString(), _form, QStringLiteral("phone"));
    _fields->phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _fields->idCard = lineField(QString(), _form, QStringLiteral("idCard"));
    _fields->address = new QPlainTextEdit(_form);
    _fields->address->setObjectName(QStringLiteral("address"));
    _fields->address->setFixedHeight(58);
    _fields->address->setStyleSheet(styles::fieldEditor(false));
    _fields->firstNameError = errorLabel(QStringLiteral("firstNameError"));
    _fields->lastNameError = errorLabel(QStringLiteral("lastNameError"));
    _fields->phoneError = errorLabel(QStringLiteral("phoneError"));
    auto* names = new QHBoxLayout;
    names->addLayout(withCaption(QStringLiteral("Prénom *"), _fields->firstName, _fields->firstNameError), 1);
    names->addLayout(withCaption(QStringLiteral("Nom *"), _fields->lastName, _fields->lastNameError), 1);
    formCol->addLayout(names);
    formCol->addLayout(withCaption(QStringLiteral("Email"), _fields->email, nullptr));
    formCol->addLayout(withCaption(QStringLiteral("Téléphone *"), _fields->phone, _fields->phoneError));
    formCol->addLayout(withCaption(QStringLiteral("Pièce d'identité"), _fields->idCard, nullptr));
    formCol->addLayout(withCaption(QStringLiteral("Adresse"), _fields->address, nullptr));
    QHBoxLayout* formButtons = buttonRow(formCol);
    QPushButton* cancel = textButton(QStringLiteral("Annuler"), _form);
    _fields->save = primaryButton(QStringLiteral("Ajouter"), _form);
    _fields->save->setObjectName(QStringLiteral("saveButton"));
    formButtons->addWidget(cancel);
    formButtons->addWidget(_fields->save);
    connect(cancel, &QPushButton::clicked, _form, &QDialog::reject);
    connect(_fields->save, &QPushButton::clicked, this, [this] { _saveClient(); });
}

ClientsScreen::~ClientsScreen() { delete _fields; }

void ClientsScreen::_charger() { _loadData(); }

void ClientsScreen::_loadData() {
    _loading = true;
    _show();
    // The spinner gets painted before the reads.
    QTimer::singleShot(0, this, [this] {
        if (isClosed()) return;
        try {
            VM::Donnees d = VM::charger();
            _readError.reset();
            if (d.companyId) {
                _companyId = d.companyId;
                _company = std::move(d.company);
                _model->setData(std::move(d.clients), d.summary);
            }
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            log(QStringLiteral("❌ Erreur chargement clients: ") + text);
            _readError = VM::erreurLecture(text);
        }
        _loading = false;
        _show();
    });
}

void ClientsScreen::_show() {
    _clear->setVisible(!_search->text().isEmpty());
    _count->setText(QString::number(_model->rowCount()) + QStringLiteral(" client(s)"));
    if (_loading) return _pages->setCurrentIndex(0);
    if (_readError) {
        _empty->setText(*_readError);
        _emptyAdd->setVisible(false);
        return _pages->setCurrentIndex(1);
    }
    if (_model->rowCount() == 0) {
        _empty->setText(QStringLiteral("Aucun client trouvé"));
        _emptyAdd->setVisible(true);
        return _pages->setCurrentIndex(1);
    }
    _pages->setCurrentIndex(2);
    _view->doItemsLayout();
    _view->viewport()->update();
}

QString ClientsScreen::countText() const { return _count->text(); }

QString ClientsScreen::emptyTextShown() const { return _pages->currentIndex() == 1 ? _empty->text() : QString(); }

QRect ClientsScreen::cardButton(int row, const QString& name) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    const CardGeometry g = geometryOf(_view->visualRect(_model->index(row)), _model->figuresAt(row));
    if (name == QLatin1String("menu")) return g.menu.toRect();
    for (const auto& [n, rect] : g.buttons)
        if (n == name) return rect.toRect();
    return {};
}

bool ClientsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        _onCardClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    }
    return KesoruScreen::eventFilter(watched, event);
}

void ClientsScreen::_onCardClicked(const QPoint& pos) {
    const QModelIndex index = _view->indexAt(pos);
    if (!index.isValid()) return;
    const int row = index.row();
    const Client client = _model->clientAt(row);
    const ClientFigures f = _model->figuresAt(row);
    const CardGeometry g = geometryOf(_view->visualRect(index), f);
    if (g.menu.contains(pos)) {
        QMenu* menu = _buildCardMenu(row, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(_view->viewport()->mapToGlobal(g.menu.bottomLeft().toPoint()));
        return;
    }
    for (const auto& [name, rect] : g.buttons) {
        if (!rect.contains(pos)) continue;
        if (name == QStringLiteral("Clôturer")) _closeDebt(client, f.detteCdf, f.detteUsd);
        else if (name == QLatin1String("Payer")) {
            if (f.detteCdf > 0 && f.detteUsd > 0) _showDebtDetails(client);
            else if (f.detteCdf > 0) _showPayDebtDialog(client, QStringLiteral("CDF"), QStringLiteral("FC"), f.detteCdf);
            else _showPayDebtDialog(client, QStringLiteral("USD"), QStringLiteral("USD"), f.detteUsd);
        } else if (name == QLatin1String("Ajuster")) _showDebtDetails(client);
        return;
    }
}

QMenu* ClientsScreen::_buildCardMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("cardMenu"));
    const Client client = _model->clientAt(row);
    const ClientFigures f = _model->figuresAt(row);
    menu->addAction(QStringLiteral("Modifier"), this, [this, client] { _editClient(client); });
    if (f.enDette()) menu->addAction(QStringLiteral("Détails dette"), this, [this, client] { _showDebtDetails(client); });
    if (f.detteCdf > 0)
        menu->addAction(QStringLiteral("Payer dette FC"), this, [this, client, f] {
            _showPayDebtDialog(client, QStringLiteral("CDF"), QStringLiteral("FC"), f.detteCdf);
        });
    if (f.detteUsd > 0)
        menu->addAction(QStringLiteral("Payer dette USD"), this, [this, client, f] {
            _showPayDebtDialog(client, QStringLiteral("USD"), QStringLiteral("USD"), f.detteUsd);
        });
    menu->addAction(QStringLiteral("Récompenser"), this, [this, client] { _showRewardDialog(client); });
    menu->addAction(QStringLiteral("Fidélité"), this, [this, client] { _showFideliteDialog(client); });
    if (!f.enDette()) menu->addAction(QStringLiteral("Supprimer"), this, [this, client] { _deleteClient(client); });
    return menu;
}

QStringList ClientsScreen::cardMenuLabels(int row) const {
    QStringList out;
    if (row < 0 || row >= _model->rowCount()) return out;
    std::unique_ptr<QMenu> menu(const_cast<ClientsScreen*>(this)->_buildCardMenu(row, nullptr));
    for (QAction* a : menu->actions()) out << a->text();
    return out;
}

bool ClientsScreen::chooseCardMenu(int row, const QString& text) {
    if (row < 0 || row >= _model->rowCount()) return false;
    std::unique_ptr<QMenu> menu(_buildCardMenu(row, nullptr));
    for (QAction* a : menu->actions())
        if (a->text() == text) {
            a->trigger();
            return true;
        }
    return false;
}

void ClientsScreen::_openMenuAction(const QString& value) {
    if (value == QLatin1String("achats")) _showCumulAchats();
    else if (value == QLatin1String("dettes")) _showDettesClients();
    else if (value == QLatin1String("pdf")) _exporterRapportPdf();
}

void ClientsScreen::_message(const ClientsMessage& m) {
    switch (m.kind) {
    case ClientsMessage::Kind::Success: SnackBar::success(this, m.text); break;
    case ClientsMessage::Kind::Warning: SnackBar::warning(this, m.text); break;
    case ClientsMessage::Kind::Error: SnackBar::error(this, m.text); break;
    case ClientsMessage::Kind::Plain: SnackBar::plain(this, m.text); break;
    }
}

// ---------------------------------------------------------------- form and deletion

void ClientsScreen::openAddForm() {
    _resetForm();
    _showFormDialog();
}

void ClientsScreen::_resetForm() {
    for (QLineEdit* e : {_fields->firstName, _fields->lastName, _fields->email, _fields->phone, _fields->idCard}) e->clear();
    _fields->address->clear();
    for (QLabel* l : {_fields->firstNameError, _fields->lastNameError, _fields->phoneError}) l->setVisible(false);
    _editingId.reset();
}

void ClientsScreen::_editClient(const Client& client) {
    _editingId = client.id;
    _fields->firstName->setText(client.firstName);
    _fields->lastName->setText(client.lastName);
    _fields->email->setText(client.email.value_or(QString()));
    _fields->phone->setText(client.phone);
    _fields->idCard->setText(client.idCard.value_or(QString()));
    _fields->address->setPlainText(client.address.value_or(QString()));
    _showFormDialog();
}

void ClientsScreen::_showFormDialog() {
    const bool editing = _editingId.has_value();
    _fields->title->setText(editing ? QStringLiteral("Modifier client") : QStringLiteral("Nouveau client"));
    _fields->icon->setPixmap(editing ? materialIconPixmap(QStringLiteral("edit"), tone(StatusTone::Info), 22)
                                     : kesoruIconPixmap(KesoruIcon::PersonAdd, tone(StatusTone::Info), 22));
    _form->setWindowTitle(_fields->title->text());
    _fields->save->setText(editing ? QStringLiteral("Modifier") : QStringLiteral("Ajouter"));
    _form->open();
    _fields->firstName->setFocus(Qt::OtherFocusReason);
}

void ClientsScreen::_saveClient() {
    VM::Formulaire f{_fields->firstName->text(), _fields->lastName->text(), _fields->email->text(),
                     _fields->phone->text(),     _fields->idCard->text(),   _fields->address->toPlainText()};
    const std::vector<QString> missing = VM::champsManquants(f);
    const auto mark = [&](QLabel* l, const char* column) {
        const bool empty = std::find(missing.begin(), missing.end(), QString::fromLatin1(column)) != missing.end();
        l->setText(empty ? QStringLiteral("Champ requis") : QString());
        l->setVisible(empty);
    };
    mark(_fields->firstNameError, "first_name");
    mark(_fields->lastNameError, "last_name");
    mark(_fields->phoneError, "phone");
    if (!missing.empty() || !_companyId) return;
    _form->accept();
    try {
        const std::optional<ClientsMessage> m = VM::enregistrer(f, _editingId, *_companyId);
        if (!m) return;
        _loadData();
        _resetForm();
        _message(*m);
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
    }
}

void ClientsScreen::_deleteClient(Client client) {
    if (!client.id || !_companyId) return;
    if (_model->figuresOf(*client.id).enDette()) {
        SnackBar::error(this, VM::messageDette());
        return;
    }
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer le client");
    content.text = VM::questionSuppression(client);
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    const int64_t id = *client.id, company = *_companyId;
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, id, company](int answer) {
        if (answer != 1) return;
        if (!VM::supprimer(id, company)) return;
        _loadData();
        SnackBar::error(this, QStringLiteral("✅ Client supprimé"));
    });
}

// ---------------------------------------------------------------- debts

std::optional<int64_t> ClientsScreen::_serverIdOrWarn(const Client& client) {
    const std::optional<int64_t> id = client.serverId();
    if (!id) SnackBar::warning(this, VM::messageNonSynchronise());
    return id;
}

void ClientsScreen::_showPayDebtDialog(Client client, QString currency, QString currencyLabel, double debt) {
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("payDebtDialog"), QStringLiteral("Payer la dette de ") + client.fullName(), &body, kDialogWidth);
    body->addWidget(label(QStringLiteral("Dette totale : ") + VM::montant(debt, currencyLabel), 14, QFont::Bold, tone(StatusTone::Danger), d,
                          QStringLiteral("debtTotal")));
    body->addWidget(label(QStringLiteral("Montant à payer *"), 12, QFont::Medium, caption(), d));
    QLineEdit* amount = lineField(QString(), d, QStringLiteral("amountField"));
    amount->setText(VM::saisie(debt, currencyLabel));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    body->addWidget(amount);
    body->addWidget(label(QStringLiteral("Mode de paiement"), 12, QFont::Medium, caption(), d));
    auto* modes = new QComboBox(d);
    modes->setObjectName(QStringLiteral("methodCombo"));
    for (const auto& m : kPayModes) modes->addItem(QString::fromUtf8(m[1]), QString::fromLatin1(m[0]));
    body->addWidget(modes);
    QHBoxLayout* buttons = buttonRow(body);
    QPushButton* cancel = textButton(QStringLiteral("Annuler"), d);
    BusyButton* confirm = primaryButton(QStringLiteral("Confirmer le paiement"), d, StatusTone::Success);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    const int64_t id = *serverId;
    connect(confirm, &QPushButton::clicked, this, [this, d, amount, modes, confirm, cancel, id, currency, currencyLabel] {
        const double value = VM::lireNombre(amount->text());
        if (!(value > 0)) {
            SnackBar::warning(this, QStringLiteral("Montant invalide"));
            return;
        }
        confirm->setBusy(true);
        confirm->setEnabled(false);
        cancel->setEnabled(false);
        const QString method = modes->currentData().toString();
        d->accept();
        _submitDebtPayment(id, currency, currencyLabel, method, value);
    });
    d->open();
}

// The reply's message, then, when the server took the payment, the synchronisation and a reload;
// `then` runs once that is over, whatever the outcome (the next payment of a closing).
void ClientsScreen::_submitDebtPayment(int64_t serverId, QString currency, QString currencyLabel, QString method,
                                       double amount, std::function<void()> then) {
    Json body = VM::corpsPaiement(serverId, amount, currency, method);
    run(ClientDebtRewardService::call(std::move(body)), QStringLiteral("Erreur : "),
        [this, amount, currencyLabel, then](Json reply) {
            const ClientsMessage m = VM::messagePaiement(reply, amount, currencyLabel);
            _message(m);
            if (m.kind != ClientsMessage::Kind::Success) {
                if (then) then();
                return;
            }
            run(VM::synchroniserApresPaiement(), QStringLiteral("Erreur : "), [this] { _loadData(); }, then);
        });
}

void ClientsScreen::_showDebtDetails(Client client) {
    const ClientFigures f = client.id ? _model->figuresOf(*client.id) : ClientFigures{};
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("debtDetailsDialog"), QStringLiteral("Dettes de ") + client.fullName(), &body, kDialogWidth);
    const auto line = [&](const QString& caption, double debt, const QString& currency, const QString& currencyLabel,
                          const QString& name) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(caption, 14, QFont::Bold, ink(), d));
        row->addStretch(1);
        row->addWidget(label(VM::montant(debt, currencyLabel), 14, QFont::DemiBold, tone(StatusTone::Danger), d, name));
        QPushButton* pay = primaryButton(QStringLiteral("Payer"), d, StatusTone::Success);
        pay->setObjectName(name + QStringLiteral("Pay"));
        row->addWidget(pay);
        connect(pay, &QPushButton::clicked, this, [this, d, client, currency, currencyLabel, debt] {
            d->accept();
            _showPayDebtDialog(client, currency, currencyLabel, debt);
        });
        body->addLayout(row);
    };
    if (f.detteCdf > 0) line(QStringLiteral("Dette FC:"), f.detteCdf, QStringLiteral("CDF"), QStringLiteral("FC"), QStringLiteral("detteFc"));
    if (f.detteUsd > 0)
        line(QStringLiteral("Dette USD:"), f.detteUsd, QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("detteUsd"));
    if (!f.enDette()) body->addWidget(label(QStringLiteral("Aucune dette"), 14, QFont::DemiBold, tone(StatusTone::Success), d, QStringLiteral("noDebt")));
    QHBoxLayout* buttons = buttonRow(body);
    QPushButton* close = textButton(QStringLiteral("Fermer"), d);
    buttons->addWidget(close);
    connect(close, &QPushButton::clicked, d, &QDialog::reject);
    d->open();
}

void ClientsScreen::_closeDebt(Client client, double detteCdf, double detteUsd) {
    if (!VM::questionCloture(client, detteCdf, detteUsd)) return;
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Clôturer la dette");
    content.text = VM::questionCloture(client, detteCdf, detteUsd).value_or(QString());
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Clôturer"), KesoruDialogButton::Style::Destructive}};
    const int64_t id = *serverId;
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, id, detteCdf, detteUsd](int answer) {
        if (answer != 1) return;
        // The dollars go whatever became of the francs.
        const auto dollars = [this, id, detteUsd] {
            if (detteUsd > 0) _submitDebtPayment(id, QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("cash"), detteUsd);
        };
        if (detteCdf > 0) _submitDebtPayment(id, QStringLiteral("CDF"), QStringLiteral("FC"), QStringLiteral("cash"), detteCdf, dollars);
        else dollars();
    });
}

// ---------------------------------------------------------------- rewards and loyalty

void ClientsScreen::_showRewardDialog(Client client) {
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("rewardDialog"), QStringLiteral("Récompenser ") + client.fullName(), &body, kDialogWidth);
    auto* note = label(QStringLiteral("Le système calcule le total des achats sur la période choisie et applique le pourcentage."),
                       11, QFont::Normal, muted(), d);
    note->setWordWrap(true);
    body->addWidget(note);
    const QDate today = toQDate(Clock::now());
    const auto dateButton = [&](const QString& prefix, const QDate& date, const QString& name) {
        auto* e = new QDateEdit(date, d);
        e->setObjectName(name);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QLatin1Char('\'') + prefix + QStringLiteral("'dd/MM/yyyy"));
        e->setDateRange(QDate(2020, 1, 1), today);
        return e;
    };
    auto* dates = new QHBoxLayout;
    QDateEdit* debut = dateButton(QStringLiteral("Début: "), QDate(today.year(), today.month(), 1), QStringLiteral("debutField"));
    QDateEdit* fin = dateButton(QStringLiteral("Fin: "), today, QStringLiteral("finField"));
    dates->addWidget(debut, 1);
    dates->addWidget(fin, 1);
    body->addLayout(dates);
    body->addWidget(label(QStringLiteral("Devise des achats"), 12, QFont::Medium, caption(), d));
    auto* devise = new QComboBox(d);
    devise->setObjectName(QStringLiteral("deviseCombo"));
    devise->addItem(QStringLiteral("Francs congolais (FC)"), QStringLiteral("CDF"));
    devise->addItem(QStringLiteral("Dollars (USD)"), QStringLiteral("USD"));
    body->addWidget(devise);
    body->addWidget(label(QStringLiteral("Pourcentage de récompense (%) *"), 12, QFont::Medium, caption(), d));
    QLineEdit* pct = lineField(QStringLiteral("Ex: 5"), d, QStringLiteral("pourcentageField"));
    pct->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    body->addWidget(pct);
    QHBoxLayout* buttons = buttonRow(body);
    QPushButton* cancel = textButton(QStringLiteral("Annuler"), d);
    BusyButton* generate = primaryButton(QStringLiteral("Générer"), d);
    generate->setObjectName(QStringLiteral("generateButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(generate);
    connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    const int64_t id = *serverId;
    // The button lives in the dialog: the dialog is there when it is pressed.
    connect(generate, &QPushButton::clicked, this, [this, d, debut, fin, devise, pct, generate, cancel, id] {
        if (generate->isBusy()) return;
        if (const std::optional<QString> warning = VM::verifierRecompense(pct->text(), debut->date(), fin->date())) {
            SnackBar::warning(this, *warning);
            return;
        }
        const double pourcentage = VM::lireNombre(pct->text());
        const QString currency = devise->currentData().toString();
        generate->setBusy(true);
        generate->setEnabled(false);
        cancel->setEnabled(false);
        Json body = VM::corpsRecompense(id, debut->date(), fin->date(), currency, pourcentage);
        runWhileOpen(*this, d, ClientDebtRewardService::call(std::move(body)), QStringLiteral("Erreur : "),
            [this, d, currency, pourcentage](Json reply) {
                d->accept();
                const auto ok = reply.find("success");
                if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
                    const QString message = VM::texte(reply, "message");
                    SnackBar::error(this, message.isEmpty() ? QStringLiteral("Erreur") : message);
                    return;
                }
                const auto dataIt = reply.find("data");
                const Json data = dataIt != reply.end() && dataIt->is_object() ? *dataIt : Json::object();
                try {
                    VM::garderRecompense(data, _companyId);
                } catch (const std::exception& e) {
                    log(QStringLiteral("❌ Erreur cache récompense: ") + QString::fromUtf8(e.what()));
                }
                KesoruDialogContent content;
                content.title = QStringLiteral("🎁 Récompense générée");
                content.text = VM::texteRecompense(data, currency, pourcentage);
                content.buttons = {{QStringLiteral("Fermer"), KesoruDialogButton::Style::Primary}};
                run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "));
            });
    });
    d->open();
}

void ClientsScreen::_showFideliteDialog(Client client) {
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    struct State {
        bool loading = true;
        bool enrolling = false;
        std::optional<Json> record;
    };
    auto state = std::make_shared<State>();
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("fideliteDialog"), QStringLiteral("Fidélité - ") + client.fullName(), &body, kDialogWidth);
    auto* content = new QWidget(d);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(0, 4, 0, 4);
    body->addWidget(content);
    QHBoxLayout* buttons = buttonRow(body);
    QPushButton* close = textButton(QStringLiteral("Fermer"), d);
    BusyButton* enrol = primaryButton(QStringLiteral("Inscrire au programme"), d);
    enrol->setObjectName(QStringLiteral("enrolButton"));
    buttons->addWidget(close);
    buttons->addWidget(enrol);
    connect(close, &QPushButton::clicked, d, &QDialog::reject);

    const auto refresh = [content, contentCol, enrol, state] {
        while (QLayoutItem* item = contentCol->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        if (state->loading) {
            contentCol->addWidget(new KesoruSpinner(tone(StatusTone::Info), 28, content), 0, Qt::AlignHCenter);
        } else if (!state->record) {
            auto* l = label(QStringLiteral("Ce client n'est pas encore inscrit au programme de fidélité."), 14, QFont::Normal,
                            ink(), content, QStringLiteral("notEnrolled"));
            l->setWordWrap(true);
            contentCol->addWidget(l);
        } else {
            const Json& r = *state->record;
            QString card = VM::texte(r, "card_number");
            if (!r.contains("card_number") || r["card_number"].is_null()) card = QStringLiteral("-");
            auto* cardRow = new QHBoxLayout;
            auto* icon = new QLabel(content);
            icon->setPixmap(materialIconPixmap(QStringLiteral("card_membership"), tone(StatusTone::Info), 20));
            cardRow->addWidget(icon);
            cardRow->addWidget(label(QStringLiteral("Carte : ") + card, 14, QFont::Normal, ink(), content, QStringLiteral("cardLine")), 1);
            contentCol->addLayout(cardRow);
            QString points = VM::texte(r, "points_available");
            if (points.isEmpty()) points = QStringLiteral("0");
            auto* pointsRow = new QHBoxLayout;
            auto* star = new QLabel(content);
            star->setPixmap(materialIconPixmap(QStringLiteral("star"), toneColors(StatusTone::Warning, false).solid, 20));
            pointsRow->addWidget(star);
            pointsRow->addWidget(label(points + QStringLiteral(" points disponibles"), 14, QFont::Bold, ink(), content,
                                       QStringLiteral("pointsLine")),
                                 1);
            contentCol->addLayout(pointsRow);
        }
        enrol->setVisible(!state->loading && !state->record);
        enrol->setBusy(state->enrolling);
        enrol->setEnabled(!state->enrolling);
    };
    refresh();

    const int64_t id = *serverId;
    connect(enrol, &QPushButton::clicked, this, [this, d, state, refresh, id] {
        if (state->enrolling) return;
        state->enrolling = true;
        refresh();
        const std::optional<QString> token = AuthService::instance().getToken();
        if (!token) return;
        runWhileOpen(*this, d, FideliteClient::inscrireClient(*token, id), QStringLiteral("Erreur : "), [state, refresh](FideliteInscription r) {
            if (r.success) state->record = Json{{"points_available", 0}, {"card_number", r.cardNumber.toStdString()}};
            state->enrolling = false;
            refresh();
        });
    });
    d->open();

    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) return;
    runWhileOpen(*this, d, FideliteClient::compteClient(*token, id), QStringLiteral("Erreur : "), [state, refresh](std::optional<Json> r) {
        state->record = std::move(r);
        state->loading = false;
        refresh();
    });
}

// ---------------------------------------------------------------- summaries and report

namespace {

// The sheet shared by the purchases and the debts.
BottomSheet* summarySheet(QWidget* context, const QColor& colour, const QString& icon, const QString& title,
                          const QString& totalLine, bool totalColoured, const QString& emptyText, QWidget** rowsHost,
                          QVBoxLayout** rows) {
    auto* sheet = new BottomSheet(context, 0.75);
    sheet->setObjectName(QStringLiteral("summarySheet"));
    QWidget* panel = sheet->panel();
    auto* band = new QWidget(panel);
    band->setObjectName(QStringLiteral("sheetBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    QColor tint = colour;
    tint.setAlphaF(0.1);
    band->setStyleSheet(QStringLiteral("#sheetBand { background: %1; border-radius: 10px; }").arg(styleColor(tint)));
    auto* bandRow = new QHBoxLayout(band);
    auto* iconLabel = new QLabel(band);
    iconLabel->setPixmap(materialIconPixmap(icon, colour, 22));
    bandRow->addWidget(iconLabel);
    bandRow->addWidget(label(title, 16, QFont::Bold, colour, band, QStringLiteral("sheetTitle")), 1);
    auto* close = new QToolButton(band);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Fermer"));
    QObject::connect(close, &QToolButton::clicked, sheet, [sheet] { sheet->dismiss(); });
    bandRow->addWidget(close);
    sheet->body()->addWidget(band);
    sheet->body()->addWidget(
        label(totalLine, 14, QFont::Bold, totalColoured ? colour : ink(), panel, QStringLiteral("sheetTotal")));
    auto* rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(ruleColour())));
    sheet->body()->addWidget(rule);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("sheetRows"));
    host->setAttribute(Qt::WA_StyledBackground);
    host->setStyleSheet(QStringLiteral("#sheetRows { background: white; }"));
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    scroll->setWidget(host);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    sheet->body()->addWidget(scroll, 1);
    *rowsHost = host;
    *rows = col;
    if (!emptyText.isEmpty()) {
        auto* empty = label(emptyText, 14, QFont::Normal, muted(), host, QStringLiteral("sheetEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        col->addStretch(1);
        col->addWidget(empty);
        col->addStretch(1);
    }
    return sheet;
}

QWidget* summaryEntry(QWidget* host, const QString& title, const QString& subtitle, const QStringList& figures,
                      const QColor& colour) {
    auto* w = new QWidget(host);
    w->setObjectName(QStringLiteral("summaryRow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(6, 8, 6, 8);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(label(title, 14, QFont::DemiBold, ink(), w, QStringLiteral("rowTitle")));
    left->addWidget(label(subtitle, 12, QFont::Normal, muted(), w, QStringLiteral("rowSubtitle")));
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    for (int i = 0; i < figures.size(); ++i) {
        if (figures[i].isEmpty()) continue;
        auto* f = label(figures[i], i == 0 ? 14 : 12, i == 0 ? QFont::Bold : QFont::Normal, colour, w,
                        i == 0 ? QStringLiteral("rowCdf") : QStringLiteral("rowUsd"));
        f->setAlignment(Qt::AlignRight);
        right->addWidget(f);
    }
    row->addLayout(right);
    return w;
}

void addDivider(QWidget* host, QVBoxLayout* rows) {
    auto* rule = new QFrame(host);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(toneColors(StatusTone::Neutral, false).tint)));
    rows->addWidget(rule);
}

} // namespace

void ClientsScreen::_showCumulAchats() {
    const std::vector<Json> rows = VM::lignesAchats(_model->summary());
    QWidget* host = nullptr;
    QVBoxLayout* col = nullptr;
    BottomSheet* sheet = summarySheet(this, tone(StatusTone::Info), QStringLiteral("shopping_cart"), QStringLiteral("Cumul des achats par client"),
                                      VM::ligneTotal(QStringLiteral("Total : "), VM::totalAchats(rows)), false,
                                      rows.empty() ? QStringLiteral("Aucun achat enregistré") : QString(), &host, &col);
    for (const Json& r : rows) {
        const double cdf = VM::num(r, "achats_cdf"), usd = VM::num(r, "achats_usd");
        QWidget* entry = summaryEntry(host, VM::nomLigne(r), VM::texte(r, "nb_ventes") + QStringLiteral(" vente(s)"),
                                      {cdf > 0 ? VM::montant(cdf, QStringLiteral("FC")) : QString(),
                                       usd > 0 ? VM::montant(usd, QStringLiteral("USD")) : QString()},
                                      tone(StatusTone::Info));
        auto* gift = new QToolButton(entry);
        gift->setObjectName(QStringLiteral("giftButton"));
        gift->setToolTip(QStringLiteral("Récompenser"));
        gift->setIcon(materialIcon(QStringLiteral("card_giftcard"), tone(StatusTone::Info)));
        static_cast<QHBoxLayout*>(entry->layout())->addWidget(gift);
        Client client = VM::clientDeLigne(r, _companyId);
        // The row carries no server id; the reward needs the stored customer's.
        if (const Client* stored = client.id ? _model->clientById(*client.id) : nullptr) client.syncId = stored->syncId;
        // The button lives in the sheet, which goes with the screen.
        connect(gift, &QToolButton::clicked, sheet, [this, sheet, client] {
            sheet->dismiss();
            _showRewardDialog(client);
        });
        col->addWidget(entry);
        addDivider(host, col);
    }
    col->addStretch(1);
    sheet->open();
}

void ClientsScreen::_showDettesClients() {
    const std::vector<Json> rows = VM::lignesDettes(_model->summary());
    QWidget* host = nullptr;
    QVBoxLayout* col = nullptr;
    BottomSheet* sheet = summarySheet(this, tone(StatusTone::Danger), QStringLiteral("money_off"), QStringLiteral("Dettes clients"),
                                      VM::ligneTotal(QStringLiteral("Total dû : "), VM::totalDettes(rows)), true,
                                      rows.empty() ? QStringLiteral("Aucune dette en cours") : QString(), &host, &col);
    for (const Json& r : rows) {
        const double cdf = VM::num(r, "dette_cdf"), usd = VM::num(r, "dette_usd");
        col->addWidget(summaryEntry(host, VM::nomLigne(r), VM::texte(r, "phone"),
                                    {cdf > 0 ? VM::montant(cdf, QStringLiteral("FC")) : QString(),
                                     usd > 0 ? VM::montant(usd, QStringLiteral("USD")) : QString()},
                                    tone(StatusTone::Danger)));
        addDivider(host, col);
    }
    col->addStretch(1);
    sheet->open();
}

void ClientsScreen::_exporterRapportPdf() {
    if (_model->summary().empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune donnée client à exporter"));
        return;
    }
    const std::vector<Json> summary = _model->summary();
    const Json company = _company;
    run(PdfFonts::theme(), QStringLiteral("Erreur export PDF : "), [this, summary, company](PdfTheme theme) {
        const QByteArray pdf = VM::rapportPdf(summary, company, theme);
        run(printShareService().sharePdf(this, pdf, VM::nomRapport(toQDate(Clock::now()))), QStringLiteral("Erreur export PDF : "));
    });
}

} // namespace kesoru
