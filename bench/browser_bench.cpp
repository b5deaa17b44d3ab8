// browser_bench: what a page read in headless Chromium costs beside a plain request for the
// same data, against the demo world's D13 (in this process, on 127.0.0.1), whose company
// pages are empty shells a script fills from /api/company. In one run it prints:
//   - browser: N company pages through net::BrowserClient from 1, 4 and 8 threads (each its
//     own client): pages/s, the median and longest time of a page, CPU time per page (the
//     browser's processes and the fetching threads), the peak of BrowserEngine::memoryBytes()
//     and of the browser's processes' resident memory summed, both sampled 200 ms apart (the
//     time the sampling took is printed: the engine reads each process's memory map), the
//     browser's starts; the 1-thread round's first page includes the browser's cold start. A
//     page whose document lacks the company's name is a failure;
//   - plain: the same N companies' /api/company JSON through net::HttpClient from 1, 4 and
//     8 threads, repeated until the round has taken a second: pages/s, the median time of a
//     request, its CPU time, this process's peak resident memory (the demo world included). On
//     kept connections (the anchor, as the engine fetches) and again with a new connection
//     per request: the demo world's server sends a response's head and body in two writes
//     without TCP_NODELAY, so on a kept connection each answer waits ~40 ms for a delayed ACK;
//   - the ratios browser/plain;
//   - `tarvimo-cli run` of the D13 template (aiqicha.dll, useBrowser=1) with --jsonl: the
//     time from the process's start to its first row, its rows and seconds (its browser
//     starts cold); beside it, as the anchor, the same run of D12's plain template (258.dll,
//     the same layout of listing and company pages in plain HTML).
// Exit status 1 when a page or a run failed or a run's rows are not the site's companies.
//
//   browser_bench [--cli PATH]     (default: src/app/tarvimo-cli beside this build's bench/)
//
// PAGES (default 120) sets N; CLI_THREADS (default 4) the run's fetch workers; SAMPLE_MS
// (default 200) the memory sampling's period; BENCH_LOGS=DIR keeps each tarvimo-cli run's
// output there as TEMPLATE.log. Build it in build/release:
//   cmake --build build/release --target browser_bench tarvimo-cli
#include "base/files.h"
#include "base/text.h"
#include "demo_world/demo_world.h"
#include "net/browser.h"
#include "net/http_client.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarvimo;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double mb(std::uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

std::uint64_t ownResidentBytes()
{
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident))
        return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Every descendant of this process (the browser's tree: the bench starts no other child
// while one is measured): their resident memory summed (pages they share counted in each),
// and their CPU time with that of their reaped children, which holds every process the
// tree ended since it started.
struct TreeSample {
    std::uint64_t rssBytes = 0;
    double cpuSeconds = 0;
};

TreeSample sampleChildren()
{
    struct Proc {
        pid_t parent = 0;
        unsigned long long ticks = 0;
    };
    std::map<pid_t, Proc> procs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        std::getline(in, line);
        // The command name may hold blanks and parentheses: the fields start after the last ')'.
        const std::size_t close = line.rfind(')');
        char state = 0;
        int ppid = 0;
        unsigned long long utime = 0, stime = 0;
        long long cutime = 0, cstime = 0;
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld",
                        &state, &ppid, &utime, &stime, &cutime, &cstime) == 6)
            procs[std::atoi(name.c_str())] = {ppid, utime + stime + static_cast<unsigned long long>(cutime + cstime)};
    }
    const pid_t self = getpid();
    TreeSample out;
    unsigned long long ticks = 0;
    for (const auto& [pid, proc] : procs) {
        pid_t p = proc.parent;
        for (int depth = 0; p > 1 && p != self && depth < 64; ++depth) {
            auto it = procs.find(p);
            p = it == procs.end() ? 0 : it->second.parent;
        }
        if (p != self)
            continue;
        ticks += proc.ticks;
        std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
        std::uint64_t size = 0, resident = 0;
        if (in >> size >> resident)
            out.rssBytes += resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    }
    out.cpuSeconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
    return out;
}

double rusageSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// SAMPLE_MS, default 200.
int sampleEveryMs = 200;

// Calls 'sample' every sampleEveryMs from a side thread until destroyed.
class Sampler {
public:
    explicit Sampler(std::function<void()> sample) : sample_(std::move(sample))
    {
        thread_ = std::thread([this] {
            std::unique_lock lk(mu_);
            while (!stop_) {
                lk.unlock();
                sample_();
                lk.lock();
                cv_.wait_for(lk, std::chrono::milliseconds(sampleEveryMs), [this] { return stop_; });
            }
        });
    }
    ~Sampler()
    {
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
        sample_(); // the round's last state too
    }

private:
    std::function<void()> sample_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

struct Round {
    int threads = 0;
    int pages = 0;
    int failures = 0;
    int unsettled = 0; // browser pages taken as they stood at the deadline
    double seconds = 0;
    double firstPageSeconds = 0;
    double medianMs = 0;
    std::uint64_t peakRss = 0;    // browser: the engine's memoryBytes(); plain: this process's
    std::uint64_t peakRssSum = 0; // browser: its processes' resident memory summed
    int samples = 0;
    double cpuBusy = 0;    // the machine's cores busy over the round, percent of all
    double cpuSeconds = 0; // of the fetching threads, and for the browser of its processes
    double maxMs = 0;
    int starts = 0;            // browser starts during the round
    long listenDrops = 0;      // connections a full listen queue dropped, machine-wide
    double samplerSeconds = 0; // spent measuring the browser's memory
    std::string firstNote;
    std::string firstError;
    double pagesPerSecond() const { return seconds > 0 ? pages / seconds : 0; }
};

// Jiffies of all cores: busy, and in all.
std::pair<std::uint64_t, std::uint64_t> cpuJiffies()
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    std::uint64_t v[8] = {};
    in >> cpu;
    for (auto& x : v)
        in >> x;
    std::uint64_t all = 0;
    for (auto x : v)
        all += x;
    return {all - v[3] - v[4], all}; // less idle and iowait
}

// The kernel's count of connections dropped because a listen queue was full (each costs the
// client a 1 s SYN retransmission).
long listenDrops()
{
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0)
            continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "ListenDrops")
                return std::atol(value.c_str());
    }
    return 0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One page per call of 'fetch', handed out to 'threads' threads: the 'count' items, then
// again from the first while the round is younger than 'minSeconds'. fetch(thread, item)
// answers an error text, empty when the page was right.
template <class Fetch>
void runRound(Round& r, int count, double minSeconds, Fetch fetch)
{
    std::atomic<int> next{0};
    std::mutex mu;
    std::vector<double> times;
    const auto cpu0 = cpuJiffies();
    const long drops0 = listenDrops();
    const auto t0 = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < r.threads; ++t)
        workers.emplace_back([&, t] {
            for (int i; (i = next.fetch_add(1)) < count || secondsSince(t0) < minSeconds;) {
                const auto p0 = Clock::now();
                const std::string error = fetch(t, i % count);
                const double s = secondsSince(p0);
                std::lock_guard lk(mu);
                r.maxMs = std::max(r.maxMs, s * 1000);
                if (i == 0)
                    r.firstPageSeconds = secondsSince(t0);
                times.push_back(s * 1000);
                if (!error.empty() && r.failures++ == 0)
                    r.firstError = error;
            }
            const double cpu = rusageSeconds(RUSAGE_THREAD);
            std::lock_guard lk(mu);
            r.cpuSeconds += cpu;
        });
    for (auto& w : workers)
        w.join();
    r.seconds = secondsSince(t0);
    const auto cpu1 = cpuJiffies();
    r.cpuBusy = cpu1.second > cpu0.second ? 100.0 * double(cpu1.first - cpu0.first) / double(cpu1.second - cpu0.second)
                                          : 0;
    r.pages = static_cast<int>(times.size());
    r.listenDrops = listenDrops() - drops0;
    r.medianMs = median(times);
}

Round browserRound(int threads, const std::vector<demo::DemoCompany>& companies, const std::vector<std::string>& urls)
{
    Round r;
    r.threads = threads;
    auto& engine = net::BrowserEngine::instance();
    std::mutex mu;
    std::uint64_t peakMemory = 0, peakRssSum = 0;
    int samples = 0;
    std::vector<net::BrowserClient> clients(static_cast<std::size_t>(threads));
    std::atomic<int> unsettled{0};
    std::string firstNote;
    const int startsBefore = engine.starts();
    // A browser restarted in the round was reaped by this process: its tree's time is here.
    const double reaped0 = rusageSeconds(RUSAGE_CHILDREN);
    const double tree0 = sampleChildren().cpuSeconds;
    double samplerSeconds = 0;
    {
        Sampler sampler([&] {
            const auto s0 = Clock::now();
            const std::uint64_t memory = engine.memoryBytes();
            const std::uint64_t rssSum = sampleChildren().rssBytes;
            std::lock_guard lk(mu);
            peakMemory = std::max(peakMemory, memory);
            peakRssSum = std::max(peakRssSum, rssSum);
            samplerSeconds += secondsSince(s0);
            ++samples;
        });
        runRound(r, static_cast<int>(urls.size()), 0, [&](int t, int i) -> std::string {
            const auto k = static_cast<std::size_t>(i);
            const net::HttpResult res = clients[static_cast<std::size_t>(t)].get(urls[k]);
            // The note also tells of a restart for memory; that is counted in 'starts'.
            if (res.note.find("taken as it stood") != std::string::npos && unsettled++ == 0) {
                std::lock_guard lk(mu);
                firstNote = urls[k] + ": " + res.note;
            }
            if (!res.success())
                return urls[k] + ": " + (res.error.empty() ? "status " + std::to_string(res.status) : res.error);
            if (res.body.find(companies[k].name) == std::string::npos)
                return urls[k] + ": the document lacks the company's name";
            return {};
        });
    }
    r.cpuSeconds += sampleChildren().cpuSeconds - tree0 + rusageSeconds(RUSAGE_CHILDREN) - reaped0;
    r.unsettled = unsettled.load();
    r.firstNote = firstNote;
    r.samplerSeconds = samplerSeconds;
    r.starts = engine.starts() - startsBefore;
    r.peakRss = peakMemory;
    r.peakRssSum = peakRssSum;
    r.samples = samples;
    return r;
}

// newConnections: each request on a connection of its own, closed after it.
Round plainRound(int threads, const std::vector<demo::DemoCompany>& companies, const std::vector<std::string>& urls,
                 bool newConnections)
{
    std::mutex mu;
    std::uint64_t peakRss = 0;
    std::vector<std::unique_ptr<net::HttpClient>> clients;
    for (int t = 0; t < threads; ++t)
        clients.push_back(std::make_unique<net::HttpClient>());
    auto one = [&](int t, int i) -> std::string {
        const auto k = static_cast<std::size_t>(i);
        net::HttpClient& client = *clients[static_cast<std::size_t>(t)];
        const net::HttpResult res = client.get(urls[k]);
        if (newConnections)
            client.disconnect();
        if (!res.success())
            return urls[k] + ": " + (res.error.empty() ? "status " + std::to_string(res.status) : res.error);
        if (res.body.find(companies[k].name) == std::string::npos)
            return urls[k] + ": the JSON lacks the company's name";
        return {};
    };
    Round r;
    r.threads = threads;
    {
        Sampler sampler([&] {
            const std::uint64_t rss = ownResidentBytes();
            std::lock_guard lk(mu);
            peakRss = std::max(peakRss, rss);
        });
        // One pass of N takes a few milliseconds: the requests go round until a second has
        // passed. The first, on a new connection, gives the first page's time.
        runRound(r, static_cast<int>(urls.size()), 1.0, one);
    }
    r.peakRss = peakRss;
    return r;
}

struct CliRun {
    bool ok = false;
    double firstRowSeconds = -1;
    double seconds = 0;
    int rows = 0;
    std::string error;
};

int linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (!line.empty())
            ++n;
    return n;
}

// `tarvimo-cli run` of a demo-world template in a fresh home; the time to the first line of
// its JSONL file is polled every 2 ms.
CliRun cliRun(const std::string& cli, const demo::DemoWorld& world, const std::string& templateName, int threads)
{
    CliRun out;
    test::TempDir home("browser-bench-home");
    files::writeAtomic(home.file("sites.ini"), world.sitesIni());
    // No e-mail lookup: it would leave the machine, and it is not measured here.
    files::writeAtomic(home.file("DefaultSet.ini"), "[default]\r\ngetEmail=0\r\n");
    std::string ini = text::replaceAll(world.templateIni(templateName), "\r\n", "\n");
    ini = text::replaceAll(ini, "\n", "\r\n");
    const std::string task = home.file("bench.tak");
    files::writeAtomic(task, text::utf8ToGbk(ini));
    const std::string jsonl = home.file("rows.jsonl");
    const std::string log = home.file("cli.log");
    const auto t0 = Clock::now();
    fixtures::ChildProcess child({cli, "--home", home.path(), "run", task, "--out", home.file("rows.txt"), "--utf8",
                                  "--threads", std::to_string(threads), "--jsonl", jsonl},
                                 log);
    constexpr double kLimitSeconds = 600;
    for (;;) {
        struct stat st {};
        if (out.firstRowSeconds < 0 && ::stat(jsonl.c_str(), &st) == 0 && st.st_size > 0) {
            std::ifstream in(jsonl);
            std::string line;
            if (std::getline(in, line) && !in.eof())
                out.firstRowSeconds = secondsSince(t0);
        }
        if (!child.running())
            break;
        if (secondsSince(t0) > kLimitSeconds) {
            child.terminate();
            out.error = "no end after " + std::to_string(int(kLimitSeconds)) + " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int status = child.wait();
    out.seconds = secondsSince(t0);
    if (const char* keep = std::getenv("BENCH_LOGS"); keep && *keep) {
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        std::filesystem::copy_file(log, std::string(keep) + "/" + templateName + ".log",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    out.rows = files::exists(jsonl) ? linesOf(jsonl) : 0;
    if (out.firstRowSeconds < 0 && out.rows > 0)
        out.firstRowSeconds = out.seconds;
    if (status != 0 && out.error.empty()) {
        std::string text = files::exists(log) ? files::readAll(log) : "";
        if (text.size() > 600)
            text = "..." + text.substr(text.size() - 600);
        out.error = "exit status " + std::to_string(status) + ": " + text;
    }
    out.ok = out.error.empty();
    return out;
}

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    const int n = std::atoi(v);
    return n > 0 ? n : fallback;
}

std::string defaultCli()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "src" / "app" / "tarvimo-cli").string();
}

std::string ratio(double a, double b)
{
    char buf[32];
    if (b <= 0)
        return "-";
    std::snprintf(buf, sizeof buf, a / b >= 10 ? "%.0fx" : "%.2fx", a / b);
    return buf;
}

std::string cell(const Round& r, double value, const char* format)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return r.failures ? std::string(buf) + "!" : std::string(buf);
}

} // namespace

int main(int argc, char** argv)
{
    std::string cli = defaultCli();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cli" && i + 1 < argc) {
            cli = argv[++i];
        } else {
            std::fprintf(stderr, "usage: browser_bench [--cli PATH]   (env PAGES, CLI_THREADS)\n");
            return 2;
        }
    }
    const int pages = std::min(envInt("PAGES", 120), demo::kDirectorySize);
    const int cliThreads = envInt("CLI_THREADS", 4);
    sampleEveryMs = envInt("SAMPLE_MS", 200);
    if (access(cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "browser_bench: %s not built (cmake --build build/release --target tarvimo-cli)\n",
                     cli.c_str());
        return 1;
    }
    if (net::BrowserEngine::executable().empty()) {
        std::fprintf(stderr, "browser_bench: no Chromium found (TARVIMO_BROWSER or /usr/lib/chromium/chromium)\n");
        return 1;
    }

    demo::DemoWorld world;
    if (!world.start()) {
        std::fprintf(stderr, "browser_bench: the demo world did not start\n");
        return 1;
    }
    std::vector<demo::DemoCompany> companies = demo::companies("D13", demo::kWholeDirectoryKeyword);
    companies.resize(static_cast<std::size_t>(pages));
    std::vector<std::string> pageUrls, jsonUrls;
    for (const auto& c : companies) {
        pageUrls.push_back(world.baseUrl(c.host) + c.path);
        jsonUrls.push_back(world.baseUrl(c.host) + "/api/company?id=" + std::to_string(c.id));
    }
    const int threadCounts[] = {1, 4, 8};

    // The plain rounds first, so this process's memory is not yet grown by the browser's.
    std::vector<Round> plain, fresh, browser;
    for (int t : threadCounts) {
        std::fprintf(stderr, "browser_bench: plain fetch, %d thread(s)...\n", t);
        plain.push_back(plainRound(t, companies, jsonUrls, false));
        fresh.push_back(plainRound(t, companies, jsonUrls, true));
    }
    for (int t : threadCounts) {
        std::fprintf(stderr, "browser_bench: browser, %d thread(s)...\n", t);
        browser.push_back(browserRound(t, companies, pageUrls));
    }
    net::BrowserEngine::instance().shutdown();

    std::fprintf(stderr, "browser_bench: tarvimo-cli run of aiqicha.dll (D13, browser)...\n");
    const CliRun viaBrowser = cliRun(cli, world, "aiqicha.dll", cliThreads);
    std::fprintf(stderr, "browser_bench: tarvimo-cli run of 258.dll (D12, plain)...\n");
    const CliRun viaPlain = cliRun(cli, world, "258.dll", cliThreads);

    std::printf("\nbrowser_bench: demo world D13 on 127.0.0.1:%d, %d company pages, %u cores, browser %s\n",
                world.port(), pages, std::thread::hardware_concurrency(), net::BrowserEngine::executable().c_str());
    std::printf("browser: the company page through BrowserClient; plain: the same company's /api/company through\n"
                "HttpClient on kept connections (the anchor, as the engine fetches) and with a new connection per\n"
                "request. CPU/page: the fetching threads' CPU time, and the browser's processes', per page.\n"
                "peak mem: the most BrowserEngine::memoryBytes() gave in the round; RSS sum: the browser's\n"
                "processes' resident memory added up; RSS: this process's. '!': a round with failures\n\n");
    std::printf("%-7s|%-60s|%-31s|%-16s|%s\n", "", " browser", " plain, kept (anchor)", " plain, new conn",
                " browser/plain");
    std::printf("%-7s|%8s %7s %7s %8s %9s %9s %6s |%8s %7s %7s %6s |%8s %7s |%7s %7s %7s %7s\n", "threads", "pages/s",
                "median", "max", "CPU/page", "peak mem", "RSS sum", "starts", "pages/s", "median", "CPU", "RSS",
                "pages/s", "median", "pages/s", "vs new", "CPU", "memory");
    for (std::size_t i = 0; i < browser.size(); ++i) {
        const Round& b = browser[i];
        const Round& p = plain[i];
        const Round& f = fresh[i];
        const double bCpu = b.cpuSeconds / std::max(b.pages, 1), pCpu = p.cpuSeconds / std::max(p.pages, 1);
        std::printf("%-7d|%8s %5.0fms %6.1fs %7.2fs %6.0f MB %6.0f MB %6d |%8s %5.1fms %5.2fms %3.0f MB |%8s %5.2fms "
                    "|%7s %7s %7s %7s\n",
                    b.threads, cell(b, b.pagesPerSecond(), "%.2f").c_str(), b.medianMs, b.maxMs / 1000, bCpu,
                    mb(b.peakRss), mb(b.peakRssSum), b.starts, cell(p, p.pagesPerSecond(), "%.0f").c_str(), p.medianMs,
                    pCpu * 1000, mb(p.peakRss), cell(f, f.pagesPerSecond(), "%.0f").c_str(), f.medianMs,
                    ratio(b.pagesPerSecond(), p.pagesPerSecond()).c_str(),
                    ratio(b.pagesPerSecond(), f.pagesPerSecond()).c_str(), ratio(bCpu, pCpu).c_str(),
                    ratio(double(b.peakRss), double(p.peakRss)).c_str());
    }
    std::printf("first page, 1 thread: browser %.3f s (its cold start included), plain %.2f ms (%s)\n",
                browser[0].firstPageSeconds, plain[0].firstPageSeconds * 1000,
                ratio(browser[0].firstPageSeconds, plain[0].firstPageSeconds).c_str());
    std::printf("the machine's cores busy: browser %.0f%%, %.0f%%, %.0f%%; plain kept %.0f%%, %.0f%%, %.0f%%\n",
                browser[0].cpuBusy, browser[1].cpuBusy, browser[2].cpuBusy, plain[0].cpuBusy, plain[1].cpuBusy,
                plain[2].cpuBusy);
    std::printf("plain rounds go round the %d requests for a second: %d, %d, %d (kept), %d, %d, %d (new) requests\n",
                pages, plain[0].pages, plain[1].pages, plain[2].pages, fresh[0].pages, fresh[1].pages, fresh[2].pages);
    std::printf("browser pages taken unsettled at the deadline: %d, %d, %d%s%s\n", browser[0].unsettled,
                browser[1].unsettled, browser[2].unsettled, browser[2].firstNote.empty() ? "" : "; e.g. ",
                browser[2].firstNote.c_str());
    std::printf("connections dropped by a full listen queue (machine-wide; each waits 1 s): browser %ld, %ld, %ld; "
                "plain kept %ld, %ld, %ld; plain new %ld, %ld, %ld\n",
                browser[0].listenDrops, browser[1].listenDrops, browser[2].listenDrops, plain[0].listenDrops,
                plain[1].listenDrops, plain[2].listenDrops, fresh[0].listenDrops, fresh[1].listenDrops,
                fresh[2].listenDrops);
    std::printf("the browser's memory sampled every %d ms: %d, %d, %d times, which took %.1f s, %.1f s, %.1f s\n",
                sampleEveryMs, browser[0].samples, browser[1].samples, browser[2].samples, browser[0].samplerSeconds,
                browser[1].samplerSeconds, browser[2].samplerSeconds);
    for (const auto* rounds : {&browser, &plain, &fresh})
        for (const Round& r : *rounds)
            if (r.failures)
                std::printf("FAILED: %s %d thread(s): %d of %d pages, first: %s\n",
                            rounds == &browser ? "browser"
                            : rounds == &plain ? "plain"
                                               : "plain, new conn",
                            r.threads, r.failures, r.pages, r.firstError.c_str());

    const int expectedD13 = demo::resultCount("D13", demo::kDefaultKeyword);
    const int expectedD12 = demo::resultCount("D12", demo::kDefaultKeyword);
    std::printf("\ntarvimo-cli run --threads %d --jsonl | %-26s | %-28s | %s\n", cliThreads,
                "aiqicha.dll (D13, browser)", "258.dll (D12, plain, anchor)", "browser/plain");
    std::printf("  time to the first row             | %24.3f s | %26.3f s | %s\n", viaBrowser.firstRowSeconds,
                viaPlain.firstRowSeconds, ratio(viaBrowser.firstRowSeconds, viaPlain.firstRowSeconds).c_str());
    std::printf("  whole run                         | %24.3f s | %26.3f s | %s\n", viaBrowser.seconds,
                viaPlain.seconds, ratio(viaBrowser.seconds, viaPlain.seconds).c_str());
    std::printf("  rows (expected)                   | %19d (%3d) | %21d (%3d) |\n", viaBrowser.rows, expectedD13,
                viaPlain.rows, expectedD12);
    std::printf("  rows/s                            | %24.2f   | %26.2f   | %s\n",
                viaBrowser.rows / viaBrowser.seconds, viaPlain.rows / viaPlain.seconds,
                ratio(viaBrowser.rows / viaBrowser.seconds, viaPlain.rows / viaPlain.seconds).c_str());
    if (viaBrowser.rows != expectedD13)
        std::printf("FAILED: aiqicha.dll gave %d rows of %d\n", viaBrowser.rows, expectedD13);
    if (viaPlain.rows != expectedD12)
        std::printf("FAILED: 258.dll gave %d rows of %d\n", viaPlain.rows, expectedD12);
    for (const auto* run : {&viaBrowser, &viaPlain})
        if (!run->ok)
            std::printf("FAILED: tarvimo-cli run of %s: %s\n", run == &viaBrowser ? "aiqicha.dll" : "258.dll",
                        run->error.c_str());
    world.stop();
    bool failed = !viaBrowser.ok || !viaPlain.ok || viaBrowser.rows != expectedD13 || viaPlain.rows != expectedD12;
    for (const auto& r : browser)
        failed = failed || r.failures;
    for (const auto* rounds : {&plain, &fresh})
        for (const auto& r : *rounds)
            failed = failed || r.failures;
    return failed ? 1 : 0;
}
