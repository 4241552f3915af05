/*
 * Maps error codes to their names and errno values to error codes. Both are plain switches without
 * state, so they can be called from any thread.
 */
#include "global/error.h"

#include <cerrno>

namespace qir {

// The cases expand from the same list as the enum, so an entry added to that list gets its name
// here without an edit.
std::string_view errorName(Error e) {
  switch (e) {
    case Error::None:
      return "None";
#define QIR_ERROR(name) \
  case Error::name:     \
    return #name;
#include "global/error_names.def"
#undef QIR_ERROR
  }
  // Reached only by a value that is not an enumerator, such as a bad cast.
  return "Unexpected";
}

Error errorFromErrno(int err) {
  switch (err) {
    // Result<T> asserts that its error is not None, so pass errno on only after a call has failed.
    case 0: return Error::None;
    case ENOENT: return Error::FileNotFound;
    case EACCES:
    case EPERM: return Error::AccessDenied;
    case ENAMETOOLONG: return Error::NameTooLong;
    case ENOTDIR: return Error::NotDir;
    case EISDIR: return Error::IsDir;
    case EEXIST: return Error::PathAlreadyExists;
    case ENOTEMPTY: return Error::DirNotEmpty;
    case ELOOP: return Error::SymLinkLoop;
    case EMFILE: return Error::ProcessFdQuotaExceeded;
    case ENFILE: return Error::SystemFdQuotaExceeded;
    case ENOMEM: return Error::OutOfMemory;
    case ENOSPC: return Error::NoSpaceLeft;
    case EFBIG: return Error::FileTooBig;
    case EIO: return Error::InputOutput;
    case EPIPE: return Error::BrokenPipe;
    case ECONNRESET: return Error::ConnectionResetByPeer;
    case ECONNREFUSED: return Error::ConnectionRefused;
    case EBUSY:
    case ETXTBSY: return Error::FileBusy;
    case EAGAIN: return Error::WouldBlock;
    case EINVAL: return Error::InvalidArgument;
    case EDQUOT: return Error::DiskQuota;
    case EROFS: return Error::ReadOnlyFileSystem;
    case EMLINK: return Error::LinkQuotaExceeded;
    // Distinct causes end up here as one code; add a case above when callers must tell one apart.
    default: return Error::Unexpected;
  }
}

}  // namespace qir
