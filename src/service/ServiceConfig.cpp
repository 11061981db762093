#include "service/ServiceConfig.h"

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
    configSlot() = config;
}
