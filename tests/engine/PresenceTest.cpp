// The presence image code of a buddy's state.
#include <gtest/gtest.h>

#include "engine/Presence.h"

TEST(PresenceImage, StatusActivityAndNote)
{
    struct Case
    {
        int status, activity;
        const char *note;
        int code;
        bool ringing;
    };
    // The note counts only with status 1 and an exact match: "Ringing" turns activity 1 from code
    // 4 into 5, but "ring" or a trailing blank leaves 4, and status 2 stays 2.
    const Case cases[] = {
        {1, 0, "Online", 5, false},      {1, 2, "Busy", 3, false},         {1, 3, "Busy", 6, false},
        {1, 1, "Away", 4, false},        {1, 7, "", 4, false},             {2, 0, "Offline", 2, false},
        {0, 0, "", 1, false},            {1, 2, "On the phone", 5, false}, {1, 1, "Ringing", 5, true},
        {1, 3, "Ring", 5, true},         {1, 1, "ring", 4, false},         {2, 0, "Ringing", 2, false},
        {1, 1, "On the phone ", 4, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails.
        bool ringing = !c.ringing;
        EXPECT_EQ(PresenceImageCode(c.status, c.activity, QString::fromLatin1(c.note), &ringing), c.code)
            << c.status << " " << c.activity << " " << c.note;
        EXPECT_EQ(ringing, c.ringing) << c.note;
    }
}

