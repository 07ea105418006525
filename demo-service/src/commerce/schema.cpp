// The commerce tables.
#include "commerce/internal.hpp"

namespace ds::commerce {

// Each statement is guarded by IF NOT EXISTS, so running this against a database that already has
// the tables changes nothing. That also means an edit to a column or CHECK here reaches new
// databases only, since an existing table keeps its old shape. No foreign keys are declared, so
// code that writes an order, unlock or refund has to keep the ids consistent itself.
void Commerce::ensure_schema() {
  // The constraints back up the checks in code. With sold_base 30 and stock 50, sold may rise to
  // 20, and an update to 21 fails; a NULL stock means no limit. The primary key of cm_unlocks
  // allows one unlock per account and prediction. cm_refunds_open is a partial index: an order can
  // have one refund in PENDING or EXECUTING, while rows in other states do not block a new one.
  // pay_no is UNIQUE yet may be NULL many times, which gold orders rely on because they are
  // inserted without it.
  store_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS cm_matches(match_id TEXT PRIMARY KEY, generated_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cm_forced_matches(match_id TEXT PRIMARY KEY, info TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cm_results(match_id TEXT PRIMARY KEY, info TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cm_predictions(
  id TEXT PRIMARY KEY, match_id TEXT NOT NULL, author INTEGER NOT NULL, type TEXT NOT NULL,
  selection TEXT NOT NULL, line TEXT, reason TEXT NOT NULL, price_cents INTEGER, stock INTEGER,
  sold_base INTEGER NOT NULL, sold INTEGER NOT NULL DEFAULT 0, published_ms INTEGER NOT NULL,
  pick TEXT NOT NULL, fallback TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT '',
  home TEXT, home_i18n TEXT, away TEXT, away_i18n TEXT, league TEXT, league_i18n TEXT, kickoff_ms INTEGER,
  CHECK (stock IS NULL OR sold_base + sold <= stock));
CREATE INDEX IF NOT EXISTS cm_predictions_match ON cm_predictions(match_id);
CREATE TABLE IF NOT EXISTS cm_wallets(account_id INTEGER PRIMARY KEY,
  balance_cents INTEGER NOT NULL CHECK (balance_cents >= 0), created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cm_coupons(coupon_no TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  template_name TEXT NOT NULL, remaining INTEGER NOT NULL CHECK (remaining >= 0), created_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS cm_coupons_account ON cm_coupons(account_id);
CREATE TABLE IF NOT EXISTS cm_unlocks(account_id INTEGER NOT NULL, prediction_id TEXT NOT NULL,
  via TEXT NOT NULL, order_no TEXT, created_ms INTEGER NOT NULL, PRIMARY KEY(account_id, prediction_id));
CREATE TABLE IF NOT EXISTS cm_orders(order_no TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  prediction_id TEXT NOT NULL, price_cents INTEGER NOT NULL, channel TEXT NOT NULL, status TEXT NOT NULL,
  pay_us INTEGER NOT NULL, pay_no TEXT UNIQUE, refund_until_ms INTEGER, refund_reason TEXT,
  refund_ms INTEGER, refund_cents INTEGER);
CREATE INDEX IF NOT EXISTS cm_orders_account ON cm_orders(account_id, pay_us);
CREATE TABLE IF NOT EXISTS cm_refunds(refund_no TEXT PRIMARY KEY, order_no TEXT NOT NULL,
  account_id INTEGER NOT NULL, amount_cents INTEGER NOT NULL, reason TEXT NOT NULL, status TEXT NOT NULL,
  review_comment TEXT, fail_reason TEXT, approve INTEGER NOT NULL, created_ms INTEGER NOT NULL, refund_ms INTEGER);
CREATE UNIQUE INDEX IF NOT EXISTS cm_refunds_open ON cm_refunds(order_no) WHERE status IN ('PENDING','EXECUTING');
CREATE TABLE IF NOT EXISTS cm_payments(pay_no TEXT PRIMARY KEY, kind TEXT NOT NULL, account_id INTEGER NOT NULL,
  prediction_id TEXT, amount_cents INTEGER NOT NULL, status TEXT NOT NULL, fail_reason TEXT NOT NULL DEFAULT '',
  expired INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL,
  paid_ms INTEGER, order_no TEXT);
)SQL");
}

}  // namespace ds::commerce
