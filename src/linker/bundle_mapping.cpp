#include "linker/bundle_mapping.h"

#include "node_module_bundle/node_module_bundle.h"

namespace qir::linker {

Result<BundleOutcome> mapIntoBundle(Linker& linker, ParseResult& result, uint32_t index,
                                    const resolver::Result& target) {
  return mapIntoBundleOf(*linker.options->node_modules_bundle, linker, result, index, target);
}

std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle& bundle) { return bundle.bundle.url_path; }

}  // namespace qir::linker
