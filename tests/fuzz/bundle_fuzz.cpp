// One input as a node_modules bundle file, and as the container record of a
// file whose header points at it: loaded, looked up by every package name,
// its texts read and its code part copied; the same bytes are decoded as a
// log message. Whatever the bytes, the reader must return an error or a
// record whose spans lie inside what it read.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/schema_codec.h"
#include "node_module_bundle/node_module_bundle.h"

namespace {

using namespace qir;
using node_module_bundle::NodeModuleBundle;

void loadFile(std::string_view bytes, int null_fd) {
  int fd = memfd_create("bundle", MFD_CLOEXEC);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    if (auto bundle = NodeModuleBundle::loadBundle(fd); bundle.ok()) {
      size_t total = 0;
      for (const auto& pkg : bundle->bundle.packages) {
        if (auto ids = bundle->getPackageIDByName(bundle->str(pkg.name))) total += ids->size();
        total += bundle->str(pkg.version).size();
      }
      for (const auto& m : bundle->bundle.modules) total += bundle->str(m.path).size() + m.code.length;
      if (total == 1) (void)write(null_fd, "", 0);
    }
    (void)NodeModuleBundle::printBundle(fd, null_fd);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The input as a whole file.
  loadFile(input, null_fd);
  // The input as the container of a file with a valid header.
  std::string file(node_module_bundle::kInitialHeader);
  file[node_module_bundle::kContainerOffsetAt] = static_cast<char>(node_module_bundle::kHeaderSize);
  file += input;
  loadFile(file, null_fd);
  // The input as a log message.
  api::schema::Reader reader(input);
  (void)api::schema::MessageData::decode(reader);
  close(null_fd);
  return 0;
}
