/*
 * Collects indented notes during a resolution and hands them to the log as the notes of a single
 * message. The indent is copied into a note when it is added, so later nesting changes leave it
 * alone.
 */
#include "resolver/debug_logs.h"

namespace qir::resolver {

Result<void> DebugLogs::addNote(std::string_view text) {
  try {
    std::string note;
    note.reserve(indent.size() + text.size());
    note.append(indent).append(text);
    notes.push_back(std::move(note));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

void DebugLogs::flush(logger::Log& log, bool succeeded) {
  if (succeeded && log.level != logger::LogLevel::verbose) return;
  std::vector<std::string> taken;
  // Taking the notes first means every return below leaves the list empty, even when copying into
  // the log fails.
  taken.swap(notes);
  if (!succeeded && log.level >= logger::LogLevel::warn) return;
  // The log borrows texts and note lists: it gets its own copies.
  std::vector<logger::Data> data;
  data.reserve(taken.size());
  for (const std::string& note : taken) {
    auto owned = log.ownText(note);
    if (!owned.ok()) return;
    data.push_back(logger::Data{*owned, std::nullopt});
  }
  auto list = log.ownNotes(data);
  if (!list.ok()) return;
  logger::Msg msg;
  msg.kind = succeeded ? logger::MsgKind::verbose : logger::MsgKind::debug;
  msg.data = logger::Data{what, std::nullopt};
  msg.notes = *list;
  (void)log.addMsg(msg);
}

}  // namespace qir::resolver
