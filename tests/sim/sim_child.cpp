/*
 * Starts the simulator in a private temporary directory, learns its pty from a file it writes
 * there, and ends and reaps it. A positive pid_ means a child that is not yet reaped; Start,
 * WaitForExit and Stop share this rule, and the destructor relies on it. JsonField picks single
 * values out of the report text.
 */
#include "sim_child.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

SimChild::SimChild(std::vector<std::string> extraArgs) : extraArgs_(std::move(extraArgs))
{
    // mkdtemp replaces the six X in place, so it needs a writable string. On failure dir_ stays
    // empty, which Start and the destructor both test.
    std::string pattern = (std::filesystem::temp_directory_path() / "varokey-sim-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        dir_ = pattern;
    socketPath_ = dir_ + "/control.sock";
    reportPath_ = dir_ + "/report.json";
    pathFile_ = dir_ + "/pty-path";
}

SimChild::~SimChild()
{
    // The child must be gone before its directory is removed, or it could still write there.
    Stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool SimChild::Start(std::string* error)
{
    if (dir_.empty()) {
        *error = "no temporary directory";
        return false;
    }
    std::vector<std::string> args{VAROKEY_STICK_SIM, "--socket", socketPath_, "--path-file",
                                  pathFile_, "--report", reportPath_};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    // These pointers lead into args, so args must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The announcement on standard output is for people; keep the test log readable.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        *error = std::string("cannot start ") + VAROKEY_STICK_SIM;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = readFile(pathFile_);
        // The file may be seen while half written; the closing newline shows that the path is
        // complete.
        if (!text.empty() && text.back() == '\n') {
            ptyPath_ = text.substr(0, text.size() - 1);
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped now, and its number may be reused, so Stop must not signal it.
            pid_ = -1;
            *error = "varokey-stick-sim ended before naming its pty";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *error = "varokey-stick-sim did not name its pty within 10 s";
    // The child may still be running; pid_ stays set so that Stop can end it.
    return false;
}

int SimChild::WaitForExit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // An end by signal gives -1. The result is kept for later calls.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

int SimChild::Stop()
{
    if (pid_ <= 0)
        return status_;
    ::kill(pid_, SIGTERM);
    const int status = WaitForExit(std::chrono::seconds(5));
    // WaitForExit returns -1 for a timeout as well as for a signal; only pid_ tells whether the
    // child is still there.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        status_ = -1;
    }
    return status;
}

std::string SimChild::Report() const
{
    return readFile(reportPath_);
}

std::string JsonField(const std::string& json, const std::string& key)
{
    // The quotes and the colon keep a key from matching inside a longer one. With key "size",
    // {"size": 600} gives 600, ended by the brace.
    const std::string quoted = "\"" + key + "\":";
    auto pos = json.find(quoted);
    if (pos == std::string::npos)
        return {};
    pos += quoted.size();
    while (pos < json.size() && json[pos] == ' ')
        ++pos;
    auto end = pos;
    if (end < json.size() && json[end] == '"') {
        end = json.find('"', end + 1);
        return end == std::string::npos ? std::string{} : json.substr(pos, end - pos + 1);
    }
    while (end < json.size() && json[end] != ',' && json[end] != '\n' && json[end] != '}')
        ++end;
    return json.substr(pos, end - pos);
}
