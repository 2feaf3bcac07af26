/*
 * Takes one snapshot of the conference ports and folds their receive levels into two meter values.
 * Both are zeroed first, so a false return leaves silence.
 */
#include "engine/ConferenceLevels.h"

#include <algorithm>

#include <pjsua-lib/pjsua.h>

#include "engine/EngineState.h"

bool ReadConferenceLevels(int &microphone, int &speaker)
{
    microphone = 0;
    speaker = 0;
    if (!engineState().sipStarted || pjsua_call_get_count() == 0)
        return false;
    pjsua_conf_port_id ids[254];
    unsigned count = 254;
    if (pjsua_enum_conf_ports(ids, &count) != PJ_SUCCESS || count < 2)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_conf_port_info info;
        unsigned tx = 0, rx = 0;
        // A port that cannot be read is skipped and the others still count.
        if (pjsua_conf_get_port_info(ids[i], &info) != PJ_SUCCESS
            || pjsua_conf_get_signal_level(ids[i], &tx, &rx) != PJ_SUCCESS)
            continue;
        const int level = static_cast<int>(std::min(rx, 255u));
        // Levels 40 and 90 on two unmuted other ports give speaker 90, not 130.
        if (ids[i] == 0)
            microphone = info.rx_level_adj > 0 ? level : 0;
        else if (info.rx_level_adj > 0)
            speaker = std::max(speaker, level);
    }
    return true;
}
