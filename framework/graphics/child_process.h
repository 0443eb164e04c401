#pragma once
#include <string>
#include <vector>

namespace qvg {

// A program started with an argument list (never through a shell), its standard output read
// without blocking. UI thread.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // a process still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program path. False with *error when it cannot start.
    bool Start(const std::vector<std::string>& argv, bool captureOutput, std::string* error);
    // Reads what output is there and reaps the process once it ended; true once it has ended.
    bool Poll();
    bool Running() const { return pid_ > 0 && !ended_; }
    int ExitCode() const { return exitCode_; }
    const std::string& Output() const { return output_; }
    void Kill();
    // Lets a running process go on alone (an opener that starts a browser); it is no longer ours.
    void Detach();

private:
    void ReadOutput();
    int pid_ = -1;
    int outFd_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string output_;
};

// The path of a program found in the directories of PATH (or the given list), or empty.
std::string FindProgram(const std::string& name, const std::string& searchPath);
// The PATH of this process.
std::string ProcessSearchPath();

} // namespace qvg
