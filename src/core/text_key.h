#pragma once

#include <QString>

namespace kesoru {

// A text as people compare it: lower case, accents dropped ("Élodie" and "elodie" are one key).
QString textKey(const QString& text);

} // namespace kesoru
