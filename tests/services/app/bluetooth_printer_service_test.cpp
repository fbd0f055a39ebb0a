/*
 * Drives the printer service against a fake link that records its calls in order, and against
 * preferences stored in a temporary folder. Each test scripts the fake's answers, runs a service
 * task through runTask, then checks the result together with the recorded call sequence. The
 * service reaches both collaborators through process-wide instances, so these are installed before
 * each test and cleared afterwards.
 */
#include "services/bluetooth_printer_service.h"

#include "core/preferences.h"
#include "support/fake_printer_link.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class BluetoothPrinterServiceTest : public ::testing::Test {
protected:
    // The service member is already constructed when this runs, so it must find the link and
    // preferences at call time. Ownership of the fake moves to PrinterLink; link is a borrowed
    // pointer for scripting and inspection.
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        auto fake = std::make_unique<FakePrinterLink>();
        link = fake.get();
        PrinterLink::setInstance(std::move(fake));
    }
    // Runs before the members are destroyed, so the preferences are uninstalled while dir still
    // exists.
    void TearDown() override {
        PrinterLink::setInstance(nullptr);
        Preferences::setInstance(nullptr);
    }
    QTemporaryDir dir;
    FakePrinterLink* link = nullptr;
    BluetoothPrinterService service;
};

TEST_F(BluetoothPrinterServiceTest, PermissionsAskConnectThenScan) {
    EXPECT_TRUE(runTask(service.requestPermissions()));
    EXPECT_EQ(link->askedPermissions, (QList<BluetoothPermission>{BluetoothPermission::Connect, BluetoothPermission::Scan}));
    // Limited counts as granted; both forms of denial give false.
    for (auto [status, granted] : {std::pair{PermissionStatus::Limited, true}, std::pair{PermissionStatus::Denied, false},
                                   std::pair{PermissionStatus::PermanentlyDenied, false}}) {
        link->permission = status;
        EXPECT_EQ(runTask(service.requestPermissions()), granted);
    }
}

TEST_F(BluetoothPrinterServiceTest, RefusedPermissionDoesNotStopTheLink) {
    link->permission = PermissionStatus::Denied;
    link->paired = {{QStringLiteral("B"), QStringLiteral("02")}, {QStringLiteral("A"), QStringLiteral("01")}};
    EXPECT_EQ(runTask(service.listPairedDevices()), link->paired);
    EXPECT_TRUE(runTask(service.connect(QStringLiteral("01"))));
    // Permissions are requested before each operation, but the denial is ignored. No disconnect
    // appears because nothing was connected.
    EXPECT_EQ(link->calls, (QStringList{"permissions", "paired", "permissions", "isConnected", "connect:01"}));
}

TEST_F(BluetoothPrinterServiceTest, ConnectClosesTheOpenConnectionFirst) {
    EXPECT_TRUE(runTask(service.connect(QStringLiteral("AA"))));
    // Drops the calls of the first connection so the list below covers BB alone.
    link->calls.clear();
    link->connectResults = {false};
    EXPECT_FALSE(runTask(service.connect(QStringLiteral("BB"))));
    // AA is closed before BB is tried, so a failed attempt does not bring the old connection back.
    EXPECT_EQ(link->calls, (QStringList{"permissions", "isConnected", "disconnect", "connect:BB"}));
}

TEST_F(BluetoothPrinterServiceTest, SavedPrinterIsReplacedWhole) {
    EXPECT_FALSE(runTask(service.getSavedPrinterMac()));
    runTask(service.saveDevice({QStringLiteral("MTP-II"), QStringLiteral("AA:BB")}));
    // An empty name must overwrite MTP-II, or the new address would keep the old printer's name.
    runTask(service.saveDevice({QString(), QStringLiteral("CC:DD")}));
    EXPECT_EQ(runTask(service.getSavedPrinterMac()), QStringLiteral("CC:DD"));
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("thermal_printer_name")), QString(""));
}

} // namespace
