#pragma once

// The engine parameter space lives with the shared vocabulary, where the
// controller's layer below the processor's sees it too.
#include "vocabulary/EngineParameterIds.h"
