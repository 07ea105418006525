#pragma once
// Which addresses a window shows itself (the document's own), and how an
// address is written to the log. Header-only and free of GTK, so the fuzz
// targets and tests read the same rules the windows follow.
#include <string>
#include <string_view>

namespace zv::shell {

// The origin itself, or the origin followed by a path, query or fragment: never
// a longer host ("app://localhost.evil") or user part ("app://localhost@evil").
inline bool is_document_address(std::string_view target, std::string_view origin) {
  if (origin.empty() || !target.starts_with(origin)) return false;
  if (target.size() == origin.size()) return true;
  const char next = target[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// The address without its query and fragment: those may carry tokens or
// personal data, and a log line needs only where it went.
inline std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

// `text` with every occurrence of `url` written without its query and fragment.
inline std::string redact_address(std::string_view text, std::string_view url) {
  const std::string_view bare = without_query(url);
  if (url.empty() || bare.size() == url.size()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(url); at != std::string_view::npos; at = text.find(url, from)) {
    out.append(text.substr(from, at - from));
    out.append(bare);
    out.append("?…");
    from = at + url.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace zv::shell
