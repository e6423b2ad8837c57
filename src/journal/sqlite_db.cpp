/*
 * Turns SQLite result codes into C++ results or a SqliteError. A Statement is prepared on
 * construction, then bound, stepped and read column by column, and a reset makes it ready for new
 * values. Failures after opening go through Db::fail, which reads the message from the connection,
 * so it has to run before another call on that connection replaces it.
 */
#include "journal/sqlite_db.h"

#include <sqlite3.h>

namespace quillon::journal {

Db::Db(const std::string& path, int flags) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle exists (and holds the message) whenever memory allowed it.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // A failed open can still leave a handle to release, and the destructor does not run when the
    // constructor throws. The message was copied first because closing frees it.
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(rc & 0xff, message);
  }
  sqlite3_extended_result_codes(db_, 0);
}

Db::~Db() {
  sqlite3_close_v2(db_);
}

void Db::fail(int code, std::string_view what) const {
  std::string message(what);
  if (!message.empty()) message += ": ";
  message += db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  // The low byte is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff gives 5, SQLITE_BUSY.
  throw SqliteError(code & 0xff, message);
}

void Db::exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, "");
}

// No row and a NULL column both give 0.
std::int64_t Db::query_int(const char* sql) {
  Statement s(*this, sql);
  return s.step() ? s.column_int(0) : 0;
}

std::string Db::query_text(const char* sql) {
  Statement s(*this, sql);
  return s.step() ? s.column_text(0) : std::string();
}

void Db::set_busy_timeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

std::int64_t Db::changes() const {
  return sqlite3_changes64(db_);
}

Statement::Statement(Db& db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) db_.fail(rc, "");
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  const int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::optional<double> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed execution but keeps the bindings; run() does not reach its own reset() when
  // this throws.
  sqlite3_reset(stmt_);
  db_.fail(rc, "");
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps old values; clearing makes a parameter that is not bound again NULL.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::column_int(int index) {
  return sqlite3_column_int64(stmt_, index);
}

double Statement::column_double(int index) {
  return sqlite3_column_double(stmt_, index);
}

std::optional<double> Statement::column_optional_double(int index) {
  // Checked first because column_double reads NULL as 0.0.
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt_, index);
}

std::string Statement::column_text(int index) {
  // Text is fetched before its byte count, since fetching may convert the value.
  const auto* text = sqlite3_column_text(stmt_, index);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

Transaction::Transaction(Db& db, bool write) : db_(db) {
  db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!open_) return;
  // A failed ROLLBACK leaves nothing more to do: SQLite rolls back on the next statement.
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only if COMMIT succeeded; otherwise the destructor still rolls back.
  open_ = false;
}

}  // namespace quillon::journal
