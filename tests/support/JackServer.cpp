#ifdef PARVOLIN_HAVE_JACK
#include "support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace jacktest {
namespace {

using namespace std::chrono_literals;

void quiet(const char*) {}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Starts argv[0] with its output in logFd (closed here) and no input; it dies
// with this process. A leader of its own group (`group`) takes the whole group
// along. -1 when the fork failed.
pid_t spawn(const char* const* argv, char* const* envp, int logFd, bool group) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (group) ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, group ? SIGTERM : SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        ::execve(argv[0], const_cast<char* const*>(argv), envp);
        ::_exit(127);
    }
    if (pid > 0 && group) ::setpgid(pid, pid);
    ::close(logFd);
    return pid;
}

bool groupGone(pid_t group, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (::kill(-group, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether the libjack this process loaded is PipeWire's (pw-jack puts it first
// in the library path); a test meant for PipeWire must not quietly talk to jackd.
bool pipeWireLibjackLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("pipewire-0.3/jack/libjack.so") != std::string::npos) return true;
    return false;
}

void pointAtPipeWire(const std::string& folder) {
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ::setenv("PIPEWIRE_RUNTIME_DIR", folder.c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
}

}  // namespace

JackServer::Kind JackServer::kind() {
    const char* k = std::getenv("PARVOLIN_TEST_SERVER");
    return k && std::strcmp(k, "pipewire") == 0 ? Kind::PipeWire : Kind::Jackd;
}

void useAbsentServer() {
    const std::string name = "parvolin-absent-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    pointAtPipeWire("/tmp/" + name);
}

std::string JackServer::readLog() const {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool JackServer::start() {
    if (running()) return true;
    error_.clear();
    static int count = 0;
    name_ = "parvolin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    if (kind() == Kind::Jackd && !takeSlot()) return false;
    log_ = "/tmp/" + name_ + ".log";
    if (kind() == Kind::PipeWire ? !startPipeWire() : !startJackd()) return false;
    if (waitReady()) return true;
    stop();
    return false;
}

// jackd2 keeps eight servers a machine in a registry in /dev/shm and frees a
// dead server's entry only for a server of the same name. So jackd servers take
// one of eight names, each held by a lock for the server's life, and a server
// killed by a crashed test is replaced instead of filling the registry.
bool JackServer::takeSlot() {
    if (slotFd_ >= 0) ::close(slotFd_);
    slotFd_ = -1;
    for (int slot = 1; slot <= 8; ++slot) {
        const std::string lock = "/dev/shm/parvolin-jack-slot-" + std::to_string(slot) + ".lock";
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            slotFd_ = fd;
            name_ = "parvolin-test-slot" + std::to_string(slot);
            log_ = "/tmp/" + name_ + "-" + std::to_string(::getpid()) + ".log";
            return true;
        }
        ::close(fd);
    }
    error_ = "all eight jackd slots of this machine are taken";
    return false;
}

bool JackServer::startJackd() {
    const std::string jackd = findProgram("jackd");
    if (jackd.empty()) {
        error_ = "jackd is not installed (scripts/setup installs jackd2)";
        return false;
    }
    if (pipeWireLibjackLoaded()) {
        error_ = "this process runs on PipeWire's libjack, but the test asks for jackd";
        return false;
    }
    const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        error_ = "cannot create " + log_;
        return false;
    }
    const std::string rate = std::to_string(kRate), period = std::to_string(kPeriod);
    // Synchronous mode with a long client timeout: a client that is late on a busy
    // machine delays the cycle instead of being skipped, which would lose or
    // repeat its MIDI events (the default timeout is two periods). The price:
    // a client that died in the graph holds each cycle for ten timeouts.
    std::vector<const char*> argv = {jackd.c_str(), "--no-realtime", "--sync", "--timeout", "5000",
                                     "-n", name_.c_str(), "-d", "dummy",
                                     "-r", rate.c_str(), "-p", period.c_str(), nullptr};
    if (!synchronous_) argv.erase(argv.begin() + 2, argv.begin() + 5);
    const pid_t pid = spawn(argv.data(), environ, logFd, false);
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    pid_ = pid;
    group_ = false;
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    return true;
}

bool JackServer::startPipeWire() {
    for (const char* program : {"pipewire", "wireplumber", "dbus-run-session"})
        if (findProgram(program).empty()) {
            error_ = std::string(program) +
                     " is not installed (scripts/setup installs pipewire, wireplumber and dbus-user-session)";
            return false;
        }
    if (!pipeWireLibjackLoaded()) {
        error_ = "this process runs on jackd2's libjack: PipeWire's tests run under pw-jack";
        return false;
    }
    folder_ = "/tmp/" + name_;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    if (::mkdir(folder_.c_str(), 0700) != 0) {
        error_ = "cannot create " + folder_;
        return false;
    }
    const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        error_ = "cannot create " + log_;
        return false;
    }
    // The server's runtime, state and configuration stay in the private folder:
    // nothing of a desktop session around the test reaches it or is touched.
    const auto ours = [](const std::string& v) {
        for (const char* name : {"XDG_RUNTIME_DIR=", "PIPEWIRE_RUNTIME_DIR=", "PIPEWIRE_REMOTE=", "XDG_STATE_HOME=",
                                 "XDG_CONFIG_HOME=", "DBUS_SESSION_BUS_ADDRESS=", "LD_LIBRARY_PATH="})
            if (v.rfind(name, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!ours(*e)) env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + folder_);
    env.push_back("XDG_STATE_HOME=" + folder_ + "/state");
    env.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
    std::vector<const char*> envp;
    for (auto& v : env) envp.push_back(v.c_str());
    envp.push_back(nullptr);
    // The shell leads a process group; killed, or left by this process, it takes
    // the whole group (bus, server, session manager) with it.
    const char* script =
        "trap 'trap - TERM; kill 0' TERM; "
        "dbus-run-session -- sh -c 'pipewire & wireplumber & wait' & wait";
    const char* argv[] = {"/bin/sh", "-c", script, nullptr};
    const pid_t pid = spawn(argv, const_cast<char* const*>(envp.data()), logFd, true);
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    pid_ = pid;
    group_ = true;
    pointAtPipeWire(folder_);
    return true;
}

// Ready once a client can connect and its process callback runs: a PipeWire
// whose session manager has not yet set up the graph accepts clients that
// never cycle.
bool JackServer::waitReady() {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::atomic<int> cycles{0};
    while (std::chrono::steady_clock::now() < until) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = std::string(kindName()) + " exited at start:\n" + readLog();
            stop();
            return false;
        }
        jack_status_t st;
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &st)) {
            cycles = 0;
            jack_set_process_callback(
                probe,
                [](jack_nframes_t, void* arg) {
                    ++*static_cast<std::atomic<int>*>(arg);
                    return 0;
                },
                &cycles);
            bool ran = false;
            if (jack_activate(probe) == 0) {
                const auto wait = std::chrono::steady_clock::now() + 5s;
                while (cycles < 2 && std::chrono::steady_clock::now() < wait) std::this_thread::sleep_for(5ms);
                ran = cycles >= 2;
                jack_deactivate(probe);
            }
            jack_client_close(probe);
            if (ran) return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    error_ = std::string("no client of ") + kindName() + " ran a cycle within 20 s:\n" + readLog();
    return false;
}

void JackServer::pause() {
    if (pid_ > 0) ::kill(group_ ? -pid_ : pid_, SIGSTOP);
}

void JackServer::resume() {
    if (pid_ > 0) ::kill(group_ ? -pid_ : pid_, SIGCONT);
}

void JackServer::stop() {
    if (pid_ > 0) {
        const pid_t target = group_ ? -pid_ : pid_;
        ::kill(target, SIGCONT);
        ::kill(target, SIGTERM);
        const bool exited = waitExit(pid_, 5s) && (!group_ || groupGone(pid_, 5s));
        if (!exited) {
            ::kill(target, SIGKILL);
            waitExit(pid_, 5s);
            if (group_) groupGone(pid_, 5s);
        }
        pid_ = -1;
    }
    ::unlink(log_.c_str());
    std::error_code ec;
    if (!folder_.empty()) {
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
    // The clients' named semaphores of a private jackd outlive it.
    const std::string tag = "_" + name_ + "_";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("jack_sem.", 0) == 0 && file.find(tag) != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
    // Last: the name is free for another server once its leftovers are gone.
    if (slotFd_ >= 0) {
        ::close(slotFd_);
        slotFd_ = -1;
    }
}

}  // namespace jacktest
#endif
