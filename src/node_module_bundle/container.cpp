/*
 * Turns a bundle container and the records inside it into bytes and back, with one encode and
 * decode pair per record. The outermost record is a message of tagged optional fields, while the
 * records nested in it carry no tags and are told apart by position alone. Both halves of a pair
 * therefore have to handle the same fields in the same order and width, or what follows is
 * misread. The first failing write or read ends the whole call with its error, so a decode never
 * returns a half-filled record.
 */
#include "node_module_bundle/container.h"

namespace qir::node_module_bundle {

using api::schema::Reader;
using api::schema::Writer;

// A span is two 32-bit numbers, 8 bytes, and takes the same room however long the text it points
// at is.
Result<void> ByteSpan::encode(Writer& w) const {
  QIR_TRY_VOID(w.writeInt(offset));
  return w.writeInt(length);
}

Result<ByteSpan> ByteSpan::decode(Reader& r) {
  ByteSpan s;
  s.offset = QIR_TRY(r.readUint32());
  s.length = QIR_TRY(r.readUint32());
  return s;
}

Result<void> JavascriptBundledModule::encode(Writer& w) const {
  QIR_TRY_VOID(path.encode(w));
  QIR_TRY_VOID(code.encode(w));
  QIR_TRY_VOID(w.writeInt(package_id));
  QIR_TRY_VOID(w.writeInt(id));
  // One byte on the wire, the only field here narrower than 32 bits, which decode matches with
  // readByte.
  return w.writeByte(extension_length);
}

Result<JavascriptBundledModule> JavascriptBundledModule::decode(Reader& r) {
  JavascriptBundledModule m;
  m.path = QIR_TRY(ByteSpan::decode(r));
  m.code = QIR_TRY(ByteSpan::decode(r));
  m.package_id = QIR_TRY(r.readUint32());
  m.id = QIR_TRY(r.readUint32());
  m.extension_length = QIR_TRY(r.readByte());
  return m;
}

Result<void> JavascriptBundledPackage::encode(Writer& w) const {
  QIR_TRY_VOID(name.encode(w));
  QIR_TRY_VOID(version.encode(w));
  QIR_TRY_VOID(w.writeInt(hash));
  QIR_TRY_VOID(w.writeInt(first_module));
  return w.writeInt(module_count);
}

Result<JavascriptBundledPackage> JavascriptBundledPackage::decode(Reader& r) {
  JavascriptBundledPackage p;
  p.name = QIR_TRY(ByteSpan::decode(r));
  p.version = QIR_TRY(ByteSpan::decode(r));
  p.hash = QIR_TRY(r.readUint32());
  p.first_module = QIR_TRY(r.readUint32());
  p.module_count = QIR_TRY(r.readUint32());
  return p;
}

Result<void> JavascriptBundleIndex::encode(Writer& w) const {
  QIR_TRY_VOID(w.writeArray(std::span<const JavascriptBundledModule>(modules)));
  QIR_TRY_VOID(w.writeArray(std::span<const JavascriptBundledPackage>(packages)));
  QIR_TRY_VOID(w.writeArray(etag));
  QIR_TRY_VOID(w.writeInt(generated_ms));
  QIR_TRY_VOID(w.writeArray(reserved));
  QIR_TRY_VOID(w.writeArray(url_path));
  return w.writeArray(string_table);
}

Result<JavascriptBundleIndex> JavascriptBundleIndex::decode(Reader& r) {
  JavascriptBundleIndex b;
  // Modules can be read with one fixed element size because they hold spans instead of text: 8 + 8
  // for the spans, 4 + 4 for the ids and 1 for the extension length make 25 bytes. A field added
  // to the record has to be reflected in kWireSize too.
  b.modules = QIR_TRY(r.readArray<JavascriptBundledModule>(JavascriptBundledModule::kWireSize,
                                                           JavascriptBundledModule::decode));
  // Likewise fixed in size: two spans of 8 and three numbers of 4 make 28 bytes.
  b.packages = QIR_TRY(r.readArray<JavascriptBundledPackage>(JavascriptBundledPackage::kWireSize,
                                                             JavascriptBundledPackage::decode));
  b.etag = QIR_TRY(r.readBytes());
  b.generated_ms = QIR_TRY(r.readUint32());
  b.reserved = QIR_TRY(r.readBytes());
  b.url_path = QIR_TRY(r.readBytes());
  b.string_table = QIR_TRY(r.readBytes());
  return b;
}

Result<void> LoadedFramework::encode(Writer& w) const {
  QIR_TRY_VOID(w.writeArray(entry_point));
  QIR_TRY_VOID(w.writeArray(package));
  QIR_TRY_VOID(w.writeBool(development));
  QIR_TRY_VOID(w.writeBool(client));
  QIR_TRY_VOID(w.writeInt(env_behavior));
  QIR_TRY_VOID(w.writeArray(std::span<const std::string_view>(env_default_keys)));
  QIR_TRY_VOID(w.writeArray(std::span<const std::string_view>(env_default_values)));
  QIR_TRY_VOID(w.writeArray(env_prefix));
  return w.writeByte(css_mode);
}

Result<LoadedFramework> LoadedFramework::decode(Reader& r) {
  LoadedFramework f;
  f.entry_point = QIR_TRY(r.readBytes());
  f.package = QIR_TRY(r.readBytes());
  f.development = QIR_TRY(r.readBool());
  f.client = QIR_TRY(r.readBool());
  // The limit passed here and for css_mode bounds the accepted values, so a new enum value needs
  // its constant raised as well.
  f.env_behavior = QIR_TRY(r.readEnum32(kMaxEnvBehavior));
  f.env_default_keys = QIR_TRY(r.readStringArray());
  f.env_default_values = QIR_TRY(r.readStringArray());
  f.env_prefix = QIR_TRY(r.readBytes());
  f.css_mode = QIR_TRY(r.readEnum8(kMaxCssMode));
  return f;
}

Result<void> LoadedRoutes::encode(Writer& w) const {
  QIR_TRY_VOID(w.writeArray(dir));
  QIR_TRY_VOID(w.writeArray(std::span<const std::string_view>(extensions)));
  QIR_TRY_VOID(w.writeArray(static_dir));
  return w.writeArray(asset_prefix);
}

Result<LoadedRoutes> LoadedRoutes::decode(Reader& r) {
  LoadedRoutes l;
  l.dir = QIR_TRY(r.readBytes());
  l.extensions = QIR_TRY(r.readStringArray());
  l.static_dir = QIR_TRY(r.readBytes());
  l.asset_prefix = QIR_TRY(r.readBytes());
  return l;
}

// An unset field leaves no trace, not even its tag: with only format_version and code_end set, the
// output is tag 1, a number, tag 5, a number, then the end of the message.
Result<void> JavascriptBundleContainer::encode(Writer& w) const {
  if (format_version) {
    QIR_TRY_VOID(w.writeTag(1));
    QIR_TRY_VOID(w.writeInt(*format_version));
  }
  if (bundle) {
    QIR_TRY_VOID(w.writeTag(2));
    QIR_TRY_VOID(bundle->encode(w));
  }
  if (framework) {
    QIR_TRY_VOID(w.writeTag(3));
    QIR_TRY_VOID(framework->encode(w));
  }
  if (routes) {
    QIR_TRY_VOID(w.writeTag(4));
    QIR_TRY_VOID(routes->encode(w));
  }
  if (code_end) {
    QIR_TRY_VOID(w.writeTag(5));
    QIR_TRY_VOID(w.writeInt(*code_end));
  }
  // Needed even when no field is set, since decode succeeds only on reaching tag 0.
  return w.endMessage();
}

Result<JavascriptBundleContainer> JavascriptBundleContainer::decode(Reader& r) {
  JavascriptBundleContainer c;
  // Fields may come in any order, and a repeated tag overwrites the earlier value. Each break
  // leaves only the switch, so the loop goes on to the next tag.
  while (true) {
    switch (QIR_TRY(r.nextTag())) {
      case 0: return c;
      case 1: c.format_version = QIR_TRY(r.readUint32()); break;
      case 2: c.bundle = QIR_TRY(JavascriptBundleIndex::decode(r)); break;
      case 3: c.framework = QIR_TRY(LoadedFramework::decode(r)); break;
      case 4: c.routes = QIR_TRY(LoadedRoutes::decode(r)); break;
      case 5: c.code_end = QIR_TRY(r.readUint32()); break;
      // A field carries no length after its tag, so an unknown one cannot be stepped over and the
      // message is rejected.
      default: return Error::InvalidMessage;
    }
  }
}

}  // namespace qir::node_module_bundle
