#include "utils/print_share_service.h"

#include <stdexcept>

namespace kesoru {

namespace {
std::unique_ptr<PrintShareService>& slot() {
    static std::unique_ptr<PrintShareService> s;
    return s;
}
} // namespace

PrintShareService& PrintShareService::instance() {
    if (!slot()) throw std::runtime_error("Service d'impression indisponible");
    return *slot();
}

bool PrintShareService::hasInstance() { return slot() != nullptr; }

void PrintShareService::setInstance(std::unique_ptr<PrintShareService> service) { slot() = std::move(service); }

QPageLayout PrintShareService::defaultLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

} // namespace kesoru
