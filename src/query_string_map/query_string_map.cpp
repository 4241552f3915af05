/*
 * Turns route parameters and a query text into one list of name and value ranges over a single
 * decoded buffer. The scanner cuts the raw query at '&' and the first '=', giving offsets into
 * that text; the builder decodes each piece onto the end of the buffer and records offsets into
 * the buffer instead. Whatever is rejected halfway is cut off again, so the buffer holds only
 * bytes that a kept parameter refers to. Route parameters go in first because the duplicate check
 * for query names looks back over what is already stored. The iterator then groups the list by
 * name hash.
 */
#include "query_string_map/query_string_map.h"

#include "string_immutable/wyhash.h"

namespace qir::query_string_map {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool needsDecoding(std::string_view text) { return text.find_first_of("%+") != std::string_view::npos; }

}  // namespace

// Copies the runs between escapes whole and turns each escape into one byte. For "a%2Fb" it
// appends "a", then 2 * 16 + 15 = 47 ('/'), continues at index 4 with "b" and returns 3.
Result<size_t> PercentEncoding::decode(std::string& out, std::string_view text) {
  const size_t before = out.size();
  size_t i = 0;
  while (i < text.size()) {
    size_t percent = text.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, percent - i));
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 fails before either
    // digit is read.
    if (percent + 2 >= text.size()) return Error::DecodingError;
    int high = hexValue(text[percent + 1]), low = hexValue(text[percent + 2]);
    if (high < 0 || low < 0) return Error::DecodingError;
    out.push_back(static_cast<char>(high * 16 + low));
    i = percent + 3;
  }
  return out.size() - before;
}

std::optional<Pair> Scanner::next() {
  while (true) {
    while (position_ < query_.size() && query_[position_] == '&') ++position_;
    if (position_ >= query_.size()) return std::nullopt;

    const size_t start = position_;
    size_t end = query_.find('&', start);
    if (end == std::string_view::npos) end = query_.size();
    // Set before the pair is examined, so skipping an empty name still moves on to the next pair.
    position_ = end;
    std::string_view text = query_.substr(start, end - start);

    Pair pair;
    // Offsets count from the start of the whole query, not of the pair: in "x=1&y=%41" the second
    // pair has name offset 4 and value offset 4 + 1 + 1 = 6.
    pair.name_offset = static_cast<uint32_t>(start);
    size_t equals = text.find('=');
    // An empty name ("=x") names nothing; the pairs after it still count.
    if (equals == 0) continue;
    std::string_view name = equals == std::string_view::npos ? text : text.substr(0, equals);
    pair.name_length = static_cast<uint32_t>(name.size());
    pair.name_needs_decoding = needsDecoding(name);
    if (equals != std::string_view::npos) {
      std::string_view value = text.substr(equals + 1);
      pair.value_offset = static_cast<uint32_t>(start + equals + 1);
      pair.value_length = static_cast<uint32_t>(value.size());
      pair.value_needs_decoding = needsDecoding(value);
    }
    return pair;
  }
}

QueryStringMap QueryStringMap::initWithScanner(std::span<const router::Param> route_params, Scanner scanner) {
  QueryStringMap map;
  // Decoding only shrinks: the undecoded lengths bound the buffer.
  size_t total = 0, count = route_params.size();
  for (const router::Param& p : route_params) total += p.name.size() + p.value.size();
  {
    // Counts on a copy, which leaves the caller's scanner at its position for the real pass below.
    Scanner counter = scanner;
    while (auto pair = counter.next()) {
      total += pair->name_length + pair->value_length;
      ++count;
    }
  }
  map.decoded_.reserve(total);
  map.params_.reserve(count);

  // Appends the decoded text and reports its range; on failure it removes the partial output that
  // decode leaves behind.
  auto decodeInto = [&](std::string_view text, uint32_t& offset, uint32_t& length) {
    const size_t start = map.decoded_.size();
    auto decoded = PercentEncoding::decode(map.decoded_, text);
    if (!decoded.ok()) {
      map.decoded_.resize(start);
      return false;
    }
    offset = static_cast<uint32_t>(start);
    length = static_cast<uint32_t>(*decoded);
    return true;
  };

  for (const router::Param& p : route_params) {
    const size_t mark = map.decoded_.size();
    Param param;
    param.from_route = true;
    param.name_offset = static_cast<uint32_t>(mark);
    param.name_length = static_cast<uint32_t>(p.name.size());
    // A route name is stored as it stands; only the value is decoded. If that fails, cutting back
    // to the mark takes the name out too.
    map.decoded_.append(p.name);
    param.name_hash = wyhash(0, p.name);
    if (!decodeInto(p.value, param.value_offset, param.value_length)) {
      map.decoded_.resize(mark);
      continue;
    }
    map.params_.push_back(param);
  }

  std::string_view query = scanner.query();
  while (auto pair = scanner.next()) {
    const size_t mark = map.decoded_.size();
    Param param;
    std::string_view raw_name = query.substr(pair->name_offset, pair->name_length);
    if (!decodeInto(raw_name, param.name_offset, param.name_length)) continue;
    std::string_view name(map.decoded_.data() + param.name_offset, param.name_length);
    param.name_hash = wyhash(0, name);

    // Decoded or not, a name is one name: the query never adds to a route
    // parameter, and repeated names share their bytes.
    const Param* earlier = nullptr;
    for (const Param& e : map.params_) {
      // The hash rules out most candidates cheaply; comparing the bytes then settles it, since
      // different names can share a hash.
      if (e.name_hash == param.name_hash && map.name(&e - map.params_.data()) == name) {
        earlier = &e;
        break;
      }
    }
    if (earlier && earlier->from_route) {
      map.decoded_.resize(mark);
      continue;
    }
    if (earlier) {
      map.decoded_.resize(mark);
      // The lengths already agree because the names are equal. "a=1&a=2" ends as the buffer "a12",
      // with both names at offset 0 and the values at 1 and 2.
      param.name_offset = earlier->name_offset;
    }
    std::string_view raw_value = query.substr(pair->value_offset, pair->value_length);
    if (!decodeInto(raw_value, param.value_offset, param.value_length)) {
      map.decoded_.resize(mark);
      continue;
    }
    map.params_.push_back(param);
  }
  return map;
}

// Takes the first unvisited parameter, then collects later ones with the same hash until the slots
// are full. For names a, b, a, two slots give a with both values, then b; one slot gives a, b,
// then a again. Empty slots end the walk like an exhausted map.
std::optional<QueryStringMap::Iterator::Entry> QueryStringMap::Iterator::next(std::span<std::string_view> slots) {
  while (index_ < map_.size() && visited_[index_]) ++index_;
  if (index_ >= map_.size() || slots.empty()) return std::nullopt;
  const size_t first = index_++;
  visited_[first] = true;
  const uint64_t hash = map_.param(first).name_hash;
  size_t filled = 0;
  slots[filled++] = map_.value(first);
  for (size_t i = index_; i < map_.size() && filled < slots.size(); ++i) {
    if (visited_[i] || map_.param(i).name_hash != hash) continue;
    visited_[i] = true;
    slots[filled++] = map_.value(i);
  }
  return Entry{map_.name(first), slots.first(filled)};
}

}  // namespace qir::query_string_map
