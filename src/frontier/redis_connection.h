// One connection to a Redis server (hiredis, RESP2) and the text of its address.
// A RedisConnection is used by one thread at a time; it is not thread-safe. A connection
// that breaks (the server restarted, a reset, a time-out) is opened again and the command
// sent again, with growing pauses, until ConnectionOptions::retryFor has passed; an error
// the server answers (WRONGTYPE, NOSCRIPT, a refused password) is never retried.
#pragma once

#include "base/expected.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace tarvimo::frontier {

struct RedisAddress {
    std::string host;
    int port = 6379;
    int db = 0;
    std::string password;
    std::string user; // an ACL user (AUTH user password); empty: AUTH password alone
};

// "redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]"; HOST may be "[v6 address]". Anything else
// is a Failure that says what is wrong with the text.
Expected<RedisAddress> parseRedisAddress(std::string_view text);

// The reply of a command. Errors nested in an array (a script's table) keep type Error;
// an error as the whole reply is a Failure of RedisConnection::command.
struct Reply {
    enum class Type { String, Integer, Nil, Array, Status, Error };
    Type type = Type::Nil;
    std::string text;         // String, Status, Error
    long long integer = 0;    // Integer
    std::vector<Reply> items; // Array

    bool isNil() const { return type == Type::Nil; }
};

struct ConnectionOptions {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds commandTimeout{10000};
    // How long a broken connection is tried again before a command fails.
    std::chrono::milliseconds retryFor{30000};
    // Whether a connection that has never reached the server tries again too: off, a
    // wrong address fails at once; a pool turns it on once the server has answered.
    bool retryFirstConnect = false;
    // Asked before each retry: true ends the retries at once (the caller is stopping).
    std::function<bool()> stopping;
};

// The text of a failed command's error reply, as Redis wrote it, follows this in the
// Failure's reason, so a caller can tell "NOSCRIPT ..." and "WRONGTYPE ..." apart.
inline constexpr std::string_view kRedisErrorLead = "Redis 回答错误 (Redis replied with an error): ";

class RedisConnection {
public:
    explicit RedisConnection(RedisAddress address, ConnectionOptions options = {});
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // Sends one command (each argument binary-safe) and reads its reply. 'blocksFor' is how
    // long the command may block on the server (XREAD BLOCK): the read time-out grows by it.
    Expected<Reply> command(const std::vector<std::string>& argv,
                            std::chrono::milliseconds blocksFor = std::chrono::milliseconds(0));

    // Commands written to the server, retries included.
    std::uint64_t commandsSent() const { return sent_; }
    // Whether a hiredis context is open now.
    bool connected() const { return context_ != nullptr; }

private:
    // Opens the context, AUTH and SELECT; empty reason on success. 'serverError' tells a
    // refusal by the server (not worth retrying) from a connection that did not happen.
    std::string open(bool& serverError);
    void close();
    bool setReadTimeout(std::chrono::milliseconds t);

    RedisAddress address_;
    ConnectionOptions options_;
    redisContext* context_ = nullptr;
    bool everConnected_ = false;
    std::uint64_t sent_ = 0;
};

} // namespace tarvimo::frontier
