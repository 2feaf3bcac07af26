#pragma once

#include "engine/EngineConfig.h"
#include "engine/SipEngine.h"

// Codec settings applied to the running library (user-interface thread, once
// after each start; nothing happens while the engine is stopped).

// Audio codec order from config.audioCodecs: the first listed codec gets
// priority 128, the next 127 and so on; every codec not listed is disabled.
// Codecs the library offers beyond codecNames are added to it with the id
// followed by "~" as display name, and entries the library lacks are removed.
void ApplyAudioCodecs(const EngineConfig &config, CodecNameList *codecNames);

// Preferred video codec first, switched-off codecs disabled, bit rate set.
void ApplyVideoCodecs(const EngineConfig &config);

// Whether a token of audioCodecs has the shape "name/rate/..." (a '/' after
// the first character and a second '/' after that one).
bool IsCodecToken(const QString &token);
