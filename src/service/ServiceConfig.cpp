/*
 * Keeps one config map for the run and emits serviceConfigChanged() after replacing it, unless
 * content and key order are unchanged.
 */
#include "service/ServiceConfig.h"

#include "service/Session.h"

namespace {
Map &configSlot()
{
    static Map config;
    return config;
}
} // namespace

const Map &serviceConfig()
{
    return configSlot();
}

void setServiceConfig(const Map &config)
{
    if (configSlot().sameOrder(config))
        return;
    configSlot() = config;
    Q_EMIT sessionEvents().serviceConfigChanged();
}
