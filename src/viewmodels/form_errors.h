#pragma once

#include <QString>

#include <map>

namespace kesoru {

// A viewmodel's verdict on a form: column → the French message shown under that field. Empty:
// the form may be saved.
using FormErrors = std::map<QString, QString>;

} // namespace kesoru
