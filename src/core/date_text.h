#pragma once

#include "core/date_time.h"

#include <QString>

namespace kesoru {

// "dd/MM/yyyy HH:mm", the moment as the counter's clock shows it: a UTC moment (a server's "Z"
// date) is written in local time, a local one as it stands. Every screen, ticket and PDF writes
// its dates and hours through this, so one receipt never shows another hour than the screen.
QString dayMinuteText(const DateTime& at);

} // namespace kesoru
