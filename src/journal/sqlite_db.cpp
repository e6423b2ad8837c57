/*
 * Turns SQLite's C calls into objects that release their handles in destructors and report
 * failures as SqliteError. A Statement prepares its SQL on a Db, takes bound values, is stepped
 * row by row and has its columns read while a row is ready. Most failures pass through Db::fail,
 * which takes the message from the connection, so it must run before another call on that
 * connection replaces the message. A Transaction brackets such statements with BEGIN and COMMIT.
 */
#include "journal/sqlite_db.h"

#include <sqlite3.h>

namespace quillon::journal {

Db::Db(const std::string& path, int flags) {
  const int rc = sqlite3_open_v2(path.c_str(), &_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle exists (and holds the message) whenever memory allowed it.
    const std::string message = _db != nullptr ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
    // A throwing constructor never reaches ~Db, so the handle is closed here, after its message
    // has been copied out.
    sqlite3_close(_db);
    _db = nullptr;
    throw SqliteError(rc & 0xff, message);
  }
  sqlite3_extended_result_codes(_db, 0);
}

Db::~Db() {
  sqlite3_close_v2(_db);
}

void Db::fail(int code, std::string_view what) const {
  std::string message(what);
  if (!message.empty()) message += ": ";
  message += _db != nullptr ? sqlite3_errmsg(_db) : sqlite3_errstr(code);
  // The low byte is the primary code: an extended 517 (5 + 2 * 256) is thrown as 5, SQLITE_BUSY.
  throw SqliteError(code & 0xff, message);
}

void Db::exec(const char* sql) {
  const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, "");
}

// No row and a NULL both read as 0, so a caller cannot tell them from a stored 0.
std::int64_t Db::query_int(const char* sql) {
  Statement s(*this, sql);
  return s.step() ? s.column_int(0) : 0;
}

std::string Db::query_text(const char* sql) {
  Statement s(*this, sql);
  return s.step() ? s.column_text(0) : std::string();
}

void Db::set_busy_timeout(int milliseconds) {
  sqlite3_busy_timeout(_db, milliseconds);
}

std::int64_t Db::changes() const {
  return sqlite3_changes64(_db);
}

Statement::Statement(Db& db, const char* sql) : _db(db) {
  const int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &_stmt, nullptr);
  if (rc != SQLITE_OK) _db.fail(rc, "");
}

Statement::~Statement() {
  sqlite3_finalize(_stmt);
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(_stmt, index, value);
  if (rc != SQLITE_OK) _db.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(_stmt, index, value);
  if (rc != SQLITE_OK) _db.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may die before the statement runs.
  const int rc =
      sqlite3_bind_text64(_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) _db.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::optional<double> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(_stmt, index);
  if (rc != SQLITE_OK) _db.fail(rc, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(_stmt);
  _db.fail(rc, "");
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

// Bindings go too, and an unbound parameter reads as NULL: bind every parameter again before the
// next step.
void Statement::reset() {
  sqlite3_reset(_stmt);
  sqlite3_clear_bindings(_stmt);
}

std::int64_t Statement::column_int(int index) {
  return sqlite3_column_int64(_stmt, index);
}

double Statement::column_double(int index) {
  return sqlite3_column_double(_stmt, index);
}

std::optional<double> Statement::column_optional_double(int index) {
  if (sqlite3_column_type(_stmt, index) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(_stmt, index);
}

std::string Statement::column_text(int index) {
  const auto* text = sqlite3_column_text(_stmt, index);
  if (text == nullptr) return {};
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its byte count. Embedded zero bytes survive.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(_stmt, index)));
}

// When BEGIN throws, the destructor does not run, so a transaction already open on the connection
// is not rolled back.
Transaction::Transaction(Db& db, bool write) : _db(db) {
  _db.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!_open) return;
  // A failed ROLLBACK leaves nothing more to do: SQLite rolls back on the next statement.
  sqlite3_exec(_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  _db.exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  _open = false;
}

}  // namespace quillon::journal
