#pragma once
// `BuildError` and `ResolveError`: a log message of the module loader (a
// build failure, an import that did not resolve) as a script object, so that
// an import can reject with it and the console and the error printer can
// show the message itself.
//
// Each object owns a deep copy of its message (text, file, line text): the
// log that produced it may be gone long before the script drops the object.
// Objects are protected from collection when made and live for the process.

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "javascript/jsc/bindings/script_class.h"
#include "logger/logger.h"

namespace qir::jsc {

/// A message with the texts it refers to held by itself.
struct OwnedMsg {
  explicit OwnedMsg(const logger::Msg& msg);
  OwnedMsg(const OwnedMsg&) = delete;
  OwnedMsg& operator=(const OwnedMsg&) = delete;

  logger::Msg msg;  ///< its views point into the members below

 private:
  std::string text_, file_, namespace_, line_text_;
};

struct BuildErrorRecord {
  static constexpr uint16_t kPrivateTag = tag::kBuildError;
  explicit BuildErrorRecord(const logger::Msg& m) : message(m) {}
  OwnedMsg message;
};

struct ResolveErrorRecord {
  static constexpr uint16_t kPrivateTag = tag::kResolveError;
  ResolveErrorRecord(const logger::Msg& m, std::optional<std::string_view> referrer_path)
      : message(m), referrer(referrer_path ? std::optional<std::string>(*referrer_path) : std::nullopt) {}
  OwnedMsg message;
  std::optional<std::string> referrer;
};

struct BuildErrorClass {
  static constexpr const char* kName = "BuildError";
  using Record = BuildErrorRecord;
  static const JSStaticValue kProperties[3];
  /// Protected objects go only with their VM; their record with them.
  static void finalize(BuildErrorRecord* r) { delete r; }
};

struct ResolveErrorClass {
  static constexpr const char* kName = "ResolveError";
  using Record = ResolveErrorRecord;
  static const JSStaticValue kProperties[6];
  static void finalize(ResolveErrorRecord* r) { delete r; }
};

/// A protected `BuildError` object for `msg`.
JSObjectRef makeBuildError(JSContextRef ctx, const logger::Msg& msg);
/// A protected `ResolveError` object for `msg`, imported from `referrer`
/// (at most its first 4096 bytes are kept).
JSObjectRef makeResolveError(JSContextRef ctx, const logger::Msg& msg, std::optional<std::string_view> referrer);

/// The message a `BuildError` or `ResolveError` object carries, else null.
const logger::Msg* buildOrResolveMessage(JSContextRef ctx, JSValueRef value);

/// The position object of a message ("lineText", "file", "namespace",
/// "line", "column", "length", "offset"), or null without a location.
JSValueRef generatePositionObject(JSContextRef ctx, const logger::Msg& msg, JSValueRef* exception);

}  // namespace qir::jsc
