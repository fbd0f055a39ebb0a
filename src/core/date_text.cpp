/*
 * Formats a date-time as minute-precise text after converting UTC to local time.
 */
#include "core/date_text.h"

namespace kesoru {

QString dayMinuteText(const DateTime& at) {
    const DateTime t = at.toLocal();
    return QString::asprintf("%02d/%02d/%04d %02d:%02d", t.day(), t.month(), t.year(), t.hour(), t.minute());
}

} // namespace kesoru
