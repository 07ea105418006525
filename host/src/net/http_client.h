#pragma once
// The process-wide HTTP client: one libcurl multi handle driven by one network
// thread. Callers hand in a request and get exactly one completion, called on
// the network thread; nothing here blocks the caller.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

#include <span>

namespace zv::net {

// One file part of a multipart/form-data body.
struct FilePart {
  std::string name;
  std::string filename;
  std::string mime;  // validated by the caller: curl sends it as given
  std::string data;
};

// The largest response body kept; a longer one fails the transfer.
inline constexpr std::size_t kDefaultMaxBody = std::size_t{16} << 20;

// Redirects are not followed: a 3xx reply is the response.
struct Request {
  std::string method;  // "GET", "POST", "PUT" or "DELETE"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // sent byte for byte when present
  std::optional<FilePart> file;      // multipart body instead of `body`
  std::size_t max_body = kDefaultMaxBody;
};

struct Response {
  bool ok = false;             // a complete response arrived
  bool head_complete = false;  // the final response head arrived (tells request from body failures)
  std::string error;           // curl's description when !ok
  bool too_large = false;      // !ok because the body would pass max_body (announced or received)
  long status = 0;
  std::optional<std::string> retry_after;  // raw value of the first Retry-After of the final head
  std::string body;                        // raw bytes
};

using Completion = std::function<void(Response)>;

// Total time per request, from connecting to the end of the body.
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout{20000};
// Idle connections kept for reuse.
inline constexpr long kMaxIdleConnections = 8;

class HttpClient {
 public:
  // The shared client, built on first use; later callers wait for the first build.
  static HttpClient& shared();

  // Tests shorten the total timeout; it applies to requests started afterwards.
  static void set_total_timeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds total_timeout();

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void submit(Request request, Completion done);

  // Something else the network thread serves between transfers, so that what
  // it starts needs no hop to this thread (the page link's sockets): the
  // descriptors to wait on beside curl's, and what to do once they are ready.
  // Both calls come from the network thread.
  class Companion {
   public:
    virtual ~Companion() = default;
    virtual void wanted(std::vector<pollfd>& fds) = 0;
    virtual void ready(std::span<const pollfd> fds) = 0;  // what wanted() gave, with revents
  };
  // Served from the next round on. detach returns once no call is running;
  // never call it from a companion's own call.
  void attach(Companion* companion);
  void detach(Companion* companion);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::net
