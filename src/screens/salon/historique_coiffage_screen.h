#pragma once

#include "models/salon_service_realise.h"
#include "screens/salon/salon_frame.h"
#include "documents/salon_documents.h"
#include "services/database/salon_store.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QPushButton;
class QToolButton;

namespace kesoru {

// "/historique_coiffage": the branch's services performed, newest first, over a period or all
// dates; a listed service's receipt is reprinted, the listed services exported as a report.
// The list holds each service's listing only; a card reads its whole service when it is drawn.
class HistoriqueCoiffageScreen : public SectorList<SalonServiceListe> {
    Q_OBJECT
public:
    explicit HistoriqueCoiffageScreen(QWidget* parent = nullptr);

    const std::optional<salon::Periode>& periode() const { return _periode; }
    void setPeriode(std::optional<salon::Periode> periode);
    void choisirPeriode();
    void reimprimer(const SalonServiceListe& service);
    void exporterPdf();
    QPushButton* periodBar() const { return _periodBar; }
    const ReceiptOutput& output() const { return _output; }

signals:
    void reprintDone();
    void exportDone();

protected:
    void _applyTheme() override;
    void _rowsShown() override;

private:
    // The service of a listed row, read once for as long as the rows stand; none when it is gone.
    const SalonServiceRealise* _service(const SalonServiceListe& row);
    std::vector<int64_t> _listedIds() const;
    QCoro::Task<void> _printServicePdf(Json detail);
    QCoro::Task<void> _exporter(std::vector<int64_t> ids, std::optional<salon::Periode> periode);
    void _renderPeriode();

    std::optional<salon::Periode> _periode;
    std::optional<salon::Periode::Bornes> _bornes;
    std::shared_ptr<CompanyHeader> _company = std::make_shared<CompanyHeader>();
    ReceiptOutput _output;
    QPushButton* _periodBar = nullptr;
    QToolButton* _clear = nullptr;
    bool _companyLoaded = false;
    std::unordered_map<int64_t, SalonServiceRealise> _drawn; // the services of the cards drawn
};

} // namespace kesoru
