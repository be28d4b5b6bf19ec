#pragma once
// Runs a function when the scope ends, on every path out.
#include <utility>

namespace zplat {
template <typename F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)) {}
  ~ScopeGuard() {
    if (active_) f_();
  }
  void Dismiss() { active_ = false; }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  F f_;
  bool active_ = true;
};
template <typename F>
ScopeGuard(F) -> ScopeGuard<F>;
}  // namespace zplat
