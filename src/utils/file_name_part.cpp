/*
 * Replaces characters one for one, so the length stays and "A/1" and "A:1" both give "A-1".
 */
#include "utils/file_name_part.h"

namespace kesoru {

QString fileNamePart(const QString& text) {
    QString safe = text;
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    return safe;
}

} // namespace kesoru
