#pragma once
// Shared libraries that only some commands need, opened when first needed
// rather than by the program loader at every start (which costs each
// command the loading and linking of every library and its dependencies).
// A library's own header lists what we call of it in a table type, and
// sends the calls of those names through the table:
//
//   struct Table {
//     static constexpr const char* kSoname = "libx.so.1";
//     decltype(&::x_call) x_call = nullptr;            // one per name
//     void findIn(const SharedLibrary& l, std::string& why) { l.find("x_call", x_call, why); }
//   };
//   #define x_call (::qir::platform::openedLibrary<Table>().x_call)

#include <string>

#include "global/error.h"

namespace qir::platform {

class SharedLibrary {
 public:
  /// Opens the library `soname` for the process's life. When it cannot be,
  /// the library stays closed and `why` holds the loader's message.
  static SharedLibrary open(const char* soname, std::string& why);

  /// Sets `address` to the library's symbol `name`; leaves it null when the
  /// library is closed or lacks the name, and then sets `why` unless it
  /// already says why.
  template <typename T>
  void find(const char* name, T& address, std::string& why) const {
    address = reinterpret_cast<T>(findAddress(name, why));
  }

  /// Ends a command that called into `soname` though it cannot be opened:
  /// the message on standard error, exit status 1.
  [[noreturn]] static void unavailable(const char* soname, const std::string& why);

 private:
  void* findAddress(const char* name, std::string& why) const;
  void* handle_ = nullptr;
};

/// The table of `Table`'s library, filled by the first caller (from any
/// thread); `failure` says why it could not be, when it could not.
template <typename Table>
struct LibraryTable {
  Table table;
  std::string failure;
};

template <typename Table>
const LibraryTable<Table>& libraryTable() {
  static const LibraryTable<Table> loaded = [] {
    LibraryTable<Table> l;
    SharedLibrary library = SharedLibrary::open(Table::kSoname, l.failure);
    l.table.findIn(library, l.failure);
    return l;
  }();
  return loaded;
}

/// Opens `Table`'s library for a command that needs it, so that one that
/// cannot be opened is an error the command reports: `why` then says so.
template <typename Table>
Result<void> openLibrary(std::string& why) {
  const LibraryTable<Table>& l = libraryTable<Table>();
  if (l.failure.empty()) return success();
  why = std::string("Cannot load ") + Table::kSoname + ": " + l.failure;
  return Error::SharedLibraryUnavailable;
}

/// The table for a call; a command that calls into a library it did not
/// open first ends here when the library cannot be opened.
template <typename Table>
const Table& openedLibrary() {
  const LibraryTable<Table>& l = libraryTable<Table>();
  if (!l.failure.empty()) [[unlikely]]
    SharedLibrary::unavailable(Table::kSoname, l.failure);
  return l.table;
}

}  // namespace qir::platform
