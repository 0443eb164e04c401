/*
 * Runs a program as a forked child and keeps its pid, last wait status and an ended flag in the
 * object. Start forks and execs, Wait polls for the exit and records it, Running is a zero-length
 * Wait, and Terminate, which the destructor also calls, signals and then reaps. Once ended_ is set
 * the pid has been reaped, so the later methods neither wait for it nor signal it.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

ChildProcess::~ChildProcess() {
    Terminate();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& outputFile) {
    if (argv.empty()) {
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The kernel sends SIGTERM to the child when its parent dies, and the setting survives
        // exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (const std::string& entry : env) {
            // Splits at the first '=', so "A=b=c" sets A to "b=c". This runs after the fork, so
            // the test's own environment stays as it was.
            const std::size_t eq = entry.find('=');
            if (eq != std::string::npos) {
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
        }
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached when exec fails. Start has already returned true in the parent by then, so the
        // failure shows up as exit code 127 from Wait. _exit skips the exit handlers and stdio
        // buffers copied from the test.
        _exit(127);
    }
    ended_ = false;
    return pid_ > 0;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
        const pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            break;
        }
        // Checked after waitpid, so a zero timeout still polls once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::Running() {
    // Wait also gives -1 for a child killed by a signal, so ended_ is read again afterwards to
    // tell that from one still running.
    return pid_ > 0 && !ended_ && Wait(std::chrono::milliseconds(0)) == -1 && !ended_;
}

void ChildProcess::Terminate() {
    if (pid_ <= 0 || ended_) {
        return;
    }
    kill(pid_, SIGTERM);
    // A clean exit on a loaded machine may take a while; only a program that hangs is killed.
    if (Wait(std::chrono::seconds(60)) == -1 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
    }
}
