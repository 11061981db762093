#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

// Methods of the service's own life.

// "api.init" with "agent_id" 1000; the caller reads "config".
QCoro::Task<Map> apiInit();
// "api.pid.get"; the caller reads "code" and "pid".
QCoro::Task<Map> getServicePid();
// "api.exit"; nothing of the reply is read.
QCoro::Task<Map> exitService();
