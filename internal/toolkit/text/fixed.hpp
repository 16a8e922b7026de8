// 26.6 fixed point: a value times 64 in a signed 32-bit integer, as text metrics come.
#pragma once

#include <cstdint>

namespace vell::toolkit {

class Fixed {
 public:
  constexpr Fixed() = default;
  static constexpr Fixed FromRaw(std::int32_t raw) { return Fixed(raw); }
  static constexpr Fixed FromInt(std::int32_t whole) { return Fixed(whole * 64); }

  constexpr std::int32_t Raw() const { return raw_; }
  // Whole pixels, rounded down (an arithmetic shift right by 6).
  constexpr std::int32_t Floor() const { return raw_ >> 6; }
  constexpr std::int32_t Ceil() const { return (raw_ + 63) >> 6; }
  constexpr float ToFloat() const { return static_cast<float>(raw_) / 64.0f; }

  constexpr Fixed operator+(Fixed o) const { return Fixed(raw_ + o.raw_); }
  constexpr Fixed operator-(Fixed o) const { return Fixed(raw_ - o.raw_); }
  constexpr Fixed& operator+=(Fixed o) {
    raw_ += o.raw_;
    return *this;
  }
  constexpr Fixed& operator-=(Fixed o) {
    raw_ -= o.raw_;
    return *this;
  }
  friend constexpr auto operator<=>(Fixed, Fixed) = default;

 private:
  constexpr explicit Fixed(std::int32_t raw) : raw_(raw) {}
  std::int32_t raw_ = 0;
};

}  // namespace vell::toolkit
