/*
 * Shared ground for the hospital screen tests: a signed-in user, a chosen branch, and a fake
 * server that answers every hospital endpoint without changing local data. HopitalScreenTest sets
 * this up on top of EcoleScreenTest and offers helpers to change the user, insert rows, take
 * pictures and reload a list. HopitalPrinterScreenTest adds a fake printer link and helpers for
 * the patient picker and the viewer pages. Each SetUp runs its base first, and a test that needs
 * other rights calls hospitalAs() before opening its screen.
 */
#pragma once

#include "screens/ecole/ecole_fixture.h"
#include "screens/hopital/hopital_frame.h"
#include "screens/hopital/patient_picker.h"
#include "support/fake_printer_link.h"
#include "widgets/pdf_viewer_screen.h"
#include "widgets/receipt_viewer_screen.h"

#include <QListView>

#include <optional>
#include <string>
#include <string_view>

namespace kesoru::test {

inline const char* const kHospitalEndpoints[] = {"hopital_patients.php",  "hopital_personnel.php",     "hopital_services.php",
                                          "hopital_chambres.php",  "hopital_lits.php",          "hopital_fiches.php",
                                          "hopital_consultations.php", "hopital_hospitalisations.php",
                                          "hopital_laboratoire.php", "hopital_imagerie.php",     "hopital_facturation.php"};

// A hospital branch (3, sector 13) of company 1; the hospital endpoints list nothing and refuse
// every push, so the background synchronisations end quietly and change nothing.
class HopitalScreenTest : public EcoleScreenTest {
protected:
    void SetUp() override {
        EcoleScreenTest::SetUp();
        for (const char* ep : kHospitalEndpoints) {
            const QString endpoint = QString::fromLatin1(ep);
            // Some endpoints answer with an object and the others with a list, told apart by a
            // piece of the name. "hopital_consultations.php" contains "consult" and gets {}, while
            // "hopital_hospitalisations.php" contains none of the pieces and gets [].
            const bool nested = endpoint.contains(QLatin1String("fiches")) || endpoint.contains(QLatin1String("consult")) ||
                                endpoint.contains(QLatin1String("labo")) || endpoint.contains(QLatin1String("imagerie")) ||
                                endpoint.contains(QLatin1String("facturation"));
            server().reply(QStringLiteral("GET"), endpoint,
                           FakeReply::json({{"success", true}, {"data", nested ? Json::object() : Json::array()}}));
            server().reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", false}, {"message", "hors ligne"}}));
        }
        hospitalAs(QStringLiteral("company_admin"));
    }

    // Replaces the stored user and branch in one go. With no branch the four branch keys stay
    // absent, but the sector is left as it was, so a test that depends on it sets it itself.
    void hospitalAs(const QString& access, std::optional<int64_t> branch = 3, bool managePatients = false) {
        Json user = userJson(7, 1, branch, access);
        if (managePatients) user["manage_hopital_patients"] = 1;
        // Every other flag set: the screens without a flag ignore them.
        for (const char* flag : {"manage_hopital_consultations", "manage_hopital_hospitalisations",
                                 "manage_hopital_facturation", "manage_hopital_laboratoire", "manage_hopital_imagerie"})
            user[flag] = 1;
        storeSession(1, user);
        // Cleared first so that a branch chosen by an earlier call, SetUp's included, doesn't
        // survive a call made without one.
        for (const QString& key : {session_keys::succursaleId, session_keys::succursaleCompanyId,
                                   session_keys::currentSuccursaleId, session_keys::currentSuccursaleCompanyId})
            prefs().remove(key);
        if (branch) {
            prefs().setInt(session_keys::currentSuccursaleId, *branch);
            prefs().setString(session_keys::currentSuccursaleNom, QStringLiteral("Centre"));
            prefs().setInt(session_keys::currentSecteurId, 13);
            prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
        }
    }
    // A row of branch 3, pushed under `syncId` or waiting for its creation.
    int64_t add(std::string_view table, Json row, std::optional<std::string> syncId = std::nullopt) {
        // Written over whatever the caller passed: a row of another branch can't be made through
        // this helper.
        row["succursale_id"] = 3;
        if (syncId) row["sync_id"] = *syncId;
        return insert(table, std::move(row));
    }
    void hshot(QWidget* w, const QString& name) {
        // Lets pending layout and painting finish before the picture is taken. The whole window is
        // grabbed, and a picture that can't be saved fails the test.
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("hopital")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    void reloadAndSettle(ModuleListScreen* s) {
        // Needed after rows are written straight to the database, which the open list doesn't
        // notice by itself.
        s->reload();
        EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
    }
};

// The desks that print: the printer link is a fake with Bluetooth off.
class HopitalPrinterScreenTest : public HopitalScreenTest {
protected:
    void SetUp() override {
        HopitalScreenTest::SetUp();
        auto link = std::make_unique<FakePrinterLink>();
        link->bluetoothOn = false;
        // The plain pointer is kept before ownership moves to PrinterLink; afterwards the local
        // `link` is empty.
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
    }
    void TearDown() override {
        // The base goes first, so the fake link is still in place while it tears down its part.
        // After the reset `printer` must no longer be used.
        HopitalScreenTest::TearDown();
        PrinterLink::setInstance(nullptr);
    }
    // The patient of the form's picker whose name starts with `name`, clicked on his row.
    static void pick(QWidget* form, const QString& name) {
        // A failed ASSERT leaves only this function, so the calling test goes on; it has to check
        // its own outcome if the choice matters.
        auto* picker = form->findChild<PatientPicker*>();
        ASSERT_TRUE(picker);
        QListView* view = picker->list();
        for (int i = 0; i < int(picker->found().size()); ++i)
            if (picker->found()[size_t(i)].fullName().startsWith(name)) {
                const QModelIndex at = view->model()->index(i, 0);
                // A row outside the visible part has its rectangle outside the viewport too, and a
                // click there would miss it.
                view->scrollTo(at);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(at).center());
                ASSERT_TRUE(picker->chosen()) << name.toStdString();
                return;
            }
        FAIL() << name.toStdString();
    }
    ReceiptViewerScreen* waitForReceipt() {
        ReceiptViewerScreen* out = nullptr;
        // The result of the wait is dropped on purpose: on a timeout `out` stays null, and the
        // caller has to check it.
        waitUntil([&] { return (out = qobject_cast<ReceiptViewerScreen*>(navigator()->currentPage())) != nullptr; });
        return out;
    }
    PdfViewerScreen* waitForPdf() {
        PdfViewerScreen* out = nullptr;
        waitUntil([&] { return (out = qobject_cast<PdfViewerScreen*>(navigator()->currentPage())) != nullptr; });
        return out;
    }

    // Not owned: it serves only to adjust or inspect the fake while PrinterLink holds it.
    FakePrinterLink* printer = nullptr;
};

} // namespace kesoru::test
