// The page link: its frames, and the host's end over real Unix sockets, served
// by the shared network thread as in the viewer.
#include "bridge/page_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/link_wire.h"
#include "bridge/page_windows.h"
#include "bridge/router.h"
#include "commands/commands.h"
#include "loopback_server.h"
#include "net/http_client.h"
#include "shell/uri_origin.h"

namespace {

namespace link = zv::bridge::link;
using zv::bridge::PageLink;

// ---- frames ---------------------------------------------------------------------

TEST(LinkWire, FramesComeBackAsTheyWere) {
  // The values sit at the edges of the format: the largest 32-bit id, a page number above 32 bits,
  // multi-byte text, an embedded null and a byte that isn't valid UTF-8. Strings holding a null
  // are built with their length, or they would end at it.
  const std::vector<link::Request> requests = {
      {1, 7, "GET", "/matches?day=2", std::nullopt, std::nullopt},
      {0xffffffffu, 0x1234567890ull, "POST", "/auth/login", std::string("{\"a\":\"张三\"}"), std::string("tok")},
      {3, 0, "DELETE", "", std::string(), std::string()},  // present but empty is not absent
      {4, 1, "PUT", std::string("/x\0y", 4), std::string("\0\xff", 2), std::nullopt},
  };
  for (const auto& q : requests) {
    const std::string frame = link::encode(q);
    // The four-byte prefix counts the payload and not itself.
    ASSERT_EQ(link::frame_length(frame), frame.size() - 4);
    link::Request back;
    // decode wants the payload alone, so the prefix is cut off first.
    ASSERT_TRUE(link::decode(std::string_view(frame).substr(4), back)) << q.path;
    EXPECT_EQ(back.id, q.id);
    EXPECT_EQ(back.page, q.page);
    EXPECT_EQ(back.method, q.method);
    EXPECT_EQ(back.path, q.path);
    EXPECT_EQ(back.body, q.body);
    EXPECT_EQ(back.token, q.token);
  }
  // A retry_after of -1 has to survive, so the field is signed on the wire too. The 70000-byte
  // text doesn't fit a 16-bit length, which ends at 65535.
  const std::vector<link::Reply> replies = {
      {9, true, 200, -1, "[]"},
      {10, true, 429, 7, "{\"code\":429}"},
      {11, false, 0, -1, "unsupported method: PATCH"},
      {12, true, 503, 86400, std::string(70000, 'x')},
  };
  for (const auto& r : replies) {
    const std::string frame = link::encode(r);
    link::Reply back;
    ASSERT_TRUE(link::decode(std::string_view(frame).substr(4), back));
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.ok, r.ok);
    EXPECT_EQ(back.status, r.status);
    EXPECT_EQ(back.retry_after, r.retry_after);
    EXPECT_EQ(back.text, r.text);
  }
}

TEST(LinkWire, AnythingButAWholeFrameOfTheAskedKindIsRefused) {
  const std::string request = link::encode(link::Request{1, 2, "GET", "/x", std::string("b"), std::nullopt});
  const std::string payload = request.substr(4);
  link::Request q;
  // Tries each proper prefix, the empty one included, so no field may be read past the end of the
  // payload.
  for (size_t cut = 0; cut < payload.size(); ++cut)
    EXPECT_FALSE(link::decode(std::string_view(payload).substr(0, cut), q)) << "cut at " << cut;
  EXPECT_FALSE(link::decode(payload + "!", q)) << "trailing byte";
  link::Reply a;
  // The payload itself tells its kind; otherwise bytes of one kind could pass as another with
  // shifted fields.
  EXPECT_FALSE(link::decode(payload, a)) << "a request read as a reply";
  link::Hello h;
  EXPECT_FALSE(link::decode(payload, h)) << "a request read as a hello";
  std::string bad_flag = payload;
  bad_flag[payload.size() - 3] = 2;  // the body's presence flag sits before its length and byte
  EXPECT_FALSE(link::decode(bad_flag, q));
  // Three bytes can't hold the prefix, so there is no length yet rather than a wrong one.
  EXPECT_FALSE(link::frame_length("abc").has_value());
}

// The web process's reading of replies, whatever pieces the socket gives.
TEST(LinkWire, RepliesComeOutTheSameOverAnyPiecesAndStopAtABadFrame) {
  const std::vector<link::Reply> sent = {
      {1, true, 200, -1, "[]"}, {2, false, 0, -1, "request: reply too large"}, {3, true, 204, 5, ""}};
  std::string stream;
  for (const auto& r : sent) stream += link::encode(r);
  // Piece sizes run from one byte to the whole stream, so the cuts fall inside prefixes, inside
  // payloads and between frames.
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    std::string in;
    std::vector<link::Reply> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      in += stream.substr(at, piece);
      // take_replies removes whole frames from the front of the string and leaves an unfinished
      // one there, which is why the same string is passed again with the next piece added.
      ASSERT_TRUE(link::take_replies(in, [&](link::Reply r) { got.push_back(std::move(r)); })) << piece;
    }
    EXPECT_TRUE(in.empty()) << piece;
    ASSERT_EQ(got.size(), sent.size()) << piece;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(got[i].id, sent[i].id);
      EXPECT_EQ(got[i].text, sent[i].text);
    }
  }
  // The prefix is little-endian: 01 00 00 02 reads as 0x02000001, or 33554433, one more than 32
  // MiB. The second frame is well formed but of the wrong kind.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"a length over the limit", std::string("\x01\0\0\x02", 4)},
      {"a request where a reply belongs", link::encode(link::Request{4, 1, "GET", "/x", std::nullopt, std::nullopt})},
  };
  for (const auto& [what, frame] : bad) {
    // The bad frame follows three good ones, so the call has to hand over those three and still
    // return false.
    std::string in = stream + frame;
    size_t settled = 0;
    EXPECT_FALSE(link::take_replies(in, [&](link::Reply) { ++settled; })) << what;
    EXPECT_EQ(settled, sent.size()) << what << ": the replies before it still count";
  }
  // payload_size has to agree with what encode really writes, less the prefix.
  EXPECT_EQ(link::payload_size(sent[0]), link::encode(sent[0]).size() - 4);
}

// The extension offers the link to a page only when its address has the
// document's origin; that must be how the address begins, as written.
TEST(LinkOrigin, OnlyAnAddressThatBeginsWithTheOriginHasIt) {
  // An address whose host or port would need decoding or tidying gives an empty origin, even where
  // a URI parser would reduce it to the same host.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"app://localhost/index.html?view=widget", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"app://localhost?view=widget", "app://localhost"},
      {"http://localhost:1421/orders", "http://localhost:1421"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"app://local%68ost/", ""},  // GLib decodes the host
      {"app://x@localhost/", ""},  // and drops the user part
      {"app://localhost:0/", ""},  // and a port of 0
      {"app://localhost:08/", ""},
      {"APP://localhost/", ""},
      {"app:localhost", ""},
      {"index.html", ""},
      {"", ""},
  };
  for (const auto& [address, origin] : cases) EXPECT_EQ(zv::shell::uri_origin(address), origin) << address;
  EXPECT_EQ(zv::shell::uri_origin(nullptr), "");
}

// ---- the host's end ---------------------------------------------------------------

std::string temp_dir() {
  // mkdtemp writes the final name over the six X in place, so the string must be writable. Each
  // call gets a folder of its own, which keeps socket paths apart.
  std::string dir = (std::filesystem::temp_directory_path() / "zv-link-XXXXXX").string();
  if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
  return dir;
}

// A web process's side, by hand.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed and at most size - 1 bytes are copied, so the path stays
    // null-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The result is kept and not asserted, since a constructor can't use gtest's ASSERT macros;
    // tests ask connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Peer() { close(); }
  // Resetting the descriptor to -1 lets a test close early and the destructor run afterwards
  // without closing a number that may have been reused.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) const {
    size_t at = 0;
    while (at < bytes.size()) {
      // The host may hang up in the middle of a write. MSG_NOSIGNAL turns that into an error
      // return; without it SIGPIPE would end the whole test program. The loop sends the rest after
      // a partial write.
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // The next reply, or nothing when the host hung up or nothing came in time.
  // Reads as the web process extension does.
  std::optional<link::Reply> reply(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // One read can bring several replies, so waiting ones are handed out before closed_ is
      // looked at. Replies that arrived just ahead of a hang-up are still delivered this way.
      if (!replies_.empty()) {
        link::Reply r = std::move(replies_.front());
        replies_.erase(replies_.begin());
        return r;
      }
      if (closed_) return std::nullopt;
      // Worked out anew each round against a fixed end, so a reply that comes in small pieces
      // can't stretch the wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      const bool open = link::receive_available(fd_, in_);
      // Runs even when the connection has just ended, because the last bytes may have come with
      // the close.
      const bool well_formed = link::take_replies(in_, [&](link::Reply r) { replies_.push_back(std::move(r)); });
      closed_ = !open || !well_formed;
    }
  }
  // True once the host has closed this connection.
  bool hung_up(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c;
    // A closed connection polls as readable and then reads as 0 bytes. A pending reply byte gives
    // 1 and so false, and that byte is consumed.
    return ::recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  // Holds an unfinished frame from one read to the next.
  std::string in_;
  std::vector<link::Reply> replies_;
  bool closed_ = false;
};

// Page 42 has no meaning to these handlers, which look at the id and the path at most.
link::Request request(std::uint32_t id, std::string path = "/x") {
  return link::Request{id, 42, "GET", std::move(path), std::nullopt, std::nullopt};
}

// Gives each test its own folder and socket path. Links made in a test body are destroyed before
// TearDown removes the folder.
class PageLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static zv::net::HttpClient& network() { return zv::net::HttpClient::shared(); }
  std::string path() const { return dir_ + "/link"; }

  // Echoes each request's path back as the body, from another thread.
  std::unique_ptr<PageLink> echo_link(std::chrono::milliseconds greeting = std::chrono::seconds(2)) {
    return std::make_unique<PageLink>(
        path(),
        [this](link::Request q, PageLink::Answer answer) {
          // Counts requests that got as far as the handler, so a zero shows that a refused peer
          // was not heard.
          handled_.fetch_add(1);
          // The thread is detached and may outlive the test, so it owns its request and answer and
          // doesn't touch the fixture.
          std::thread([q = std::move(q), answer = std::move(answer)] {
            answer(link::Reply{q.id, true, 200, -1, q.path});
          }).detach();
        },
        network(), greeting);
  }
  static std::string hello(const PageLink& server) {
    return link::encode(link::Hello{link::kVersion, server.secret()});
  }

  std::string dir_;
  std::atomic<int> handled_{0};
};

TEST_F(PageLinkTest, AGreetedPeerGetsEveryAnswerWhateverTheWritesLookLike) {
  auto server = echo_link();
  ASSERT_TRUE(server->listening());
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only this user may connect";
  EXPECT_EQ(server->secret().size(), 64u);

  Peer peer(path());
  ASSERT_TRUE(peer.connected());
  // Hello and the first request byte by byte, then 50 requests in one write.
  const std::string first = link::encode(link::Hello{link::kVersion, server->secret()}) + link::encode(request(1));
  // The pauses make it likely that the host reads single bytes, so it has to collect both the
  // greeting and the request over many reads.
  for (char c : first) {
    peer.send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  auto r = peer.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 1u);
  EXPECT_EQ(r->text, "/x");

  std::string burst;
  for (std::uint32_t id = 2; id <= 51; ++id) burst += link::encode(request(id, "/m/" + std::to_string(id)));
  peer.send(burst);
  // Sized 52 so that the ids 2 to 51 can serve as indexes.
  std::vector<bool> seen(52, false);
  for (int i = 0; i < 50; ++i) {
    auto a = peer.reply();
    ASSERT_TRUE(a) << "reply " << i;
    // Each answer comes from its own thread, so the order is open and replies are matched by id.
    // The range is asserted first because the id indexes seen.
    ASSERT_GE(a->id, 2u);
    ASSERT_LE(a->id, 51u);
    EXPECT_EQ(a->text, "/m/" + std::to_string(a->id));
    EXPECT_FALSE(seen[a->id]) << "answered twice: " << a->id;
    seen[a->id] = true;
  }
}

TEST_F(PageLinkTest, APeerThatDoesNotGreetRightIsHungUpOnUnheard) {
  auto server = echo_link();
  ASSERT_TRUE(server->listening());
  // Keeps the length and changes just the first character: a leading "a" becomes "b", anything
  // else becomes "a". That leaves the content of the secret as the sole reason for refusal.
  const std::string wrong = std::string(server->secret()).replace(0, 1, server->secret()[0] == 'a' ? "b" : "a");
  // The last case is the little-endian length 0x7fffffff with no such payload behind it, so the
  // host has to refuse on the prefix alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wrong secret", link::encode(link::Hello{link::kVersion, wrong})},
      {"short secret", link::encode(link::Hello{link::kVersion, server->secret().substr(1)})},
      {"other version", link::encode(link::Hello{link::kVersion + 1, server->secret()})},
      {"request first", link::encode(request(1))},
      {"frame over the limit", std::string("\xff\xff\xff\x7f", 4)},
  };
  for (const auto& [what, bytes] : cases) {
    Peer peer(path());
    ASSERT_TRUE(peer.connected()) << what;
    // A valid request travels with each bad greeting; if the host read on after the refusal,
    // handled_ would show it.
    peer.send(bytes + link::encode(request(2)));
    EXPECT_TRUE(peer.hung_up()) << what;
  }
  EXPECT_EQ(handled_.load(), 0);

  // A greeted peer that sends garbage after its hello is dropped as well.
  Peer peer(path());
  // The frame is complete, with length 2 and payload "zz", so it fails in decoding and not for
  // want of bytes.
  peer.send(link::encode(link::Hello{link::kVersion, server->secret()}) + std::string("\x02\0\0\0zz", 6));
  EXPECT_TRUE(peer.hung_up());
  EXPECT_EQ(handled_.load(), 0);
}

TEST_F(PageLinkTest, EightPeersThatNeverGreetDoNotLockTheWebProcessOut) {
  auto server = echo_link();
  std::vector<std::unique_ptr<Peer>> idle;
  // Eight is also the number of greeted peers the host serves, so idle connections counted against
  // those slots would leave no room.
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<Peer>(path()));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them taken in
  Peer real(path());
  real.send(hello(*server) + link::encode(request(1)));
  auto r = real.reply();
  ASSERT_TRUE(r) << "the greeting peer was refused";
  EXPECT_EQ(r->text, "/x");
}

TEST_F(PageLinkTest, UngreetedPeersAreBoundedAndTheOldestGoFirst) {
  auto server = echo_link(std::chrono::seconds(30));  // no deadline within this test
  std::vector<std::unique_ptr<Peer>> idle;
  // Of 20 silent peers the host keeps the latest 8, so numbers 0 to 11 are closed and 12 to 19
  // stay.
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<Peer>(path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // one accept per round of the network thread
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int dropped = 0;
  for (size_t i = 0; i < idle.size(); ++i) {
    // Peers expected to be gone get up to a second to show it. The others use up their whole wait,
    // so theirs is kept to 20 ms.
    const bool gone = idle[i]->hung_up(std::chrono::milliseconds(i < 12 ? 1000 : 20));
    EXPECT_EQ(gone, i < 12) << "idle peer " << i;
    dropped += gone;
  }
  EXPECT_EQ(dropped, 12) << "eight wait for their greeting, no more";
  // Eight ungreeted peers are still waiting here, and the newcomer must be let in and served all
  // the same.
  Peer real(path());
  real.send(hello(*server) + link::encode(request(1)));
  ASSERT_TRUE(real.reply());
}

TEST_F(PageLinkTest, APeerHasOnlyItsGreetingTimeAndSizeBeforeItIsHeard) {
  using std::chrono::milliseconds;
  const milliseconds deadline(300);
  auto server = echo_link(deadline);
  const std::string greeting = hello(*server);
  struct Case {
    const char* what;
    std::string bytes;
    milliseconds no_sooner;  // the host waits at least this long
  };
  // The two prefixes mark the greeting limit: 01 01 00 00 is 257 and is refused at once, while 00
  // 01 00 00 is 256, still allowed, so the host waits for the payload until the deadline.
  const std::vector<Case> cases = {
      {"silent", "", deadline},
      {"half a greeting", greeting.substr(0, greeting.size() / 2), deadline},
      {"a frame larger than a greeting", std::string("\x01\x01\0\0", 4) + std::string(200, 'H'), milliseconds(0)},
      {"a greeting-sized length, then silence", std::string("\x00\x01\0\0", 4), deadline},
  };
  for (const auto& c : cases) {
    Peer peer(path());
    ASSERT_TRUE(peer.connected()) << c.what;
    const auto start = std::chrono::steady_clock::now();
    peer.send(c.bytes);
    EXPECT_TRUE(peer.hung_up(milliseconds(3000))) << c.what;
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    // The clock starts after the connect, when the host's own may already be running, so 20 ms of
    // slack is allowed.
    EXPECT_GE(took + milliseconds(20), c.no_sooner) << c.what;
    if (c.no_sooner.count() == 0) {
      // Shows that the size ended the connection: waiting for the deadline would also hang up, but
      // not before 300 ms.
      EXPECT_LT(took, deadline) << c.what << ": hung up only at the deadline";
    }
  }
  // A greeted peer may stay quiet for as long as it likes.
  Peer peer(path());
  peer.send(greeting);
  // 900 ms, three times the greeting time, so a deadline left running after the greeting would
  // close the peer.
  std::this_thread::sleep_for(deadline * 3);
  peer.send(link::encode(request(7)));
  auto r = peer.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 7u);
  // The single request is the one just answered; none of the refused cases reached the handler.
  EXPECT_EQ(handled_.load(), 1);
}

TEST_F(PageLinkTest, OnlyGreetedPeersTakeTheEightSlots) {
  auto server = echo_link();
  std::vector<std::unique_ptr<Peer>> greeted;
  for (std::uint32_t i = 0; i < 8; ++i) {
    greeted.push_back(std::make_unique<Peer>(path()));
    greeted.back()->send(hello(*server) + link::encode(request(i)));
    // Waiting for the reply makes sure this greeting has been taken in and holds its slot before
    // the next peer connects.
    ASSERT_TRUE(greeted.back()->reply()) << "peer " << i;
  }
  Peer ninth(path());
  ninth.send(hello(*server));
  // Its greeting is correct, so the hang-up comes from the full slots.
  EXPECT_TRUE(ninth.hung_up()) << "a ninth greeted peer";
  greeted.front()->close();
  // Gives the network thread time to notice the close and free the slot.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Peer next(path());
  next.send(hello(*server) + link::encode(request(9)));
  ASSERT_TRUE(next.reply()) << "a slot that became free";
}

TEST_F(PageLinkTest, AReplyOverTheFrameLimitFailsThatRequestAndTheLinkStays) {
  PageLink server(
      path(),
      [](link::Request q, PageLink::Answer answer) {
        // 33 << 20 is 34603008 bytes, more than a frame may hold. The answer is given inside the
        // handler, without a thread of its own.
        answer(link::Reply{q.id, true, 200, -1, q.path == "/big" ? std::string(33u << 20, 'b') : q.path});
      },
      network());
  Peer peer(path());
  peer.send(link::encode(link::Hello{link::kVersion, server.secret()}) + link::encode(request(1, "/big")));
  auto a = peer.reply();
  ASSERT_TRUE(a) << "the link closed";
  EXPECT_EQ(a->id, 1u);
  // The failure comes back under the request's own id, so the page can settle that request while
  // others go on.
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "request: reply too large");
  peer.send(link::encode(request(2, "/next")));
  auto b = peer.reply();
  ASSERT_TRUE(b) << "the link closed";
  EXPECT_TRUE(b->ok);
  EXPECT_EQ(b->text, "/next");
}

TEST_F(PageLinkTest, AReplyLargerThanTheSocketArrivesWholeAfterTheReaderWasSlow) {
  // 6 MiB fits a frame but is taken to be more than the socket buffers, so the host has to keep
  // the unsent rest until the peer reads.
  const std::string big(6 << 20, 'b');
  // Declared ahead of the server, like big, because the handler refers to both and they must
  // outlive it.
  std::atomic<bool> answered{false};
  PageLink server(
      path(),
      [&](link::Request q, PageLink::Answer answer) {
        answer(link::Reply{q.id, true, 200, -1, big});
        // Queued while the large reply is still partly unsent; written directly, its bytes would
        // land in the middle of that frame.
        answer(link::Reply{q.id + 1, true, 200, -1, "after"});
        answered.store(true);
      },
      network());
  Peer peer(path());
  peer.send(link::encode(link::Hello{link::kVersion, server.secret()}) + link::encode(request(5)));
  while (!answered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing read meanwhile
  auto a = peer.reply();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, 5u);
  EXPECT_EQ(a->text.size(), big.size());
  // Compares the content as well as the size, since a wrong resume point could repeat or skip
  // bytes and still give the right length.
  EXPECT_EQ(a->text, big);
  auto b = peer.reply();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text, "after") << "replies keep their order";
}

TEST_F(PageLinkTest, AnswersAfterThePeerOrTheLinkIsGoneAreDropped) {
  std::mutex mu;
  // Declared before the server so that the stored answers can outlive it.
  std::vector<PageLink::Answer> held;
  auto server = std::make_unique<PageLink>(
      path(),
      [&](link::Request, PageLink::Answer answer) {
        std::lock_guard lock(mu);
        held.push_back(std::move(answer));
      },
      network());
  {
    Peer peer(path());
    peer.send(link::encode(link::Hello{link::kVersion, server->secret()}) + link::encode(request(1)) +
              link::encode(request(2)));
    // Waits up to about a second (500 times 2 ms) for both requests. The lock is released before
    // each sleep, or the handler could not store them.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mu);
        if (held.size() == 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }  // the peer hangs up with both requests open
  // Lets the host notice the hang-up, so the first answer meets a peer that is already forgotten.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mu);
  ASSERT_EQ(held.size(), 2u);
  // The link still exists here but the peer is gone; the second answer below is given after the
  // link itself was destroyed. Neither may touch freed state, and getting through both calls is
  // the check.
  held[0](link::Reply{1, true, 200, -1, "late"});
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(path())) << "the socket file goes with the link";
  held[1](link::Reply{2, true, 200, -1, "later"});
}

TEST_F(PageLinkTest, ASocketFileAlreadyThereIsNotTakenOver) {
  { std::ofstream(path()) << "x"; }
  PageLink server(
      path(), [](link::Request, PageLink::Answer) {}, network());
  // The failure shows through listening() and not as an exception, so an owner has to ask before
  // offering the link.
  EXPECT_FALSE(server.listening());
  EXPECT_TRUE(std::filesystem::exists(path())) << "someone else's file stays";
}

// The whole host side on the network thread: the page's request reaches a real
// HTTP server through the relay and the service's answer comes back in a frame.
TEST(PageLinkRelay, ARequestOverTheLinkIsTheRelaysRequest) {
  zv::test::LoopbackServer http([](const zv::test::HttpRequest& req) {
    if (req.target.ends_with("/rate")) return zv::test::HttpReply::make(429, "{\"code\":429}", {"Retry-After: 7"});
    return zv::test::HttpReply::make(200, "{\"got\":\"" + req.method + " " + req.target + "\"}");
  });
  ::setenv("ZENTRO_API_BASE", (http.base() + "/api/prognova").c_str(), 1);
  const std::string dir = temp_dir();
  {
    PageLink server(
        dir + "/link",
        [](link::Request q, PageLink::Answer answer) {
          const std::uint32_t id = q.id;
          // The callback can run after the handler has returned and q is gone, so it holds its own
          // copies of the id and the answer.
          zv::commands::api_request(
              std::move(q.method), std::move(q.path), std::move(q.body), std::move(q.token),
              [id, answer](zv::bridge::Outcome o) { answer(zv::bridge::link_reply(id, std::move(o))); });
        },
        zv::net::HttpClient::shared());
    Peer peer(dir + "/link");
    peer.send(link::encode(link::Hello{link::kVersion, server.secret()}));
    peer.send(link::encode(link::Request{1, 1, "post", "/orders", std::string("{}"), std::string("tok")}));
    auto a = peer.reply();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->status, 200);
    // The lower-case "post" arrives as POST, and the path is appended to the base: /api/prognova
    // plus /orders.
    EXPECT_EQ(a->text, "{\"got\":\"POST /api/prognova/orders\"}");
    const auto sent = http.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");

    peer.send(link::encode(link::Request{2, 1, "GET", "/rate", std::nullopt, std::nullopt}));
    a = peer.reply();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 429);
    // The service's Retry-After header is carried as a number in the reply's own field.
    EXPECT_EQ(a->retry_after, 7);

    peer.send(link::encode(link::Request{3, 1, "GET", "no-slash", std::nullopt, std::nullopt}));
    a = peer.reply();
    ASSERT_TRUE(a);
    // A refusal by the relay has ok false and a text that begins with "request: ", unlike an HTTP
    // error, which arrives with its status.
    EXPECT_FALSE(a->ok);
    EXPECT_TRUE(a->text.starts_with("request: ")) << a->text;
    EXPECT_EQ(http.requests().size(), 2u) << "a refused path never reaches the network";
  }
  ::unsetenv("ZENTRO_API_BASE");
  std::filesystem::remove_all(dir);
}

// Requests of pages the shell has not named yet (a window still being set up)
// go nowhere and say so; the document then takes the script message.
TEST(PageLinkRelay, APageNotKnownYetIsToldSoAndNothingIsRelayed) {
  zv::test::LoopbackServer http(
      [](const zv::test::HttpRequest& req) { return zv::test::HttpReply::make(200, "\"" + req.target + "\""); });
  ::setenv("ZENTRO_API_BASE", (http.base() + "/api").c_str(), 1);
  const std::string dir = temp_dir();
  {
    zv::bridge::PageWindows windows("app://localhost", &zv::commands::api_request);
    PageLink server(
        dir + "/link", [&](link::Request q, PageLink::Answer a) { windows.handle(std::move(q), std::move(a)); },
        zv::net::HttpClient::shared());
    Peer peer(dir + "/link");
    peer.send(link::encode(link::Hello{link::kVersion, server.secret()}));
    // Sends one request and waits for its reply, so the steps below run strictly in turn. The id
    // also forms the path: id 2 asks for /p2.
    auto ask = [&](std::uint32_t id, std::uint64_t page) {
      peer.send(link::encode(link::Request{id, page, "GET", "/p" + std::to_string(id), std::nullopt, std::nullopt}));
      return peer.reply();
    };
    auto a = ask(1, 5);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "relay link: page not known") << "the text the document recognises";
    EXPECT_EQ(http.requests().size(), 0u);

    // Both pages are now known, yet they fare differently: "main" may relay and "popup" may not.
    windows.set_page(5, "main");
    windows.set_page(6, "popup");
    a = ask(2, 5);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->text, "\"/api/p2\"");
    a = ask(3, 6);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, zv::bridge::Router::refused("api_request", "popup")) << "a known window without the permission";

    // Giving "main" the page 9 drops its old page 5, so a request that still carries 5 counts as
    // unknown.
    windows.set_page(9, "main");  // the window's page id changed with a new web process
    a = ask(4, 5);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "relay link: page not known");
    windows.forget_label("main");
    a = ask(5, 9);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "relay link: page not known");
    // Of the five requests just the second, from page 5 while it was "main", reached the service.
    EXPECT_EQ(http.requests().size(), 1u);
  }
  ::unsetenv("ZENTRO_API_BASE");
  std::filesystem::remove_all(dir);
}

}  // namespace
