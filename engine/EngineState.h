#pragma once

#include <atomic>

// Engine state, one each per process. Written on the user-interface thread by
// the engine start, stop and account code; read from every thread, the SIP
// library's callback threads included, so each value is atomic on its own.
// Library identifiers are -1 when there is none.
struct EngineState
{
    std::atomic<bool> sipStarted{false};
    std::atomic<int> udpTransportId{-1};
    std::atomic<int> tcpTransportId{-1};
    std::atomic<int> tlsTransportId{-1};
    std::atomic<int> sipAccountId{-1};
    std::atomic<int> localAccountId{-1};
    // Sound devices: -1 and -2 are the library's default capture and playback devices.
    std::atomic<int> captureDeviceId{-1};
    std::atomic<int> playbackDeviceId{-2};
    std::atomic<int> ringDeviceId{-2};
};

inline EngineState &engineState()
{
    static EngineState state;
    return state;
}
