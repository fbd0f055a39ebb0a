#include "viewmodels/hopital_frame.h"

#include "services/database/hospital_store.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

#include <QPainter>

#include <algorithm>

namespace kesoru::hopital {

bool peutGerer(const std::optional<User>& user, Droit droit) {
    if (!user) return false;
    if (user->isAdmin()) return true;
    return droit && (*user).*droit;
}

bool dansPeriode(const QString& date, QDate from, QDate to) {
    const QString day = date.left(10);
    return day >= from.toString(QStringLiteral("yyyy-MM-dd")) && day <= to.toString(QStringLiteral("yyyy-MM-dd"));
}

BornesPeriode bornesPeriode(QDate today) {
    return {QDate(today.year() - 3, 1, 1), today, {QDate(today.year(), today.month(), 1), today}};
}

Patient patientDe(const Session& s, int64_t id, const HospitalStore& store) {
    if (s.companyId)
        if (std::optional<Patient> p = lecture([&] { return store.getPatient(id, *s.companyId); })) return std::move(*p);
    Patient placeholder;
    placeholder.nom = QStringLiteral("Patient");
    return placeholder;
}

std::vector<Patient> patientsAChoisir(const Session& s, const HospitalStore& store) {
    if (!s.companyId || !s.succursaleId) return {};
    return lecture([&] { return store.getAllPatients(*s.succursaleId, *s.companyId); });
}

double lireMontant(const QString& text) { return money::lireMontant(text).value_or(0.0); }

QString montant(double value, const QString& devise) { return QString::number(value, 'f', 2) + QLatin1Char(' ') + devise; }

std::vector<std::pair<QString, QString>> devises() {
    return {{QStringLiteral("CDF"), QStringLiteral("FC")}, {QStringLiteral("USD"), QStringLiteral("USD")}};
}

void pdfKv(PdfFlow& flow, const PdfTheme& theme, const QString& label, const QString& value) {
    constexpr qreal kPad = 2;
    const QFont regular = theme.base(11);
    const QFont bold = theme.bold(11);
    const qreal valueWidth = flow.textWidth(value, bold);
    const qreal h = std::max(flow.lineHeight(regular), flow.lineHeight(bold));
    flow.block(h + 2 * kPad, [=](QPainter& p, const QRectF& box) {
        const QRectF row(box.left(), box.top() + kPad, box.width(), h);
        const QRectF valueBox(row.right() - std::min(valueWidth, row.width()), row.top(), std::min(valueWidth, row.width()), h);
        PdfFlow::drawWrapped(p, QRectF(row.left(), row.top(), row.width() - valueBox.width() - 4, h), label, regular,
                             Qt::AlignLeft, Qt::black);
        PdfFlow::drawWrapped(p, valueBox, value, bold, Qt::AlignRight, Qt::black);
    });
}

} // namespace kesoru::hopital
