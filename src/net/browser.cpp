/*
 * Drives one shared headless Chromium over its DevTools pipe and turns a page fetch into an
 * HttpResult. Impl starts the browser as a child process that reads and writes NUL-terminated JSON
 * on descriptors 3 and 4. A reader thread parses each message, completes the reply waited for by
 * its id, and updates per-page state (requests in flight, load, crash, status) from events, all
 * under one mutex and condition variable. acquire and release limit how many pages are open,
 * restart a browser that is gone or whose process tree grew past the memory limit, and back off
 * after a failed start. BrowserClient::get takes a slot, makes an isolated context and page, sets
 * it up, navigates, waits until the page is quiet, shows its wait text or hits the deadline, then
 * reads the document; Cleanup closes the page on every return.
 */
#include "net/browser.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <future>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvimo::net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bounds the wait for Browser.getVersion right after the fork; a browser that has not answered by
// then is stopped, and its log's last line becomes the failure.
constexpr auto kStartTimeout = 30s;   // the browser's first answer (slow under sanitizers)
constexpr auto kCommandTimeout = 15s; // an ordinary command of a live browser
// Counted from startFailedAt; within it acquire answers the stored startFailure at once instead of
// forking again.
constexpr auto kStartBackOff = 30s;   // a failed start is not tried again before this
// Used for every Runtime.evaluate of get; when it runs out, the page is marked runaway and the
// fetch hopeless.
constexpr auto kReadTimeout = 10s;    // the document from a page: a page that cannot give
                                      // it up this fast is running a script that won't stop
constexpr auto kPollEvery = 200ms;    // looking for the wait text
// await and the settle loop both report this text, and the document read compares why against it
// to pass it on without a prefix.
constexpr const char* kCrashed = "the browser's page process crashed";

// Uses the view's length, so the bytes need not end in a NUL.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A value that is not a string gives an empty std::string, which callers treat as absent (a
// missing sessionId, errorText or requestId).
std::string str(const QJsonValue& v) { return v.toString().toStdString(); }

bool webAddress(std::string_view url)
{
    auto starts = [&](std::string_view p) {
        return url.size() > p.size() && std::equal(p.begin(), p.end(), url.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    return starts("http://") || starts("https://");
}

// The page's origin for its cookies: scheme, host and port.
std::string originOf(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t end = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, end == std::string_view::npos ? url.size() : end)) + "/";
}

// "a=1; b=2" as the DevTools cookie list for the page's site.
QJsonArray cookieList(std::string_view header, std::string_view url)
{
    QJsonArray out;
    const QString origin = qs(originOf(url));
    std::size_t pos = 0;
    // The loop runs through pos == header.size() so the last pair, with no ';' after it, is taken;
    // an empty header gives one empty item, which has no '=' and is dropped.
    while (pos <= header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string_view::npos)
            end = header.size();
        std::string_view item = header.substr(pos, end - pos);
        const std::size_t eq = item.find('=');
        auto trim = [](std::string_view s) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
                s.remove_prefix(1);
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
                s.remove_suffix(1);
            return s;
        };
        // Items without '=' or with a blank name are skipped, while an empty value is kept; e.g. "
        // a = 1 ;flag; b=" gives a with "1" and b with "", both bound to the page's origin.
        if (eq != std::string_view::npos && !trim(item.substr(0, eq)).empty())
            out.append(QJsonObject{{QStringLiteral("name"), qs(trim(item.substr(0, eq)))},
                                   {QStringLiteral("value"), qs(trim(item.substr(eq + 1)))},
                                   {QStringLiteral("url"), origin}});
        pos = end + 1;
    }
    return out;
}

// A process's proportional share of memory: pages shared between the browser's processes
// count once in all, where summing resident sizes would count them in every process.
std::uint64_t sharedBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    std::uint64_t kb = 0;
    // Each line of the file is a key, a number and a unit; the first word of each line is read and
    // the rest skipped until Pss: turns up. A process that ended or cannot be read gives 0.
    while (in >> key) {
        if (key == "Pss:" && in >> kb)
            return kb * 1024;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// Answers 0 when the stat line cannot be read or parsed, as for a process that ended meanwhile.
pid_t parentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int ppid = 0;
    // After the last ')' come the state letter and the parent's pid; e.g. "123 (a) b) S 45 ..."
    // gives state S and parent 45.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
        return 0;
    return ppid;
}

// The memory of a process and all its descendants.
std::uint64_t treeBytes(pid_t root)
{
    // Takes a snapshot of every numeric /proc entry's parent first, then walks each pid's
    // ancestors; a pid counts when its walk reaches root, root itself included.
    std::map<pid_t, pid_t> parent;
    std::error_code ec;
    // A directory error goes into ec and ends the loop instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const pid_t pid = std::atoi(name.c_str());
        parent[pid] = parentOf(pid);
    }
    std::uint64_t total = 0;
    for (const auto& [pid, ppid] : parent) {
        pid_t p = pid;
        // The walk stops at root, at pid 1 or below, at a parent not in the snapshot (taken as 0)
        // or after 16 steps, so descendants more than 16 levels down are left out.
        for (int depth = 0; depth < 16 && p > 1 && p != root; ++depth)
            p = parent.count(p) ? parent[p] : 0;
        if (p == root)
            total += sharedBytes(pid);
    }
    return total;
}

} // namespace

// ---- the engine -------------------------------------------------------------------------

struct BrowserEngine::Impl {
    // What the reader thread learns of one open page.
    struct Tab {
        // The page target's id, which get also sets as its main frame id; responses and loading
        // events of other frames do not match it.
        std::string frameId;
        // Request ids seen in requestWillBeSent and not yet finished or failed; event streams and
        // web sockets are never added.
        std::set<std::string> inflight;
        // The last time the in-flight set changed or the load event fired; the settle loop
        // compares it with a mark it took earlier to see whether anything happened meanwhile.
        Clock::time_point quietSince = Clock::now();
        // Set by the load event, cleared when the main frame starts loading again.
        bool loaded = false;
        // Either flag makes await and the settle loop give up with kCrashed.
        bool crashed = false;
        bool detached = false;
        // The HTTP status of the main frame's latest document response; 0 while none has arrived.
        long status = 0;
        std::string documentUrl;
        // False: paused Image, Media and Font requests are failed as blocked by the client.
        bool loadImages = false;
        // Credentials for a proxy's challenge; with an empty user the challenge is cancelled.
        std::string proxyUser, proxyPassword;
    };
    struct Reply {
        // await counts a reply whose generation differs from the current one as lost, since a
        // restarted browser never answers commands sent to the one before.
        int generation = 0; // of the browser the command went to
        bool done = false;
        QJsonObject result{};
        std::string error{}; // the browser's error message
    };

    // Guards replies, tabs, the id counter, alive, generation, pid, the pipe descriptors and the
    // pool fields; cv is notified when a reply or tab event arrives, a slot frees, the browser
    // stops or a client cancels.
    mutable std::mutex mu;
    std::condition_variable cv;
    // send makes each entry with done false and await removes it, so dispatch drops a reply whose
    // entry is gone.
    std::map<int, Reply> replies;
    std::map<std::string, Tab> tabs; // by session id
    // Starts at 1 because send answers 0 when no command went out.
    int nextId = 1;
    // True from the moment start records the pipes until the reader reaches end of file, stop runs
    // or the fork fails.
    bool alive = false;
    // Bumped by each start.
    int generation = 0;
    int startCount = 0;
    // -1 while no browser runs; the child's setpgid makes it its process group id too, which stop
    // uses to kill the renderers.
    pid_t pid = -1;
    int toBrowser = -1, fromBrowser = -1;
    std::thread reader;
    // The profile folder made by mkdtemp; stop deletes it with everything in it.
    std::string dataDir;
    // Keeps each message's bytes together on the pipe when several threads send, and keeps stop
    // from closing the descriptor during a write.
    std::mutex writeMu;
    std::mutex startMu;       // one start at a time
    std::string startFailure; // why the last start failed (under startMu)
    // With startFailure, drives the back-off in acquire.
    Clock::time_point startFailedAt{};

    // The pool.
    int open = 0;
    // Set by release when the process tree outgrew the memory limit; acquire then lets open pages
    // drain and restarts the browser for the next page.
    bool recycle = false;
    // The largest tree size measured so far, by release or memoryBytes.
    std::uint64_t peak = 0;
    Clock::time_point lastMeasure{};

    // Stops the browser, joins the reader thread and deletes the profile folder when the engine
    // goes away.
    ~Impl() { stop(); }

    // ---- process ----

    bool start(std::string& why)
    {
        const std::string exe = executable();
        if (exe.empty()) {
            why = "no browser engine is installed (the chromium package, or TARVIMO_BROWSER)";
            return false;
        }
        // mkdtemp replaces the XXXXXX of a writable, NUL-terminated template in place, so the
        // string is copied into a char vector.
        std::string base = std::filesystem::temp_directory_path().string() + "/tarvimo-browser-XXXXXX";
        std::vector<char> templ(base.begin(), base.end());
        templ.push_back('\0');
        if (!mkdtemp(templ.data())) {
            why = std::string("cannot make the browser's profile folder: ") + std::strerror(errno);
            return false;
        }
        dataDir = templ.data();

        std::vector<std::string> args = {
            exe,
            "--headless",
            "--remote-debugging-pipe",
            "--disable-gpu",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-extensions",
            "--disable-default-apps",
            "--disable-breakpad",
            "--disable-dev-shm-usage",
            "--disable-features=Translate,MediaRouter,OptimizationHints",
            "--mute-audio",
            // A page in a window nobody sees would otherwise have its timers slowed and its
            // process lowered in priority, and settle before its scripts have run.
            "--disable-background-timer-throttling",
            "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows",
            "--password-store=basic",
            "--use-mock-keychain",
            // A script that allocates without end runs into this and its page crashes,
            // instead of taking the machine's memory.
            "--js-flags=--max-old-space-size=256",
            "--user-data-dir=" + dataDir,
            "about:blank",
        };
        // Chromium's sandbox refuses to start as root; the pages still run without access
        // to files, since nothing here lets them.
        if (geteuid() == 0 || std::getenv("TARVIMO_BROWSER_NO_SANDBOX"))
            args.insert(args.begin() + 1, "--no-sandbox");
        // execv wants a null-terminated array of char*; these point into args, which stays alive
        // because start waits for the fork before returning.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // in carries commands to the browser and out its messages back; O_CLOEXEC keeps the ends
        // out of other programs this process runs, and the child makes its own inheritable copies
        // with dup2.
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            why = std::string("cannot make the browser's pipes: ") + std::strerror(errno);
            return false;
        }
        const std::string logPath = dataDir + "/browser.log";
        // The log gets the browser's stdout and stderr for lastWords; if it or /dev/null cannot be
        // opened, the child keeps those descriptors as they were.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // A write to a browser that just died must fail, not end this program.
        struct sigaction old {};
        // Only the default SIGPIPE disposition is replaced, so a handler installed elsewhere is
        // kept.
        sigaction(SIGPIPE, nullptr, &old);
        if (old.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);

        // The browser is started by the reader thread, which lives exactly as long as the
        // browser: the parent-death signal that ends the browser with this program is tied
        // to the thread that forked, not to the process.
        std::promise<pid_t> forked;
        auto childPid = forked.get_future();
        {
            // alive is set before the fork so commands can be queued as soon as the pipes exist;
            // the new generation makes replies owed by an earlier browser count as lost, and
            // recycle is cleared for the new one.
            std::lock_guard lk(mu);
            toBrowser = in[1];
            fromBrowser = out[0];
            alive = true;
            ++generation;
            ++startCount;
            recycle = false;
        }
        // The lambda captures forked and argv by reference; both stay valid because start blocks
        // on the future until fork has returned.
        reader = std::thread([this, fd = out[0], &forked, &argv, in, out, log, devnull] {
            const pid_t child = fork();
            if (child == 0) {
                // Only async-signal-safe calls from here to exec.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                setpgid(0, 0);
                // The ends are first copied to 10 or above so dup2 onto 3 and 4 cannot overwrite
                // one with the other, e.g. when out[1] already is 3 and in[0] is 4.
                const int r = fcntl(in[0], F_DUPFD, 10), w = fcntl(out[1], F_DUPFD, 10);
                if (r < 0 || w < 0 || dup2(r, 3) < 0 || dup2(w, 4) < 0)
                    _exit(126);
                if (devnull >= 0)
                    dup2(devnull, 0);
                if (log >= 0) {
                    dup2(log, 1);
                    dup2(log, 2);
                }
                // On success execv does not return; 127 tells waitpid that the exec failed.
                execv(argv[0], argv.data());
                _exit(127);
            }
            // The pid goes back to start before the thread enters readLoop, which keeps it busy
            // until the browser closes its end.
            forked.set_value(child);
            if (child > 0)
                readLoop(fd);
            else {
                // A failed fork marks the browser as gone so any send fails at once.
                std::lock_guard lk(mu);
                alive = false;
            }
        });
        // Blocks until the fork has happened; closing the child's ends here afterwards lets the
        // reader see end of file once the browser exits.
        const pid_t child = childPid.get();
        ::close(in[0]);
        ::close(out[1]);
        if (log >= 0)
            ::close(log);
        if (devnull >= 0)
            ::close(devnull);
        // fork failed: stop joins the reader thread and deletes the profile folder.
        if (child < 0) {
            why = std::string("cannot start the browser: ") + std::strerror(errno);
            stop();
            return false;
        }
        {
            std::lock_guard lk(mu);
            pid = child;
        }

        // The first command proves the browser reads its pipe and answers; with no cancel flag
        // only the timeout or the browser's end stops the wait.
        auto version = call("Browser.getVersion", {}, {}, kStartTimeout, nullptr);
        if (!version) {
            why = "the browser did not answer: " + lastWords();
            stop();
            return false;
        }
        return true;
    }

    // The end of the browser's log, for a message when it would not start.
    std::string lastWords() const
    {
        // Reads the whole log, drops trailing line breaks and keeps the last line, cut to 300
        // bytes; e.g. "a\nerror x\n\n" gives "error x".
        std::ifstream in(dataDir + "/browser.log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!all.empty() && (all.back() == '\n' || all.back() == '\r'))
            all.pop_back();
        const std::size_t nl = all.rfind('\n');
        std::string last = nl == std::string::npos ? all : all.substr(nl + 1);
        return last.empty() ? "it ended at once" : last.substr(0, 300);
    }

    // Takes the pid and descriptors under mu and sets them to -1 first, so a second call finds
    // nothing left to close or reap.
    void stop()
    {
        pid_t child;
        int w, r;
        {
            std::lock_guard lk(mu);
            child = pid;
            w = toBrowser;
            r = fromBrowser;
            pid = -1;
            toBrowser = fromBrowser = -1;
            alive = false;
        }
        // Wakes every waiter so await, acquire and the settle loop see alive false at once.
        cv.notify_all();
        if (w >= 0) {
            std::lock_guard wl(writeMu);
            ::close(w); // the browser ends when its pipe closes
        }
        if (child > 0) {
            int status = 0;
            bool gone = false;
            // Up to 40 polls 50 ms apart, about 2 s, for the browser to exit after its pipe
            // closed; after that its whole process group is killed and reaped.
            for (int i = 0; i < 40 && !gone; ++i) {
                gone = waitpid(child, &status, WNOHANG) == child;
                if (!gone)
                    std::this_thread::sleep_for(50ms);
            }
            if (!gone) {
                kill(-child, SIGKILL);
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            kill(-child, SIGKILL); // renderers left behind
        }
        // The reader ends once the browser's write end closes; the descriptor it reads is closed
        // only after the join.
        if (reader.joinable())
            reader.join();
        if (r >= 0)
            ::close(r);
        if (!dataDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dataDir, ec);
            dataDir.clear();
        }
    }

    // ---- messages ----

    void readLoop(int fd)
    {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            // EINTR is retried; end of file or any other error ends the loop and marks the browser
            // gone.
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0, nul;
            // A read may hold part of a message or several; each complete one is dispatched and
            // the unfinished tail stays in buffer for the next read.
            while ((nul = buffer.find('\0', start)) != std::string::npos) {
                // Text that is not a JSON object gives an empty object, which has no id and no
                // method and so changes nothing.
                dispatch(QJsonDocument::fromJson(QByteArray(buffer.data() + start, static_cast<qsizetype>(nul - start)))
                             .object());
                start = nul + 1;
            }
            buffer.erase(0, start);
        }
        {
            std::lock_guard lk(mu);
            alive = false;
        }
        cv.notify_all();
    }

    // Messages with an id complete the waiting Reply; all others are events that update the tab of
    // their session and wake the waiters.
    void dispatch(const QJsonObject& m)
    {
        std::unique_lock lk(mu);
        if (m.contains(QStringLiteral("id"))) {
            auto it = replies.find(m.value(QStringLiteral("id")).toInt());
            if (it == replies.end())
                return; // a reply nobody waits for any more
            it->second.done = true;
            it->second.result = m.value(QStringLiteral("result")).toObject();
            // Only the error's message is kept; await turns a non-empty error into a failure.
            if (m.contains(QStringLiteral("error")))
                it->second.error = str(m.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")));
            lk.unlock();
            cv.notify_all();
            return;
        }
        const std::string method = str(m.value(QStringLiteral("method")));
        const QJsonObject p = m.value(QStringLiteral("params")).toObject();
        std::string session = str(m.value(QStringLiteral("sessionId")));
        // This event arrives on the browser's own session and names the page's session in its
        // params.
        if (method == "Target.detachedFromTarget")
            session = str(p.value(QStringLiteral("sessionId")));
        auto it = tabs.find(session);
        if (it == tabs.end())
            return;
        Tab& tab = it->second;
        const auto now = Clock::now();
        const std::string requestId = str(p.value(QStringLiteral("requestId")));
        // A request id counts once; a new one restarts the quiet clock.
        if (method == "Network.requestWillBeSent") {
            const std::string type = str(p.value(QStringLiteral("type")));
            // A stream that is meant to stay open would keep the page from ever settling.
            if (type != "EventSource" && type != "WebSocket" && tab.inflight.insert(requestId).second)
                tab.quietSince = now;
        } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
            // Only a request that was counted restarts the clock when it ends, so the end of an
            // event stream changes nothing.
            if (tab.inflight.erase(requestId))
                tab.quietSince = now;
        } else if (method == "Network.responseReceived") {
            // Only the main frame's document response sets status and documentUrl; a later
            // main-frame document overwrites them, an iframe's does not.
            if (str(p.value(QStringLiteral("type"))) == "Document" &&
                str(p.value(QStringLiteral("frameId"))) == tab.frameId) {
                const QJsonObject response = p.value(QStringLiteral("response")).toObject();
                tab.status = response.value(QStringLiteral("status")).toInt();
                tab.documentUrl = str(response.value(QStringLiteral("url")));
            }
        } else if (method == "Page.loadEventFired") {
            tab.loaded = true;
            // Moves the quiet clock to now, so the quiet time counts from the load event.
            tab.quietSince = std::max(tab.quietSince, now);
        } else if (method == "Page.frameStartedLoading") {
            // A navigation of the main frame starts a new load, so settling waits for its load
            // event again.
            if (str(p.value(QStringLiteral("frameId"))) == tab.frameId)
                tab.loaded = false;
        } else if (method == "Inspector.targetCrashed") {
            tab.crashed = true;
        } else if (method == "Target.detachedFromTarget") {
            tab.detached = true;
        } else if (method == "Fetch.requestPaused") {
            // Fetch holds a paused request until it is continued or failed; the answer is sent
            // after mu is released, since send takes mu itself.
            const std::string type = str(p.value(QStringLiteral("resourceType")));
            // When Fetch was enabled only for proxy auth with images allowed, every type goes on;
            // with images off, Image, Media and Font are failed.
            const bool refuse = !tab.loadImages && (type == "Image" || type == "Media" || type == "Font");
            lk.unlock();
            if (refuse)
                send("Fetch.failRequest",
                     {{QStringLiteral("requestId"), qs(requestId)},
                      {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
                     session);
            else
                send("Fetch.continueRequest", {{QStringLiteral("requestId"), qs(requestId)}}, session);
            return;
        } else if (method == "Fetch.authRequired") {
            // Only a proxy's challenge can get credentials, and only when a user is set; a site's
            // own challenge is cancelled.
            const bool proxy =
                str(p.value(QStringLiteral("authChallenge")).toObject().value(QStringLiteral("source"))) == "Proxy";
            QJsonObject answer{{QStringLiteral("response"), proxy && !tab.proxyUser.empty()
                                                                ? QStringLiteral("ProvideCredentials")
                                                                : QStringLiteral("CancelAuth")}};
            if (proxy) {
                answer[QStringLiteral("username")] = qs(tab.proxyUser);
                answer[QStringLiteral("password")] = qs(tab.proxyPassword);
            }
            lk.unlock();
            send("Fetch.continueWithAuth",
                 {{QStringLiteral("requestId"), qs(requestId)}, {QStringLiteral("authChallengeResponse"), answer}},
                 session);
            return;
        } else {
            // Other events change nothing and wake nobody.
            return;
        }
        lk.unlock();
        cv.notify_all();
    }

    // Sends a command; its reply is kept under the returned id. 0: the browser is gone.
    int send(std::string_view method, const QJsonObject& params, const std::string& session)
    {
        int id;
        int fd;
        {
            std::lock_guard lk(mu);
            if (!alive)
                return 0;
            id = nextId++;
            // The reply entry exists before any byte is written, so an answer that comes back at
            // once finds it in dispatch.
            replies[id] = Reply{generation};
            fd = toBrowser;
        }
        QJsonObject m{{QStringLiteral("id"), id}, {QStringLiteral("method"), qs(method)}};
        if (!params.isEmpty())
            m[QStringLiteral("params")] = params;
        if (!session.empty())
            m[QStringLiteral("sessionId")] = qs(session);
        // Compact JSON holds no raw NUL, so the appended NUL marks the message's end without
        // doubt.
        QByteArray bytes = QJsonDocument(m).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        std::lock_guard wl(writeMu);
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        // Loops over partial writes; a failed write, such as EPIPE from a browser that died, drops
        // the entry and answers 0.
        while (left > 0) {
            const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                std::lock_guard lk(mu);
                replies.erase(id);
                return 0;
            }
            data += n;
            left -= n;
        }
        return id;
    }

    // Waits for a reply. Nothing: no reply in time, the browser went away, or the caller
    // cancelled; 'why' says which. The reply's error is returned as a failure too.
    std::optional<QJsonObject> await(int id, Clock::duration timeout, const std::atomic<bool>* cancel,
                                     std::string* why = nullptr, const std::string& session = {})
    {
        auto say = [&](std::string s) {
            if (why)
                *why = std::move(s);
        };
        // send answered 0, so no command went out.
        if (id == 0) {
            say("the browser process ended");
            return std::nullopt;
        }
        std::unique_lock lk(mu);
        const auto until = Clock::now() + timeout;
        for (;;) {
            auto it = replies.find(id);
            // A reply that did arrive is returned even if the browser has gone since.
            if (it != replies.end() && it->second.done) {
                Reply r = std::move(it->second);
                replies.erase(it);
                if (!r.error.empty()) {
                    say(r.error);
                    return std::nullopt;
                }
                return r.result;
            }
            // A different generation means the browser was restarted after this command was sent;
            // its answer will never come.
            if (!alive || it == replies.end() || it->second.generation != generation) {
                say("the browser process ended");
                break;
            }
            if (cancel && cancel->load()) {
                say("cancelled");
                break;
            }
            // A question to a page whose process crashed is never answered.
            if (auto tab = session.empty() ? tabs.end() : tabs.find(session);
                tab != tabs.end() && (tab->second.crashed || tab->second.detached)) {
                say(kCrashed);
                break;
            }
            if (Clock::now() >= until) {
                say("the browser did not answer");
                break;
            }
            // Wakes at least every 100 ms so a cancel or a crash is noticed even without a notify.
            cv.wait_until(lk, std::min(until, Clock::now() + 100ms));
        }
        // The entry is removed on every failure so a late reply is dropped by dispatch.
        replies.erase(id);
        return std::nullopt;
    }

    // The session goes to await too, so a question to a crashed page ends at once instead of
    // running out its timeout.
    std::optional<QJsonObject> call(std::string_view method, const QJsonObject& params, const std::string& session,
                                    Clock::duration timeout, const std::atomic<bool>* cancel,
                                    std::string* why = nullptr)
    {
        return await(send(method, params, session), timeout, cancel, why, session);
    }

    // ---- the pool ----

    // Takes a page slot, starting the browser when it is not running. False: cancelled or
    // the browser cannot start ('why').
    bool acquire(const std::atomic<bool>& cancel, std::string& why, std::string& note)
    {
        {
            // Waits while kMaxPages are open, or while a restart is due and pages are still open,
            // so the restart happens with only this page's slot taken.
            std::unique_lock lk(mu);
            while (open >= kMaxPages || (recycle && open > 0)) {
                if (cancel.load()) {
                    why = "cancelled";
                    return false;
                }
                cv.wait_for(lk, 100ms);
            }
            ++open;
        }
        // Starts are serialized; a caller that waited here behind a successful start finds alive
        // true and returns.
        std::lock_guard sl(startMu);
        bool restart, running;
        {
            std::lock_guard lk(mu);
            running = alive;
            // Restarts only when this is the one open slot, so no other page loses its browser.
            restart = recycle && open == 1;
        }
        if (running && !restart)
            return true;
        // A browser that would not start just now will not start for the next page either:
        // the pages fail at once with the same reason instead of waiting for it each time.
        if (!running && !startFailure.empty() && Clock::now() - startFailedAt < kStartBackOff) {
            why = startFailure;
            release();
            return false;
        }
        if (running)
            note = "the browser's processes held more than " + std::to_string(kMemoryLimitBytes >> 20) +
                   " MB; it was started again";
        // stop before start clears a dead browser's reader thread, pid and profile folder.
        stop();
        if (!start(why)) {
            startFailure = why;
            startFailedAt = Clock::now();
            release();
            return false;
        }
        startFailure.clear();
        return true;
    }

    // Gives back a slot and, at most once every 5 s, measures the browser's process tree, asking
    // for a restart above the memory limit.
    void release()
    {
        const pid_t child = [&] {
            std::lock_guard lk(mu);
            --open;
            return pid;
        }();
        cv.notify_all();
        // The process tree is measured now and then, not for every page.
        const auto now = Clock::now();
        {
            std::lock_guard lk(mu);
            // lastMeasure is set under mu before the slow walk of /proc, so releases that run
            // together do not all measure.
            if (now - lastMeasure < 5s || child <= 0)
                return;
            lastMeasure = now;
        }
        const std::uint64_t bytes = treeBytes(child);
        std::lock_guard lk(mu);
        peak = std::max(peak, bytes);
        if (bytes > kMemoryLimitBytes)
            recycle = true;
    }
};

BrowserEngine::BrowserEngine() : impl_(std::make_unique<Impl>()) {}
BrowserEngine::~BrowserEngine() = default;

// One engine for the whole program; its static destructor stops the browser at exit.
BrowserEngine& BrowserEngine::instance()
{
    static BrowserEngine engine;
    return engine;
}

// A set TARVIMO_BROWSER wins even when unusable: a path that cannot run gives empty instead of
// falling back to the list.
std::string BrowserEngine::executable()
{
    if (const char* own = std::getenv("TARVIMO_BROWSER"); own && *own)
        return access(own, X_OK) == 0 ? own : "";
    // Debian's /usr/bin/chromium is a shell wrapper; the program itself starts faster.
    for (const char* p :
         {"/usr/lib/chromium/chromium", "/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (access(p, X_OK) == 0)
            return p;
    return {};
}

// Measures outside mu, since the walk of /proc is slow, and records the result in the peak; 0
// while no browser runs.
std::uint64_t BrowserEngine::memoryBytes() const
{
    pid_t child;
    {
        std::lock_guard lk(impl_->mu);
        child = impl_->pid;
    }
    const std::uint64_t bytes = child > 0 ? treeBytes(child) : 0;
    std::lock_guard lk(impl_->mu);
    impl_->peak = std::max(impl_->peak, bytes);
    return bytes;
}

std::uint64_t BrowserEngine::peakMemoryBytes() const
{
    std::lock_guard lk(impl_->mu);
    return impl_->peak;
}

// Counts each start that got as far as its pipes, failed ones included.
int BrowserEngine::starts() const
{
    std::lock_guard lk(impl_->mu);
    return impl_->startCount;
}

// Takes startMu so the stop cannot run inside a start made by acquire.
void BrowserEngine::shutdown()
{
    std::lock_guard sl(impl_->startMu);
    impl_->stop();
}

// ---- one page ---------------------------------------------------------------------------

void BrowserClient::cancel()
{
    // The notify lets the waits in acquire, await and the settle loop see the flag without waiting
    // out their poll.
    cancelled_.store(true);
    BrowserEngine::instance().impl().cv.notify_all();
}

HttpResult BrowserClient::get(std::string_view url)
{
    HttpResult out;
    out.effectiveUrl = std::string(url);
    if (!webAddress(url)) {
        out.error = "only http and https addresses are opened in the browser";
        out.badAddress = true;
        return out;
    }
    auto& engine = BrowserEngine::instance().impl();
    // A cancelled fetch reports "cancelled", whatever the other reason was.
    auto fail = [&](std::string why) {
        out.cancelled = cancelled_.load();
        out.error = out.cancelled ? "cancelled" : std::move(why);
        return out;
    };
    std::string why;
    if (!engine.acquire(cancelled_, why, out.note)) {
        out.hopeless = true; // a browser that cannot start is not cured by asking again
        return fail(why);
    }
    // Returns the slot on every exit; declared before Cleanup, it is destroyed after it, so the
    // page is closed before its slot frees.
    struct Slot {
        BrowserEngine::Impl& e;
        ~Slot() { e.release(); }
    } slot{engine};

    const auto begun = Clock::now();
    // At least 1 s, even for a smaller or zero deadlineMs.
    const auto deadline = begun + std::chrono::milliseconds(std::max(1000L, options_.deadlineMs));
    const std::atomic<bool>* cancel = &cancelled_;

    QJsonObject contextParams;
    if (!options_.proxy.host.empty()) {
        contextParams[QStringLiteral("proxyServer")] = qs("http://" + options_.proxy.host + ":" +
                                                          std::to_string(options_.proxy.port));
        // As with a plain request, the proxy carries loopback addresses too.
        contextParams[QStringLiteral("proxyBypassList")] = QStringLiteral("<-loopback>");
    }
    // A context of its own keeps this page's cookies, cache and proxy apart from other pages'.
    auto context = engine.call("Target.createBrowserContext", contextParams, {}, kCommandTimeout, cancel, &why);
    if (!context)
        return fail("the browser refused a new page: " + why);
    const QString contextId = context->value(QStringLiteral("browserContextId")).toString();
    std::string session;
    QString targetId;
    // Holds references to contextId, targetId and session, so it closes whatever exists when get
    // returns; the context's disposal is awaited for up to 3 s, the other commands are only sent.
    struct Cleanup {
        BrowserEngine::Impl& e;
        const QString& context;
        const QString& target;
        const std::string& session;
        bool runaway = false;
        ~Cleanup()
        {
            if (runaway) // stops the script from outside the page's busy thread
                e.send("Runtime.terminateExecution", {}, session);
            if (!target.isEmpty())
                e.send("Target.closeTarget", {{QStringLiteral("targetId"), target}}, {});
            e.call("Target.disposeBrowserContext", {{QStringLiteral("browserContextId"), context}}, {}, 3s, nullptr);
            std::lock_guard lk(e.mu);
            e.tabs.erase(session);
        }
    } cleanup{engine, contextId, targetId, session};

    auto target = engine.call("Target.createTarget",
                              {{QStringLiteral("url"), QStringLiteral("about:blank")},
                               {QStringLiteral("browserContextId"), contextId}},
                              {}, kCommandTimeout, cancel, &why);
    if (!target)
        return fail("the browser refused a new page: " + why);
    targetId = target->value(QStringLiteral("targetId")).toString();
    {
        // The tab is known before it is attached, so no event of it is missed.
        auto attached = engine.call("Target.attachToTarget",
                                    {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}}, {},
                                    kCommandTimeout, cancel, &why);
        if (!attached)
            return fail("the browser refused a new page: " + why);
        session = str(attached->value(QStringLiteral("sessionId")));
        std::lock_guard lk(engine.mu);
        auto& tab = engine.tabs[session];
        tab.frameId = targetId.toStdString(); // a page target's id is its main frame's
        tab.loadImages = options_.loadImages;
        tab.proxyUser = options_.proxy.user;
        tab.proxyPassword = options_.proxy.password;
    }

    // The page's set-up, sent together and then awaited.
    std::vector<int> setup = {
        engine.send("Page.enable", {}, session),
        engine.send("Network.enable", {}, session),
        engine.send("Inspector.enable", {}, session),
        engine.send("Browser.setDownloadBehavior",
                    {{QStringLiteral("behavior"), QStringLiteral("deny")},
                     {QStringLiteral("browserContextId"), contextId}},
                    {}),
    };
    if (!options_.userAgent.empty())
        setup.push_back(engine.send("Network.setUserAgentOverride",
                                    {{QStringLiteral("userAgent"), qs(options_.userAgent)}}, session));
    // The cookie header becomes cookies bound to the page's origin, set before navigating so the
    // first request carries them.
    if (const QJsonArray cookies = cookieList(options_.cookie, url); !cookies.isEmpty())
        setup.push_back(engine.send("Network.setCookies", {{QStringLiteral("cookies"), cookies}}, session));
    const bool proxyAuth = !options_.proxy.host.empty() && !options_.proxy.user.empty();
    // Fetch is needed to refuse images, media and fonts or to answer proxy auth; with proxy auth
    // every request is paused so its challenges reach dispatch.
    if (!options_.loadImages || proxyAuth) {
        QJsonArray patterns;
        if (proxyAuth) {
            patterns.append(QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}});
        } else {
            for (const char* type : {"Image", "Media", "Font"})
                patterns.append(QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                                            {QStringLiteral("resourceType"), QString::fromLatin1(type)}});
        }
        setup.push_back(engine.send(
            "Fetch.enable", {{QStringLiteral("patterns"), patterns}, {QStringLiteral("handleAuthRequests"), proxyAuth}},
            session));
    }
    // The commands went out back to back and are awaited here in order; one whose send failed has
    // id 0 and fails at once.
    for (int id : setup)
        if (!engine.await(id, kCommandTimeout, cancel, &why))
            return fail("the browser could not set the page up: " + why);

    QJsonObject navigate{{QStringLiteral("url"), qs(url)}};
    if (!options_.referer.empty())
        navigate[QStringLiteral("referrer")] = qs(options_.referer);
    // Navigation may use what is left of the deadline, but at least 1 s.
    auto nav = engine.call("Page.navigate", navigate, session, std::max<Clock::duration>(deadline - Clock::now(), 1s),
                           cancel, &why);
    if (!nav)
        return fail(why == "the browser did not answer" ? "the page did not start loading by the deadline" : why);
    // A navigation the browser could not start, such as one to a host name that does not resolve,
    // comes back as errorText rather than as an error reply.
    if (const std::string error = str(nav->value(QStringLiteral("errorText"))); !error.empty())
        return fail(error);

    // Waits for the page to settle: loaded and no request in flight for the quiet time, or
    // showing the wait text; the deadline ends the wait either way.
    const QString probe =
        QStringLiteral("(function(t){var d=document.documentElement;return !!d&&(d.outerHTML.indexOf(t)>=0||"
                       "(d.textContent||'').indexOf(t)>=0);})(%1)")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{qs(options_.waitText)}).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1));
    // Quiet is confirmed by a timer of our own in the page: the page's own timers that were
    // due by then fire first (timers run in the order they fall due), so a request one of
    // them makes is seen before the answer, even when a busy machine runs them late.
    const QString flush = QStringLiteral(
        "new Promise(function(r){var go=function(){setTimeout(r,0)};"
        "if(window.requestIdleCallback)requestIdleCallback(go,{timeout:1000});else go();})");
    // Tells whether the page settled or the deadline cut the wait; it decides the note at the end.
    // The wait text enters the probe as a JSON string literal, made by encoding a one-element
    // array and cutting its brackets, so quotes and backslashes in it cannot break the script.
    bool settled = false;
    Clock::time_point settledMark{}; // when the page fell quiet, for a page settled so
    std::optional<QJsonObject> dom;
    // Repeats the wait and the read as long as a request started while the document was being
    // read.
    for (;;) {
        settled = false;
        // Starts due, so the wait text is looked for at once on the first pass.
        auto nextProbe = Clock::now();
        for (;;) {
            bool quiet = false;
            Clock::time_point quietMark;
            {
                std::unique_lock lk(engine.mu);
                const BrowserEngine::Impl::Tab& tab = engine.tabs[session];
                if (cancelled_.load())
                    return fail("cancelled");
                if (!engine.alive)
                    return fail("the browser process ended");
                if (tab.crashed || tab.detached)
                    return fail(kCrashed);
                const auto now = Clock::now();
                // Quiet needs no wait text, a fired load event, nothing in flight and quietMs
                // since the last change; e.g. with quietMs 500 and the last request finished at t,
                // quiet holds from t+500 ms.
                quiet = options_.waitText.empty() && tab.loaded && tab.inflight.empty() &&
                        now - tab.quietSince >= std::chrono::milliseconds(options_.quietMs);
                quietMark = tab.quietSince;
                // At the deadline the inner loop ends with settled false and the document is read
                // as it stands.
                if (now >= deadline)
                    break;
                // Neither quiet nor due for a probe: waits up to 50 ms or until the next probe or
                // the deadline, waking early on any tab event.
                if (!quiet && (options_.waitText.empty() || now < nextProbe)) {
                    engine.cv.wait_until(lk, std::min({deadline, now + 50ms,
                                                       options_.waitText.empty() ? deadline : nextProbe}));
                    continue;
                }
            }
            nextProbe = Clock::now() + kPollEvery;
            QJsonObject params{{QStringLiteral("expression"), quiet ? flush : probe},
                               {QStringLiteral("returnByValue"), true}};
            if (quiet)
                params[QStringLiteral("awaitPromise")] = true;
            auto seen = engine.call("Runtime.evaluate", params, session, kReadTimeout, cancel, &why);
            if (!seen) {
                if (cancelled_.load())
                    return fail("cancelled");
                // A timeout here means the page's main thread is busy; runaway makes Cleanup end
                // the script, and hopeless tells the caller that asking again will not help.
                if (why == "the browser did not answer") {
                    cleanup.runaway = true;
                    out.hopeless = true;
                    return fail("the page's script would not stop; it was cut off");
                }
                continue; // between documents: try again
            }
            if (quiet) {
                std::lock_guard lk(engine.mu);
                const BrowserEngine::Impl::Tab& tab = engine.tabs[session];
                // Settled only if nothing changed while the flush ran: still loaded, nothing in
                // flight and the same quietSince; otherwise the wait goes on.
                if (tab.loaded && tab.inflight.empty() && tab.quietSince == quietMark) {
                    settled = true;
                    settledMark = quietMark;
                    break;
                }
            } else if (seen->value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toBool()) {
                settled = true;
                break;
            }
        }

        // Reads the final address and the serialized document in one evaluation.
        dom = engine.call(
            "Runtime.evaluate",
            {{QStringLiteral("expression"),
              QStringLiteral(
                  "[document.location.href, document.documentElement ? document.documentElement.outerHTML : '']")},
             {QStringLiteral("returnByValue"), true}},
            session, kReadTimeout, cancel, &why);
        if (!dom) {
            if (why == "the browser did not answer") {
                cleanup.runaway = true;
                out.hopeless = true;
                return fail("the page's script would not stop; it was cut off");
            }
            return fail(why == kCrashed ? why : "the page's document could not be read: " + why);
        }
        // A request that started while the document was read means the page was not done.
        std::lock_guard lk(engine.mu);
        const BrowserEngine::Impl::Tab& tab = engine.tabs[session];
        // The loop ends when the page settled by its wait text or not at all, when the deadline
        // has passed, or when nothing started during the read; otherwise settledMark is cleared
        // and the wait starts over.
        if (settledMark == Clock::time_point{} || Clock::now() >= deadline ||
            (tab.inflight.empty() && tab.quietSince == settledMark))
            break;
        settledMark = {};
    }
    const QJsonArray value = dom->value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toArray();
    // Element 1 is the HTML; element 0, the location, becomes effectiveUrl below.
    const QByteArray html = value.at(1).toString().toUtf8();
    {
        std::lock_guard lk(engine.mu);
        const BrowserEngine::Impl::Tab& tab = engine.tabs[session];
        out.status = tab.status != 0 ? tab.status : 200; // an error page of the browser has none
        if (tab.crashed)
            return fail(kCrashed);
    }
    // The limit applies to the UTF-8 bytes of the serialized document, not to what the network
    // carried.
    if (static_cast<std::size_t>(html.size()) > options_.maxBytes) {
        out.tooLarge = true;
        return fail("the page's document is larger than the page limit");
    }
    out.ok = true;
    out.rendered = true;
    out.body.assign(html.constData(), static_cast<std::size_t>(html.size()));
    out.effectiveUrl = str(value.at(0));
    // Always UTF-8, whatever the server declared, since the document was serialized again from the
    // page.
    out.contentType = "text/html; charset=utf-8";
    if (!settled) {
        // E.g. a 20 s deadline that ran out gives "the page was still loading after 20 s; taken as
        // it stood", after any note about a restart.
        const long seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begun).count();
        out.note += std::string(out.note.empty() ? "" : "; ") +
                    (options_.waitText.empty()
                         ? "the page was still loading after " + std::to_string(seconds) + " s; taken as it stood"
                         : "the page did not show its wait text in " + std::to_string(seconds) +
                               " s; taken as it stood");
    }
    return out;
}

} // namespace tarvimo::net
