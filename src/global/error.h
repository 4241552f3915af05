#pragma once
// Error codes and results. Every fallible operation returns its value or a
// named error code from one program-wide table; the name is what users see.

#include <cassert>
#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qir {

enum class Error : uint16_t {
  None = 0,
#define QIR_ERROR(name) name,
#include "global/error_names.def"
#undef QIR_ERROR
};

/// The user-visible name of an error code ("FileNotFound").
std::string_view errorName(Error e);

/// The error code for a POSIX errno value (ENOENT -> FileNotFound, ...).
Error errorFromErrno(int err);

/// Either a value of T or an error code other than Error::None.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : error_(Error::None) { new (&storage_) T(v); }
  Result(T&& v) : error_(Error::None) { new (&storage_) T(std::move(v)); }
  Result(Error e) : error_(e) { assert(e != Error::None); }
  Result(const Result& o) : error_(o.error_) {
    if (ok()) new (&storage_) T(*o);
  }
  Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T>) : error_(o.error_) {
    if (ok()) new (&storage_) T(std::move(*o));
  }
  Result& operator=(Result o) {
    this->~Result();
    new (this) Result(std::move(o));
    return *this;
  }
  ~Result() {
    if (ok()) ptr()->~T();
  }

  bool ok() const { return error_ == Error::None; }
  explicit operator bool() const { return ok(); }
  Error error() const { return error_; }

  T& value() & { assert(ok()); return *ptr(); }
  const T& value() const& { assert(ok()); return *ptr(); }
  T&& value() && { assert(ok()); return std::move(*ptr()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T valueOr(T fallback) const& { return ok() ? *ptr() : fallback; }

 private:
  T* ptr() { return std::launder(reinterpret_cast<T*>(&storage_)); }
  const T* ptr() const { return std::launder(reinterpret_cast<const T*>(&storage_)); }
  alignas(T) unsigned char storage_[sizeof(T)];
  Error error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() : error_(Error::None) {}
  Result(Error e) : error_(e) {}
  bool ok() const { return error_ == Error::None; }
  explicit operator bool() const { return ok(); }
  Error error() const { return error_; }

 private:
  Error error_;
};

/// The success value of Result<void>.
inline Result<void> success() { return {}; }

}  // namespace qir

/// Evaluates a Result expression; returns its error from the enclosing
/// function, or yields its value.
#define QIR_TRY(expr)                                   \
  ({                                                    \
    auto qir_try_result_ = (expr);                      \
    if (!qir_try_result_.ok()) return qir_try_result_.error(); \
    std::move(qir_try_result_).value();                 \
  })

/// QIR_TRY for Result<void>.
#define QIR_TRY_VOID(expr)                              \
  do {                                                  \
    auto qir_try_result_ = (expr);                      \
    if (!qir_try_result_.ok()) return qir_try_result_.error(); \
  } while (0)
