#pragma once
// The `Headers` record: header names and values in insertion order, all
// text in one byte buffer that only grows, each pair as two spans into it.
// Names are kept with ASCII letters lowercased and compared ignoring case;
// values are kept byte for byte.
//
// Names must be HTTP tokens and values must not hold CR, LF or NUL: a header
// that could not be sent as one line is refused (`validName`,
// `validValue`), so nothing a script stores can split the response.

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "javascript/jsc/bindings/script_class.h"

namespace qir::jsc {

class FetchEvent;

struct Headers {
  static constexpr uint16_t kPrivateTag = tag::kHeaders;

  struct Span {
    uint32_t offset = 0, length = 0;
  };
  struct Kv {
    Span name, value;
  };

  std::vector<Kv> entries;
  std::string buf;
  /// A view of a request's headers: the request owns the record and the
  /// view keeps the request alive instead of releasing anything.
  FetchEvent* view_of = nullptr;

  size_t size() const { return entries.size(); }
  std::string_view text(Span s) const { return std::string_view(buf).substr(s.offset, s.length); }
  std::string_view name(size_t i) const { return text(entries[i].name); }
  std::string_view value(size_t i) const { return text(entries[i].value); }

  /// Index of the first entry whose name equals `name` ignoring ASCII case.
  std::optional<size_t> find(std::string_view name) const;
  /// The first matching value.
  std::optional<std::string_view> get(std::string_view name) const;
  /// Appends a pair as given (no case change, no trimming).
  void appendHeader(std::string_view name, std::string_view value);
  /// Replaces the first match's value, or appends.
  void set(std::string_view name, std::string_view value);
  /// Joins onto the first match's value with ",", or appends.
  void append(std::string_view name, std::string_view value);
  /// Removes the first match.
  void remove(std::string_view name);

  /// An RFC 9110 token (what a header name must be).
  static bool validName(std::string_view name);
  /// No CR, LF or NUL.
  static bool validValue(std::string_view value);
  /// Drops leading and trailing spaces, CRs and LFs.
  static std::string_view trim(std::string_view text);
  static void lowercase(std::string& text);
};

/// The `Headers` class: its engine class and its script functions.
struct HeadersClass {
  static constexpr const char* kName = "Headers";
  using Record = Headers;
  static const JSStaticFunction kFunctions[7];
  static JSObjectRef construct(JSContextRef ctx, JSObjectRef constructor, Arguments args, JSValueRef* exception);
  static void finalize(Headers* record);
};

/// A new script `Headers` object owning a copy of `source`.
JSObjectRef makeHeadersObject(JSContextRef ctx, const Headers& source);
/// A script `Headers` object viewing a request's record (no copy).
JSObjectRef makeHeadersView(JSContextRef ctx, Headers& record, FetchEvent& owner);

}  // namespace qir::jsc
