#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace qir::platform {

SharedLibrary SharedLibrary::open(const char* soname, std::string& why) {
  SharedLibrary library;
  // The library's own calls bind when first made (what we call of it is
  // looked up at once by `find`); local, as nothing else binds to it by
  // name.
  library.handle_ = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!library.handle_ && why.empty()) {
    const char* message = ::dlerror();
    why = message ? message : soname;
  }
  return library;
}

void* SharedLibrary::findAddress(const char* name, std::string& why) const {
  if (!handle_) return nullptr;
  void* address = ::dlsym(handle_, name);
  if (!address && why.empty()) why = std::string("no symbol ") + name;
  return address;
}

void SharedLibrary::unavailable(const char* soname, const std::string& why) {
  std::string line = std::string("error: Cannot load ") + soname + ": " + why + "\n";
  (void)!::write(2, line.data(), line.size());
  std::_Exit(1);
}

}  // namespace qir::platform
