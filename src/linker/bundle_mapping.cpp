#include "linker/bundle_mapping.h"

// The bundle reader is built apart from the linker; until it is in the tree
// no bundle can be loaded, so nothing is ever mapped.
#if __has_include("node_module_bundle/node_module_bundle.h")
#include "node_module_bundle/node_module_bundle.h"
#define QIR_LINKER_HAS_BUNDLE_READER 1
#endif

namespace qir::linker {

#ifdef QIR_LINKER_HAS_BUNDLE_READER
Result<BundleOutcome> mapIntoBundle(Linker& linker, ParseResult& result, uint32_t index,
                                    const resolver::Result& target) {
  return mapIntoBundleOf(*linker.options->node_modules_bundle, linker, result, index, target);
}

std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle& bundle) { return bundle.bundle.url_path; }
#else
Result<BundleOutcome> mapIntoBundle(Linker&, ParseResult&, uint32_t, const resolver::Result&) {
  return BundleOutcome::not_in_bundle;
}

std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle&) { return {}; }
#endif

}  // namespace qir::linker
