// The machine's own address kept between calls: looked up again after any
// reported change, after its lifetime, after a failure and whenever the
// kernel's notices cannot be read; and the same answer as the library's own.
#include <gtest/gtest.h>

#include <string>

#include <pjlib.h>

#include "engine/HostAddress.h"

// Drives HostAddressCache through a scripted timeline with a counted fake look-up, then compares
// the process-wide pj_gethostip with the library's own function. The __real_ prefix follows the
// linker's --wrap convention: this name reaches the original, while a plain pj_gethostip call goes
// to the replacement. The timeline passes in its own clock values and change reports, so it needs
// neither waiting nor network changes.
extern "C" pj_status_t __real_pj_gethostip(int af, pj_sockaddr *addr);

namespace {

pj_sockaddr ipv4(const char *text)
{
    pj_sockaddr addr;
    pj_str_t s = pj_str(const_cast<char *>(text));
    pj_sockaddr_init(pj_AF_INET(), &addr, &s, 0);
    return addr;
}

} // namespace

TEST(HostAddressTest, KeptUntilAChangeTheLifetimeOrAFailure)
{
    struct Step
    {
        const char *name;
        int af;
        // Time is an argument, so lifetime edges can be hit exactly. The lifetime runs from the
        // last look-up, at 1600, and not from the last use at 1700: one millisecond before 1600 +
        // kHostAddressLifetimeMs the address is still kept, at that moment it is looked up again.
        int64_t atMs;
        HostAddressCache::Check check;
        pj_status_t lookupStatus;
        bool lookedUp;
        // Null skips the address comparison, for the other family and for the failed look-up.
        const char *expected;
    };
    const HostAddressCache::Check quiet;
    const HostAddressCache::Check changed{true, true};
    const HostAddressCache::Check unreadable{false, false};
    // The look-up answers 10.0.0.<number of look-ups so far>.
    const Step steps[] = {
        {"first look-up", pj_AF_INET(), 1000, quiet, PJ_SUCCESS, true, "10.0.0.1"},
        {"kept", pj_AF_INET(), 1500, quiet, PJ_SUCCESS, false, "10.0.0.1"},
        {"other family looked up", pj_AF_INET6(), 1500, quiet, PJ_SUCCESS, true, nullptr},
        {"change reported", pj_AF_INET(), 1600, changed, PJ_SUCCESS, true, "10.0.0.3"},
        {"kept after the change", pj_AF_INET(), 1700, quiet, PJ_SUCCESS, false, "10.0.0.3"},
        {"just before the lifetime", pj_AF_INET(), 1600 + kHostAddressLifetimeMs - 1, quiet, PJ_SUCCESS, false,
         "10.0.0.3"},
        {"lifetime over", pj_AF_INET(), 1600 + kHostAddressLifetimeMs, quiet, PJ_SUCCESS, true, "10.0.0.4"},
        {"clock went back", pj_AF_INET(), 100, quiet, PJ_SUCCESS, true, "10.0.0.5"},
        {"failure", pj_AF_INET(), 200, changed, PJ_ENOTFOUND, true, nullptr},
        {"failure not kept", pj_AF_INET(), 300, quiet, PJ_SUCCESS, true, "10.0.0.7"},
        {"notices unreadable", pj_AF_INET(), 400, unreadable, PJ_SUCCESS, true, "10.0.0.8"},
        {"nothing kept meanwhile", pj_AF_INET(), 500, quiet, PJ_SUCCESS, true, "10.0.0.9"},
        {"kept again", pj_AF_INET(), 600, quiet, PJ_SUCCESS, false, "10.0.0.9"},
    };
    // One cache serves all steps, so their order matters: each step starts from what the previous
    // ones left. The failed look-up is number 6, which is why the next address is 10.0.0.7.
    HostAddressCache cache;
    int lookups = 0;
    for (const Step &s : steps) {
        const int before = lookups;
        pj_sockaddr addr;
        const pj_status_t status = cache.get(s.af, &addr, s.atMs, s.check, [&](int af, pj_sockaddr *out) {
            ++lookups;
            const std::string text = "10.0.0." + std::to_string(lookups);
            *out = ipv4(text.c_str());
            // Only the family field is changed to the one asked for; the bytes stay those of an
            // IPv4 address, so the IPv6 step does not print them.
            out->addr.sa_family = static_cast<pj_uint16_t>(af);
            return s.lookupStatus;
        });
        EXPECT_EQ(status, s.lookupStatus) << s.name;
        EXPECT_EQ(lookups > before, s.lookedUp) << s.name;
        if (s.expected) {
            char text[PJ_INET6_ADDRSTRLEN];
            pj_sockaddr_print(&addr, text, sizeof text, 0);
            EXPECT_STREQ(text, s.expected) << s.name;
        }
    }
}

TEST(HostAddressTest, SameAnswerAsTheLibrarysOwnLookUp)
{
    // pjlib has to be initialised before its address functions are used; pj_shutdown at the end is
    // the counterpart.
    pj_init();
    for (const int af : {pj_AF_INET(), pj_AF_INET6()}) {
        pj_sockaddr own;
        const pj_status_t ownStatus = __real_pj_gethostip(af, &own);
        // Repeating the call compares kept answers as well as a first one. A family without an
        // address must fail with the same status as the original.
        for (int i = 0; i < 3; ++i) {
            pj_sockaddr kept;
            ASSERT_EQ(pj_gethostip(af, &kept), ownStatus) << af;
            if (ownStatus == PJ_SUCCESS) {
                EXPECT_EQ(pj_sockaddr_cmp(&kept, &own), 0) << af << " look-up " << i;
            }
        }
    }
    pj_shutdown();
}
