#include "app/my_app.h"
#include "services/sync/sync_service.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kesoru Mobile"));
    QApplication::setOrganizationName(QStringLiteral("Kesoru"));

    kesoru::SyncEngine::setInstance(kesoru::SyncService::engine());
    kesoru::MyApp root;
    // Shows the window once the start-up synchronisation is over.
    auto startup = kesoru::runStartup(root);
    return application.exec();
}
