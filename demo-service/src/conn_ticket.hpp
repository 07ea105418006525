#pragma once
// Counts open connections across io threads; each socket's session holds one ticket until it
// closes.
#include <atomic>
#include <cstddef>
#include <utility>

namespace ds {

class Ticket {
 public:
  explicit Ticket(std::atomic<size_t>& open) : open_(&open) { open_->fetch_add(1, std::memory_order_relaxed); }
  Ticket(Ticket&& o) noexcept : open_(std::exchange(o.open_, nullptr)) {}
  Ticket& operator=(Ticket&&) = delete;
  ~Ticket() {
    if (open_) open_->fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<size_t>* open_;
};

}  // namespace ds
