// A client that ends with devices, streams or a running acquisition still
// open must end with its own status: at exit the producers' static state may
// already be gone, and nothing may call into it any more.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

// Runs the client with `what` and returns its wait status.
int runClient(const char* what)
{
    const pid_t child = fork();
    if (child == 0) {
        execl(EXIT_CLIENT, EXIT_CLIENT, what, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

} // namespace

TEST(Exit, WhateverTheClientLeftOpenTheProcessEndsWithItsOwnStatus)
{
    for (const char* what : {"loaded", "device", "stream", "grab", "reload"}) {
        SCOPED_TRACE(what);
        // Several runs: what goes wrong at exit depends on timing.
        for (int run = 0; run < 3; ++run) {
            const int status = runClient(what);
            ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << " ("
                                              << strsignal(WTERMSIG(status)) << ")";
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 7);
        }
    }
}
