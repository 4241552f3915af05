// Recording messages and merging logs.

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "logger/logger.h"

namespace qir::logger {

// Note copies live in raw text blocks, which are freed without destructors.
static_assert(std::is_trivially_destructible_v<Data> && std::is_trivially_copyable_v<Data>);

std::string_view msgKindName(MsgKind kind) {
  // Indexed by the value of the kind, so the order here must follow MsgKind. A value outside the
  // table reads as "error".
  static constexpr std::string_view kNames[] = {"error", "warn", "note", "debug", "verbose"};
  auto i = static_cast<size_t>(kind);
  return i < 5 ? kNames[i] : std::string_view("error");
}

// Errors and notes pass at every level, so an error is not parted from what explains it. The info
// and debug levels admit the same kinds.
bool levelAdmits(LogLevel level, MsgKind kind) {
  switch (level) {
    case LogLevel::verbose:
      return true;
    case LogLevel::debug:
    case LogLevel::info:
      return kind != MsgKind::verbose;
    case LogLevel::warn:
      return kind == MsgKind::err || kind == MsgKind::warn || kind == MsgKind::note;
    case LogLevel::err:
      return kind == MsgKind::err || kind == MsgKind::note;
  }
  return true;
}

/// Makes room for `needed` items, growing geometrically so that merging
/// many small logs into one stays linear.
template <class V>
static void reserveGrow(V& v, size_t needed) {
  if (v.capacity() >= needed) return;
  // With capacity 8, a need of 9 reserves 16 and a need of 40 reserves 40.
  size_t doubled = v.capacity() * 2;
  v.reserve(needed > doubled ? needed : doubled);
}

// Stores `text` and `notes` as views without copying what they point to, so they must outlive the
// message; ownText and ownNotes make copies that the log keeps.
Result<void> Log::appendMsg(MsgKind kind, const Source* source, Range r, std::string_view text,
                            std::span<const Data> notes, Metadata meta) {
  // A limit of 0 means no limit. A message past the limit is only counted, which is still success,
  // and its location is never computed.
  if (msg_limit != 0 && msgs.size() >= msg_limit) {
    ++dropped;
    return success();
  }
  try {
    msgs.push_back(Msg{kind, Data{text, Location::initOrNil(source, r)}, meta, notes});
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
  return success();
}

Result<void> Log::addError(const Source* source, Loc loc, std::string_view text) {
  // Counted before the limit is tested, so `errors` also covers messages that were dropped, and
  // can exceed the number of messages kept.
  ++errors;
  return appendMsg(MsgKind::err, source, Range{loc, 0}, text, {});
}

Result<void> Log::addRangeError(const Source* source, Range r, std::string_view text) {
  ++errors;
  return appendMsg(MsgKind::err, source, r, text, {});
}

Result<void> Log::addRangeErrorWithNotes(const Source* source, Range r, std::string_view text,
                                         std::span<const Data> notes) {
  ++errors;
  return appendMsg(MsgKind::err, source, r, text, notes);
}

Result<void> Log::addWarning(const Source* source, Loc loc, std::string_view text) {
  // At the error level a warning is neither counted nor stored, and the caller sees success.
  if (level == LogLevel::err) return success();
  ++warnings;
  return appendMsg(MsgKind::warn, source, Range{loc, 0}, text, {});
}

Result<void> Log::addRangeWarning(const Source* source, Range r, std::string_view text) {
  if (level == LogLevel::err) return success();
  ++warnings;
  return appendMsg(MsgKind::warn, source, r, text, {});
}

Result<void> Log::addRangeWarningWithNotes(const Source* source, Range r, std::string_view text,
                                           std::span<const Data> notes) {
  if (level == LogLevel::err) return success();
  ++warnings;
  return appendMsg(MsgKind::warn, source, r, text, notes);
}

void Log::addRangeDebug(const Source* source, Range r, std::string_view text) {
  // Rests on the order of LogLevel, where the quieter levels compare greater. A message lost for
  // lack of memory is not reported, since debug text is no reason to fail.
  if (level >= LogLevel::warn) return;
  (void)appendMsg(MsgKind::debug, source, r, text, {});
}

void Log::addDebug(const Source* source, Loc loc, std::string_view text) {
  addRangeDebug(source, Range{loc, 0}, text);
}

void Log::addVerbose(const Source* source, Loc loc, std::string_view text) {
  if (level != LogLevel::verbose) return;
  (void)appendMsg(MsgKind::verbose, source, Range{loc, 0}, text, {});
}

// Takes a finished message and applies the same counting and limit as the other add methods. Its
// text and notes are kept as the views they are.
Result<void> Log::addMsg(Msg msg) {
  switch (msg.kind) {
    case MsgKind::err:
      ++errors;
      break;
    case MsgKind::warn:
      if (level == LogLevel::err) return success();
      ++warnings;
      break;
    default:
      break;
  }
  if (msg_limit != 0 && msgs.size() >= msg_limit) {
    ++dropped;
    return success();
  }
  try {
    msgs.push_back(msg);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
  return success();
}

// Records where the specifier stands within the formatted text, so that a reader of the message
// can find it without parsing. In `Could not resolve: "./a"` the specifier ./a gets position 20
// and length 3.
Result<void> Log::addResolveError(const Source* source, Range r, std::string_view fmt,
                                  std::string_view specifier, uint8_t import_kind, std::span<const Data> notes) {
  auto text = ownFormatted(fmt, specifier);
  // Formatting comes before the count, so a failure here leaves `errors` unchanged.
  if (!text.ok()) return text.error();
  size_t at = text->find(specifier);
  size_t len = specifier.size();
  // The position is kept in 16 bits. Cutting a larger offset would point
  // readers of the message at the wrong bytes, or past its end: such a
  // specifier is recorded with no position instead.
  if (at == std::string_view::npos || at > 0xFFFF) {
    at = 0;
    len = 0;
  } else if (len > 0xFFFF) {
    // A longer specifier keeps its position, and the recorded length covers its first 65535 bytes.
    len = 0xFFFF;
  }
  ++errors;
  return appendMsg(MsgKind::err, source, r, *text, notes,
                   Metadata::resolve(static_cast<uint16_t>(at), static_cast<uint16_t>(len), import_kind));
}

// Returns a block that this log owns, or null when memory runs out. Growth of `owned_` moves only
// the pointers, so views into earlier blocks stay valid.
char* Log::allocText(size_t n) {
  try {
    // Grows geometrically; a failed push frees the new block.
    owned_.push_back(std::unique_ptr<char[]>(new char[n == 0 ? 1 : n]));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return owned_.back().get();
}

Result<std::string_view> Log::ownText(std::string_view text) {
  char* buf = allocText(text.size());
  if (!buf) return Error::OutOfMemory;
  // An empty view may have a null pointer, which memcpy does not accept even for zero bytes.
  if (!text.empty()) std::memcpy(buf, text.data(), text.size());
  return std::string_view(buf, text.size());
}

// Copies the note records only; the texts inside them still point where they did, so they need an
// owner of their own.
Result<std::span<const Data>> Log::ownNotes(std::span<const Data> notes) {
  if (notes.empty()) return std::span<const Data>();
  char* buf = allocText(notes.size() * sizeof(Data));
  if (!buf) return Error::OutOfMemory;
  // An array from new char[] is aligned for objects of ordinary alignment that fit in it, so the
  // records can be built in place from its start.
  Data* out = reinterpret_cast<Data*>(buf);
  for (size_t i = 0; i < notes.size(); ++i) new (out + i) Data(notes[i]);
  return std::span<const Data>(out, notes.size());
}

// Moves the messages and the blocks that hold their texts into `to`. Both vectors are reserved
// first, so running out of memory is met before anything has moved and both logs keep what they
// had.
Result<void> Log::appendTo(Log& to) {
  try {
    reserveGrow(to.msgs, to.msgs.size() + msgs.size());
    reserveGrow(to.owned_, to.owned_.size() + owned_.size());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
  to.msgs.insert(to.msgs.end(), msgs.begin(), msgs.end());
  // The blocks themselves stay at their addresses, so the views in the messages just copied remain
  // valid under their new owner.
  for (auto& block : owned_) to.owned_.push_back(std::move(block));
  to.warnings += warnings;
  to.errors += errors;
  // Swapping with an empty vector also gives back the capacity, which clear() would keep.
  std::vector<Msg>().swap(msgs);
  std::vector<std::unique_ptr<char[]>>().swap(owned_);
  to.appendDroppedCount(dropped);
  dropped = 0;
  return success();
}

// Turns a count of 3 into the line "3 more messages are not shown", in text that this log owns.
// `errors` is not raised, because the dropped errors were counted when they were added. If memory
// runs out, only this line is lost.
void Log::appendDroppedCount(uint64_t count) {
  if (count == 0) return;
  // Kept even past the receiver's own limit: it is what says that messages are missing.
  auto text = ownFormatted("{d} more messages are not shown", count);
  if (!text.ok()) return;
  try {
    msgs.push_back(Msg{MsgKind::err, Data{*text, std::nullopt}, Metadata::build(), {}});
  } catch (const std::exception&) {
  }
}

namespace {

// Looks only at where `s` starts, taking a slice that starts in the buffer to lie wholly within
// it. The addresses are compared as integers because ordering pointers into unrelated arrays is
// unspecified.
bool pointsInto(std::string_view s, std::string_view buffer) {
  if (s.empty() || buffer.empty()) return false;
  auto p = reinterpret_cast<uintptr_t>(s.data());
  auto b = reinterpret_cast<uintptr_t>(buffer.data());
  return p >= b && p < b + buffer.size();
}

/// Bytes needed to copy the texts of `d` that point into `buf`.
size_t recycledBytes(const Data& d, std::string_view buf) {
  size_t n = pointsInto(d.text, buf) ? d.text.size() : 0;
  if (d.location && d.location->line_text && pointsInto(*d.location->line_text, buf))
    n += d.location->line_text->size();
  return n;
}

bool notesPointInto(std::span<const Data> notes, std::string_view buf) {
  for (const Data& d : notes)
    if (recycledBytes(d, buf) > 0) return true;
  return false;
}

}  // namespace

void Log::appendToMaybeRecycled(Log& to, const Source& source) {
  if (!source.contents_is_recycled) {
    (void)appendTo(to);
    return;
  }
  // Everything that points into the recycled contents is copied into one
  // block that `to` owns: line texts, and also message texts and notes that
  // happen to be slices of the contents. The block is sized first, so a
  // failure moves nothing.
  std::string_view buf = source.contents;
  size_t text_bytes = 0;
  size_t note_count = 0;
  for (const Msg& m : msgs) {
    text_bytes += recycledBytes(m.data, buf);
    // The notes are seen through a read-only span, so one note that needs a copied text means a
    // new array for the whole list. Lists without such a note keep their old storage.
    if (notesPointInto(m.notes, buf)) {
      note_count += m.notes.size();
      for (const Data& d : m.notes) text_bytes += recycledBytes(d, buf);
    }
  }
  size_t note_bytes = note_count * sizeof(Data);
  std::unique_ptr<char[]> block;
  try {
    reserveGrow(to.msgs, to.msgs.size() + msgs.size());
    // The extra place is for the new block, so that adding it below needs no allocation.
    reserveGrow(to.owned_, to.owned_.size() + owned_.size() + 1);
    if (note_bytes + text_bytes > 0) block.reset(new char[note_bytes + text_bytes]);
  } catch (const std::bad_alloc&) {
    return;
  } catch (const std::length_error&) {
    return;
  }

  Data* notes_out = reinterpret_cast<Data*>(block.get());
  // Note records come first because they need the alignment of the block's start, while text can
  // begin anywhere. Two notes and 30 bytes of text put the text at 2 * sizeof(Data).
  char* text_out = block.get() + note_bytes;
  // Must copy exactly what recycledBytes counted, as the block has no spare room. Other texts are
  // returned unchanged, so nothing is written when there is no block.
  auto copyText = [&](std::string_view s) {
    if (!pointsInto(s, buf)) return s;
    std::memcpy(text_out, s.data(), s.size());
    std::string_view copy(text_out, s.size());
    text_out += s.size();
    return copy;
  };
  auto copyData = [&](Data d) {
    d.text = copyText(d.text);
    if (d.location && d.location->line_text) d.location->line_text = copyText(*d.location->line_text);
    return d;
  };

  // Messages before `first` were in the receiver already and are left alone.
  size_t first = to.msgs.size();
  to.msgs.insert(to.msgs.end(), msgs.begin(), msgs.end());
  for (size_t i = first; i < to.msgs.size(); ++i) {
    Msg& m = to.msgs[i];
    m.data = copyData(m.data);
    // The same test as in the sizing pass, so exactly the lists counted there take up room here.
    if (notesPointInto(m.notes, buf)) {
      Data* start = notes_out;
      for (const Data& d : m.notes) new (notes_out++) Data(copyData(d));
      m.notes = std::span<const Data>(start, m.notes.size());
    }
  }
  // The older blocks move as well, since messages may still refer to texts or notes in them that
  // lie outside the recycled contents.
  for (auto& b : owned_) to.owned_.push_back(std::move(b));
  if (block) to.owned_.push_back(std::move(block));
  to.warnings += warnings;
  to.errors += errors;
  std::vector<Msg>().swap(msgs);
  std::vector<std::unique_ptr<char[]>>().swap(owned_);
  to.appendDroppedCount(dropped);
  dropped = 0;
}

}  // namespace qir::logger
