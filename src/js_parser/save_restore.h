#pragma once
// Guards for the parser state that a grammar rule changes for the span of
// the rule and must give back on every way out of it, an early error return
// included: one flag (SaveAndRestore), or the whole lexer of a speculative
// parse (TentativeParse).

#include <utility>

#include "js_lexer/lexer.h"

namespace qir::js_parser {

/// Holds `slot`'s value, optionally sets a new one, and puts the held value
/// back when the guard ends or at restore(), whichever comes first.
template <class T>
class SaveAndRestore {
 public:
  explicit SaveAndRestore(T& slot) : slot_(slot), saved_(slot) {}
  SaveAndRestore(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = std::move(value); }
  SaveAndRestore(const SaveAndRestore&) = delete;
  SaveAndRestore& operator=(const SaveAndRestore&) = delete;
  ~SaveAndRestore() { restore(); }

  /// Puts the held value back now; the guard then does nothing more.
  void restore() {
    if (active_) slot_ = saved_;
    active_ = false;
  }
  const T& saved() const { return saved_; }

 private:
  T& slot_;
  T saved_;
  bool active_ = true;
};
// The slot decides the type: `SaveAndRestore g(depth, depth_ + 1)`.
template <class T, class U>
SaveAndRestore(T&, U) -> SaveAndRestore<T>;

/// A speculative parse: the lexer as it stood is kept and put back by
/// revert(), or when the guard ends without commit(). `quiet`: the lexer
/// logs nothing until the guard is done (a revert or commit turns logging
/// back to what it was).
class TentativeParse {
 public:
  explicit TentativeParse(js_lexer::Lexer& lexer, bool quiet = false) : lexer_(lexer), saved_(lexer) {
    if (quiet) lexer_.log_disabled = true;
  }
  TentativeParse(const TentativeParse&) = delete;
  TentativeParse& operator=(const TentativeParse&) = delete;
  ~TentativeParse() {
    if (!done_) revert();
  }

  /// Back to where the guard began (logging as it was then).
  void revert() {
    lexer_ = saved_;
    done_ = true;
  }
  /// Keeps what was read; logging as it was when the guard began.
  void commit() {
    lexer_.log_disabled = saved_.log_disabled;
    done_ = true;
  }

 private:
  js_lexer::Lexer& lexer_;
  js_lexer::Lexer saved_;
  bool done_ = false;
};

}  // namespace qir::js_parser
