#include "app/my_app.h"
#include "screens/session/check_auth_screen.h"
#include "services/sync/sync_service.h"
#include "widgets/desktop_print_share_service.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kesoru Mobile"));
    QApplication::setOrganizationName(QStringLiteral("Kesoru"));

    // Documents built below the widgets print and share through the desktop's dialogs.
    kesoru::PrintShareService::setInstance(std::make_unique<kesoru::DesktopPrintShareService>());
    kesoru::SyncEngine::setInstance(kesoru::SyncService::engine());
    kesoru::CheckAuthScreen::setDefaultHooks(kesoru::CheckAuthScreen::providerHooks());
    kesoru::MyApp root;
    // Shows the window once the start-up synchronisation is over.
    auto startup = kesoru::runStartup(root);
    return application.exec();
}
