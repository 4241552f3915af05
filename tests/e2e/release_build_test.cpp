// Properties of the shipped (release) build of the qir executable.
#include <gtest/gtest.h>

#include "support/support.h"

namespace {

// mimalloc replaces the process allocator; a linker that drops the library
// silently would leave glibc's malloc in place. mimalloc's verbose switch
// makes it report itself at start-up, which only happens when it is the
// allocator that is linked and in use.
TEST(ReleaseBuild, AllocatorIsMimalloc) {
#if defined(QIR_SANITIZED)
  GTEST_SKIP() << "sanitizer builds use the sanitizer's allocator";
#else
  auto r = qir::test::runQir({"help"}, {.env = {{"MIMALLOC_VERBOSE", "1"}}});
  EXPECT_NE(r.err.find("mimalloc:"), std::string::npos) << r.err;
#endif
}

}  // namespace
