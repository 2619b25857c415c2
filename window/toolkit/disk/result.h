#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace toolkit {

// What the toolkit gives back where a folder may not be readable: a value,
// or the reason it could not be had, in words for the user ("Cannot open the
// folder /x: Permission denied").
template <typename T> class [[nodiscard]] Result {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a value is a success.
    Result(T value) : value_(std::move(value)) {}
    static Result failure(QString reason) { return Result(std::move(reason), Failure{}); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_optional_access when not ok().
    const T& value() const& { return value_.value(); }
    T&& value() && { return std::move(value_).value(); }
    // Only when not ok().
    const QString& reason() const { return reason_; }

private:
    struct Failure {};
    Result(QString reason, Failure /*tag*/) : reason_(std::move(reason)) {}

    std::optional<T> value_;
    QString reason_;
};

} // namespace toolkit
