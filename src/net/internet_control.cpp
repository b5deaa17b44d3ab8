#include "net/internet_control.h"

#include "net/http_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <thread>

namespace tarvimo::net {

std::string TinternetControl::get(std::string_view url) const { return fetch(url).valueOr(std::string()); }

Expected<std::string> TinternetControl::fetch(std::string_view url) const
{
    auto request = [&]() -> Expected<std::string> {
        try {
            net::HttpClient client;
            client.setUserAgent(net::kUserAgent);
            client.setFollowRedirects(true);
            client.setConnectTimeoutMs(timeoutMs_);
            client.setReadTimeoutMs(timeoutMs_);
            if (setUp_)
                setUp_(client);
            // Untracked before the client goes, whatever way the request ends.
            struct Untrack {
                const std::function<void(HttpClient*)>& track;
                ~Untrack()
                {
                    if (track)
                        track(nullptr);
                }
            } untrack{track_};
            if (track_)
                track_(&client);
            net::HttpResult r = client.get(url);
            if (r.success())
                return std::move(r.body);
            return fail(std::string(url) + ": " + (r.ok ? "HTTP status " + std::to_string(r.status) : r.error));
        } catch (const std::exception& e) {
            return fail(std::string(url) + ": " + e.what());
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return request();
    // On the main thread: keep the event loop turning while the request runs.
    Expected<std::string> body = fail("not fetched");
    QEventLoop loop;
    std::thread worker([&] {
        body = request();
        // A posted quit is kept until exec() runs, so an early finish is not missed.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return body;
}

} // namespace tarvimo::net
