#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/vente.h"
#include "utils/payment_methods.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kesoru {

enum class FactureFormat { a4, thermal58, thermal80 };

struct FactureFormatInfo {
    QString label;      // "Format A4", "Thermique 58mm", "Thermique 80mm"
    qreal pageWidth;    // points
    qreal pageHeight;   // points; 0 for a roll, as tall as its content
    qreal margin;       // points
    bool roll;
};
FactureFormatInfo factureFormatInfo(FactureFormat format);

// Everything an invoice shows, read from the local database (and the logo from the server).
struct FactureData {
    Vente vente;
    std::vector<VenteDetail> lines;
    Json company = Json::object();
    Json client = Json::object();
    QString cashierName;
    std::optional<QByteArray> logo;

    // Amounts are stored in francs; USD sales show dollars at the company rate (2800 without one).
    double convert(double amount) const;
    QString formatAmount(double amount) const; // the sale's currency
    QString clientName() const;                // "Anonyme" without one
    QString companyName() const;               // "KESORU" without one
    QString footer() const;                    // "Merci de votre visite" without one
    QStringList legalInfoLines() const;
    bool hasLegalInfo() const { return !legalInfoLines().isEmpty(); }
};

double factureConvert(const QString& currency, double amount, const Json& company);
QString factureFormatAmount(const QString& currency, double amount);
// dd/MM/yyyy HH:mm
QString factureDate(const DateTime& date);

// The invoice PDF in `format`; a page from the print dialog replaces the format's own page
// (the margins stay the format's). `builtAt` is the time printed in the footer.
QCoro::Task<QByteArray> buildFacturePdfBytes(FactureData data, FactureFormat format,
                                             std::optional<QPageLayout> overridePageFormat, DateTime builtAt);

} // namespace kesoru
