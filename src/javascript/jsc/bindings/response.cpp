#include "javascript/jsc/bindings/response.h"

#include <cmath>
#include <vector>

#include "global/fmt.h"

namespace qir::jsc {
namespace {

// The names of an object's enumerable properties, in the engine's order.
std::vector<std::string> propertyNames(JSContextRef ctx, JSObjectRef object) {
  std::vector<std::string> out;
  JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
  size_t n = JSPropertyNameArrayGetCount(names);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(toUtf8(JSPropertyNameArrayGetNameAtIndex(names, i)));
  JSPropertyNameArrayRelease(names);
  return out;
}

bool isBytes(JSContextRef ctx, JSValueRef value) {
  if (!JSValueIsObject(ctx, value)) return false;
  return JSValueGetTypedArrayType(ctx, value, nullptr) != kJSTypedArrayTypeNone;
}

// The viewed bytes of a typed array, or every byte of an array buffer.
std::string bytesOf(JSContextRef ctx, JSValueRef value) {
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  if (JSValueGetTypedArrayType(ctx, value, nullptr) == kJSTypedArrayTypeArrayBuffer) {
    const char* data = static_cast<const char*>(JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr));
    size_t length = JSObjectGetArrayBufferByteLength(ctx, object, nullptr);
    return data ? std::string(data, length) : std::string();
  }
  const char* data = static_cast<const char*>(JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr));
  size_t offset = JSObjectGetTypedArrayByteOffset(ctx, object, nullptr);
  size_t length = JSObjectGetTypedArrayByteLength(ctx, object, nullptr);
  return data ? std::string(data + offset, length) : std::string();
}

// "statusCode" as the Part of the init record reads it: the number
// truncated toward zero, reduced modulo 65536; unusable values are none.
std::optional<uint16_t> statusCode(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  double n = JSValueToNumber(ctx, value, &exception);
  if (exception || std::isnan(n) || std::isinf(n)) return std::nullopt;
  double t = std::trunc(n);
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return uint16_t{0};
  return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
}

// The headers of an init's "headers" object: strings with a non-empty name
// and value, numbers with a non-empty name. False after a TypeError.
bool initHeaders(JSContextRef ctx, JSObjectRef object, Headers& out, JSValueRef* exception) {
  for (const std::string& raw_name : propertyNames(ctx, object)) {
    if (raw_name.empty()) continue;
    JSValueRef value = getProperty(ctx, object, raw_name);
    std::string text;
    if (JSValueIsString(ctx, value)) {
      text = toUtf8(ctx, value);
      if (text.empty()) continue;
    } else if (JSValueIsNumber(ctx, value)) {
      text = numberText(JSValueToNumber(ctx, value, nullptr));
    } else {
      continue;
    }
    std::string name(Headers::trim(raw_name));
    std::string_view v = Headers::trim(text);
    if (!Headers::validName(name)) {
      throwTypeError(ctx, exception, formatString("Invalid header name: \"{s}\"", name));
      return false;
    }
    if (!Headers::validValue(v)) {
      throwTypeError(ctx, exception, formatString("Invalid header value for \"{s}\"", name));
      return false;
    }
    Headers::lowercase(name);
    out.appendHeader(name, v);
  }
  return true;
}

struct Init {
  std::optional<Headers> headers;
  uint16_t status = 200;
};

// The init object; none when it gives neither headers nor a status of at
// least 200. False after a TypeError.
bool readInit(JSContextRef ctx, JSObjectRef object, std::optional<Init>& out, JSValueRef* exception) {
  std::vector<std::string> names = propertyNames(ctx, object);
  if (names.empty()) return true;
  uint16_t status = 0;
  std::optional<Headers> headers;
  for (const std::string& name : names) {
    if (name == "statusCode") {
      if (std::optional<uint16_t> s = statusCode(ctx, getProperty(ctx, object, name))) status = *s;
    } else if (name == "headers") {
      JSValueRef value = getProperty(ctx, object, name);
      if (!JSValueIsObject(ctx, value)) continue;
      Headers h;
      if (Headers* source = recordOf<Headers>(value, ctx)) {
        // A Headers object carries its pairs in its record, not as
        // properties.
        h.entries = source->entries;
        h.buf = source->buf;
      } else if (!initHeaders(ctx, JSValueToObject(ctx, value, nullptr), h, exception)) {
        return false;
      }
      headers = h.size() > 0 ? std::optional<Headers>(std::move(h)) : std::nullopt;
    }
  }
  if (!headers && status < 200) return true;
  out = Init{std::move(headers), status < 200 ? uint16_t{200} : status};
  return true;
}

JSValueRef responseOk(Response& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return JSValueMakeBoolean(ctx, r.ok());
}

JSValueRef responseStatus(Response& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return JSValueMakeNumber(ctx, r.status);
}

// Body of one argument with the default init; false after an Error.
bool extractBody(JSContextRef ctx, JSValueRef value, Response& r, JSValueRef* exception) {
  if (isBytes(ctx, value)) {
    r.kind = Response::BodyKind::typed_array;
    r.body = bytesOf(ctx, value);
    return true;
  }
  if (JSValueIsString(ctx, value)) {
    r.kind = Response::BodyKind::string;
    r.body = toUtf8(ctx, value);
    return true;
  }
  throwError(ctx, exception, kBadBodyMessage);
  return false;
}

}  // namespace

const JSStaticValue ResponseClass::kProperties[2] = {
    property<Response, &responseOk>("ok"),
    property<Response, &responseStatus>("status"),
};

JSObjectRef ResponseClass::construct(JSContextRef ctx, JSObjectRef, Arguments args, JSValueRef* exception) {
  Response r;
  if (args.empty()) {
    r.status = 404;
  } else if (args.size() == 1 || !JSValueIsObject(ctx, args[1])) {
    if (!extractBody(ctx, args[0], r, exception)) return nullptr;
  } else {
    JSValueRef body = args[0];
    if (!isBytes(ctx, body) && !JSValueIsString(ctx, body)) return throwError(ctx, exception, kBadBodyMessage);
    std::optional<Init> init;
    if (!readInit(ctx, JSValueToObject(ctx, args[1], nullptr), init, exception)) return nullptr;
    if (init) {
      r.headers = std::move(init->headers);
      r.status = init->status;
    }
    if (!extractBody(ctx, body, r, exception)) return nullptr;
  }
  return ScriptClass<ResponseClass>::make(ctx, new Response(std::move(r)));
}

void ResponseClass::finalize(Response* record) { delete record; }

}  // namespace qir::jsc
