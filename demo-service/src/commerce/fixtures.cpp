// Test controls: matches, analyses and refund windows set by hand.
#include "commerce/internal.hpp"

#include <sodium.h>
#include <algorithm>

namespace ds::commerce {

void Commerce::force_match(const json& body) {
  std::string id = body_text(body, "id");
  if (id.empty() || id.size() > 64) fail_with(400, 400, "缺少比赛 id");
  if (body.contains("state") && !parse_state(body.value("state", ""))) fail_with(400, 400, "未知的比赛状态");
  json info = body;
  auto old = store_.prepare("SELECT info FROM cm_forced_matches WHERE match_id = ?");
  old.bind_all(id);
  if (old.step()) {  // later calls change only the fields they name
    json prev = json::parse(old.col_text(0), nullptr, false);
    if (prev.is_object()) {
      prev.update(body);
      info = prev;
    }
  }
  (void)match_from_json(id, info);  // a field of the wrong type is refused now, not on every later read
  auto st = store_.prepare("INSERT OR REPLACE INTO cm_forced_matches(match_id, info) VALUES(?, ?)");
  st.bind_all(id, info.dump()).run();
}

json Commerce::add_prediction(const json& body) {
  std::string match_id = body_text(body, "matchId");
  auto m = match(match_id);
  if (!m) fail_with(404, 404, "比赛不存在");
  // A match given analyses by hand gets no generated ones, so a fixture holds exactly these.
  auto mark = store_.prepare("INSERT OR IGNORE INTO cm_matches(match_id, generated_ms) VALUES(?, ?)");
  mark.bind_all(match_id, now()).run();
  Analysis a;
  a.match_id = match_id;
  a.id = "82" + std::to_string(randombytes_uniform(1000000000)) + std::to_string(randombytes_uniform(1000000000));
  a.author = std::clamp(int_field(body, "author", 1), 0, static_cast<int>(authors().size()) - 1);
  a.type = body.value("type", "OVER_UNDER");
  a.pick.market = body.value("market", "OU");
  a.pick.side = int_field(body, "side", 0);
  a.pick.line = body.value("line", 2.5);
  a.selection_label = body.value("selectionLabel", "大球");
  if (body.contains("handicapLine") && body["handicapLine"].is_string()) a.handicap_line = body["handicapLine"].get<std::string>();
  a.reason = body.value("reason", "【结论】测试分析正文。");
  if (body.contains("priceCents") && body["priceCents"].is_number_integer()) a.price_cents = body["priceCents"].get<int64_t>();
  if (body.contains("stock") && body["stock"].is_number_integer()) a.stock = body["stock"].get<int>();
  a.sold_base = int_field(body, "soldBase", 0);
  a.published_ms = now();
  a.fallback_outcome = "VOID";
  insert_prediction(a, *m, false);
  return {{"id", a.id}};
}

void Commerce::set_refund_window(const std::string& order_no, const json& body) {
  int64_t offset = int_field(body, "offsetMs", kRefundWindowMs);
  // Ten years either way is any window a test needs; beyond that now() + offset could overflow.
  constexpr int64_t kMaxOffset = int64_t{10} * 366 * 24 * 3600 * 1000;
  if (offset < -kMaxOffset || offset > kMaxOffset) fail_with(400, 400, "offsetMs out of range");
  std::string reason = body.value("reason", std::string(kDefaultRefundReason));
  auto st = store_.prepare("UPDATE cm_orders SET refund_until_ms = ?, refund_reason = ? WHERE order_no = ?");
  st.bind_all(now() + offset, reason, order_no).run();
  if (store_.changes() != 1) fail_with(404, code::kOrderNotFound, "订单不存在");
}

}  // namespace ds::commerce
