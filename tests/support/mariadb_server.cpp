/*
 * Runs a private MariaDB server for tests. The constructor prepares a data folder with
 * mariadb-install-db, and start then launches mariadbd on a loopback port and polls until it
 * accepts TCP connections. sql runs statements through the mariadb client over TCP by writing them
 * to a script file and sourcing it. kill ends the server at once with SIGKILL, while the
 * destructor asks it to terminate; after kill, start can run again on the same port because port_
 * is kept.
 */
#include "support/mariadb_server.h"

#include "support/raw_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarvimo::fixtures {

namespace {

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

bool MariaDbServer::available()
{
    // All three programs must be found: the server, the installer and the client.
    return !findProgram("mariadbd").empty() && !findProgram("mariadb-install-db").empty() &&
           !findProgram("mariadb").empty();
}

MariaDbServer::MariaDbServer(std::string folder) : folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_ + "/data");
    // A folder of its own for temporary tables: servers of tests running side by side
    // must not share /tmp.
    std::filesystem::create_directories(folder_ + "/tmp");
    // The installer's output goes to install.log, and on failure the exception carries that
    // output.
    const ProgramResult init = runProgram({findProgram("mariadb-install-db"), "--no-defaults", "--user=root",
                                           "--datadir=" + folder_ + "/data", "--auth-root-authentication-method=normal",
                                           "--skip-test-db", "--tmpdir=" + folder_ + "/tmp"},
                                          folder_ + "/install.log");
    if (init.exitCode != 0)
        throw std::runtime_error("mariadb-install-db failed:\n" + init.output);
    start();
}

MariaDbServer::~MariaDbServer()
{
    if (server_)
        server_->terminate();
}

void MariaDbServer::start()
{
    // A port is picked only on the first start, so a restart after kill listens where clients
    // already point.
    if (port_ == 0)
        port_ = pickFreeLoopbackPort();
    // --skip-grant-tables turns off privilege checks, so the client can connect as root without a
    // password.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{findProgram("mariadbd"), "--no-defaults", "--user=root",
                                 "--datadir=" + folder_ + "/data", "--tmpdir=" + folder_ + "/tmp",
                                 "--socket=" + folder_ + "/mysqld.sock", "--pid-file=" + folder_ + "/mysqld.pid",
                                 "--bind-address=127.0.0.1", "--port=" + std::to_string(port_), "--skip-grant-tables",
                                 "--character-set-server=utf8mb4", "--collation-server=utf8mb4_bin", "--local-infile=1",
                                 "--innodb-buffer-pool-size=128M", "--skip-log-bin"},
        folder_ + "/server.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The probe repeats every 50 ms for up to 60 seconds; if the server process exits first, the
    // error includes its log.
    while (!accepts(port_)) {
        if (!server_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("mariadbd did not start:\n" + fileText(folder_ + "/server.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void MariaDbServer::kill()
{
    if (!server_)
        return;
    ::kill(server_->pid(), SIGKILL);
    // wait reaps the killed process before server_ is cleared, so the destructor then has nothing
    // left to terminate.
    server_->wait();
    server_.reset();
}

std::string MariaDbServer::sql(const std::string& statements, const std::string& database) const
{
    const std::string script = folder_ + "/statements.sql";
    // The statements go to a file that the client reads with source, so text with several
    // statements needs no quoting on the command line.
    std::ofstream(script) << statements;
    std::vector<std::string> argv{findProgram("mariadb"),
                                  "--no-defaults",
                                  "--protocol=tcp",
                                  "--host=127.0.0.1",
                                  "--port=" + std::to_string(port_),
                                  "--user=root",
                                  "--batch",
                                  "--skip-column-names",
                                  "--default-character-set=utf8mb4",
                                  "--local-infile=1",
                                  "-e",
                                  "source " + script};
    // With an empty database name the statements run with no default database.
    if (!database.empty())
        argv.push_back(database);
    const ProgramResult r = runProgram(argv, folder_ + "/client.log");
    if (r.exitCode != 0)
        throw std::runtime_error("mariadb client failed:\n" + r.output);
    // With --batch and --skip-column-names the output is tab-separated rows with no header line.
    return r.output;
}

} // namespace tarvimo::fixtures
