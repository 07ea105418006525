#pragma once
// Paid content and money of the demo service: analyses and their access, gold wallets,
// coupons, gold orders, card payments of analyses, recharges, refunds.
// Amounts are integer cents of gold. Every operation that moves money or access runs in one
// SQLite transaction with conditional updates, so a crash or a repeated request can neither
// lose gold nor credit it twice.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commerce/catalog.hpp"
#include "http_types.hpp"
#include "store.hpp"

namespace ds::commerce {

struct Options {
  // Origin of the checkout pages; asked at each payment (the port is known only once listening).
  std::function<std::string()> public_base = [] { return std::string("http://127.0.0.1:8787"); };
  int64_t payment_ttl_ms = 15 * 60 * 1000;             // card payments and recharges expire
  int64_t review_ms = 20 * 1000;                        // each refund review step takes this long
  int64_t start_gold_cents = 5000;                      // a new account's gold
  int64_t max_recharge_cents = 100000000;
  bool generate = true;  // analyses are made up for the simulated world's matches only, never for real ones
};

// Error codes of the service.
namespace code {
inline constexpr int kNotFound = 103001;
inline constexpr int kPaidContent = 103022;       // free unlock of a paid analysis
inline constexpr int kSalesClosed = 103023;       // the match has started (or was called off)
inline constexpr int kFreeNoOrder = 103024;       // a free analysis needs no order
inline constexpr int kAlreadyUnlocked = 103029;
inline constexpr int kPriceUnavailable = 103031;  // price being refreshed
inline constexpr int kCouponUnusable = 103041;
inline constexpr int kOrderNotFound = 104001;
inline constexpr int kNotYourOrder = 104002;
inline constexpr int kRefundStatus = 104005;
inline constexpr int kRefundOpen = 104011;
inline constexpr int kRefundTooMuch = 104012;
inline constexpr int kRefundPartial = 104013;
inline constexpr int kRefundWindow = 104020;      // message carries REFUND_WINDOW_EXPIRED
inline constexpr int kPayAlreadyUnlocked = 104026;
inline constexpr int kSoldOut = 104027;
inline constexpr int kPaymentPending = 104029;
inline constexpr int kPaymentNotFound = 104031;
inline constexpr int kWalletEmpty = 106002;       // no gold at all
inline constexpr int kBalanceShort = 106010;      // some gold, less than the price
inline constexpr int kBadAmount = 106601;
inline constexpr int kRechargePending = 106602;
inline constexpr int kRechargeNotFound = 106603;
inline constexpr int kRechargeClosed = 106604;
}  // namespace code

// What a checkout page shows and what its buttons did.
struct CheckoutView {
  std::string pay_no, kind, title, status, fail_reason;
  int64_t amount_cents = 0;
  int64_t expires_ms = 0;
  bool expired = false;
};

// Not thread-safe: the service calls it from its store lane only, one call at a time.
class Commerce {
 public:
  using Lookup = std::function<std::optional<MatchInfo>(const std::string& match_id)>;
  Commerce(Store& store, Options opt, Lookup lookup, std::function<int64_t()> now_ms = {});
  void ensure_schema();

  // Analyses.
  json list_predictions(std::optional<int64_t> account, const Request& q);
  json get_prediction(std::optional<int64_t> account, const std::string& id);
  json unlock_free(int64_t account, const std::string& id);
  json unlock_with_coupon(int64_t account, const std::string& id, const json& body);
  json coupons(int64_t account);

  // Gold.
  json gold(int64_t account);
  json buy_with_gold(int64_t account, const json& body);

  // Card payment of an analysis.
  json start_content_payment(int64_t account, const json& body);
  json confirm_content_payment(int64_t account, const std::string& pay_no);

  // Recharge.
  json create_recharge(int64_t account, const json& body);
  json capture_recharge(int64_t account, const std::string& order_no);

  // Checkout pages (no account: whoever holds the unguessable number pays).
  std::optional<CheckoutView> checkout(const std::string& pay_no);
  // action: "pay", "fail", "cancel". Returns the view after the action.
  std::optional<CheckoutView> checkout_action(const std::string& pay_no, const std::string& action);

  // Orders and refunds.
  json list_orders(int64_t account, const Request& q);
  json apply_refund(int64_t account, const std::string& order_no, const json& body);
  json refund_applications(int64_t account, const std::string& order_no);

  // Keeps the facts of a match that leaves the simulated world, when it has analyses, so
  // they are never sold again and refund windows of called-off matches still open.
  void keep_result(const MatchInfo& m);

  // Test controls (loopback, started with test controls only).
  void force_match(const json& body);  // registers or overrides a match
  json add_prediction(const json& body);
  void set_refund_window(const std::string& order_no, const json& body);

 private:
  struct Row;
  int64_t now() const;
  std::optional<MatchInfo> match(const std::string& id);
  void ensure_generated(const std::string& match_id);
  void insert_prediction(const Analysis& a, const MatchInfo& m, bool ignore_existing);
  void ensure_wallet(int64_t account);
  std::optional<Row> load(const std::string& id);
  int sold_count(const Row& r);
  bool unlocked(int64_t account, const std::string& id);
  json record(const Row& r, std::optional<int64_t> account, bool detail);
  // Throws when the analysis can no longer be sold.
  void require_on_sale(const Row& r, int sold_out_code);
  void grant(int64_t account, const std::string& id, const std::string& via, const std::string& order_no);
  std::string new_number(const char* prefix);
  void advance_refunds(int64_t account);
  void refresh_windows(int64_t account);
  std::string pay_url(const std::string& pay_no) const;

  Store& store_;
  Options opt_;
  Lookup lookup_;
  std::function<int64_t()> now_ms_;
};

// "2026-12-14T05:30:12.123456": UTC, six fractional digits, no zone.
std::string service_time(int64_t micros);

}  // namespace ds::commerce
