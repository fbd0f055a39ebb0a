/*
 * Replaces the file's whole permission set with owner read and write.
 */
#include "core/private_file.h"

#include <QFileDevice>

namespace kesoru {

void makeOwnerOnly(QFileDevice& file) { file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); }

} // namespace kesoru
