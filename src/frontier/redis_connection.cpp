#include "frontier/redis_connection.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <thread>

namespace tarvimo::frontier {

namespace {

using namespace std::chrono_literals;

// The first pause before a broken connection is tried again, and the longest one.
constexpr auto kFirstPause = 50ms;
// Each retry pause doubles from kFirstPause up to this cap (50, 100, 200, 400, 800, then 1000 ms
// each time), as computed at the end of command().
constexpr auto kLongestPause = 1000ms;

bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A non-negative number that fits an int, or -1.
int smallNumber(std::string_view s)
{
    // The length test keeps stoll from overflowing: ten digits always fit a long long, and the
    // INT_MAX test then rejects values such as "2147483648".
    if (!allDigits(s) || s.size() > 10)
        return -1;
    const long long v = std::stoll(std::string(s));
    return v > INT_MAX ? -1 : static_cast<int>(v);
}

// "%XX" escapes decoded, as a password holding "@", ":" or "/" must be written.
Expected<std::string> percentDecoded(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Fewer than two characters after the "%" also fail, so "ab%4" is refused while "%40"
        // decodes to "@".
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return fail("a \"%\" in the user or password is not followed by two hexadecimal digits");
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// Arrays are converted element by element through recursion, and any type not listed here becomes
// Nil. The text is copied with its length, so embedded zero bytes are kept.
Reply converted(const redisReply* r)
{
    Reply out;
    switch (r->type) {
    case REDIS_REPLY_STRING:
        out.type = Reply::Type::String;
        out.text.assign(r->str, r->len);
        break;
    case REDIS_REPLY_STATUS:
        out.type = Reply::Type::Status;
        out.text.assign(r->str, r->len);
        break;
    case REDIS_REPLY_ERROR:
        out.type = Reply::Type::Error;
        out.text.assign(r->str, r->len);
        break;
    case REDIS_REPLY_INTEGER:
        out.type = Reply::Type::Integer;
        out.integer = r->integer;
        break;
    case REDIS_REPLY_ARRAY:
        out.type = Reply::Type::Array;
        out.items.reserve(r->elements);
        for (std::size_t i = 0; i < r->elements; ++i)
            out.items.push_back(converted(r->element[i]));
        break;
    default:
        out.type = Reply::Type::Nil;
    }
    return out;
}

// Splits milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
timeval toTimeval(std::chrono::milliseconds t)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    return tv;
}

// A server still reading its data after a restart answers LOADING: it is a wait, not a fault.
bool isLoading(std::string_view error) { return error.starts_with("LOADING"); }

} // namespace

Expected<RedisAddress> parseRedisAddress(std::string_view text)
{
    constexpr std::string_view scheme = "redis://";
    std::string lead(text.substr(0, scheme.size()));
    std::transform(lead.begin(), lead.end(), lead.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (lead != scheme)
        return fail("Redis address " + quoted + " does not begin with redis://");
    std::string_view rest = text.substr(scheme.size());
    if (rest.find_first_of("?#") != std::string_view::npos)
        return fail("Redis address " + quoted + " has a query or fragment, which is not understood");

    RedisAddress a;
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        const std::string_view db = rest.substr(slash + 1);
        if (!db.empty()) {
            a.db = smallNumber(db);
            if (a.db < 0)
                return fail("Redis address " + quoted + ": the database \"" + std::string(db) + "\" is not a number");
        }
    }
    // The last "@" separates the user info, so an unescaped "@" in the password still stays part
    // of it. The first ":" splits the user from the password, so only a ":" in the user needs
    // escaping.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        // A user info with no ":" is refused. ":pw@" gives an empty user, which later sends AUTH
        // with the password alone.
        if (colon == std::string_view::npos)
            return fail("Redis address " + quoted + ": write the password as \":PASSWORD@\" before the host");
        auto user = percentDecoded(userInfo.substr(0, colon));
        auto password = percentDecoded(userInfo.substr(colon + 1));
        if (!user || !password)
            return fail("Redis address " + quoted + ": " + (user ? password.reason() : user.reason()));
        a.user = std::move(*user);
        a.password = std::move(*password);
        authority = authority.substr(at + 1);
    }
    std::string_view port;
    // A bracketed host such as "[::1]:6380" gives host "::1" and port "6380". Only the text after
    // "]" is searched for the port, so the colons inside the brackets are not taken as one.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return fail("Redis address " + quoted + ": the \"[\" of the host has no \"]\"");
        a.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return fail("Redis address " + quoted + ": unexpected text after the host's \"]\"");
        port = after.empty() ? after : after.substr(1);
        if (after == ":")
            return fail("Redis address " + quoted + ": the port after \":\" is missing");
    } else {
        const std::size_t colon = authority.find(':');
        a.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty())
                return fail("Redis address " + quoted + ": the port after \":\" is missing");
        }
    }
    if (a.host.empty())
        return fail("Redis address " + quoted + " names no host");
    // Without a port the RedisAddress default is kept. A given port must be a plain number from 1
    // to 65535, so "0" and "+1" are both refused.
    if (!port.empty()) {
        a.port = smallNumber(port);
        if (a.port < 1 || a.port > 65535)
            return fail("Redis address " + quoted + ": the port \"" + std::string(port) +
                        "\" is not a number from 1 to 65535");
    }
    return a;
}

RedisConnection::RedisConnection(RedisAddress address, ConnectionOptions options)
    : address_(std::move(address)), options_(options)
{
}

RedisConnection::~RedisConnection() { close(); }

void RedisConnection::close()
{
    if (context_)
        redisFree(context_);
    context_ = nullptr;
}

bool RedisConnection::setReadTimeout(std::chrono::milliseconds t)
{
    return redisSetTimeout(context_, toTimeval(t)) == REDIS_OK;
}

// Returns an empty string on success, or a message after closing the context, so context_ is null
// on every failure. 'serverError' is set only when the server answered a greeting with an error
// other than LOADING, such as a refused AUTH.
std::string RedisConnection::open(bool& serverError)
{
    serverError = false;
    const std::string where = address_.host + ":" + std::to_string(address_.port);
    context_ = redisConnectWithTimeout(address_.host.c_str(), address_.port, toTimeval(options_.connectTimeout));
    if (!context_ || context_->err) {
        const std::string why = context_ ? context_->errstr : "out of memory";
        close();
        return "无法连接 Redis (cannot connect to Redis at " + where + "): " + why;
    }
    if (!setReadTimeout(options_.commandTimeout)) {
        close();
        return "无法设置 Redis 连接的时限 (cannot set the time-out of the connection to " + where + ")";
    }
    redisEnableKeepAlive(context_);
    std::vector<std::vector<std::string>> greetings;
    if (!address_.password.empty())
        greetings.push_back(address_.user.empty() ? std::vector<std::string>{"AUTH", address_.password}
                                                  : std::vector<std::string>{"AUTH", address_.user, address_.password});
    // Database 0 sends no SELECT.
    if (address_.db != 0)
        greetings.push_back({"SELECT", std::to_string(address_.db)});
    for (const auto& argv : greetings) {
        std::vector<const char*> args;
        std::vector<size_t> lengths;
        for (const auto& a : argv) {
            args.push_back(a.data());
            lengths.push_back(a.size());
        }
        // sent_ counts the greeting commands as well as the commands passed to command().
        ++sent_;
        auto* r = static_cast<redisReply*>(
            redisCommandArgv(context_, static_cast<int>(args.size()), args.data(), lengths.data()));
        if (!r) {
            const std::string why = context_->errstr;
            close();
            return "Redis 连接中断 (the connection to Redis at " + where + " broke): " + why;
        }
        const Reply reply = converted(r);
        freeReplyObject(r);
        if (reply.type == Reply::Type::Error) {
            close();
            serverError = !isLoading(reply.text);
            return "Redis 拒绝了 " + argv[0] + " (Redis at " + where + " refused " + argv[0] + "): " + reply.text;
        }
    }
    everConnected_ = true;
    return {};
}

Expected<Reply> RedisConnection::command(const std::vector<std::string>& argv, std::chrono::milliseconds blocksFor)
{
    if (argv.empty())
        return fail("an empty Redis command");
    std::vector<const char*> args;
    std::vector<size_t> lengths;
    for (const auto& a : argv) {
        args.push_back(a.data());
        lengths.push_back(a.size());
    }
    // The deadline is set at the first failure, not when the call begins, so retryFor is measured
    // from the first problem.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPause);
    for (;;) {
        std::string problem;
        if (!context_) {
            bool serverError = false;
            problem = open(serverError);
            // Gives up without retrying when the server refused a greeting, or when no connection
            // has ever succeeded and retryFirstConnect is off. Every other open failure falls
            // through to the pause and retry below.
            if (!problem.empty() && (serverError || (!everConnected_ && !options_.retryFirstConnect)))
                return fail(problem);
        }
        if (context_) {
            // For a blocking command the read time-out is extended by 'blocksFor', so the server's
            // own wait does not count as a time-out. The normal time-out is restored once a reply
            // has arrived.
            if (blocksFor.count() > 0)
                setReadTimeout(options_.commandTimeout + blocksFor);
            ++sent_;
            auto* r = static_cast<redisReply*>(
                redisCommandArgv(context_, static_cast<int>(args.size()), args.data(), lengths.data()));
            if (r) {
                Reply reply = converted(r);
                freeReplyObject(r);
                if (blocksFor.count() > 0)
                    setReadTimeout(options_.commandTimeout);
                if (reply.type != Reply::Type::Error)
                    return reply;
                // A server error other than LOADING is final and is returned with kRedisErrorLead
                // before its text. A LOADING answer is kept as the problem, and the command is
                // sent again after a pause.
                if (!isLoading(reply.text))
                    return fail(std::string(kRedisErrorLead) + reply.text);
                problem = reply.text;
            } else {
                problem = "Redis 连接中断 (the connection to Redis at " + address_.host + ":" +
                          std::to_string(address_.port) + " broke): " + context_->errstr;
                // Closing makes the next pass reconnect through open(), which sends AUTH and
                // SELECT again before the command is resent.
                close();
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (!deadline)
            deadline = now + options_.retryFor;
        // A process that is being stopped does not wait for a server that is gone.
        if (options_.stopping && options_.stopping())
            return fail(problem + " (停止时不再重试, not tried again while stopping)");
        // The message gives retryFor in whole seconds (integer division, so 1500 ms shows as 1)
        // and also in milliseconds.
        if (now >= *deadline)
            return fail(problem + " (重试 " + std::to_string(options_.retryFor.count() / 1000) +
                        " 秒后放弃, gave up after " + std::to_string(options_.retryFor.count()) + " ms of retries)");
        // The pause is cut to the time left before the deadline, so the last try comes at the
        // deadline rather than after it.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestPause));
    }
}

} // namespace tarvimo::frontier
