/*
 * Runs a private redis-server for tests on a loopback port picked once in the constructor, with
 * append-only persistence synced on every write and snapshots turned off, so data outlives kill
 * and a later start. start writes each launch's log to a numbered file and waits for the ready
 * line in it. kill sends SIGKILL and reaps the process, while stop asks it to terminate; the
 * destructor calls stop.
 */
#include "support/redis_server.h"

#include "support/raw_sockets.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tarvimo::fixtures {

bool RedisServer::available() { return !findProgram("redis-server").empty(); }

RedisServer::RedisServer(std::string folder) : folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_);
    port_ = pickFreeLoopbackPort();
    start();
}

RedisServer::~RedisServer() { stop(); }

std::string RedisServer::url() const { return "redis://127.0.0.1:" + std::to_string(port_) + "/0"; }

void RedisServer::start()
{
    // starts_ numbers the logs so that each start looks for the ready line only in its own log,
    // not in one left by an earlier launch.
    const std::string log = folder_ + "/server-" + std::to_string(++starts_) + ".log";
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{findProgram("redis-server"), "--bind", "127.0.0.1", "--port", std::to_string(port_),
                                 "--dir", folder_, "--appendonly", "yes", "--appendfsync", "always", "--save", "",
                                 "--daemonize", "no", "--protected-mode", "no"},
        log);
    // Ready only once the append-only file is read back: until then commands answer LOADING.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The log is checked every 20 ms for up to 30 seconds, and the wait ends with the log text if
    // the process exits.
    while (test::readFile(log).find("Ready to accept connections") == std::string::npos) {
        if (!server_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("redis-server did not start:\n" + test::readFile(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void RedisServer::kill()
{
    if (!server_)
        return;
    ::kill(server_->pid(), SIGKILL);
    server_->wait();
    server_.reset();
}

void RedisServer::stop()
{
    if (server_)
        server_->terminate();
    // The pointer is cleared even when no server runs, so stop after kill does nothing.
    server_.reset();
}

} // namespace tarvimo::fixtures
