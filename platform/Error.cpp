/*
 * Falls back to a generic sentence with domain and code when the localized description is empty.
 */
#include "platform/Error.h"

namespace platform {

QString Error::description() const
{
    if (!localizedDescription.isEmpty())
        return localizedDescription;
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(domain).arg(code);
}

} // namespace platform
