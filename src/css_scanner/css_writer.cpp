/*
 * Sends a stylesheet's output straight to the file descriptor through `writeAllToFd`.
 */
#include "css_scanner/css_writer.h"

#include "global/writer.h"

namespace qir::css_scanner {

Result<void> FdOutput::write(std::string_view bytes) { return writeAllToFd(fd, bytes); }

}  // namespace qir::css_scanner
