// run_child keeps its time limit whether or not the kernel lets it watch the
// child through a pidfd: a child that closes its outputs and goes on
// running is killed at the limit, and one that ends is reported as it ended.
#include "tests/faults/child.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>

#include "tests/temp_dir.h"

namespace {

// From here on, in this process and its children, pidfd_open fails as it
// does where the kernel lacks it.
bool refuse_pidfd_open() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Case {
    const char* name;
    const char* script;
    bool hangs;
};

const Case kCases[] = {
    {"ends", "echo out; echo err >&2; exit 3", false},
    {"hangs with its outputs closed", "exec sleep 30 >&- 2>&-", true},
};

// What run_child made of the case, as an exit status of a process of its
// own (so that the filter stays there): 0 as expected, 1 not, 2 no filter.
int outcome(const Case& c, const std::string& script, bool without_pidfd) {
    if (without_pidfd && !refuse_pidfd_open()) return 2;
    const auto start = std::chrono::steady_clock::now();
    const Ended ended = run_child(script, "/", kCaptured, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.hangs) return ended.timed_out && !ended.exited && seconds < 5 ? 0 : 1;
    return ended.exited && ended.status == 3 && ended.out == "out\n" && ended.err == "err\n" && !ended.timed_out ? 0
                                                                                                                 : 1;
}

TEST(RunChild, KeepsItsTimeLimitWithAndWithoutAPidfd) {
    TempDir dir("child_test");
    ASSERT_TRUE(dir.made());
    for (const bool without_pidfd : {false, true})
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (without_pidfd ? ", no pidfd" : ", pidfd"));
            const std::string script = dir.file("child.sh");
            std::ofstream(script) << "#!/bin/sh\n" << c.script << "\n";
            ASSERT_EQ(chmod(script.c_str(), 0755), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                alarm(20);  // a run_child that never returns ends here
                _exit(outcome(c, script, without_pidfd));
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter allowed here to refuse pidfd_open";
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
}

}  // namespace
