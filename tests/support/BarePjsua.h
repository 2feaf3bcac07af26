#pragma once
// pjsua on its own, without our engine: for tests of helpers that need the SIP
// library but not its start-up. Include only from test binaries that link the
// library (zt_engine or zt_pjproject).
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include "support/TestSupport.h"

namespace zt::test {

// pjsua_create and pjsua_init with the null sound device and quiet logging.
// onIncomingCall, when given, becomes the library's incoming-call callback.
inline ::testing::AssertionResult InitBarePjsua(decltype(pjsua_callback::on_incoming_call) onIncomingCall = nullptr)
{
    if (pjsua_create() != PJ_SUCCESS)
        return ::testing::AssertionFailure() << "pjsua_create failed";
    pjsua_config cfg;
    pjsua_config_default(&cfg);
    cfg.cb.on_incoming_call = onIncomingCall;
    pjsua_logging_config log;
    pjsua_logging_config_default(&log);
    log.console_level = 1;
    pjsua_media_config media;
    pjsua_media_config_default(&media);
    if (pjsua_init(&cfg, &log, &media) != PJ_SUCCESS)
        return ::testing::AssertionFailure() << "pjsua_init failed";
    if (pjsua_set_null_snd_dev() != PJ_SUCCESS)
        return ::testing::AssertionFailure() << "no null sound device";
    return ::testing::AssertionSuccess();
}

// A transport on a free port of 127.0.0.1; returns the port, 0 on failure.
inline quint16 AddLoopbackTransport(pjsua_transport_id *id = nullptr,
                                    pjsip_transport_type_e type = PJSIP_TRANSPORT_UDP)
{
    pjsua_transport_config tc;
    pjsua_transport_config_default(&tc);
    tc.port = type == PJSIP_TRANSPORT_UDP ? freeUdpPort() : freeTcpPort();
    tc.bound_addr = pj_str(const_cast<char *>("127.0.0.1"));
    pjsua_transport_id tid = -1;
    if (pjsua_transport_create(type, &tc, &tid) != PJ_SUCCESS)
        return 0;
    if (id)
        *id = tid;
    return static_cast<quint16>(tc.port);
}

} // namespace zt::test
