#pragma once
// The `Response` record: status, reason phrase, optional headers and body,
// made by `new Response(body, init)` and written to the connection by
// `FetchEvent.respondWith`. The init is read as the web's: "status" (or
// "statusCode", the older name) from 200 to 599, else a RangeError;
// "statusText", a reason phrase, else a TypeError; "headers".
//
// The body is the one copy made of the script's value: UTF-8 bytes of a
// string body, the viewed bytes of a typed array or the bytes of an array
// buffer. A script that changes or detaches its buffer after the Response
// was made cannot change what is sent, and nothing points into engine
// memory that may move or go away. Sending moves the bytes to the answer,
// which frees them once they are out: the body is then used, as the web's
// is, and the Response cannot answer again.

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <optional>
#include <string>

#include "javascript/jsc/bindings/headers.h"
#include "javascript/jsc/bindings/script_class.h"

namespace qir::jsc {

struct Response {
  static constexpr uint16_t kPrivateTag = tag::kResponse;

  enum class BodyKind : uint8_t { typed_array = 0, string = 1, empty = 2 };

  /// From the init's "headers"; absent when the init gave none.
  std::optional<Headers> headers;
  uint16_t status = 200;
  /// The init's "statusText" (bytes of the reason phrase); empty: the
  /// server's own.
  std::string status_text;
  BodyKind kind = BodyKind::empty;
  std::string body;
  /// The body has been sent (moved to an answer).
  bool body_used = false;

  /// Status 200 to 299.
  bool ok() const { return static_cast<uint16_t>(status - 200) < 100; }
  /// The statuses whose answers never carry a body.
  bool nullBodyStatus() const { return status == 204 || status == 304; }
};

struct ResponseClass {
  static constexpr const char* kName = "Response";
  using Record = Response;
  static const JSStaticValue kProperties[3];
  static JSObjectRef construct(JSContextRef ctx, JSObjectRef constructor, Arguments args, JSValueRef* exception);
  static void finalize(Response* record);
};

/// The message of a body that is neither a string nor bytes.
inline constexpr std::string_view kBadBodyMessage = "Body must be a string or a TypedArray (for now)";
/// The message of a Response given to respondWith after its body was sent.
inline constexpr std::string_view kBodyUsedMessage = "The Response's body has already been sent";

}  // namespace qir::jsc
