// One input as the bytes of an HTTP request head: the empty lines before
// it passed over and parsed as the server parses it (a head that has not
// ended judged as one too long for the buffer), its body's framing
// judged, then admitted (method, Host, absolute-form target, target
// decoding) against a server bound to 127.0.0.1:3000 with an origin option.
// Field values end in no whitespace and a folded head is refused; an
// admitted target holds no NUL and decodes to the same bytes once
// percent-encoded again; every recognised method's name maps back to it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "http/message_framing.h"
#include "http/picohttpparser.h"
#include "http/request_admission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qir::http;
  static const ServerNames names("127.0.0.1", 3000, "http", "dev.example.test:8080", "dev.example.test");
  constexpr size_t kMaxHeaders = 100;
  phr_header headers[kMaxHeaders];
  const char *method, *path;
  size_t method_len, path_len, num_headers = kMaxHeaders;
  int minor = 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  // Empty lines before the request line, passed over as the server does.
  const LeadingLines lines = leadingEmptyLines(std::string_view(bytes, size));
  if (lines.bytes > size || (lines.then == LeadingLines::Then::request && lines.bytes == size)) abort();
  if (lines.then != LeadingLines::Then::request) return 0;
  bytes += lines.bytes;
  size -= lines.bytes;
  if (size > 0 && (bytes[0] == '\n' || (bytes[0] == '\r' && size > 1 && bytes[1] == '\n'))) abort();
  int parsed = phr_parse_request(bytes, size, &method, &method_len, &path, &path_len, &minor, headers, &num_headers, 0);
  if (parsed == -2) {
    // A head that has not ended, as the server judges one that fills its
    // buffer: what it names of the request line lies in the bytes, and a
    // target that runs over is the rest of the bytes.
    const std::string_view head_bytes(bytes, size);
    const OverlongHead head = overlongHead(head_bytes);
    auto inside = [&](std::string_view part) {
      return part.data() >= head_bytes.data() && part.data() + part.size() <= head_bytes.data() + head_bytes.size();
    };
    if (head.part != OverlongHead::Part::unreadable) {
      if (head.method.empty() || head.target.empty() || !inside(head.method) || !inside(head.target)) abort();
      if (head.method.find_first_of(" \r\n") != std::string_view::npos) abort();
      if (head.target.find_first_of(" \n") != std::string_view::npos) abort();
    }
    if (head.part == OverlongHead::Part::target && head.target.data() + head.target.size() != bytes + size) abort();
    if (head.part == OverlongHead::Part::header_lines && head_bytes.find('\n') == std::string_view::npos) abort();
  }
  if (parsed <= 0) return 0;
  ParsedRequest request;
  takeParsedHead(request, std::string_view(method, method_len), std::string_view(path, path_len), minor,
                 std::span<const phr_header>(headers, num_headers));
  // Field values end in no whitespace; a folded line is refused.
  bool folded = false;
  for (const auto& header : request.headers) {
    if (!header.value.empty() && (header.value.back() == ' ' || header.value.back() == '\t')) abort();
    folded = folded || header.name.empty();
  }

  // The body's framing: a refusal says why; chunks and a length never both.
  const BodyFraming framing = bodyFramingOf(request);
  if (framing.kind == BodyFraming::Kind::refused && framing.reason.empty()) abort();
  if (folded && framing.kind != BodyFraming::Kind::refused) abort();
  if (framing.kind != BodyFraming::Kind::length && framing.length != 0) abort();

  auto outcome = admitRequest(request, names);
  if (const auto* refused = std::get_if<Refusal>(&outcome)) {
    if (refused->reason.empty()) abort();
    return 0;
  }
  const AdmittedRequest& admitted = std::get<AdmittedRequest>(outcome);
  if (admitted.url.find('\0') != std::string::npos) abort();
  if (methodFromName(methodName(admitted.method)) != admitted.method) abort();

  static const char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : admitted.url) {
    encoded.push_back('%');
    encoded.push_back(kDigits[c >> 4]);
    encoded.push_back(kDigits[c & 15]);
  }
  auto again = decodeTarget(encoded);
  if (!again.ok() || *again != admitted.url) abort();

  auto record = Request::admit(request);
  if (record.ok()) {
    // A copy is whole: its texts are its own and the same.
    const Request copy = *record;
    const std::string_view url = copy.url();
    for (std::string_view part : {copy.extension(), copy.firstSegment(), copy.queryString()}) {
      if (!part.empty() && (part.data() < url.data() || part.data() + part.size() > url.data() + url.size())) abort();
    }
    if (copy.url() != record->url() || copy.path() != record->path() || (!copy.url().empty() && copy.url().data() == record->url().data()))
      abort();
  }
  return 0;
}
