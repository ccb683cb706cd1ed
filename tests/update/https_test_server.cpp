/*
 * Runs a Python HTTPS server as a child process and reads back what it received. The constructor
 * builds the command line, spawns the child and blocks until the child's first output line gives
 * its port. After that the log file in the temporary folder is the link between the two:
 * requests() parses it afresh on each call, and wait_for_requests() polls until enough entries are
 * there. The destructor ends the child before the folder is removed. The free functions at the end
 * supply the trusted root, an unused port and an environment without proxies.
 */
#include "update/https_test_server.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so the child inherits
// the test's environment.
extern char** environ;

namespace sorn::test {

namespace {

const std::filesystem::path kCertDir = SORN_TEST_CERT_DIR;

// Empty pieces in the middle are kept, but a trailing separator adds none: "a,,b" gives "a", ""
// and "b", while "a," gives just "a". Empty text gives no pieces.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Reads one byte at a time so nothing after the newline is consumed. A read interrupted by a
// signal is retried; end of file or an error returns what was gathered so far, possibly nothing.
std::string read_line(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        const auto n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

}  // namespace

HttpsTestServer::HttpsTestServer(const ServerOptions& options) {
    const std::string cert = (kCertDir / (options.certificate + ".pem")).string();
    const std::string key = (kCertDir / (options.certificate + ".key")).string();
    const std::string log = (folder_.path() / "requests.log").string();
    // Creates the log up front, so requests() finds an empty file if it is called before the first
    // request.
    write_text(log, "");
    std::vector<std::string> args = {SORN_TEST_PYTHON, SORN_TEST_SERVER_SCRIPT,
                                     "--cert",         cert,
                                     "--key",          key,
                                     "--log",          log,
                                     "--body",         options.body,
                                     "--size",         std::to_string(options.size),
                                     "--status",       std::to_string(options.status),
                                     "--delay",        std::to_string(options.delay_seconds)};
    if (options.chunked) args.push_back("--chunked");
    // These pointers refer into the strings of args, so args must be complete before this point
    // and outlive the spawn. Adding an argument later could move the strings and leave the
    // pointers dangling.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order. The write end must become standard output before
    // the original descriptors are closed, or there would be nothing left to duplicate.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, SORN_TEST_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // posix_spawn returns its error number directly, so errno is not consulted.
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("could not start " SORN_TEST_PYTHON);
    }
    pid_ = pid;
    // The parent's copy of the write end is closed by now, so a child that exits without printing
    // gives end of file here rather than a wait without end.
    const std::string first = read_line(pipe_fds[0]);
    ::close(pipe_fds[0]);
    // Empty or non-numeric text becomes 0, which the range check below treats as a failed start.
    const int port = std::atoi(first.c_str());
    // A constructor that throws gets no destructor call, so the child has to be killed and reaped
    // here. Passing the check also means the cast to 16 bits loses nothing.
    if (port <= 0 || port > 65535) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the test HTTPS server did not start");
    }
    port_ = static_cast<std::uint16_t>(port);
}

// Waiting after the kill reaps the child and makes sure it is gone before folder_, destroyed after
// this body, deletes the log it writes to.
HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::vector<SeenRequest> HttpsTestServer::requests() const {
    std::vector<SeenRequest> seen;
    for (const auto& line : split(read_text(folder_.path() / "requests.log"), '\n')) {
        // A line holds the path, the user agent and the comma-separated header names, divided by
        // tabs.
        const auto fields = split(line, '\t');
        if (fields.size() < 3) continue;  // a line still being written
        seen.push_back({fields[0], fields[1], split(fields[2], ',')});
    }
    return seen;
}

// Has no deadline of its own and may return more than count entries.
std::vector<SeenRequest> HttpsTestServer::wait_for_requests(std::size_t count) const {
    for (;;) {
        auto seen = requests();
        if (seen.size() >= count) return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string test_root_pem() {
    return read_text(kCertDir / "ca.pem");
}

std::uint16_t closed_port() {
    // Bind to an ephemeral port, note it and close it again: nothing will be
    // listening there for the rest of the test.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then writes the chosen one back into
    // address.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("could not find a free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// The environment belongs to the whole process, so this must run before a request is made.
// Unsetting a name that is absent does nothing.
void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
}

}  // namespace sorn::test
