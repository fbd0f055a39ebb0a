/*
 * Splits accented letters into letter and mark, drops the marks and lowercases the rest; ø, which
 * has no decomposition, stays.
 */
#include "core/text_key.h"

namespace kesoru {

QString textKey(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c.toLower());
    return out;
}

} // namespace kesoru
