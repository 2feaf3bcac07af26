#pragma once

#include "engine/EngineConfig.h"

// The engine's start configuration from theSettings. An empty audioCodecs
// setting becomes the default codec list, in memory, first (so the settings
// dialog shows what the engine uses). User-interface thread.
EngineConfig EngineConfigFromSettings();
