#pragma once
// The define texts before they are parsed: define key to value text, in the
// order keys were first given. User defines, environment defines and the
// fixed defaults meet here before the define table parses them.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qir::options {

/// One define before parsing.
struct DefineText {
  std::string value;
  /// The value came from an environment variable; an unusable value then
  /// costs only its own entry (with a warning) instead of the whole table.
  bool from_environment = false;
};

/// Key to value text, insertion-ordered; a key set again keeps its position.
class DefineTextMap {
 public:
  /// Sets the value of `key` (replacing an earlier one, keeping its place).
  void put(std::string_view key, std::string_view value, bool from_environment = false) {
    auto it = index_.find(std::string(key));
    if (it != index_.end()) {
      entries_[it->second].second = DefineText{std::string(value), from_environment};
      return;
    }
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), DefineText{std::string(value), from_environment});
  }
  /// Adds `key` unless it is there; whether it added.
  bool putIfAbsent(std::string_view key, std::string_view value, bool from_environment = false) {
    if (contains(key)) return false;
    put(key, value, from_environment);
    return true;
  }
  bool contains(std::string_view key) const { return index_.count(std::string(key)) != 0; }
  const DefineText* get(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  size_t size() const { return entries_.size(); }
  const std::pair<std::string, DefineText>& at(size_t i) const { return entries_[i]; }

 private:
  std::vector<std::pair<std::string, DefineText>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace qir::options
