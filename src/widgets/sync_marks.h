#pragma once

// What the synchronisation left on a row, as every screen shows it: the server's refusal (a red box
// with its message) and a conflict, a row several server records could be (an orange box, with the
// two settlements). A list reads a table's marks once as it shows its rows, puts them on the rows'
// cards, and runs a settlement the user picks through `settleConflict`.

#include "widgets/card_view.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QPainter;
class QPoint;
class QRectF;

namespace kesoru {

class DatabaseService;
class KesoruScreen;

// The settlements of a row in conflict: it is not on the server and goes again, or it is one of the
// server's records the user points at.
inline const QString kConflictResendAction = QStringLiteral("conflit_renvoyer");
inline const QString kConflictAlreadyStoredAction = QStringLiteral("conflit_deja_enregistre");
// The two entries a card in conflict offers, in that order.
std::vector<CardAction> conflictSettlementActions();
bool isConflictSettlement(const QString& actionId);

// The marks of one table's rows, by local id, as read when read.
class TableMarks {
public:
    TableMarks() = default;
    explicit TableMarks(std::string table) : _table(std::move(table)) {}

    const std::string& table() const { return _table; }
    // Reads the bookkeeping again (the rows are about to be shown), on the process's connection
    // or on `db` (a worker's, with the rows it reads: the marks of a hundred thousand rows kept
    // are a scan this thread is spared).
    void read();
    void read(DatabaseService& db);
    std::optional<QString> refusalOf(std::optional<int64_t> rowId) const;
    std::optional<QString> conflictOf(std::optional<int64_t> rowId) const;
    bool isRefused(std::optional<int64_t> rowId) const { return refusalOf(rowId).has_value(); }
    bool empty() const { return _refusals.empty() && _conflicts.empty(); }
    // The row's marks on its card, the refusal kept when the card has one of its own; a card in
    // conflict offers the settlements.
    void markCard(CardView& card, std::optional<int64_t> rowId) const;

private:
    std::string _table;
    std::unordered_map<int64_t, QString> _refusals, _conflicts;
};

// The height the marks take under a card's texts (each box and the gap above it), and their
// painting from the top of `area`, the conflict above the refusal as a card shows both.
int syncMarksHeight(const std::optional<QString>& refusal, const std::optional<QString>& conflict);
void paintSyncMarks(QPainter& p, const QRectF& area, const std::optional<QString>& refusal,
                    const std::optional<QString>& conflict, bool dark);

// The marks as a widget, for a card made of widgets: as tall as its marks, hidden without any.
class SyncMarksBox : public QWidget {
    Q_OBJECT
public:
    explicit SyncMarksBox(QWidget* parent = nullptr);
    void setMarks(std::optional<QString> refusal, std::optional<QString> conflict);
    const std::optional<QString>& refusal() const { return _refusal; }
    const std::optional<QString>& conflict() const { return _conflict; }
    void setDark(bool dark);
    QSize sizeHint() const override;

signals:
    // A tap on a conflict's mark (a refusal's alone lets the tap through to the card).
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QString> _refusal, _conflict;
    bool _dark = false;
};

// Runs settlement `action` of row `rowId` of `table` from `screen`: the resend asks to be confirmed,
// the record is chosen among the row's candidates; each goes through the bookkeeping and its
// claims, says how it went, then `settled` runs (the list is read again). `failure` leads the text
// of an error.
void settleConflict(KesoruScreen* screen, const QString& action, std::string table, int64_t rowId,
                    std::function<void()> settled, QString failure = QStringLiteral("Erreur : "));

// The two settlements as entries of `menu` (a card's own menu), each running `settleConflict`.
void addSettlementEntries(QMenu* menu, KesoruScreen* screen, std::string table, int64_t rowId, std::function<void()> settled);
// For a list drawn by a screen of its own: the menu of the two settlements of the row, at `at` (global),
// each running `settleConflict`. Owned by `screen`; the last one stays open until chosen or closed.
QMenu* openSettlementMenu(KesoruScreen* screen, const QPoint& at, std::string table, int64_t rowId,
                          std::function<void()> settled);

} // namespace kesoru
