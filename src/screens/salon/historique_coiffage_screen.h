#pragma once

#include "models/salon_service_realise.h"
#include "screens/salon/salon_frame.h"
#include "documents/salon_documents.h"

#include <memory>
#include <optional>

class QPushButton;
class QToolButton;

namespace kesoru {

// "/historique_coiffage": the branch's services performed, newest first, over a period or all
// dates; a listed service's receipt is reprinted, the listed services exported as a report.
class HistoriqueCoiffageScreen : public SectorList<SalonServiceRealise> {
    Q_OBJECT
public:
    explicit HistoriqueCoiffageScreen(QWidget* parent = nullptr);

    const std::optional<salon::Periode>& periode() const { return _periode; }
    void setPeriode(std::optional<salon::Periode> periode);
    void choisirPeriode();
    std::vector<SalonServiceRealise> servicesFiltres() const;
    void reimprimer(const SalonServiceRealise& service);
    void exporterPdf();
    QPushButton* periodBar() const { return _periodBar; }
    const ReceiptOutput& output() const { return _output; }

signals:
    void reprintDone();
    void exportDone();

protected:
    void _applyTheme() override;

private:
    QCoro::Task<void> _printServicePdf(Json detail);
    QCoro::Task<void> _exporter(std::vector<SalonServiceRealise> services, std::optional<salon::Periode> periode);
    void _renderPeriode();

    std::optional<salon::Periode> _periode;
    std::optional<salon::Periode::Bornes> _bornes;
    std::shared_ptr<CompanyHeader> _company = std::make_shared<CompanyHeader>();
    ReceiptOutput _output;
    QPushButton* _periodBar = nullptr;
    QToolButton* _clear = nullptr;
    bool _companyLoaded = false;
};

} // namespace kesoru
