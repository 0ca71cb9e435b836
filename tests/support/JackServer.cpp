#ifdef PARVOLIN_HAVE_JACK
#include "support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace jacktest {
namespace {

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
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void useAbsentServer() {
    std::string name = "parvolin-absent-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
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
    const std::string jackd = findProgram("jackd");
    if (jackd.empty()) {
        error_ = "jackd is not installed (scripts/setup installs jackd2)";
        return false;
    }
    log_ = "/tmp/" + name_ + ".log";
    const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        error_ = "cannot create " + log_;
        return false;
    }
    const std::string rate = std::to_string(kRate), period = std::to_string(kPeriod);
    // Synchronous mode with a long client timeout: a client that is late on a busy
    // machine delays the cycle instead of being skipped, which would lose or
    // repeat its MIDI events (the default timeout is two periods).
    std::vector<const char*> argv = {jackd.c_str(), "--no-realtime", "--sync", "--timeout", "5000",
                                     "-n", name_.c_str(), "-d", "dummy",
                                     "-r", rate.c_str(), "-p", period.c_str(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(logFd);
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(logFd);
    pid_ = pid;
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "jackd exited at start:\n" + readLog();
            ::unlink(log_.c_str());
            return false;
        }
        jack_status_t st;
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &st)) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "no client could connect to jackd within 20 s:\n" + readLog();
    stop();
    return false;
}

void JackServer::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void JackServer::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void JackServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    if (!waitExit(pid_, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        waitExit(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
    ::unlink(log_.c_str());
    // The clients' named semaphores of this private server outlive it.
    const std::string tag = "_" + name_ + "_";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("jack_sem.", 0) == 0 && file.find(tag) != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace jacktest
#endif
