// The device probe's standard-error silence: what is written meanwhile is
// dropped, and standard error works again afterwards.
#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "engine/SoundDevices.h"

TEST(QuietDeviceProbe, DropsWhatIsWrittenMeanwhileAndRestoresStandardError)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    const int original = ::dup(STDERR_FILENO);
    ASSERT_GE(original, 0);
    ASSERT_EQ(::dup2(pipeFds[1], STDERR_FILENO), STDERR_FILENO);

    std::fputs("before\n", stderr);
    {
        QuietDeviceProbe quiet;
        std::fputs("Cannot connect to server socket\n", stderr);
        (void)!::write(STDERR_FILENO, "raw\n", 4);
        QuietDeviceProbe nested; // a refresh inside a start
        std::fputs("nested\n", stderr);
    }
    std::fputs("after\n", stderr);
    std::fflush(stderr);

    ::dup2(original, STDERR_FILENO);
    ::close(original);
    char buffer[256] = {};
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_STREQ(buffer, "before\nafter\n");
    EXPECT_EQ(n, 13);
}
