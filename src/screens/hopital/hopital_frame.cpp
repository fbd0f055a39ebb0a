#include "screens/hopital/hopital_frame.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/pdf_preview.h"
#include "widgets/snack_bar.h"

#include <QVBoxLayout>

namespace kesoru {

namespace hopital_frame {

void signalerSuppression(KesoruScreen* screen, hopital::Suppression outcome, const QString& success) {
    if (outcome == hopital::Suppression::Bloquee) SnackBar::warning(screen, hopital::kSuppressionBloquee);
    else ecole_frame::done(screen, success);
}

void supprimer(KesoruScreen* screen, const QString& question, const QString& success,
               std::function<hopital::Suppression()> work, std::function<void()> after) {
    ecole_frame::confirmDelete(screen, question, QString(), [screen, success, work = std::move(work), after = std::move(after)] {
        hopital::Suppression outcome = hopital::Suppression::Supprimee;
        if (!ecole_frame::write(screen, [&] { outcome = work(); })) return;
        signalerSuppression(screen, outcome, success);
        if (outcome != hopital::Suppression::Bloquee && after) after();
    });
}

StatusTone tonDuLit(hopital::StatutLit::Ton ton) {
    switch (ton) {
    case hopital::StatutLit::Ton::Libre: return StatusTone::Success;
    case hopital::StatutLit::Ton::Occupe: return StatusTone::Danger;
    case hopital::StatutLit::Ton::Reserve: return StatusTone::Warning;
    case hopital::StatutLit::Ton::Autre: break;
    }
    return StatusTone::Neutral;
}

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickPeriode(QWidget* parent) {
    const hopital::BornesPeriode b = hopital::bornesPeriode(ecole::aujourdhui());
    co_return co_await DateRangeDialog::pick(parent, QStringLiteral("Choisir la période"), b.first, b.last, b.proposed);
}

} // namespace hopital_frame

PdfViewerScreen::PdfViewerScreen(const QByteArray& pdf, const QString& fileName, const QString& title, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PdfViewerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PdfViewerScreen { background: %1; }").arg(styleColor(KesoruDesktopPalette(false).pageBackground())));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(title, this); // white on the dark teal whatever the palette
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    root->addWidget(_titleBar);
    _preview = new PdfPreview(this);
    _preview->setDocument(pdf, fileName);
    root->addWidget(_preview, 1);
}

PdfViewerScreen* PdfViewerScreen::show(QWidget* from, const QByteArray& pdf, const QString& fileName, const QString& title) {
    Navigator* nav = Navigator::of(from);
    if (!nav) return nullptr;
    auto* page = new PdfViewerScreen(pdf, fileName, title);
    (void)nav->push(page, QString());
    return page;
}

} // namespace kesoru
