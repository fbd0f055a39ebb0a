#include "screens/hopital/hopital_frame.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "screens/hopital/hopital_preview.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/pdf_preview.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kesoru {

namespace hopital_frame {

void signalerSuppression(KesoruScreen* screen, Deletion outcome, const QString& success) {
    if (outcome == Deletion::Blocked) SnackBar::warning(screen, hopital::kSuppressionBloquee);
    else sector::done(screen, success);
}

void supprimer(KesoruScreen* screen, const QString& question, const QString& success,
               std::function<Deletion()> work, std::function<void()> after) {
    sector::confirmDelete(screen, question, QString(), [screen, success, work = std::move(work), after = std::move(after)] {
        Deletion outcome = Deletion::Removed;
        if (!sector::write(screen, [&] { outcome = work(); })) return;
        signalerSuppression(screen, outcome, success);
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

namespace {
QCoro::Task<QByteArray> rapportPdf(std::optional<int64_t> companyId, std::function<QCoro::Task<QByteArray>(CompanyHeader)> build) {
    QCoro::Task<CompanyHeader> reading = CompanyHeader::load(companyId);
    CompanyHeader entete = co_await reading;
    QCoro::Task<QByteArray> building = build(std::move(entete));
    co_return co_await building;
}
} // namespace

void montrerRapport(KesoruScreen* screen, std::optional<int64_t> companyId,
                    std::function<QCoro::Task<QByteArray>(CompanyHeader)> build, QString fileName, QString title,
                    QString what) {
    screen->run(rapportPdf(companyId, std::move(build)), std::move(what),
                [screen, fileName, title](QByteArray pdf) { PdfViewerScreen::show(screen, pdf, fileName, title); });
}

void pousserRecu(KesoruScreen* screen, std::optional<int64_t> companyId,
                 std::function<ReceiptViewerScreen*(const CompanyHeader&)> make, QString what,
                 std::function<void(ReceiptViewerScreen*)> then) {
    screen->run(CompanyHeader::load(companyId), std::move(what), [screen, make, then](CompanyHeader entete) {
        Navigator* nav = Navigator::of(screen);
        if (!nav) return;
        ReceiptViewerScreen* viewer = make(entete);
        (void)nav->push(viewer, QString());
        if (then) then(viewer);
    });
}

QWidget* pousserPage(QWidget* screen, const std::function<QWidget*()>& make) {
    Navigator* nav = Navigator::of(screen);
    if (!nav) return nullptr;
    QWidget* page = make();
    (void)nav->push(page, QString());
    return page;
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
