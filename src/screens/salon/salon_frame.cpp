#include "screens/salon/salon_frame.h"

#include "widgets/kesoru_dialog.h"
#include "widgets/snack_bar.h"

namespace kesoru::salon_frame {

QCoro::Task<bool> syncAll(std::vector<SalonSync> syncs, bool all) {
    bool ok = true;
    SyncResult last = SyncResult::success;
    for (SalonSync sync : syncs) {
        QCoro::Task<SyncResult> running = sync();
        last = co_await running;
        ok = ok && last == SyncResult::success;
    }
    co_return all ? ok : last == SyncResult::success;
}

void confirmDelete(KesoruScreen* screen, const QString& title, const QString& text, std::function<void()> onYes) {
    KesoruDialogContent content;
    content.title = title;
    content.text = text;
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    screen->run(KesoruDialog::ask(screen, content), QStringLiteral("Erreur : "), [onYes = std::move(onYes)](int answer) {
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

RecordFormSheet* openForm(KesoruScreen* screen, QString title, QString objectName, std::vector<RecordField> fields,
                          Json values, RecordFormSheet::Save save, QString saveLabel) {
    for (RecordField& f : fields) f.asTyped = f.kind == RecordField::Kind::Text;
    return RecordFormSheet::open(screen,
                                 {.title = std::move(title),
                                  .objectName = std::move(objectName),
                                  .saveLabel = std::move(saveLabel),
                                  .heightFraction = 0.9,
                                  .dialogOnDesktop = false},
                                 std::move(fields), std::move(values), std::move(save));
}

} // namespace kesoru::salon_frame
