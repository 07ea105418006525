#pragma once
#include <cstdint>
#include <string>

namespace ds {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string source = "sim";       // where the matches come from: sim or api-football
  std::string upstream_base;        // the provider's base address (empty: its public one)
  std::string upstream_key_file;    // the provider key's file (empty: ZENTRO_UPSTREAM_KEY)
  std::string upstream_leagues;     // league ids to follow, "39,140" (empty: all the plan gives)
  long upstream_budget = 0;         // provider requests a day (0: what its quota header says)
  uint64_t seed = 20240601;
  double speed = 1.0;               // simulated minutes per real minute
  std::string db = ":memory:";
  int matches = 160;                // matches in the rolling window
  int token_ttl = 3600;             // access token lifetime, seconds
  int refresh_ttl = 30 * 24 * 3600; // refresh token lifetime, seconds
  int rate_limit = 1200;            // requests per minute per token (0: off)
  bool test_controls = false;
  std::string demo_password = "demo12345";
  int64_t start_ms = 0;             // simulated start time (0: now)
  size_t feed_queue_limit = 4096;   // pending messages per socket before it is dropped
  int64_t feed_max_age_ms = 10000;  // ... or when the oldest of them waited this long
  int feed_round_ms = 40;           // a socket's frames leave at most this often, together
  int feed_idle_ms = 60000;         // a feed peer that sends no frame (pongs count) this long is closed
  int hash_threads = 2;             // the pool that hashes passwords, apart from the store lane
  size_t hash_queue = 32;           // password checks waiting for it at most (then 503)
  int io_threads = 0;               // socket threads (0: one per core it may run on)
  size_t max_connections = 10000;   // open HTTP and feed connections (also kept under the descriptor limit)
  std::string updates_dir;          // release directory of the update server (empty: nothing newer)
  int64_t payment_ttl_ms = 15 * 60 * 1000;  // card payments and recharges expire after this
  int64_t refund_review_ms = 20000;          // each step of a refund review takes this long
  std::string public_base = "http://127.0.0.1:8787";  // set once listening unless given; checkout page origin
};

}  // namespace ds
