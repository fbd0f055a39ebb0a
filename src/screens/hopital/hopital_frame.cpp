/*
 * Holds the steps the hospital screens share: deleting a record, asking for a period, and heading
 * and pushing a history page. A deletion goes from the question to the work, the message and the
 * caller's follow-up, and stops early when the write fails. A period goes from the chooser to a
 * callback, which a cancel skips.
 */
#include "screens/hopital/hopital_frame.h"

#include "core/clock.h"
#include "screens/hopital/hopital_preview.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/date_range_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kesoru {

namespace hopital_frame {

// Every outcome other than Blocked is announced as a success, so a new Deletion value would be too
// until it gets a case here.
void signalerSuppression(KesoruScreen* screen, Deletion outcome, const QString& success) {
    if (outcome == Deletion::Blocked) SnackBar::warning(screen, hopital::kSuppressionBloquee);
    else sector::done(screen, success);
}

void supprimer(KesoruScreen* screen, const QString& question, const QString& success,
               std::function<Deletion()> work, std::function<void()> after) {
    sector::confirmDelete(screen, question, QString(), [screen, success, work = std::move(work), after = std::move(after)] {
        // Only a starting value: work() overwrites it, and a failed write returns before it is
        // read.
        Deletion outcome = Deletion::Removed;
        if (!sector::write(screen, [&] { outcome = work(); })) return;
        signalerSuppression(screen, outcome, success);
        // The follow-up is optional, and a blocked deletion skips it.
        if (outcome != Deletion::Blocked && after) after();
    });
}

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickPeriode(QWidget* parent) {
    const hopital::BornesPeriode b = hopital::bornesPeriode(sector::aujourdhui());
    co_return co_await DateRangeDialog::pick(parent, QStringLiteral("Choisir la période"), b.first, b.last, b.proposed);
}

void surPeriode(KesoruScreen* screen, std::function<void(QDate, QDate)> then) {
    screen->run(pickPeriode(screen), QStringLiteral("Erreur : "),
                [then = std::move(then)](std::optional<std::pair<QDate, QDate>> p) {
                    if (p) then(p->first, p->second);
                });
}

QString titreHistorique(QDate from, QDate to) {
    return QStringLiteral("Historique · ") + from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" au ") +
           to.toString(QStringLiteral("yyyy-MM-dd"));
}

QLabel* bandeHistorique(const QString& text, StatusTone tone, QWidget* parent) {
    QLabel* band = hopital_preview::texte(text, parent, 13, true);
    band->setObjectName(QStringLiteral("bandeHistorique"));
    band->setContentsMargins(12, 10, 12, 10);
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("background: %1;").arg(styleColor(toneColors(tone, false).tint)));
    return band;
}

// Looks for the navigator before calling make, so no page is built that nothing would show. make
// runs at most once and before the return, so callers may capture their locals by reference.
QWidget* pousserPage(QWidget* screen, const std::function<QWidget*()>& make) {
    Navigator* nav = Navigator::of(screen);
    if (!nav) return nullptr;
    QWidget* page = make();
    (void)nav->push(page, QString());
    return page;
}

} // namespace hopital_frame

} // namespace kesoru
