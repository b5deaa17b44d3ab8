// A private Redis server for tests: its own folder, 127.0.0.1 and a free port, every write
// in an append-only file synced at once, so a restart on the same folder finds the data.
#pragma once

#include "support/child_process.h"

#include <memory>
#include <string>

namespace tarvimo::fixtures {

class RedisServer {
public:
    // Starts the server on 'folder' (made when missing); throws std::runtime_error with the
    // server's log when it does not come up.
    explicit RedisServer(std::string folder);
    ~RedisServer();

    static bool available();
    int port() const { return port_; }
    // "redis://127.0.0.1:PORT/0"
    std::string url() const;

    // SIGKILL, as a crash; stop() shuts it down as asked to (SIGTERM). start() brings it
    // back on the same port and data. The server belongs to the thread that started it.
    void kill();
    void stop();
    void start();

private:
    std::string folder_;
    int port_ = 0;
    int starts_ = 0;
    std::unique_ptr<ChildProcess> server_;
};

} // namespace tarvimo::fixtures
