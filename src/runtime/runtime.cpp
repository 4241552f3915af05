/*
 * Hands out the script text and build hash as views of compiled-in constants.
 */
#include "runtime/runtime.h"

namespace qir::runtime {

namespace {
#include "runtime/runtime_script.inc"
}  // namespace

std::string_view script() { return kRuntimeScript; }

std::string_view buildHash() { return kRuntimeBuildHash; }

}  // namespace qir::runtime
