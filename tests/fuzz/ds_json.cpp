// JSON bodies of every route that reads one, sent as the signed-in demo account
// (test controls from loopback). The first byte picks the route (its low six bits) and whether
// the request comes as a browser page would send it: with an Origin (bit 7), as text (bit 6);
// the rest is the body. The harness checks that such requests never reach a test control.
#include <string>

#include "ds_harness.h"
#include "fuzz_input.h"

namespace {

struct Route {
  const char* path;  // {live} and {upcoming}: match ids of the world
};

constexpr Route kRoutes[] = {
    {"/api/prognova/auth/refresh"},
    {"/api/prognova/orders"},
    {"/api/prognova/orders/content-payments"},
    {"/api/prognova/orders/DS0000000001/refund-applications"},
    {"/api/prognova/predictions/{upcoming}/unlock-with-coupon"},
    {"/api/prognova/wallet/recharges"},
    {"/__test/commerce/matches"},
    {"/__test/commerce/predictions"},
    {"/__test/commerce/orders/DS0000000001/refund-window"},
    {"/__test/matches/{live}/goal"},
    {"/__test/matches/{live}/status"},
    {"/__test/clock/advance"},
    {"/__test/faults"},
    {"/__test/feed/burst"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto& h = ds::fuzz::harness();
  ds::Request req;
  req.method = "POST";
  req.path = h.expand(kRoutes[(data[0] & 0x3F) % std::size(kRoutes)].path);
  req.body = std::string(zv::fuzz::as_text(data + 1, size - 1));
  req.headers["authorization"] = "Bearer fuzz";
  req.headers["content-type"] = data[0] & 0x40 ? "text/plain" : "application/json";
  if (data[0] & 0x80) req.headers["origin"] = "http://page.example";
  req.remote = "127.0.0.1";
  req.remote_loopback = true;
  if (ds::fuzz::Harness::replays_world(req)) return 0;
  h.handle(req);
  return 0;
}
