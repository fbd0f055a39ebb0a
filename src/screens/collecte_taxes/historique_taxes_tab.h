#pragma once

#include "core/json.h"
#include "viewmodels/taxes_collecte.h"
#include "widgets/module_list_screen.h"

#include <QByteArray>

#include <memory>
#include <optional>

class QLabel;

namespace kesoru {

class ReceiptViewerScreen;

// The "Historique" tab: the server's payment lines of the window, fetched when online, with the
// payments still queued; a card opens its receipt. The window starts as the last 7 days.
class HistoriqueTaxesTab : public ModuleList<taxes::HistItem> {
    Q_OBJECT
public:
    explicit HistoriqueTaxesTab(QWidget* parent = nullptr);

    QString message() const;
    ReceiptViewerScreen* openReceipt(const taxes::HistItem& item);
    const std::optional<Json>& company() const { return _company; }

private:
    // What a load read besides its rows: shared with the load, which may end after the tab.
    struct Lecture {
        std::optional<QByteArray> logo;
        QString message;
    };
    static QCoro::Task<std::vector<taxes::HistItem>> _load(int64_t companyId, std::optional<Json> company, ListPeriod window,
                                                           std::shared_ptr<Lecture> lu);

    QLabel* _message = nullptr;
    std::optional<Json> _company;
    std::optional<QByteArray> _logo;
    std::shared_ptr<Lecture> _lu = std::make_shared<Lecture>();
};

// The on-screen receipt of an item.
QWidget* taxRecuPreview(const taxes::HistItem& item, const std::optional<Json>& company,
                        const std::optional<QByteArray>& logo);

} // namespace kesoru
