/*
 * Marks the rows that were refused or are in conflict, and lets the user settle a conflict.
 * `TableMarks` reads one table's marks and puts them on cards; `SyncMarksBox` paints the same
 * marks as a widget. An action id, from a card or a menu entry, goes to `settleConflict`, which
 * either sends the row again after a confirmation or ties it to a server record the user picks.
 * Both ways tell the outcome in a snack bar and then call `settled`, unless the user backs out or
 * the server's records are not known yet.
 */
#include "widgets/sync_marks.h"

#include "core/date_time.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/conflict_settlement.h"
#include "widgets/chooser_sheet.h"
#include "widgets/dialog_wait.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_screen.h"
#include "widgets/snack_bar.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace kesoru {

namespace {
constexpr int kMarkH = 32;
constexpr int kMarkGap = 6;
} // namespace

// The ids, not the labels, decide what happens later: `isConflictSettlement` and `settleConflict`
// compare them, so an action added here needs a branch in both.
std::vector<CardAction> conflictSettlementActions() {
    return {{.id = kConflictResendAction,
             .label = QStringLiteral("Renvoyer comme nouvel enregistrement"),
             .hint = QStringLiteral("Il n'est pas sur le serveur : il y est envoyé au prochain envoi")},
            {.id = kConflictAlreadyStoredAction,
             .label = QStringLiteral("Déjà enregistré sur le serveur"),
             .hint = QStringLiteral("Choisir son enregistrement parmi ceux du serveur")}};
}

bool isConflictSettlement(const QString& actionId) {
    return actionId == kConflictResendAction || actionId == kConflictAlreadyStoredAction;
}

// ---- the marks of a table ---------------------------------------------------------------------

void TableMarks::read() { read(DatabaseService::instance()); }

// Replaces both sets of marks at once. The lookups and `markCard` answer from this reading, so a
// row settled since then keeps its mark until the next `read`.
void TableMarks::read(DatabaseService& db) {
    const SyncKeys keys(db);
    _refusals = keys.refusalsOf(_table);
    _conflicts = keys.conflictsOf(_table);
}

std::optional<QString> TableMarks::refusalOf(std::optional<int64_t> rowId) const {
    // A row without a local id can't be looked up and so has no mark.
    if (!rowId) return std::nullopt;
    const auto found = _refusals.find(*rowId);
    return found == _refusals.end() ? std::nullopt : std::optional<QString>(found->second);
}

std::optional<QString> TableMarks::conflictOf(std::optional<int64_t> rowId) const {
    if (!rowId) return std::nullopt;
    const auto found = _conflicts.find(*rowId);
    return found == _conflicts.end() ? std::nullopt : std::optional<QString>(found->second);
}

void TableMarks::markCard(CardView& card, std::optional<int64_t> rowId) const {
    // A refusal already on the card is kept, and this applies to every card style.
    if (!card.refusal) card.refusal = refusalOf(rowId);
    // Conflicts are only put on cards of style `Card`. One that already has a conflict is left
    // alone, so marking it twice doesn't add the two actions twice.
    if (card.style != CardStyle::Card || card.conflict) return;
    if ((card.conflict = conflictOf(rowId)))
        for (CardAction& action : conflictSettlementActions()) card.actions.push_back(std::move(action));
}

// ---- painting ---------------------------------------------------------------------------------

int syncMarksHeight(const std::optional<QString>& refusal, const std::optional<QString>& conflict) {
    // One mark takes 6 + 32 = 38 pixels, both take 76 and none takes 0. `paintSyncMarks` advances
    // by the same steps, so change the two together.
    return (refusal ? kMarkH + kMarkGap : 0) + (conflict ? kMarkH + kMarkGap : 0);
}

void paintSyncMarks(QPainter& p, const QRectF& area, const std::optional<QString>& refusal,
                    const std::optional<QString>& conflict, bool dark) {
    // The conflict comes first and the refusal below it; with no conflict the refusal moves up to
    // the top.
    qreal y = area.top();
    if (conflict) {
        y += kMarkGap;
        paintConflictMark(p, QRectF(area.left(), y, area.width(), kMarkH), *conflict, dark);
        y += kMarkH;
    }
    if (refusal) {
        y += kMarkGap;
        paintRefusalMark(p, QRectF(area.left(), y, area.width(), kMarkH), *refusal, dark);
    }
}

SyncMarksBox::SyncMarksBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("syncMarks"));
    hide();
}

void SyncMarksBox::setMarks(std::optional<QString> refusal, std::optional<QString> conflict) {
    _refusal = std::move(refusal);
    _conflict = std::move(conflict);
    // The fixed height follows the marks, so the box takes only the room its strips need.
    setFixedHeight(syncMarksHeight(_refusal, _conflict));
    // There is one tooltip for the whole box, and the conflict wins when both marks are present.
    setToolTip(_conflict ? conflictMarkText(*_conflict) : _refusal.value_or(QString()));
    setVisible(_refusal || _conflict);
    update();
}

QSize SyncMarksBox::sizeHint() const { return {240, syncMarksHeight(_refusal, _conflict)}; }

void SyncMarksBox::setDark(bool dark) {
    _dark = dark;
    update();
}

void SyncMarksBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSyncMarks(p, QRectF(rect()), _refusal, _conflict, _dark);
}

void SyncMarksBox::mouseReleaseEvent(QMouseEvent* event) {
    // Only a conflict can be clicked. Any other release is ignored, which lets it go on to the
    // parent widget.
    if (!_conflict || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    emit clicked();
}

// ---- the settlements --------------------------------------------------------------------------

namespace {

// Whether the user confirms that the row goes again: "Renvoyer" pressed.
QCoro::Task<bool> confirmResend(QWidget* parent) {
    KesoruDialogContent content;
    content.title = QStringLiteral("Renvoyer comme nouvel enregistrement ?");
    content.text = QStringLiteral("Vérifiez d'abord sur le serveur qu'il n'y est pas : renvoyé, il y sera enregistré "
                                  "une fois de plus au prochain envoi.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Renvoyer"), KesoruDialogButton::Style::Primary}};
    QPointer<KesoruDialog> dialog = new KesoruDialog(parent, std::move(content));
    // Shared with the button's handler, so the flag lives as long as either the handler or this
    // coroutine needs it. It turns true only on "Renvoyer"; closing the dialog any other way
    // leaves it false.
    auto confirmed = std::make_shared<bool>(false);
    QObject::connect(dialog->button(QStringLiteral("Renvoyer")), &QPushButton::clicked, dialog.data(),
                     [confirmed] { *confirmed = true; });
    QCoro::Task<int> answering = openAndWait(QPointer<QDialog>(dialog.data()));
    // The dialog's result code is dropped, because the flag already holds the answer.
    co_await answering;
    co_return *confirmed;
}

QString candidateDate(const QString& storedAt) {
    const std::optional<DateTime> at = DateTime::parse(storedAt);
    // A text that can't be parsed is shown as stored rather than hidden.
    if (!at) return storedAt;
    // Day first and zero-padded: day 5 of month 3 at 9:07:02 reads 05/03, then the year, then
    // 09:07:02.
    return QString::asprintf("%02d/%02d/%04d %02d:%02d:%02d", at->day(), at->month(), at->year(), at->hour(), at->minute(),
                             at->second());
}

void resend(KesoruScreen* screen, std::string table, int64_t rowId, std::function<void()> settled, QString failure) {
    screen->run(confirmResend(screen), std::move(failure), [screen, table, rowId, settled](bool confirmed) {
        if (!confirmed) return;
        // A false result is told as a conflict already settled, and `settled` still runs after it,
        // so the caller hears of both outcomes. Only a refused confirmation ends without that
        // call.
        if (sync::resendConflicted(table, rowId))
            SnackBar::brand(screen, QStringLiteral("Renvoyé comme nouvel enregistrement au prochain envoi"));
        else
            SnackBar::warning(screen, QStringLiteral("Ce conflit est déjà réglé"));
        if (settled) settled();
    });
}

void pickRecord(KesoruScreen* screen, std::string table, int64_t rowId, std::function<void()> settled, QString failure) {
    // Read once, before the chooser opens. The handler below keeps its own copy, so the index
    // picked still points at the record the user saw.
    const std::vector<sync::Candidate> candidates = sync::conflictCandidates(table, rowId);
    if (candidates.empty()) {
        // Found before their records were kept: the next reading of the server keeps them.
        SnackBar::warning(screen, QStringLiteral("Les enregistrements du serveur ne sont pas encore connus : "
                                                 "la ligne attend la prochaine synchronisation"));
        return;
    }
    std::vector<ChooserItem> items;
    // Items are added in the order of `candidates`, one for each, because the answer comes back as
    // an index. A candidate without a stored date gets an empty second line.
    for (const sync::Candidate& c : candidates)
        items.push_back({QStringLiteral("Enregistrement n° ") + c.serverId,
                         c.storedAt.isEmpty() ? QString() : QStringLiteral("Enregistré le ") + candidateDate(c.storedAt)});
    ChooserSheet::Options options;
    options.title = QStringLiteral("Lequel est le sien ?");
    options.heightFraction = 0.5;
    screen->run(ChooserSheet::choose(screen, options, std::move(items)), std::move(failure),
                [screen, table, rowId, candidates, settled](std::optional<int> picked) {
                    // No choice, or an index outside the list, changes nothing and doesn't call
                    // `settled`.
                    if (!picked || *picked < 0 || size_t(*picked) >= candidates.size()) return;
                    const QString serverId = candidates[size_t(*picked)].serverId;
                    // The record is passed by its server id, and the result tells which message to
                    // show.
                    switch (sync::settleConflictWith(table, rowId, serverId)) {
                    case sync::Settlement::settled:
                        SnackBar::brand(screen, QStringLiteral("Rattaché à l'enregistrement n° %1 du serveur").arg(serverId));
                        break;
                    case sync::Settlement::claimed:
                        SnackBar::warning(screen,
                                          QStringLiteral("L'enregistrement n° %1 est déjà celui d'une autre ligne").arg(serverId));
                        break;
                    case sync::Settlement::notReadYet:
                        SnackBar::warning(screen, QStringLiteral("Synchronisez d'abord : les enregistrements du serveur n'ont pas "
                                                                 "encore été relus"));
                        // Returns instead of breaking: this case alone skips `settled`, while the
                        // other three reach the call below.
                        return;
                    case sync::Settlement::notCandidate:
                        SnackBar::warning(screen, QStringLiteral("Ce conflit est déjà réglé"));
                        break;
                    }
                    if (settled) settled();
                });
}

} // namespace

// An action id that is neither of the two settlements does nothing, and `settled` isn't called.
// Callers can test the id with `isConflictSettlement` first.
void settleConflict(KesoruScreen* screen, const QString& action, std::string table, int64_t rowId,
                    std::function<void()> settled, QString failure) {
    if (action == kConflictResendAction) resend(screen, std::move(table), rowId, std::move(settled), std::move(failure));
    else if (action == kConflictAlreadyStoredAction)
        pickRecord(screen, std::move(table), rowId, std::move(settled), std::move(failure));
}

void addSettlementEntries(QMenu* menu, KesoruScreen* screen, std::string table, int64_t rowId, std::function<void()> settled) {
    // `QMenu` doesn't show the tooltips of its entries by default, and the hints are set as
    // tooltips.
    menu->setToolTipsVisible(true);
    for (const CardAction& a : conflictSettlementActions()) {
        QAction* entry = menu->addAction(a.label);
        entry->setToolTip(a.hint);
        entry->setData(a.id);
        // The screen is the connection's context, so the handler goes away with it even if the
        // menu lives on. Each entry holds its own copies of the id, the table and `settled`, since
        // the arguments are gone by the time it is chosen.
        QObject::connect(entry, &QAction::triggered, screen, [screen, id = a.id, table, rowId, settled] {
            settleConflict(screen, id, table, rowId, settled);
        });
    }
}

QMenu* openSettlementMenu(KesoruScreen* screen, const QPoint& at, std::string table, int64_t rowId,
                          std::function<void()> settled) {
    auto* menu = new QMenu(screen);
    menu->setObjectName(QStringLiteral("settlementMenu"));
    menu->setToolTipsVisible(true);
    // The menu deletes itself when it closes, so the returned pointer must not be kept beyond
    // that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addSettlementEntries(menu, screen, std::move(table), rowId, std::move(settled));
    // `popup` returns at once without waiting for a choice; the entries' handlers do the work
    // later.
    menu->popup(at);
    return menu;
}

} // namespace kesoru
