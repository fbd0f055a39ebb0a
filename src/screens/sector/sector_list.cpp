/*
 * Gives the sector screens their shared steps: mapping their options onto the generic list,
 * running synchronisations, and turning the outcome of a local write or a form check into a snack
 * bar. Deletions are layered: remove() runs its work through write(), which reports a thrown
 * error, then tells a blocked deletion from a finished one. The helpers keep no state of their
 * own.
 */
#include "screens/sector/sector_list.h"

#include "services/sync/quiet_sync.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace sector {

ModuleListScreen::Options listOptions(const SectorListOptions& o) {
    return {.title = o.title,
            .objectName = o.objectName,
            .period = o.period,
            .initialPeriod = o.initialPeriod,
            .periodPresets = false,
            .search = o.search,
            .searchHint = o.searchHint,
            .searchRule = SearchRule::Substring,
            .filterChips = o.filterChips,
            .emptyText = o.emptyText,
            .noMatchText = o.noMatchText,
            .addLabel = o.addLabel,
            .clickAction = o.clickAction,
            // A session to repair still leaves the add button to a writer once loading ended.
            .addOnError = true};
}

QCoro::Task<SyncResult> syncIfOnline(SectorSync sync) { return quietSyncIfOnline(sync); }

QCoro::Task<bool> syncInTurn(std::vector<SectorSync> syncs) {
    SyncResult last = SyncResult::success;
    // An entry that returns a failure does not stop the next one, and only the last result counts:
    // failure then success gives true, success then failure gives false. An empty list gives true.
    for (SectorSync sync : syncs) {
        QCoro::Task<SyncResult> running = sync();
        last = co_await running;
    }
    co_return last == SyncResult::success;
}

void confirmDelete(KesoruScreen* screen, const QString& title, const QString& text, std::function<void()> onYes) {
    KesoruDialogContent content;
    content.title = title;
    content.text = text;
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    screen->run(KesoruDialog::ask(screen, content), QStringLiteral("Erreur : "), [onYes = std::move(onYes)](int answer) {
        // The answer is the button's index in the list above: 1 is "Supprimer", so reordering the
        // buttons changes which one deletes.
        if (answer == 1) onYes();
    });
}

bool write(QWidget* screen, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        SnackBar::error(screen, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool remove(QWidget* screen, const std::function<Deletion()>& work, const QString& blocked,
            const QString& doneText) {
    Deletion result = Deletion::Blocked;
    // When the work throws, write() has already shown the error; leaving here keeps the initial
    // Blocked from being reported as a refusal as well.
    if (!write(screen, [&] { result = work(); })) return false;
    if (result == Deletion::Blocked) {
        SnackBar::warning(screen, blocked);
        return false;
    }
    done(screen, doneText);
    return true;
}

void showVerdict(QWidget* screen, const FormErrors& errors) {
    if (errors.empty()) return;
    // One message is shown at a time: the session's if there is one, else the first in the
    // container's order.
    if (const auto it = errors.find(sector::kSessionKey); it != errors.end()) {
        SnackBar::error(screen, it->second);
        return;
    }
    SnackBar::warning(screen, errors.begin()->second);
}

void done(QWidget* screen, const QString& text) { SnackBar::brand(screen, text); }

} // namespace sector

} // namespace kesoru
