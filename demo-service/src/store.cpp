/*
 * Wraps one SQLite connection and its prepared statements, turning failed opens, prepares, steps
 * and execs into StoreError. A caller gets a Stmt from Store::prepare, binds values from position
 * 1, then calls step and reads columns for as long as it returns true. Each Stmt holds a bare
 * pointer to the connection for its error text, so the Store has to outlive the statements in use.
 */
#include "store.hpp"

namespace ds {

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db));
  st_.reset(s);
}

Stmt& Stmt::bind(int i, int64_t v) {
  sqlite3_bind_int64(st_.get(), i, v);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  sqlite3_bind_double(st_.get(), i, v);
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary string may be
  // gone by the time step runs.
  sqlite3_bind_text(st_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind(int i, const Blob& v) {
  sqlite3_bind_blob(st_.get(), i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  sqlite3_bind_null(st_.get(), i);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  if (rc == SQLITE_CONSTRAINT) throw StoreError("constraint");
  throw StoreError(std::string("step: ") + sqlite3_errmsg(db_));
}

int64_t Stmt::col_int(int c) const { return sqlite3_column_int64(st_.get(), c); }
double Stmt::col_double(int c) const { return sqlite3_column_double(st_.get(), c); }
bool Stmt::col_null(int c) const { return sqlite3_column_type(st_.get(), c) == SQLITE_NULL; }
std::string Stmt::col_text(int c) const {
  // Pointer plus byte count keeps text with embedded NULs whole. NULL and a zero-length blob both
  // read as an empty string; col_null tells them apart.
  const void* p = sqlite3_column_blob(st_.get(), c);
  int n = sqlite3_column_bytes(st_.get(), c);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Store::Store(const std::string& path) {
  sqlite3* d = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  // Owned before the check, because a failed open usually still yields a handle that must be
  // closed.
  db_.reset(d);
  if (rc != SQLITE_OK) throw StoreError(std::string("open: ") + (d ? sqlite3_errmsg(d) : "out of memory"));
  sqlite3_busy_timeout(d, 2000);
  exec("PRAGMA foreign_keys = ON");
  if (path != ":memory:") exec("PRAGMA journal_mode = WAL");
}

void Store::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "exec failed";
    sqlite3_free(err);
    throw StoreError(m);
  }
}

void Store::transaction(const std::function<void()>& fn) {
  // IMMEDIATE takes the write lock up front, so a busy database fails here and not halfway through
  // fn. SQLite does not nest BEGIN, so fn must not call transaction again.
  exec("BEGIN IMMEDIATE");
  try {
    fn();
  } catch (...) {
    // Bypasses exec so that a failing rollback cannot replace the exception being rethrown.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  exec("COMMIT");
}

}  // namespace ds
