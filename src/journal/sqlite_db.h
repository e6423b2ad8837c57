// A thin layer over SQLite's C API: one connection, prepared statements with bound parameters,
// and the failure as an exception that keeps SQLite's result code. No SQL text is ever built from
// a value: every value goes through bind. A Db and its Statements belong to one thread at a time;
// the journal says which (journal/journal.h).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quillon::journal {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& what) : std::runtime_error(what), _code(code) {}
  // The primary result code (SQLITE_FULL, SQLITE_NOTADB, SQLITE_BUSY ...).
  int code() const { return _code; }

 private:
  int _code;
};

class Db {
 public:
  // Opens `path` with the sqlite3_open_v2 flags given; throws SqliteError.
  Db(const std::string& path, int flags);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs statements that take no parameters (schema, pragmas, BEGIN/COMMIT).
  void exec(const char* sql);
  // The first column of the first row of a statement without parameters, as integer or text.
  std::int64_t query_int(const char* sql);
  std::string query_text(const char* sql);
  void set_busy_timeout(int milliseconds);
  std::int64_t changes() const;
  sqlite3* handle() { return _db; }

  // Throws SqliteError for `code` with this connection's message, prefixed by `what`.
  [[noreturn]] void fail(int code, std::string_view what) const;

 private:
  sqlite3* _db = nullptr;
};

class Statement {
 public:
  Statement(Db& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in SQL's ?1, ?2.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, std::optional<double> value);  // nullopt: NULL
  Statement& bind_null(int index);

  // True while a row is ready; false once done.
  bool step();
  // Runs to completion (for statements that return no rows), then resets for the next binds.
  void run();
  void reset();

  std::int64_t column_int(int index);
  double column_double(int index);
  std::optional<double> column_optional_double(int index);
  std::string column_text(int index);

 private:
  Db& _db;
  sqlite3_stmt* _stmt = nullptr;
};

// Runs the statements between construction and commit() in one transaction; rolls back when left
// without commit (an exception). BEGIN IMMEDIATE takes the write lock at once, so the busy timeout
// applies to the wait for another writer rather than failing at the first write.
class Transaction {
 public:
  explicit Transaction(Db& db, bool write = true);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& _db;
  bool _open = true;
};

}  // namespace quillon::journal
