/*
 * Stores header pairs as spans into one growing text buffer and gives scripts the methods to read
 * and change them. Lookups scan the entries in order and stop at the first match; changes write
 * new text at the end of the buffer and redirect a span. Script input passes through headerPair,
 * which trims, checks and lowercases it before set or append sees it. A script object either owns
 * its record or is a view into a request's record, and view_of decides which of the two finalize
 * undoes.
 */
#include "javascript/jsc/bindings/headers.h"

#include "global/fmt.h"
#include "global/output.h"
#include "global/writer.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/bindings/fetch_event.h"

namespace qir::jsc {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::optional<size_t> Headers::find(std::string_view wanted) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name.length == wanted.size() && equalIgnoringCase(name(i), wanted)) return i;
  }
  return std::nullopt;
}

// The view points into buf, so it must be used before the next change to this record, which may
// move the text.
std::optional<std::string_view> Headers::get(std::string_view wanted) const {
  std::optional<size_t> i = find(wanted);
  if (!i) return std::nullopt;
  return value(*i);
}

void Headers::appendHeader(std::string_view n, std::string_view v) {
  // Each text is followed by a NUL that its span does not count. On an empty record, "host" and
  // "a" give the spans {0, 4} and {5, 1}, and buf ends up 7 bytes long.
  Kv kv;
  kv.name = Span{static_cast<uint32_t>(buf.size()), static_cast<uint32_t>(n.size())};
  buf.append(n);
  buf.push_back('\0');
  kv.value = Span{static_cast<uint32_t>(buf.size()), static_cast<uint32_t>(v.size())};
  buf.append(v);
  buf.push_back('\0');
  entries.push_back(kv);
}

void Headers::set(std::string_view n, std::string_view v) {
  std::optional<size_t> i = find(n);
  if (!i) return appendHeader(n, v);
  // The old text stays as dead space: spans of other entries never move.
  entries[*i].value = Span{static_cast<uint32_t>(buf.size()), static_cast<uint32_t>(v.size())};
  // Must follow the span assignment, which takes the old end of buf as the new offset. Further
  // entries with the same name keep their values.
  buf.append(v);
  buf.push_back('\0');
}

void Headers::append(std::string_view n, std::string_view v) {
  std::optional<size_t> i = find(n);
  if (!i) return appendHeader(n, v);
  // Joined in a string of its own, because value() is a view into buf and appending to buf could
  // move the text it reads. "a" and "b" become "a,b", with no space added.
  std::string joined(value(*i));
  joined.push_back(',');
  joined.append(v);
  entries[*i].value = Span{static_cast<uint32_t>(buf.size()), static_cast<uint32_t>(joined.size())};
  buf.append(joined);
  buf.push_back('\0');
}

void Headers::remove(std::string_view n) {
  // Only the entry goes; its text stays in buf, so the offsets of the other entries remain right.
  if (std::optional<size_t> i = find(n)) entries.erase(entries.begin() + static_cast<ptrdiff_t>(*i));
}

bool Headers::validName(std::string_view n) {
  if (n.empty()) return false;
  // Bytes outside ASCII, spaces and colons match neither test and refuse the name.
  for (char c : n) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (!ok) {
      switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
        case '^': case '_': case '`': case '|': case '~':
          ok = true;
          break;
        default:
          break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

bool Headers::validValue(std::string_view v) {
  // An empty value passes, as there is no byte to refuse.
  for (char c : v)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::string_view Headers::trim(std::string_view text) {
  // A tab is not in this set and is kept. The result is a view into the caller's text and copies
  // nothing.
  auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

void Headers::lowercase(std::string& text) {
  for (char& c : text) c = lower(c);
}

namespace {

bool stringArgument(JSContextRef ctx, Arguments args, size_t i) {
  return i < args.size() && JSValueIsString(ctx, args[i]);
}

JSValueRef headersGet(Headers& h, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args, JSValueRef*) {
  if (!stringArgument(ctx, args, 0)) return JSValueMakeNull(ctx);
  std::optional<std::string_view> v = h.get(toUtf8(ctx, args[0]));
  if (!v) return JSValueMakeNull(ctx);
  return makeString(ctx, *v);
}

// The name and value of set/append, trimmed and checked; false after a
// TypeError has been stored.
bool headerPair(JSContextRef ctx, Arguments args, JSValueRef* exception, std::string& name, std::string& value) {
  // The copy is made in the same statement because trim returns a view into the temporary text.
  // Trimming comes before the check, so "x\r\n" is accepted as "x" while "x\r\ny" is refused.
  name = std::string(Headers::trim(toUtf8(ctx, args[0])));
  value = std::string(Headers::trim(toUtf8(ctx, args[1])));
  if (!Headers::validName(name)) {
    throwTypeError(ctx, exception, formatString("Invalid header name: \"{s}\"", name));
    return false;
  }
  if (!Headers::validValue(value)) {
    throwTypeError(ctx, exception, formatString("Invalid header value for \"{s}\"", name));
    return false;
  }
  Headers::lowercase(name);
  return true;
}

JSValueRef headersSet(Headers& h, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args, JSValueRef* exception) {
  // Arguments that are not strings are not converted: set("x", 5) changes nothing and does not
  // throw.
  if (!stringArgument(ctx, args, 0) || !stringArgument(ctx, args, 1)) return JSValueMakeUndefined(ctx);
  std::string name, value;
  if (!headerPair(ctx, args, exception, name, value)) return nullptr;
  h.set(name, value);
  return JSValueMakeUndefined(ctx);
}

JSValueRef headersAppend(Headers& h, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args,
                         JSValueRef* exception) {
  if (!stringArgument(ctx, args, 0) || !stringArgument(ctx, args, 1)) return JSValueMakeUndefined(ctx);
  std::string name, value;
  if (!headerPair(ctx, args, exception, name, value)) return nullptr;
  h.append(name, value);
  return JSValueMakeUndefined(ctx);
}

JSValueRef headersDelete(Headers& h, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args, JSValueRef*) {
  if (!stringArgument(ctx, args, 0)) return JSValueMakeUndefined(ctx);
  h.remove(toUtf8(ctx, args[0]));
  return JSValueMakeUndefined(ctx);
}

template <FixedString Message>
JSValueRef notImplemented(Headers&, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments, JSValueRef*) {
  Bindings* b = Bindings::of(ctx);
  FdWriter w(b ? b->stderr_fd : 2);
  (void)w.writeAll(prettyForm<Message>(Output::colors()));
  return JSValueMakeNull(ctx);
}

}  // namespace

// The size 7 is also part of the declaration in the class, so adding a function means changing
// both.
const JSStaticFunction HeadersClass::kFunctions[7] = {
    method<Headers, &headersGet>("get"),
    method<Headers, &headersSet>("set"),
    method<Headers, &headersAppend>("append"),
    method<Headers, &headersDelete>("delete"),
    method<Headers, &notImplemented<"<r><b>Headers.entries()<r> is not implemented yet - sorry!!\n">>("entries"),
    method<Headers, &notImplemented<"H<r><b>eaders.keys()<r> is not implemented yet- sorry!!\n">>("keys"),
    method<Headers, &notImplemented<"<r><b>Headers.values()<r> is not implemented yet - sorry!!\n">>("values"),
};

JSObjectRef HeadersClass::construct(JSContextRef ctx, JSObjectRef, Arguments args, JSValueRef*) {
  Headers* source = nullptr;
  if (!args.empty() && ScriptClass<HeadersClass>::isInstance(ctx, args[0])) source = recordOf<Headers>(args[0], ctx);
  // Without a Headers argument the record starts empty. view_of is not copied, so a copy made from
  // a request's view is independent and is deleted by its own finalize.
  auto* record = new Headers();
  if (source) {
    record->entries = source->entries;
    record->buf = source->buf;
  }
  return ScriptClass<HeadersClass>::make(ctx, record);
}

void HeadersClass::finalize(Headers* record) {
  if (record->view_of) {
    // The record lies inside the event, and this release may delete both, so nothing may touch the
    // record afterwards.
    record->view_of->release();
    return;
  }
  delete record;
}

JSObjectRef makeHeadersObject(JSContextRef ctx, const Headers& source) {
  auto* record = new Headers();
  record->entries = source.entries;
  record->buf = source.buf;
  return ScriptClass<HeadersClass>::make(ctx, record);
}

JSObjectRef makeHeadersView(JSContextRef ctx, Headers& record, FetchEvent& owner) {
  // One count per view, given back in HeadersClass::finalize: two reads of a request's headers
  // take two counts on the event.
  owner.retain();
  record.view_of = &owner;
  return ScriptClass<HeadersClass>::make(ctx, &record);
}

}  // namespace qir::jsc
