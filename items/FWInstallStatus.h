#pragma once

// The rows' status values live with the engine's status decision.
#include "engine/FWInstallStatus.h"
