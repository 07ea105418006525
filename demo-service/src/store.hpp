#pragma once
// SQLite wrapper: one connection, prepared statements only, a transaction helper.
// Values are bound by position; text is never spliced into SQL.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ds {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Blob {
  std::string bytes;
};

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(Stmt&&) noexcept = default;

  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const Blob& v);
  Stmt& bind_null(int i);
  template <typename... A>
  Stmt& bind_all(A&&... a) {
    int i = 1;
    (bind(i++, std::forward<A>(a)), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void run() { while (step()) {} }
  int64_t col_int(int c) const;
  double col_double(int c) const;
  std::string col_text(int c) const;
  bool col_null(int c) const;

 private:
  struct Fin {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Fin> st_;
};

class Store {
 public:
  explicit Store(const std::string& path);
  Stmt prepare(std::string_view sql) { return Stmt(db_.get(), sql); }
  void exec(const char* sql);  // fixed schema text only
  int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }
  int changes() const { return sqlite3_changes(db_.get()); }
  // Runs fn inside BEGIN IMMEDIATE/COMMIT; rolls back when fn throws.
  void transaction(const std::function<void()>& fn);

 private:
  struct Close {
    void operator()(sqlite3* d) const { sqlite3_close_v2(d); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace ds
