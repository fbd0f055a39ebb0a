#include "screens/vente/vente_menu_actions.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "core/readers.h"
#include "screens/vente/historique_ventes_screen.h"
#include "screens/vente/rapport_ventes_screen.h"
#include "services/auth_service.h"
#include "services/database/user_store.h"
#include "widgets/kesoru_screen.h"
#include "widgets/snack_bar.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace kesoru {

namespace {

JsonFilePicker& filePicker() {
    static JsonFilePicker picker;
    return picker;
}
PeriodPicker& periodPicker() {
    static PeriodPicker picker;
    return picker;
}

QString textOf(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    if (!v) return {};
    return v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
}

DateTime dayStart(const QDate& d) { return DateTime::local(d.year(), d.month(), d.day()); }

} // namespace

void setJsonFilePicker(JsonFilePicker picker) { filePicker() = std::move(picker); }
void setPeriodPicker(PeriodPicker picker) { periodPicker() = std::move(picker); }

QString pickJsonFile(QWidget* parent) {
    if (filePicker()) return filePicker()(parent);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Importer les ventes"), ventes_backup::documentsFolder(),
                                        QStringLiteral("JSON (*.json)"));
}

std::optional<std::pair<QDate, QDate>> pickPeriod(QWidget* parent, const PeriodeChoice& choice) {
    if (periodPicker()) return periodPicker()(parent, choice);
    QDialog dialog(parent);
    dialog.setWindowTitle(choice.helpText);
    auto* col = new QVBoxLayout(&dialog);
    col->addWidget(new QLabel(choice.helpText, &dialog));
    auto* form = new QFormLayout;
    auto* from = new QDateEdit(choice.proposedStart, &dialog);
    auto* to = new QDateEdit(choice.proposedEnd, &dialog);
    for (QDateEdit* e : {from, to}) {
        e->setCalendarPopup(true);
        e->setDateRange(choice.first, choice.last);
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    form->addRow(QStringLiteral("Du"), from);
    form->addRow(QStringLiteral("Au"), to);
    col->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    col->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QDate a = from->date(), b = to->date();
    if (b < a) std::swap(a, b);
    return std::make_pair(a, b);
}

void showVenteOutcome(QWidget* context, const VenteActionOutcome& outcome) {
    switch (outcome.kind) {
    case VenteActionOutcome::Kind::Success: SnackBar::success(context, outcome.message); break;
    case VenteActionOutcome::Kind::Warning: SnackBar::warning(context, outcome.message); break;
    case VenteActionOutcome::Kind::Error: SnackBar::error(context, outcome.message); break;
    }
}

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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Voir les ventes d'un caissier"));
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Voir les ventes d'un caissier"), dialog);
    heading->setFont(kesoruFont(15, QFont::Bold));
    col->addWidget(heading);
    // The dialog is the screen's child: its buttons cannot outlive the screen.
    for (const Json& row : users) {
        QString label = (textOf(row, "first_name") + QLatin1Char(' ') + textOf(row, "last_name")).trimmed();
        if (label.isEmpty()) label = lookup(row, "username") ? textOf(row, "username") : QStringLiteral("?");
        auto* entry = new QPushButton(label, dialog);
        entry->setFlat(true);
        entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        col->addWidget(entry);
        const QString idText = textOf(row, "id");
        QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, screen, idText] {
            dialog->close();
            bool ok = false;
            const qlonglong id = idText.toLongLong(&ok);
            if (!ok || !screen->mounted()) return;
            if (Navigator* nav = Navigator::of(screen)) (void)nav->push(new HistoriqueVentesScreen(id), QStringLiteral("/historique_ventes"));
        });
    }
    dialog->open();
}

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
    QPointer<KesoruScreen> self(screen);
    const auto range = pickPeriod(screen, choice);
    if (!range || !self || !self->mounted()) return;
    if (Navigator* nav = Navigator::of(self))
        (void)nav->push(new RapportVentesScreen(dayStart(range->first), dayStart(range->second)), QStringLiteral("/rapport_ventes"));
}

void exporterVentes(KesoruScreen* screen) {
    const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
    if (!companyId) return;
    const VenteActionOutcome outcome = ventes_backup::exporterVentes(*companyId);
    if (screen->mounted()) showVenteOutcome(screen, outcome);
}

void importerVentes(KesoruScreen* screen, std::function<void()> apresImport) {
    const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
    if (!companyId) return;
    QPointer<KesoruScreen> self(screen);
    const QString path = pickJsonFile(screen);
    if (path.isEmpty() || !self) return;
    const VenteActionOutcome outcome = ventes_backup::importerVentes(*companyId, path);
    if (!self->mounted()) return;
    showVenteOutcome(screen, outcome);
    if (outcome.kind == VenteActionOutcome::Kind::Success && apresImport) apresImport();
}

} // namespace kesoru
