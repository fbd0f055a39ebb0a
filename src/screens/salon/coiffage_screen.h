#pragma once

#include "models/table_coiffeur.h"
#include "screens/salon/salon_frame.h"

#include <memory>
#include <optional>

class QLabel;

namespace kesoru {

// "/coiffage": the branch's chairs; a chair opens the checkout sheet, which records the service
// on the server and prints its receipt.
class CoiffageScreen : public SectorList<TableCoiffeur> {
    Q_OBJECT
public:
    explicit CoiffageScreen(QWidget* parent = nullptr);

    const coiffage::Caisse& caisse() const { return _caisse; }
    bool isSaving() const { return _enregistrement->isBusy(); }
    ServerOperation* enregistrement() const { return _enregistrement; }
    const ReceiptOutput& output() const { return _output; }

    // Null when no active stylist or service is there to offer.
    RecordFormSheet* ouvrirCheckout(const TableCoiffeur& table);

signals:
    void serviceDone();

private:
    // The follow-up of a service the server holds: the mirror refreshed, the receipt printed.
    void _apresService(const Json& recorded);
    QCoro::Task<void> _printServicePdf(Json detail);

    coiffage::Caisse _caisse;
    std::shared_ptr<CompanyHeader> _company = std::make_shared<CompanyHeader>();
    ReceiptOutput _output;
    ServerOperation* _enregistrement;
};

} // namespace kesoru
