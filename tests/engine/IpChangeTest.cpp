// The per-account step of an address change: each account's configured media
// address follows the machine into its new network. The local addresses are
// given as data, so no interface of the machine is touched.
#include "SipEngineFixture.h"

#include "engine/IpChange.h"
#include "engine/PjText.h"

namespace {

quint32 ipv4(const char *text)
{
    unsigned a, b, c, d;
    return std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) == 4 ? (a << 24) | (b << 16) | (c << 8) | d : 0;
}

pjsua_acc_id addAccountWithMediaAddress(const char *publicAddr)
{
    pjsua_acc_config config;
    pjsua_acc_config_default(&config);
    config.id = pj_str(const_cast<char *>("<sip:alice@127.0.0.1>"));
    config.register_on_acc_add = PJ_FALSE;
    config.rtp_cfg.public_addr = pj_str(const_cast<char *>(publicAddr));
    pjsua_acc_id id = PJSUA_INVALID_ID;
    return pjsua_acc_add(&config, PJ_FALSE, &id) == PJ_SUCCESS ? id : PJSUA_INVALID_ID;
}

QString mediaAddress(pjsua_acc_id id)
{
    pj_pool_t *pool = pjsua_pool_create("test", 256, 256);
    pjsua_acc_config config;
    QString address = QStringLiteral("<none>");
    if (pjsua_acc_get_config(id, pool, &config) == PJ_SUCCESS)
        address = StringFromPj(config.rtp_cfg.public_addr);
    pj_pool_release(pool);
    return address;
}

} // namespace

TEST_F(SipEngineFixture, AccountMediaAddressesFollowTheMachineIntoItsNewNetwork)
{
    EXPECT_EQ(UpdateAccountsMediaAddress({ipv4("192.168.5.20")}), 0) << "stopped: nothing";
    ASSERT_TRUE(start(freePortConfig()));
    struct Case
    {
        const char *configured;
        const char *expected;
    } const cases[] = {
        {"192.168.1.10", "192.168.5.20"}, // moved to another home network
        {"10.1.2.3", "10.1.2.3"},         // no local address in its range: kept
        {"", ""},                         // none configured (STUN): the library's
        {"sip.example.net", "sip.example.net"},
    };
    QList<pjsua_acc_id> ids;
    for (const Case &c : cases) {
        ids.append(addAccountWithMediaAddress(c.configured));
        ASSERT_NE(ids.last(), PJSUA_INVALID_ID) << c.configured;
    }
    EXPECT_EQ(UpdateAccountsMediaAddress({ipv4("172.16.0.9"), ipv4("192.168.5.20")}), 1);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(mediaAddress(ids[i]), QString::fromLatin1(cases[i].expected)) << cases[i].configured;
    // Already where the machine is: no further change.
    EXPECT_EQ(UpdateAccountsMediaAddress({ipv4("172.16.0.9"), ipv4("192.168.5.20")}), 0);
}
