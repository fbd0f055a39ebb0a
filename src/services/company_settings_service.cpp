/*
 * Builds, sends and reads the requests to company_settings.php. A public operation names its
 * action and fields, _postForm() or _multipart() puts them on a call prepared by _call(), and
 * _send() awaits the exchange and hands the reply to _decode(); getSettings() goes straight from
 * _call() to _send(). Only _send() and _failNow() are coroutines, the rest being plain functions
 * that return their task. The two time-outs are shared by the whole process and read while a call
 * is being built, so a request already under way keeps its own.
 */
#include "services/company_settings_service.h"

#include "core/log.h"
#include "services/sync/call_session.h"

#include <QFileInfo>

#include <atomic>

namespace kesoru {
namespace {

// Both limits are kept as plain millisecond counts in atomics, so they can be changed while
// another thread builds a call. They are stored one after the other without a lock, which is
// enough because a call reads just one of them.
std::atomic<std::chrono::milliseconds::rep> requestMs{30000};
std::atomic<std::chrono::milliseconds::rep> uploadMs{60000};

std::chrono::milliseconds requestTimeout() { return std::chrono::milliseconds(requestMs.load()); }
std::chrono::milliseconds uploadTimeout() { return std::chrono::milliseconds(uploadMs.load()); }

} // namespace

// Strips every trailing slash, not just one: "api//" becomes "api", and an empty base stays empty.
// Callers can then add their own "/" without doubling it.
QString CompanySettingsService::_baseUrl() {
    QString base = http::endpointsBaseUrl();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

void CompanySettingsService::setTimeouts(Timeouts timeouts) {
    requestMs = timeouts.request.count();
    uploadMs = timeouts.upload.count();
}

// The defaults come from the Timeouts struct in the header, while the atomics above start from
// their own literals: change both together, or a reset will give other limits than a fresh start.
void CompanySettingsService::resetTimeouts() { setTimeouts(Timeouts{}); }

sync::Call CompanySettingsService::_call(http::Method method, std::chrono::milliseconds timeout, const Session& session) {
    // company_settings.php takes its token only in the bearer header, sent even when there is none.
    sync::Call call = sync::tokenCall(QStringLiteral("company_settings.php"), session, timeout);
    call.method = method;
    call.token = sync::TokenPlacement::Bearer;
    return call;
}

// Logs only when no reply came or its body is not an object. A refusal carried by a proper object
// is returned without a log line, since it is an ordinary answer for the caller to show.
ServiceResult CompanySettingsService::_decode(const sync::Reply& reply, const QString& action) {
    ServiceResult result = sync::toServiceResult(reply);
    if (!reply.replied() || !reply.isObject())
        log(QStringLiteral("❌ company_settings.php (%1): %2").arg(action, result.message));
    return result;
}

// Takes `call` and `action` by value because the coroutine outlives the plain function that
// started it; references to that function's locals would dangle after the first suspension.
QCoro::Task<ServiceResult> CompanySettingsService::_send(sync::Call call, QString action) {
    // The task is made in its own statement: no temporary may span the suspension.
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    co_return _decode(reply, action);
}

// Wraps a ready result in a task, so that _multipart(), which is not a coroutine, can report a
// failure through the same return type as a real request.
QCoro::Task<ServiceResult> CompanySettingsService::_failNow(ServiceResult result) { co_return result; }

// The public operations only build their request: braced lists stay out of coroutine frames.
QCoro::Task<ServiceResult> CompanySettingsService::_postForm(QString action, http::FormFields fields,
                                                             const Session& session) {
    // Only the bearer header: the body's own type marks it as a form.
    fields.prepend({QStringLiteral("action"), action});
    // `session` refers to the caller's parameter, so it has to be read here, in a plain function,
    // and not after a suspension.
    sync::Call call = _call(http::Method::Post, requestTimeout(), session);
    call.body = std::move(fields);
    return _send(std::move(call), action);
}

// Counterpart of _postForm() for requests that carry a file. The path is checked before anything
// is built, so a missing file costs no request and comes back as an ordinary failure.
QCoro::Task<ServiceResult> CompanySettingsService::_multipart(QString action, http::FormFields fields,
                                                              QString fileField, QString filePath,
                                                              const Session& session) {
    // isFile() is false for an empty path, a missing file and a directory. It speaks for this
    // moment only: the body below carries the path, not the contents.
    if (!QFileInfo(filePath).isFile()) {
        // The message shows the file name alone: "/tmp/x/logo.png" gives "fichier introuvable
        // (logo.png)".
        ServiceResult missing = ServiceResult::failure(
            http::networkErrorMessage(QStringLiteral("fichier introuvable (%1)").arg(QFileInfo(filePath).fileName())));
        log(QStringLiteral("❌ company_settings.php (%1): %2").arg(action, missing.message));
        return _failNow(std::move(missing));
    }
    http::Multipart body;
    // Same order as in _postForm(): the action first, then the operation's own fields.
    body.fields.append({QStringLiteral("action"), action});
    body.fields.append(fields);
    body.files.append(http::FilePart{.fieldName = fileField, .filePath = filePath, .fileName = {}});
    // The upload limit applies here, 60 s by default against 30 s for forms and reads.
    sync::Call call = _call(http::Method::Post, uploadTimeout(), session);
    call.body = std::move(body);
    return _send(std::move(call), action);
}

// The one GET of this client. "get_settings" is not sent: it serves only as the name shown in
// _decode()'s log line.
QCoro::Task<ServiceResult> CompanySettingsService::getSettings(Session session) {
    sync::Call call = _call(http::Method::Get, requestTimeout(), session);
    call.jsonContentType = true;
    return _send(std::move(call), QStringLiteral("get_settings"));
}

// Every field goes out, untouched ones included, so the caller must fill the whole CompanyInfo: a
// currencyId left alone is sent as "1" and a percentage left alone as zero.
QCoro::Task<ServiceResult> CompanySettingsService::updateInfo(CompanyInfo info, Session session) {
    return _postForm(QStringLiteral("update_info"),
                     {{QStringLiteral("company_name"), info.companyName},
                      {QStringLiteral("business_type"), info.businessType},
                      {QStringLiteral("email"), info.email},
                      {QStringLiteral("phone"), info.phone},
                      {QStringLiteral("address"), info.address},
                      {QStringLiteral("tax_number"), info.taxNumber},
                      {QStringLiteral("website"), info.website},
                      {QStringLiteral("currency_id"), QString::number(info.currencyId)},
                      {QStringLiteral("rccm"), info.rccm},
                      {QStringLiteral("id_nat"), info.idNat},
                      {QStringLiteral("pourcentage_cumul_defaut"), http::formatReal(info.pourcentageCumulDefaut)}},
                     session);
}

// All three texts are sent each time; to change one, pass the current values of the other two.
QCoro::Task<ServiceResult> CompanySettingsService::updateInvoice(QString footer, QString prefix, QString terms,
                                                                 Session session) {
    return _postForm(QStringLiteral("update_invoice"),
                     {{QStringLiteral("invoice_footer"), footer},
                      {QStringLiteral("invoice_prefix"), prefix},
                      {QStringLiteral("invoice_terms"), terms}},
                     session);
}

QCoro::Task<ServiceResult> CompanySettingsService::updateConversion(double usdRate, Session session) {
    return _postForm(QStringLiteral("update_conversion"), {{QStringLiteral("usd_rate"), http::formatReal(usdRate)}},
                     session);
}

QCoro::Task<ServiceResult> CompanySettingsService::updateLogo(QString imagePath, Session session) {
    return _multipart(QStringLiteral("update_logo"), {}, QStringLiteral("logo"), imagePath, session);
}

// The field list is empty, but _postForm() still adds the action, so the body is never blank.
QCoro::Task<ServiceResult> CompanySettingsService::deleteLogo(Session session) {
    return _postForm(QStringLiteral("delete_logo"), {}, session);
}

// The three texts share one type, so swapping them compiles without a word: the order is
// confirmation, password, scope. The scope travels under the name "type".
QCoro::Task<ServiceResult> CompanySettingsService::resetScope(QString confirmText, QString password, QString scope,
                                                              Session session) {
    return _postForm(QStringLiteral("reset_scope"),
                     {{QStringLiteral("type"), scope},
                      {QStringLiteral("password"), password},
                      {QStringLiteral("confirm_text"), confirmText}},
                     session);
}

QCoro::Task<ServiceResult> CompanySettingsService::exportBySuccursale(int64_t succursaleId, Session session) {
    return _postForm(QStringLiteral("export_by_succursale"),
                     {{QStringLiteral("succursale_id"), QString::number(succursaleId)}}, session);
}

// A failed result does not prove that nothing was reset: the server may have done the work and its
// reply been lost or come after the time limit.
QCoro::Task<ServiceResult> CompanySettingsService::resetBySuccursale(QString password, int64_t succursaleId,
                                                                     Session session) {
    return _postForm(QStringLiteral("reset_by_succursale"),
                     {{QStringLiteral("succursale_id"), QString::number(succursaleId)},
                      {QStringLiteral("password"), password}},
                     session);
}

// Goes through _multipart(), so it has the longer limit, and the password is not sent when the
// file is missing.
QCoro::Task<ServiceResult> CompanySettingsService::restoreBySuccursale(QString filePath, QString password,
                                                                       int64_t succursaleId, Session session) {
    return _multipart(QStringLiteral("restore_by_succursale"),
                      {{QStringLiteral("succursale_id"), QString::number(succursaleId)},
                       {QStringLiteral("password"), password}},
                      QStringLiteral("restore_file"), filePath, session);
}

// The backup is named by its id and no file travels, hence a plain form under the shorter limit.
QCoro::Task<ServiceResult> CompanySettingsService::restoreBackup(int64_t backupId, QString password, Session session) {
    return _postForm(QStringLiteral("restore_backup"),
                     {{QStringLiteral("backup_id"), QString::number(backupId)},
                      {QStringLiteral("password"), password}},
                     session);
}

} // namespace kesoru
