/*
 * Carries out the sale screen's menu entries: picking a cashier, picking a report period,
 * exporting and importing sales. The two flows that ask for a file or a period wait in coroutines
 * handed to the screen's run, while the cashier list and the export do their work directly. Two
 * replaceable pickers stand in front of the real dialogs, so the same flows can run without
 * showing one. Results end in a pushed screen or in a snack bar coloured by outcome.
 */
#include "screens/vente/vente_menu_actions.h"

#include "core/clock.h"
#include "core/readers.h"
#include "screens/vente/historique_ventes_screen.h"
#include "screens/vente/rapport_ventes_screen.h"
#include "services/auth_service.h"
#include "services/database/user_store.h"
#include "widgets/date_range_dialog.h"
#include "widgets/dialog_wait.h"
#include "widgets/kesoru_screen.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace kesoru {

namespace {

// Created on first use and empty until setJsonFilePicker() fills it; an empty function means the
// real dialog is shown. periodPicker() works the same way.
JsonFilePicker& filePicker() {
    static JsonFilePicker picker;
    return picker;
}
PeriodPicker& periodPicker() {
    static PeriodPicker picker;
    return picker;
}

// Gives a field as text whatever its JSON type: a string comes without quotes, a number as its
// digits, so an id stored as 12 or as "12" both give 12. A missing key gives an empty string.
QString textOf(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    if (!v) return {};
    return v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
}

// Local midnight at the start of the day.
DateTime dayStart(const QDate& d) { return DateTime::local(d.year(), d.month(), d.day()); }

} // namespace

void setJsonFilePicker(JsonFilePicker picker) { filePicker() = std::move(picker); }
void setPeriodPicker(PeriodPicker picker) { periodPicker() = std::move(picker); }

// An installed picker answers at once without suspending; otherwise the coroutine waits for the
// file dialog, opened in the documents folder.
QCoro::Task<QString> askJsonFile(QWidget* parent) {
    if (filePicker()) co_return filePicker()(parent);
    QCoro::Task<QString> asking = askFileToOpen(parent, QStringLiteral("Importer les ventes"),
                                                ventes_backup::documentsFolder(), QStringLiteral("JSON (*.json)"));
    co_return co_await asking;
}

// The choice is taken by value so that the coroutine owns it while the dialog is open. The result
// is empty when no range was picked.
QCoro::Task<std::optional<std::pair<QDate, QDate>>> askPeriod(QWidget* parent, PeriodeChoice choice) {
    if (periodPicker()) co_return periodPicker()(parent, choice);
    QCoro::Task<std::optional<DateRangeDialog::Range>> picking =
        DateRangeDialog::pick(parent, choice.helpText, choice.first, choice.last, {choice.proposedStart, choice.proposedEnd});
    std::optional<DateRangeDialog::Range> range = co_await picking;
    // Puts the days in order, so callers can rely on the first not being after the second. An
    // installed picker's answer skips this step.
    if (range && range->second < range->first) std::swap(range->first, range->second);
    co_return range;
}

void showVenteOutcome(QWidget* context, const VenteActionOutcome& outcome) {
    switch (outcome.kind) {
    case VenteActionOutcome::Kind::Success: SnackBar::success(context, outcome.message); break;
    case VenteActionOutcome::Kind::Warning: SnackBar::warning(context, outcome.message); break;
    case VenteActionOutcome::Kind::Error: SnackBar::error(context, outcome.message); break;
    }
}

// Reads the local users first and opens the dialog only if there is at least one; a read error or
// an empty list ends in a snack bar instead. The choice arrives later, through the button clicks.
void choisirCaissier(KesoruScreen* screen) {
    std::vector<Json> users;
    try {
        users = UserStore().getAllUsersLocal();
    } catch (const std::exception& e) {
        if (screen->mounted()) SnackBar::error(screen, QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!screen->mounted()) return;
    if (users.empty()) {
        SnackBar::warning(screen, QStringLiteral("Aucun caissier synchronisé pour le moment"));
        return;
    }
    auto* dialog = new QDialog(screen);
    dialog->setObjectName(QStringLiteral("choixCaissier"));
    // The dialog frees itself once closed, whether by a choice or by the user dismissing it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Voir les ventes d'un caissier"));
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Voir les ventes d'un caissier"), dialog);
    heading->setFont(kesoruFont(15, QFont::Bold));
    col->addWidget(heading);
    // The dialog is the screen's child: its buttons cannot outlive the screen.
    for (const Json& row : users) {
        // Trimming removes the joining space when one of the two names is missing, and leaves an
        // empty label when both are.
        QString label = (textOf(row, "first_name") + QLatin1Char(' ') + textOf(row, "last_name")).trimmed();
        // Falls back to the username, then to a question mark when the row has none.
        if (label.isEmpty()) label = lookup(row, "username") ? textOf(row, "username") : QStringLiteral("?");
        auto* entry = new QPushButton(label, dialog);
        entry->setFlat(true);
        entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        col->addWidget(entry);
        const QString idText = textOf(row, "id");
        // Closing first is fine although the dialog deletes itself: the deletion is deferred to
        // the event loop, so the captured values last until this handler returns. An id that is
        // not a whole number closes the dialog and opens nothing.
        QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, screen, idText] {
            dialog->close();
            bool ok = false;
            const qlonglong id = idText.toLongLong(&ok);
            if (!ok || !screen->mounted()) return;
            if (Navigator* nav = Navigator::of(screen)) (void)nav->push(new HistoriqueVentesScreen(id), QStringLiteral("/historique_ventes"));
        });
    }
    // Returns at once; the dialog is modal but no nested event loop runs here.
    dialog->open();
}

// Selectable days run from 1 January two years back to today, and the last thirty days are
// proposed. On 15 June the proposal is 16 May to 15 June.
void ouvrirRapportPeriode(KesoruScreen* screen) {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    const DateTime before = now.addSeconds(-30 * 24 * 3600);
    PeriodeChoice choice;
    choice.helpText = QStringLiteral("Période du rapport");
    choice.first = QDate(now.year() - 2, 1, 1);
    choice.last = today;
    choice.proposedStart = QDate(before.year(), before.month(), before.day());
    choice.proposedEnd = today;
    // The screen's `run`: the answer opens the report only while the screen is still there.
    screen->run(askPeriod(screen, choice), QStringLiteral("Erreur : "), [screen](std::optional<std::pair<QDate, QDate>> range) {
        // No range means the user cancelled: nothing opens and nothing is reported.
        if (!range) return;
        if (Navigator* nav = Navigator::of(screen))
            (void)nav->push(new RapportVentesScreen(dayStart(range->first), dayStart(range->second)), QStringLiteral("/rapport_ventes"));
    });
}

// Without a company in the session it returns silently. The export finishes before the call
// returns, then its outcome is shown if the screen is still mounted.
void exporterVentes(KesoruScreen* screen) {
    const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
    if (!companyId) return;
    const VenteActionOutcome outcome = ventes_backup::exporterVentes(*companyId);
    if (screen->mounted()) showVenteOutcome(screen, outcome);
}

// The company is read before the file is asked for and kept in the callback, so the import goes to
// the company that was current when the menu entry was used.
void importerVentes(KesoruScreen* screen, std::function<void()> apresImport) {
    const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
    if (!companyId) return;
    screen->run(askJsonFile(screen), QStringLiteral("Erreur : "),
                [screen, company = *companyId, apresImport = std::move(apresImport)](QString path) {
                    // An empty path means the file dialog was cancelled.
                    if (path.isEmpty()) return;
                    const VenteActionOutcome outcome = ventes_backup::importerVentes(company, path);
                    showVenteOutcome(screen, outcome);
                    // A warning or an error does not run the callback, and an empty callback is
                    // allowed.
                    if (outcome.kind == VenteActionOutcome::Kind::Success && apresImport) apresImport();
                });
}

} // namespace kesoru
