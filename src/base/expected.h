// The result of an operation that can fail: its value, or a Failure that says why.
// Operations a caller is expected to check return this rather than a flag with an
// out-parameter, a struct with "ok" beside a message, or an empty text that means "failed".
// Exceptions stay for what the caller cannot mend at the place of the call (a damaged file
// halfway through a load, a lost database connection inside a transaction).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvimo {

// Why an operation failed, in UTF-8, as a user or a log line may be shown it.
struct Failure {
    std::string reason;
};

inline Failure fail(std::string reason) { return Failure{std::move(reason)}; }

// Asking a failed result for its value (or a good one for its failure) is a fault of the
// caller, not an outcome to handle: it throws this, with the failure's reason when there is one.
class BadExpectedAccess : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <typename T>
class [[nodiscard]] Expected {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Failure>, "a Failure is not a value");

public:
    template <typename U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Failure>)&&(!std::is_same_v<std::remove_cvref_t<U>, Expected>)
            Expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    Expected(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() &
    {
        check();
        return std::get<0>(state_);
    }
    const T& value() const&
    {
        check();
        return std::get<0>(state_);
    }
    T&& value() &&
    {
        check();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <typename U>
    T valueOr(U&& fallback) const&
    {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    const Failure& failure() const
    {
        if (ok())
            throw BadExpectedAccess("the operation succeeded; it has no failure");
        return std::get<1>(state_);
    }
    const std::string& reason() const { return failure().reason; }

private:
    void check() const
    {
        if (!ok())
            throw BadExpectedAccess("the value of a failed operation was asked for: " + std::get<1>(state_).reason);
    }

    std::variant<T, Failure> state_;
};

// An operation that has no value to give back: it succeeded, or it failed for a reason.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const noexcept { return !failure_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    void value() const
    {
        if (failure_)
            throw BadExpectedAccess("the operation failed: " + failure_->reason);
    }

    const Failure& failure() const
    {
        if (!failure_)
            throw BadExpectedAccess("the operation succeeded; it has no failure");
        return *failure_;
    }
    const std::string& reason() const { return failure().reason; }

private:
    std::optional<Failure> failure_;
};

} // namespace tarvimo
