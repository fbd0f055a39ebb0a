#pragma once

#include "documents/facture_pdf.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

// The invoice of one stored sale: what it shows, the chosen paper, and its PDF.
class FactureViewModel {
public:
    explicit FactureViewModel(int64_t venteId);

    int64_t venteId() const { return _venteId; }

    // Reads the sale of the signed-in company, its lines, the company (and its logo), the client
    // and the cashier. A failure ends loading quietly with what was read so far.
    QCoro::Task<void> load();

    bool isLoading() const { return _loading; }
    bool hasVente() const { return _hasVente; }
    const FactureData& data() const { return _data; }

    FactureFormat format() const { return _format; }
    void setFormat(FactureFormat format) { _format = format; }

    QString shareFileName() const; // "facture_" + number + ".pdf"
    // The PDF in the chosen format, or on the print dialog's page when one is given.
    QCoro::Task<QByteArray> buildPdf(std::optional<QPageLayout> overridePageFormat = std::nullopt) const;

private:
    int64_t _venteId;
    bool _loading = true;
    bool _hasVente = false;
    FactureData _data;
    FactureFormat _format = FactureFormat::thermal58;
};

} // namespace kesoru
