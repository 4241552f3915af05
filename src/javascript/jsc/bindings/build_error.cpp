/*
 * Wraps log messages as script objects whose properties are computed when read. A make function
 * copies the message into a record, hands the record to a new object and protects that object. The
 * getters then read from the record, and buildOrResolveMessage goes the other way, from a script
 * value back to the message inside, which lets the console print it. OwnedMsg makes this work
 * after the log is gone, by pointing the message's views at strings it holds.
 */
#include "javascript/jsc/bindings/build_error.h"

#include "js_ast/import_record.h"

namespace qir::jsc {

// Copying the message first copies only its views, which still point into the log. Each text is
// then stored in a member and its view redirected there. The views depend on the members'
// addresses, as a short std::string keeps its characters inside itself, which is why the struct
// can be neither copied nor moved.
OwnedMsg::OwnedMsg(const logger::Msg& m) : msg(m) {
  text_ = std::string(m.data.text);
  msg.data.text = text_;
  // Notes are not shown for these objects; their texts are not copied.
  msg.notes = {};
  if (msg.data.location) {
    logger::Location& loc = *msg.data.location;
    file_ = std::string(loc.file);
    namespace_ = std::string(loc.namespace_);
    loc.file = file_;
    loc.namespace_ = namespace_;
    // An absent line text stays absent, distinct from an empty line.
    if (loc.line_text) {
      line_text_ = std::string(*loc.line_text);
      loc.line_text = std::string_view(line_text_);
    }
    // No member holds the suggestion's contents, so it is dropped.
    loc.suggestion.reset();
  }
}

namespace {

JSValueRef messageText(const logger::Msg& m, JSContextRef ctx) { return makeString(ctx, m.data.text); }

JSValueRef buildMessage(BuildErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return messageText(r.message.msg, ctx);
}
JSValueRef buildName(BuildErrorRecord&, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, "BuildError");
}
JSValueRef buildPosition(BuildErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef* exception) {
  return generatePositionObject(ctx, r.message.msg, exception);
}

JSValueRef resolveReferrer(ResolveErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  // Script sees null when no referrer was given, and an empty string when an empty one was.
  return r.referrer ? makeString(ctx, *r.referrer) : JSValueMakeNull(ctx);
}
JSValueRef resolveMessage(ResolveErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return messageText(r.message.msg, ctx);
}
JSValueRef resolveName(ResolveErrorRecord&, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, "ResolveError");
}
JSValueRef resolveSpecifier(ResolveErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  const logger::Msg& m = r.message.msg;
  std::string_view text = m.data.text;
  // The specifier is a slice of the message text: in Could not resolve "./a" it has offset 19 and
  // length 3. The offset is clamped because substr throws when it starts past the end; with the
  // clamp, offset 40 in a 10-byte text gives an empty string. substr itself shortens a length that
  // runs over.
  size_t offset = std::min<size_t>(m.metadata.specifier_offset, text.size());
  return makeString(ctx, text.substr(offset, m.metadata.specifier_len));
}
JSValueRef resolveImportKind(ResolveErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, js_ast::importKindName(static_cast<js_ast::ImportKind>(r.message.msg.metadata.import_kind)));
}
JSValueRef resolvePosition(ResolveErrorRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef* exception) {
  return generatePositionObject(ctx, r.message.msg, exception);
}

}  // namespace

// The array size is repeated in the header's declaration, so adding a property means changing
// both.
const JSStaticValue BuildErrorClass::kProperties[3] = {
    property<BuildErrorRecord, &buildMessage>("message"),
    property<BuildErrorRecord, &buildName>("name"),
    property<BuildErrorRecord, &buildPosition>("position"),
};

const JSStaticValue ResolveErrorClass::kProperties[6] = {
    property<ResolveErrorRecord, &resolveReferrer>("referrer"),
    property<ResolveErrorRecord, &resolveMessage>("message"),
    property<ResolveErrorRecord, &resolveName>("name"),
    property<ResolveErrorRecord, &resolveSpecifier>("specifier"),
    property<ResolveErrorRecord, &resolveImportKind>("importKind"),
    property<ResolveErrorRecord, &resolvePosition>("position"),
};

JSObjectRef makeBuildError(JSContextRef ctx, const logger::Msg& msg) {
  // The object takes over the record, and the class's finalize deletes it.
  JSObjectRef object = ScriptClass<BuildErrorClass>::make(ctx, new BuildErrorRecord(msg));
  // The collector cannot see references kept in native heap memory, so the object is protected
  // before it is handed out. No unprotect matches this call here.
  JSValueProtect(ctx, object);
  return object;
}

JSObjectRef makeResolveError(JSContextRef ctx, const logger::Msg& msg, std::optional<std::string_view> referrer) {
  // Cut before the record makes its own copy, so a 5000-byte referrer never takes up more than the
  // limit.
  if (referrer && referrer->size() > kMaxPrintedText) referrer = referrer->substr(0, kMaxPrintedText);
  JSObjectRef object = ScriptClass<ResolveErrorClass>::make(ctx, new ResolveErrorRecord(msg, referrer));
  JSValueProtect(ctx, object);
  return object;
}

// The two record types are told apart by their private tags, so any other value, including an
// ordinary Error, gives null. The pointer leads into the object's record and is valid only while
// the object lives.
const logger::Msg* buildOrResolveMessage(JSContextRef ctx, JSValueRef value) {
  if (auto* b = recordOf<BuildErrorRecord>(value, ctx)) return &b->message.msg;
  if (auto* r = recordOf<ResolveErrorRecord>(value, ctx)) return &r->message.msg;
  return nullptr;
}

// Each call builds a new plain object, so a script that changes a position does not alter the
// message or what a later call returns.
JSValueRef generatePositionObject(JSContextRef ctx, const logger::Msg& msg, JSValueRef* exception) {
  if (!msg.data.location) return JSValueMakeNull(ctx);
  const logger::Location& loc = *msg.data.location;
  JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
  // The property is present even without a line text; it is then an empty string.
  setProperty(ctx, object, "lineText", makeString(ctx, loc.line_text.value_or(std::string_view())),
              kJSPropertyAttributeNone, exception);
  setProperty(ctx, object, "file", makeString(ctx, loc.file), kJSPropertyAttributeNone, exception);
  setProperty(ctx, object, "namespace", makeString(ctx, loc.namespace_), kJSPropertyAttributeNone, exception);
  setProperty(ctx, object, "line", JSValueMakeNumber(ctx, loc.line), kJSPropertyAttributeNone, exception);
  setProperty(ctx, object, "column", JSValueMakeNumber(ctx, loc.column), kJSPropertyAttributeNone, exception);
  setProperty(ctx, object, "length", JSValueMakeNumber(ctx, static_cast<double>(loc.length)), kJSPropertyAttributeNone,
              exception);
  setProperty(ctx, object, "offset", JSValueMakeNumber(ctx, static_cast<double>(loc.offset)), kJSPropertyAttributeNone,
              exception);
  return object;
}

}  // namespace qir::jsc
