#pragma once

#include "core/http.h"
#include "services/sync/call_session.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>

namespace kesoru {

// Client of the server's company settings ("company_settings.php"): identity, invoice texts,
// dollar rate, logo, and the server-side resets, exports and restores. Nothing here writes
// locally; the company row follows through synchronisation. Each call goes to the server and with
// the token of the session it is given, by default the one of now: an operation hands the session
// of its press, so a sign-out and another sign-in before its request leaves never lend it
// another user's token.
class CompanySettingsService {
public:
    struct CompanyInfo {
        QString address;
        QString businessType;
        QString companyName;
        int64_t currencyId = 1;
        QString email;
        QString idNat;
        double pourcentageCumulDefaut = 0;
        QString phone;
        QString rccm;
        QString taxNumber;
        QString website;
    };

    using Session = sync::CallSession;
    static QCoro::Task<ServiceResult> getSettings(Session session = Session::current());
    static QCoro::Task<ServiceResult> updateInfo(CompanyInfo info, Session session = Session::current());
    static QCoro::Task<ServiceResult> updateInvoice(QString footer, QString prefix, QString terms,
                                                    Session session = Session::current());
    static QCoro::Task<ServiceResult> updateConversion(double usdRate, Session session = Session::current());
    static QCoro::Task<ServiceResult> updateLogo(QString imagePath, Session session = Session::current());
    static QCoro::Task<ServiceResult> deleteLogo(Session session = Session::current());
    static QCoro::Task<ServiceResult> resetScope(QString confirmText, QString password, QString scope,
                                                 Session session = Session::current());
    static QCoro::Task<ServiceResult> exportBySuccursale(int64_t succursaleId, Session session = Session::current());
    static QCoro::Task<ServiceResult> resetBySuccursale(QString password, int64_t succursaleId,
                                                        Session session = Session::current());
    static QCoro::Task<ServiceResult> restoreBySuccursale(QString filePath, QString password, int64_t succursaleId,
                                                          Session session = Session::current());
    static QCoro::Task<ServiceResult> restoreBackup(int64_t backupId, QString password, Session session = Session::current());

    // The endpoints address without its final slash; other clients build on it too.
    static QString _baseUrl();

    // Tests shorten the 30 s (forms, reads) and 60 s (uploads) limits.
    struct Timeouts {
        std::chrono::milliseconds request{30000};
        std::chrono::milliseconds upload{60000};
    };
    static void setTimeouts(Timeouts timeouts);
    static void resetTimeouts();

private:
    static QCoro::Task<ServiceResult> _postForm(QString action, http::FormFields fields, const Session& session);
    static QCoro::Task<ServiceResult> _multipart(QString action, http::FormFields fields, QString fileField,
                                                 QString filePath, const Session& session);
    static QCoro::Task<ServiceResult> _send(sync::Call call, QString action);
    static QCoro::Task<ServiceResult> _failNow(ServiceResult result);
    static ServiceResult _decode(const sync::Reply& reply, const QString& action);
    static sync::Call _call(http::Method method, std::chrono::milliseconds timeout, const Session& session);
};

} // namespace kesoru
