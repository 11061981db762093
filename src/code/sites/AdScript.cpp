#include "code/sites/AdScript.h"

QString buildAdScript(const Map &)
{
    return QString();
}
