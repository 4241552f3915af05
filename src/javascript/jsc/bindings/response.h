#pragma once
// The `Response` record: status, optional headers and body, made by
// `new Response(body, init)` and written to the connection by
// `FetchEvent.respondWith`.
//
// The body is a copy: UTF-8 bytes of a string body, the viewed bytes of a
// typed array or the bytes of an array buffer. A script that changes or
// detaches its buffer after the Response was made cannot change what is
// sent, and nothing points into engine memory that may move or go away.

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <optional>
#include <string>

#include "javascript/jsc/bindings/headers.h"
#include "javascript/jsc/bindings/script_class.h"

namespace qir::jsc {

struct Response {
  static constexpr uint16_t kPrivateTag = 1022;

  enum class BodyKind : uint8_t { typed_array = 0, string = 1, empty = 2 };

  /// From the init's "headers"; absent when the init gave none.
  std::optional<Headers> headers;
  uint16_t status = 200;
  BodyKind kind = BodyKind::empty;
  std::string body;

  /// Status 200 to 299.
  bool ok() const { return static_cast<uint16_t>(status - 200) < 100; }
};

struct ResponseClass {
  static constexpr const char* kName = "Response";
  using Record = Response;
  static const JSStaticValue kProperties[2];
  static JSObjectRef construct(JSContextRef ctx, JSObjectRef constructor, Arguments args, JSValueRef* exception);
  static void finalize(Response* record);
};

/// The message of a body that is neither a string nor bytes.
inline constexpr std::string_view kBadBodyMessage = "Body must be a string or a TypedArray (for now)";

}  // namespace qir::jsc
