#include "app/Resources.h"

#include <QtGlobal>

void fwInitResources()
{
    // The resource file lives in a static library, so nothing registers it on its own.
    Q_INIT_RESOURCE(resources);
}
