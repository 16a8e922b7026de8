// Result<T>: a value or an error text, for fallible constructors and decoders
// (a small stand-in for std::expected until C++23).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vell::toolkit {

struct Error {
  std::string Text;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool Ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return Ok(); }

  // Access to the value of a failed result is a programmer error: check Ok() first.
  T& Value() & {
    assert(Ok() && "Result::Value on an error; check Ok() first");
    return std::get<T>(state_);
  }
  const T& Value() const& {
    assert(Ok() && "Result::Value on an error; check Ok() first");
    return std::get<T>(state_);
  }
  T&& Value() && {
    assert(Ok() && "Result::Value on an error; check Ok() first");
    return std::get<T>(std::move(state_));
  }
  const std::string& ErrorText() const {
    assert(!Ok() && "Result::ErrorText on a value");
    return std::get<Error>(state_).Text;
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace vell::toolkit
