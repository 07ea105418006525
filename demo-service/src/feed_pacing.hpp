#pragma once
// The pacing of one io thread's feed writes: frames that arrive within `gap` of the last round
// leave together in the next one, one write per socket, instead of one write per frame.
#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <vector>

namespace ds {

// A socket that writes what it holds when its round comes.
class PacedWriter {
 public:
  virtual void write_round() = 0;

 protected:
  ~PacedWriter() = default;
};

class WriteRounds {
 public:
  WriteRounds(boost::asio::io_context& ioc, std::chrono::milliseconds gap) : ioc_(ioc), timer_(ioc), gap_(gap) {}
  // On the io thread: `w` writes in the next round (once for each time it asks).
  void want(std::shared_ptr<PacedWriter> w);

 private:
  void run();
  boost::asio::io_context& ioc_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds gap_;
  std::chrono::steady_clock::time_point last_{};
  std::vector<std::shared_ptr<PacedWriter>> due_, spare_;
  bool armed_ = false;
};

}  // namespace ds
