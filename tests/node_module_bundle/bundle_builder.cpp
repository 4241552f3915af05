/*
 * Assembles bundle files from package specs, and offers a fixed container as sample data.
 * buildBundle grows two buffers side by side: the file bytes, which the code spans index, and the
 * string table, which the name, version and path spans index. The container is encoded after the
 * last code byte, and its offset is then patched into the header that was written first.
 */
#include "bundle_builder.h"

#include "api/schema_codec.h"

namespace qir::node_module_bundle::test {

namespace {

// The span is taken before the text is added, so it starts at the old end: after "react", "18.2.0"
// gets {5, 6}. Equal texts are stored again, not shared.
ByteSpan append(std::string& table, const std::string& text) {
  ByteSpan span{static_cast<uint32_t>(table.size()), static_cast<uint32_t>(text.size())};
  table += text;
  return span;
}

uint8_t extensionLength(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // The dot counts, so index.js gives 3; a dot in a folder name, as in v1.2/LICENSE, belongs to no
  // extension and gives 0.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  return static_cast<uint8_t>(path.size() - dot);
}

}  // namespace

std::string buildBundle(const BundleSpec& spec) {
  std::string file(kInitialHeader);
  file += spec.runtime;
  file += "\n\n";
  std::string table;
  JavascriptBundleIndex index;
  for (const PackageSpec& p : spec.packages) {
    JavascriptBundledPackage pkg;
    pkg.name = append(table, p.name);
    pkg.version = append(table, p.version);
    pkg.hash = p.hash;
    pkg.first_module = static_cast<uint32_t>(index.modules.size());
    pkg.module_count = static_cast<uint32_t>(p.modules.size());
    for (const ModuleSpec& m : p.modules) {
      JavascriptBundledModule mod;
      mod.path = append(table, m.path);
      mod.code = ByteSpan{static_cast<uint32_t>(file.size()), static_cast<uint32_t>(m.code.size())};
      file += m.code;
      // The package is pushed after its modules, so the current size is the index it will get.
      mod.package_id = static_cast<uint32_t>(index.packages.size());
      mod.id = m.id;
      mod.extension_length = extensionLength(m.path);
      index.modules.push_back(mod);
    }
    index.packages.push_back(pkg);
  }
  const uint32_t code_end = static_cast<uint32_t>(file.size());
  index.etag = "1f2e3d";
  index.generated_ms = 123456;
  index.url_path = "/node_modules.1f2e3d.qir";
  index.string_table = table;
  JavascriptBundleContainer c;
  c.format_version = 1;
  c.bundle = std::move(index);
  c.framework = spec.framework;
  c.routes = spec.routes;
  c.code_end = code_end;
  MutableString out;
  api::schema::MutableStringWriter sink(out);
  api::schema::Writer w(sink);
  if (!c.encode(w).ok()) return {};
  file += out.view();
  // Little-endian: an offset of 70150 (0x11206) is stored as 06 12 01 00.
  for (int i = 0; i < 4; i++) file[kContainerOffsetAt + i] = static_cast<char>(code_end >> (8 * i));
  return file;
}

uint32_t containerOffset(const std::string& file) {
  uint32_t v = 0;
  // Without the unsigned cast a byte of 0x80 or more could be sign-extended and fill the higher
  // bits.
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(file[kContainerOffsetAt + i])) << (8 * i);
  return v;
}

JavascriptBundleContainer sampleContainer() {
  static const std::string table = "reactreact-dom18.2.0index.jscjs/react.development.js";
  JavascriptBundleIndex index;
  index.modules = {
      JavascriptBundledModule{{19, 8}, {100, 50}, 0, 0x1234, 3},
      JavascriptBundledModule{{27, 27}, {150, 70000}, 1, 0xfedcba98, 3},
  };
  index.packages = {
      JavascriptBundledPackage{{0, 5}, {13, 6}, 111, 0, 1},
      JavascriptBundledPackage{{5, 9}, {13, 6}, 222, 1, 1},
  };
  index.etag = "abc123";
  index.generated_ms = 0x01020304;
  // The length is explicit because a view made from the literal alone would end at the first zero
  // byte.
  index.reserved = std::string_view("\0\0\0\0", 4);
  index.url_path = "/node_modules.abc123.qir";
  index.string_table = table;
  LoadedFramework f;
  f.entry_point = "./client.js";
  f.package = "qir-framework-next";
  f.development = true;
  f.client = true;
  f.env_behavior = 2;
  f.env_default_keys = {"NODE_ENV", "API"};
  f.env_default_values = {"development", ""};
  f.env_prefix = "NEXT_PUBLIC_";
  f.css_mode = 2;
  LoadedRoutes r;
  r.dir = "pages";
  r.extensions = {"js", "tsx"};
  r.static_dir = "public";
  r.asset_prefix = "/_next/";
  JavascriptBundleContainer c;
  c.format_version = 1;
  c.bundle = std::move(index);
  c.framework = std::move(f);
  c.routes = std::move(r);
  // Ends where the second module's code does: 150 + 70000.
  c.code_end = 70150;
  return c;
}

}  // namespace qir::node_module_bundle::test
