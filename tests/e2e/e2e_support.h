#pragma once
// Helpers for the tests that run the real program: where it is, a scratch directory per test,
// a child process with its standard streams on files, and the tmux pane the program runs in.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/shift_jis.h"
#include "tests/support/tmux_pane.h"

namespace rumo::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string binaryPath() {
    const char* path = std::getenv("RUMO_BINARY");
    return path != nullptr ? path : "";
}

using rumo::testing::readFile;
using rumo::testing::shell;

using rumo::testing::writeFile;

using rumo::testing::shiftJis;

inline bool haveCommand(const std::string& name) {
    return !shell("command -v " + name + " 2>/dev/null").empty();
}

using rumo::testing::waitFor;

// A scratch directory named after the running test, removed afterwards.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = fs::temp_directory_path() / ("rumo-e2e-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
        fs::permissions(path_,
                        fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

struct Launch {
    std::string program;                 // empty: the program under test (RUMO_BINARY)
    std::vector<std::string> arguments;  // after the program's path
    fs::path directory;                  // the working directory
    std::string standardInput = "/dev/null";
    std::string standardOutput;            // empty: a file "stdout" in directory
    std::vector<std::string> environment;  // NAME=VALUE added to the test's own
    bool asNobody = false;                 // drop root's privileges before starting
    bool closeStandardInput = false;       // start with descriptor 0 closed (<&-)
    bool closeStandardOutput = false;      // start with descriptor 1 closed (>&-)
};

// A copy of the program under test in `directory` (made, mode 755), for a run as another
// user: the build may lie where only its owner can reach it (a clone in root's home, mode
// 700). The program needs nothing beside it: it links only the system's libraries and loads
// its optional ones by their names.
inline std::string copyOfProgram(const fs::path& directory) {
    fs::create_directories(directory);
    const fs::path copy = directory / fs::path(binaryPath()).filename();
    fs::copy_file(binaryPath(), copy, fs::copy_options::overwrite_existing);
    const fs::perms readAndRun = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;
    fs::permissions(directory, readAndRun);
    fs::permissions(copy, readAndRun);
    return copy.string();
}

// Has the dynamic loader write which shared objects the run opens into traceDirectory (one
// file per process), for loadedLibraries.
inline void traceLoading(Launch& launch, const fs::path& traceDirectory) {
    fs::create_directories(traceDirectory);
    launch.environment.push_back("LD_DEBUG=files");
    launch.environment.push_back("LD_DEBUG_OUTPUT=" + (traceDirectory / "ld").string());
}

// The shared objects a traced run opened, one line each.
inline std::string loadedLibraries(const fs::path& traceDirectory) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(traceDirectory)) {
        const std::string trace = readFile(entry.path());
        std::istringstream lines(trace);
        for (std::string text; std::getline(lines, text);) {
            const std::size_t at = text.find("file=");
            if (at != std::string::npos) all += text.substr(at) + "\n";
        }
    }
    return all;
}

// A test of the real binary, run in a scratch folder of its own; skipped where no binary is
// given.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    }
    // The program with these arguments, started in the scratch folder.
    Launch launch(std::vector<std::string> arguments) const {
        Launch result;
        result.arguments = std::move(arguments);
        result.directory = dir_.path();
        return result;
    }

    ScratchDirectory dir_;
};

struct Ending {
    bool finished = false;  // false: still running when the guard time ran out (then killed)
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    long maxResidentKb = 0;
    std::string standardOutput;
    std::string standardError;
    std::chrono::milliseconds elapsed{0};
};

// The program as a child process; it is killed if the test leaves it running.
class Child {
  public:
    explicit Child(Launch launch) : launch_(std::move(launch)) {
        outPath_ = launch_.standardOutput.empty() ? (launch_.directory / "stdout").string()
                                                  : launch_.standardOutput;
        errPath_ = (launch_.directory / "stderr").string();
        started_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) startProgram();
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const { kill(pid_, number); }

    // The resident memory of the running program, from /proc.
    long residentKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        }
        return 0;
    }

    bool running() {
        if (reaped_) return false;
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return true;
        record(status, usage);
        return false;
    }

    // Waits for the end; past the guard time the program is killed and finished stays false.
    Ending wait(std::chrono::milliseconds guard) {
        const bool ended = waitFor([&] { return !running(); }, guard);
        if (!ended) {
            kill(pid_, SIGKILL);
            int status = 0;
            rusage usage{};
            wait4(pid_, &status, 0, &usage);
            record(status, usage);
        }
        ending_.finished = ended;
        ending_.standardError = readFile(errPath_);
        if (launch_.standardOutput.empty()) ending_.standardOutput = readFile(outPath_);
        return ending_;
    }

  private:
    [[noreturn]] void startProgram() {
        // Only async-signal-safe calls would be strictly right after fork in a threaded test;
        // the test process has no other threads running at this point.
        const int in = ::open(launch_.standardInput.c_str(), O_RDONLY);
        const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (launch_.closeStandardInput) close(0);
        if (launch_.closeStandardOutput) close(1);
        setsid();  // no controlling terminal: the run is as a script or a service would start it
        if (chdir(launch_.directory.c_str()) != 0) _exit(121);
        for (const std::string& setting : launch_.environment) putenv(strdup(setting.c_str()));
        if (launch_.asNobody) {
            constexpr uid_t kNobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(122);
            }
        }
        const std::string program = launch_.program.empty() ? binaryPath() : launch_.program;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : launch_.arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    void record(int status, const rusage& usage) {
        reaped_ = true;
        ending_.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        ending_.exited = WIFEXITED(status);
        ending_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ending_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        ending_.maxResidentKb = usage.ru_maxrss;
    }

    Launch launch_;
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    Ending ending_;
    std::chrono::steady_clock::time_point started_;
};

inline Ending runToEnd(Launch launch, std::chrono::milliseconds guard = 20000ms) {
    Child child(std::move(launch));
    return child.wait(guard);
}

// A private PulseAudio daemon with a null sink, in a runtime directory of its own
// (scripts/sound-server starts it and tells its clients' environment).
class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(const fs::path& runtimeDirectory) : runtime_(runtimeDirectory) {
        ready_ = script("start", "e2e_null >/dev/null 2>&1 && echo up") == "up\n";
        if (ready_) daemonPid_ = std::atoi(readFile(runtime_ / "pulse" / "pid").c_str());
        std::istringstream settings(script("env", ""));
        for (std::string setting; std::getline(settings, setting);) {
            environment_.push_back(setting);
        }
    }
    ~PrivateSoundServer() { killDaemon(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ready() const { return ready_; }
    const std::vector<std::string>& clientEnvironment() const { return environment_; }
    // Stopped and continued as a whole, as a suspended or hung server is.
    void suspend() { kill(daemonPid_, SIGSTOP); }
    void resume() { kill(daemonPid_, SIGCONT); }
    // Records what the null sink plays (16-bit mono at 48 kHz) until the server goes.
    bool startRecording(const fs::path& file) {
        script("run",
               "parec -d e2e_null.monitor --format=s16le --rate=48000 --channels=1 "
               "--raw --latency-msec=20 >" +
                   testing::shellQuoted(file.string()) + " 2>/dev/null & echo");
        return waitFor(
            [&] { return !script("run", "pactl list short source-outputs 2>/dev/null").empty(); });
    }
    // Gone at once, without a word to its clients.
    void killDaemon() {
        if (daemonPid_ > 0) kill(daemonPid_, SIGKILL);
        daemonPid_ = 0;
    }

  private:
    // A verb of scripts/sound-server on this server, with its further words.
    std::string script(const std::string& verb, const std::string& words) const {
        return shell(testing::shellQuoted(std::string(RUMO_SOURCE_DIR) + "/scripts/sound-server") +
                     " " + verb + " " + testing::shellQuoted(runtime_.string()) + " " + words);
    }

    fs::path runtime_;
    bool ready_ = false;
    pid_t daemonPid_ = 0;
    std::vector<std::string> environment_;
};

// The text of a report of an error that ends the program: a line end, the message, the
// location line (always line 0 in the player) and a line end.
inline std::string reportStart(const std::string& messageUtf8) {
    return "\r\n" + shiftJis(messageUtf8) + "\r\nline=0  module=RUMO     at address ";
}

}  // namespace rumo::e2e
