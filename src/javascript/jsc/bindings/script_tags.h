#pragma once
// The private-data tags of the records that scripts see, in one list: every
// record type takes its tag from here, so that no two share one and each
// keeps the number its class was given. A tag sits in the top 15 bits of an
// object's private data (script_class.h).

#include <cstdint>

// X(record, tag)
#define QIR_SCRIPT_RECORD_TAGS(X) \
  X(Route, 1017)                  \
  X(Headers, 1019)                \
  X(FetchEvent, 1020)             \
  X(Request, 1021)                \
  X(Response, 1022)               \
  X(BuildError, 1023)             \
  X(ResolveError, 1024)

namespace qir::jsc::tag {

#define QIR_X(record, number) inline constexpr uint16_t k##record = number;
QIR_SCRIPT_RECORD_TAGS(QIR_X)
#undef QIR_X

namespace detail {

#define QIR_X(record, number) number,
inline constexpr uint16_t kAll[] = {QIR_SCRIPT_RECORD_TAGS(QIR_X)};
#undef QIR_X

constexpr bool ascending() {
  for (size_t i = 1; i < sizeof kAll / sizeof kAll[0]; ++i)
    if (kAll[i - 1] >= kAll[i]) return false;
  return true;
}

constexpr bool fitFifteenBits() {
  for (uint16_t t : kAll)
    if (t == 0 || t >= (1u << 15)) return false;
  return true;
}

}  // namespace detail

static_assert(detail::ascending(), "the tag list is in ascending order, each tag once");
static_assert(detail::fitFifteenBits(), "a tag is not 0 and fits the top 15 bits of the private data");

}  // namespace qir::jsc::tag
