#pragma once

#include <QString>

namespace kesoru {

// A record's text (a number, a name) made safe inside a file name: the path separators, the
// drive colon and the control characters become "-", so the name never reaches another folder.
QString fileNamePart(const QString& text);

} // namespace kesoru
