/*
 * Starts Xvfb in a child process and learns its display number through a pipe. Xvfb gets the write
 * end's number with -displayfd, picks a free display and writes the number and a newline; Start
 * blocks until that arrives or the pipe closes.
 */
#include "tests/support/xvfb_server.h"

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string XvfbServer::FindBinary() {
    return FindProgram("Xvfb");
}

bool XvfbServer::Start(const std::string& screen) {
    const std::string binary = FindBinary();
    int fds[2];
    if (binary.empty() || pipe(fds) != 0) {
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a test that died
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execl(binary.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
              "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy must go, or the read below would never see the end of the pipe when Xvfb
    // exits without a number.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') {
        number += ch;
    }
    close(fds[0]);
    if (number.empty()) {
        // pid_ stays set, so the destructor still reaps the child.
        return false;
    }
    display_ = ":" + number;
    return true;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
