// A site whose every page takes its time, as a remote directory site does, for the shared
// frontier benchmark: with the network's wait in every page the figures show how well more
// worker processes overlap it, not how fast one core parses.
//
//   slow_site [--delay MS] [--threads N]
//
// Serves on 127.0.0.1 only, on a free port printed as the first line of standard output:
//   /p/K.html   after MS milliseconds (default 50): <title>Page K</title> and about 4 KB
//   /count      at once: "SERVED FIRST LAST" of the pages since the previous /count: how
//               many were served (so the benchmark sees a page fetched twice), and the
//               milliseconds since the server started at which the first of them was asked
//               for and the last one answered (0 0: none)
// N (default 64) requests are served at once; a kept-alive connection holds one of them.
// SIGTERM, SIGINT or SIGHUP stop it (taken by the main thread, as in the demo site).
#include "base/stop_signals.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kBindAddress = "127.0.0.1";

int usage(const char* message)
{
    std::cerr << "slow_site: " << message << "\nusage: slow_site [--delay MS] [--threads N]\n";
    return 2;
}

// A whole number from 'lo' to 'hi', or -1.
long number(const char* text, long lo, long hi)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end == text || *end != '\0' || v < lo || v > hi ? -1 : v;
}

} // namespace

int main(int argc, char** argv)
{
    long delayMs = 50;
    long threads = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (i + 1 >= argc)
            return usage("missing value");
        if (a == "--delay")
            delayMs = number(argv[++i], 0, 60000);
        else if (a == "--threads")
            threads = number(argv[++i], 1, 1024);
        else
            return usage("unknown argument");
        if (delayMs < 0 || threads < 0)
            return usage("a value out of range");
    }

    const sigset_t stopSignals = tarvimo::stop_signals::block();

    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += "<p>Contact: Wang, phone 0571-88886666, No. 1 Wensan Road, Hangzhou.</p>\r\n";

    // The window in which pages were served, in ms since the start: when the first request
    // came in and when the last answer was ready.
    const auto started = std::chrono::steady_clock::now();
    const auto sinceStart = [started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    };
    std::mutex statsMutex;
    long served = 0;
    long long first = 0, last = 0;
    httplib::Server server;
    // A pool as large as the clients' connections: each kept-alive connection holds a thread.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server.set_keep_alive_timeout(5);
    // cpp-httplib 0.11 listens with a backlog of 5, which drops the SYNs of a burst of new
    // connections (the client waits a second and more to try again); the socket is kept here
    // to listen again with the system's backlog, which Linux allows on a listening socket.
    // TCP_NODELAY, which accepted sockets inherit: the head and the body of an answer are two
    // writes, and without it the body waits for the client's delayed ACK (40 ms) on a kept
    // connection.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        listening = sock;
    });
    server.Get(R"(/p/(\d+)\.html)", [&](const httplib::Request& req, httplib::Response& res) {
        const long long asked = sinceStart();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const std::string k = req.matches[1].str();
        res.set_content("<html><head><title>Page " + k + "</title></head><body>\r\n" + filler + "</body></html>\r\n",
                        "text/html; charset=utf-8");
        std::lock_guard lk(statsMutex);
        if (served++ == 0)
            first = asked;
        last = sinceStart();
    });
    server.Get("/count", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lk(statsMutex);
        res.set_content(std::to_string(served) + " " + std::to_string(first) + " " + std::to_string(last) + "\n",
                        "text/plain");
        served = 0;
        first = last = 0;
    });

    const int bound = server.bind_to_any_port(kBindAddress);
    if (bound <= 0 || ::listen(listening, SOMAXCONN) != 0) {
        std::cerr << "slow_site: cannot listen on " << kBindAddress << "\n";
        return 1;
    }
    std::atomic<bool> listenEnded{false};
    std::thread listener([&] {
        server.listen_after_bind();
        listenEnded = true;
    });
    while (!server.is_running() && !listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::cout << bound << std::endl;

    const bool stopped = tarvimo::stop_signals::wait(stopSignals, [&] { return !listenEnded; });
    server.stop();
    listener.join();
    return stopped ? 0 : 1;
}
