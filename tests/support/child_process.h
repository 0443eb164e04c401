#pragma once

#include <chrono>
#include <string>
#include <vector>

// The program's path on PATH; empty when it is not installed.
std::string FindProgram(const std::string& name);

// A program a test starts with its own environment additions (argument list, no shell), its output
// going to a file. Stopped with SIGTERM when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // env: "NAME=value" entries set on top of the test's environment.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outputFile = "/dev/null");
    // The exit code, or -1 when it did not end in time (it keeps running) or was killed by a signal.
    int Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Terminate(); // SIGTERM, then waits up to 60 s, then SIGKILL
    int Pid() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};
