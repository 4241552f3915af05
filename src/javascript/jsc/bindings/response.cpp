#include "javascript/jsc/bindings/response.h"

#include <cmath>
#include <vector>

#include "global/fmt.h"

namespace qir::jsc {
namespace {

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

// A status of the init ("status", or the older "statusCode"): the number
// truncated toward zero, which must lie from 200 to 599. False after a
// RangeError or an exception of the conversion.
bool readStatus(JSContextRef ctx, JSValueRef value, uint16_t& out, JSValueRef* exception) {
  JSValueRef thrown = nullptr;
  double n = JSValueToNumber(ctx, value, &thrown);
  if (thrown) {
    if (exception) *exception = thrown;
    return false;
  }
  double t = std::trunc(n);
  if (!(t >= 200 && t <= 599)) {
    std::string given = toUtf8(ctx, JSValueMakeNumber(ctx, t));
    throwRangeError(ctx, exception, formatString("The status provided ({s}) is outside the range [200, 599]", given));
    return false;
  }
  out = static_cast<uint16_t>(t);
  return true;
}

// "statusText": a reason phrase (tabs, spaces, visible ASCII and the bytes
// 0x80 to 0xFF), kept as those bytes. False after a TypeError or an
// exception of the conversion.
bool readStatusText(JSContextRef ctx, JSValueRef value, std::string& out, JSValueRef* exception) {
  JSValueRef thrown = nullptr;
  JSStringRef text = JSValueToStringCopy(ctx, value, &thrown);
  if (!text) {
    if (exception) *exception = thrown;
    return false;
  }
  ScriptString owned = ScriptString::adopt(text);
  const JSChar* chars = JSStringGetCharactersPtr(text);
  const size_t length = JSStringGetLength(text);
  out.clear();
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    JSChar c = chars[i];
    if (c != '\t' && (c < 0x20 || c == 0x7F || c > 0xFF)) {
      throwTypeError(ctx, exception, "Invalid statusText: it must be a reason phrase of an HTTP status line");
      return false;
    }
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// The headers of an init's "headers" object, its own enumerable properties:
// strings with a non-empty name and value, numbers with a non-empty name.
// False after a TypeError, or when listing or reading them threw (a getter
// or a proxy's trap): the exception is the constructor's.
bool initHeaders(JSContextRef ctx, JSObjectRef object, Headers& out, JSValueRef* exception) {
  std::vector<std::string> names;
  if (!ownEnumerableKeys(ctx, object, names, exception)) return false;
  for (const std::string& raw_name : names) {
    if (raw_name.empty()) continue;
    JSValueRef thrown = nullptr;
    JSValueRef value = getProperty(ctx, object, raw_name, &thrown);
    if (thrown) {
      if (exception) *exception = thrown;
      return false;
    }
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
  std::string status_text;
};

// The init object, read by name as the web reads it: "headers", "status"
// ("statusCode" when there is no "status"), "statusText". False after an
// exception.
bool readInit(JSContextRef ctx, JSObjectRef object, Init& out, JSValueRef* exception) {
  JSValueRef thrown = nullptr;
  auto member = [&](std::string_view name) -> JSValueRef {
    JSValueRef value = getProperty(ctx, object, name, &thrown);
    return thrown ? nullptr : value;
  };
  auto failed = [&] {
    if (exception) *exception = thrown;
    return false;
  };

  JSValueRef headers = member("headers");
  if (!headers) return failed();
  if (JSValueIsObject(ctx, headers)) {
    Headers h;
    if (Headers* source = recordOf<Headers>(headers, ctx)) {
      // A Headers object carries its pairs in its record, not as
      // properties.
      h.entries = source->entries;
      h.buf = source->buf;
    } else if (!initHeaders(ctx, JSValueToObject(ctx, headers, nullptr), h, exception)) {
      return false;
    }
    if (h.size() > 0) out.headers = std::move(h);
  }

  JSValueRef status = member("status");
  if (!status) return failed();
  if (JSValueIsUndefined(ctx, status)) {
    status = member("statusCode");
    if (!status) return failed();
  }
  if (!JSValueIsUndefined(ctx, status) && !readStatus(ctx, status, out.status, exception)) return false;

  JSValueRef text = member("statusText");
  if (!text) return failed();
  if (!JSValueIsUndefined(ctx, text) && !readStatusText(ctx, text, out.status_text, exception)) return false;
  return true;
}

JSValueRef responseOk(Response& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return JSValueMakeBoolean(ctx, r.ok());
}

JSValueRef responseStatus(Response& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return JSValueMakeNumber(ctx, r.status);
}

JSValueRef responseStatusText(Response& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  // The bytes of the reason phrase are its characters.
  std::vector<JSChar> chars(r.status_text.size());
  for (size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<unsigned char>(r.status_text[i]);
  ScriptString text = ScriptString::adopt(JSStringCreateWithCharacters(chars.data(), chars.size()));
  return JSValueMakeString(ctx, text.get());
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

const JSStaticValue ResponseClass::kProperties[3] = {
    property<Response, &responseOk>("ok"),
    property<Response, &responseStatus>("status"),
    property<Response, &responseStatusText>("statusText"),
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
    Init init;
    if (!readInit(ctx, JSValueToObject(ctx, args[1], nullptr), init, exception)) return nullptr;
    r.headers = std::move(init.headers);
    r.status = init.status;
    r.status_text = std::move(init.status_text);
    if (!extractBody(ctx, body, r, exception)) return nullptr;
  }
  return ScriptClass<ResponseClass>::make(ctx, new Response(std::move(r)));
}

void ResponseClass::finalize(Response* record) { delete record; }

}  // namespace qir::jsc
