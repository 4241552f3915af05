#pragma once
// The parameters of a matched route and of a request's query string,
// percent-decoded into one byte buffer, for the script-visible Route object.
// Route parameters come first and cannot be overridden by the query; query
// pairs of the same name are kept in order and iterated together.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "router/match.h"

namespace qir::query_string_map {

/// "%XX" decoding: appends the decoded bytes of `text` to `out` ("+" stays
/// "+"); the count of bytes appended, or DecodingError for a "%" without two
/// hexadecimal digits after it (what came before it stays appended).
struct PercentEncoding {
  static Result<size_t> decode(std::string& out, std::string_view text);
};

/// One name and value of a query text, as offsets into it.
struct Pair {
  bool name_needs_decoding = false;
  bool value_needs_decoding = false;
  uint32_t name_offset = 0, name_length = 0;
  uint32_t value_offset = 0, value_length = 0;
};

/// Splits a query text ("a=1&b", without its "?") into pairs.
class Scanner {
 public:
  explicit Scanner(std::string_view query) : query_(query) {}
  /// The next pair; pairs with an empty name ("=x") are skipped.
  std::optional<Pair> next();
  std::string_view query() const { return query_; }

 private:
  std::string_view query_;
  size_t position_ = 0;
};

class QueryStringMap {
 public:
  struct Param {
    uint32_t name_offset = 0, name_length = 0;
    uint64_t name_hash = 0;
    uint32_t value_offset = 0, value_length = 0;
    bool from_route = false;
  };

  /// Route parameters, then the query's pairs. A parameter or pair whose
  /// name or value does not decode is left out, and so is a query pair named
  /// like a route parameter.
  static QueryStringMap initWithScanner(std::span<const router::Param> route_params, Scanner scanner);

  size_t size() const { return params_.size(); }
  std::string_view name(size_t i) const { return bytes(params_[i].name_offset, params_[i].name_length); }
  std::string_view value(size_t i) const { return bytes(params_[i].value_offset, params_[i].value_length); }
  const Param& param(size_t i) const { return params_[i]; }

  /// Walks the distinct names, each with its values in order.
  class Iterator {
   public:
    explicit Iterator(const QueryStringMap& map) : map_(map), visited_(map.size(), false) {}
    struct Entry {
      std::string_view name;
      /// The filled prefix of the caller's slots.
      std::span<std::string_view> values;
    };
    /// The next name with up to `slots.size()` of its values (a name with
    /// more values comes back again with the rest). `slots` is not empty.
    std::optional<Entry> next(std::span<std::string_view> slots);

   private:
    const QueryStringMap& map_;
    std::vector<bool> visited_;
    size_t index_ = 0;
  };

 private:
  std::string_view bytes(uint32_t offset, uint32_t length) const {
    return std::string_view(decoded_).substr(offset, length);
  }

  std::string decoded_;
  std::vector<Param> params_;
};

}  // namespace qir::query_string_map
