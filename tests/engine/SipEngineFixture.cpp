/*
 * Runs the process's one SipEngine for a test: SetUp() fixes the settings it reads, start() brings
 * it up, TearDown() stops it. The helpers ask pjsua directly about transports and calls and take
 * the ids from engineState(), so they need a started engine.
 */
#include "SipEngineFixture.h"

#include "settings/SettingsStore.h"

using namespace zt::test;

void SipEngineFixture::SetUp()
{
    // Independent of EngineConfig::accountId, which freePortConfig() sets to 1.
    theSettings.accountId = 0;
    theSettings.DTMFMethod = 0;
    theSettings.localDTMF = false;
    theSettings.volumeRing = 100;
    theSettings.recordingPath = home.file(QStringLiteral("Recordings"));
    theSettings.recordingFormat = QStringLiteral("wav");
    theSettings.singleMode = true;
    theSettings.AC = false;
    theSettings.rtpPortMin = engineRtpPorts();
    // Both ends belong to the range, hence the minus one.
    theSettings.rtpPortMax = engineRtpPorts() + kRtpBlock - 1;
}

void SipEngineFixture::TearDown()
{
    // Hooks of a test capture its locals: they go before the stop.
    SipEngine::instance().setHooks({});
    // Also runs after a test that has already stopped the engine; a second stop is harmless.
    SipEngine::instance().Stop();
}

EngineConfig SipEngineFixture::freePortConfig() const
{
    EngineConfig config;
    config.accountId = 1;
    config.sourcePort = freeUdpPort();
    config.updatesInterval = QStringLiteral("never");
    return config;
}

bool SipEngineFixture::start(const EngineConfig &config)
{
    return SipEngine::instance().Start(config) && engineState().sipStarted.load();
}

int SipEngineFixture::transportPort(int transportId)
{
    if (transportId < 0)
        return 0;
    pjsua_transport_info info;
    if (pjsua_transport_get_info(transportId, &info) != PJ_SUCCESS)
        return 0;
    return pj_sockaddr_get_port(&info.local_addr);
}

pjsua_acc_id SipEngineFixture::addLocalAccount()
{
    pjsua_acc_id id = PJSUA_INVALID_ID;
    if (pjsua_acc_add_local(engineState().udpTransportId.load(), PJ_TRUE, &id) != PJ_SUCCESS)
        return PJSUA_INVALID_ID;
    // Its media on this process's own ports, as the program's accounts in
    // these tests.
    pj_pool_t *pool = pjsua_pool_create("test-acc", 512, 512);
    pjsua_acc_config cfg;
    // pjsua_acc_modify() takes a whole configuration, so the current one is read first. Its
    // strings live in the pool, which must last until the change is made.
    if (pool && pjsua_acc_get_config(id, pool, &cfg) == PJ_SUCCESS) {
        cfg.rtp_cfg.port = engineRtpPorts();
        cfg.rtp_cfg.port_range = kRtpBlock - 1;
        pjsua_acc_modify(id, &cfg);
    }
    if (pool)
        pj_pool_release(pool);
    return id;
}

pjsua_call_info SipEngineFixture::callInfo(pjsua_call_id callId)
{
    pjsua_call_info info;
    pj_bzero(&info, sizeof info);
    info.state = PJSIP_INV_STATE_NULL;
    // A call the library no longer knows reads as disconnected, so a waiting test sees it as
    // ended.
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        info.state = PJSIP_INV_STATE_DISCONNECTED;
    return info;
}

pjsua_call_id SipEngineFixture::callAndWaitConfirmed(const QString &uri, int timeoutMs)
{
    const pjsua_acc_id account = addLocalAccount();
    if (account == PJSUA_INVALID_ID)
        return -1;
    // pj_str() only points at these bytes, so they must outlive the call to the library.
    QByteArray target = uri.toUtf8();
    pj_str_t dest = pj_str(target.data());
    pjsua_call_id callId = PJSUA_INVALID_ID;
    if (pjsua_call_make_call(account, &dest, nullptr, nullptr, nullptr, &callId) != PJ_SUCCESS)
        return -1;
    // The event threads may be in a long wait; this ends it.
    SipEngine::Wake();
    const bool up = waitFor(
        [&] {
            const pjsua_call_info info = callInfo(callId);
            return info.state == PJSIP_INV_STATE_CONFIRMED && info.media_status == PJSUA_CALL_MEDIA_ACTIVE;
        },
        timeoutMs);
    return up ? callId : -1;
}
