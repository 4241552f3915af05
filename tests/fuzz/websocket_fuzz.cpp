// One input as the bytes a websocket client sends, received in pieces the
// way the client's thread reads them: each piece is appended to the
// 4096-byte receive buffer, every complete frame is parsed, unmasked and
// given to the message reader (frame rules, reassembly), a partial frame
// waits at the front for the next piece. The first byte sets the piece
// size. Each frame's header is written back and parsed again to the same
// length; no message or control payload exceeds its bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/websocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qir::http;
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) * 17 + 1;
  data++;
  size--;
  constexpr size_t kCapacity = kFrameBufferSize;
  static uint8_t buffer[kCapacity];
  size_t buffered = 0;
  MessageReader reader;
  while (size > 0) {
    size_t n = piece < kCapacity - buffered ? piece : kCapacity - buffered;
    if (n > size) n = size;
    std::memcpy(buffer + buffered, data, n);
    data += n;
    size -= n;
    buffered += n;
    size_t offset = 0;
    while (offset < buffered) {
      std::span<uint8_t> rest(buffer + offset, buffered - offset);
      ParsedFrame frame = parseClientFrame(rest, kCapacity);
      if (frame.status == ParsedFrame::Status::incomplete) break;
      if (frame.status == ParsedFrame::Status::invalid) {
        if (MessageReader::refused(frame.error).kind != MessageReader::Event::Kind::fail) abort();
        return 0;
      }
      if (frame.frame_length > rest.size() || frame.payload_offset + frame.payload_length != frame.frame_length) abort();
      std::span<uint8_t> payload = rest.subspan(frame.payload_offset, static_cast<size_t>(frame.payload_length));
      unmask(payload, frame.mask_key);
      MessageReader::Event event = reader.take(frame, payload);
      switch (event.kind) {
        case MessageReader::Event::Kind::fail: return 0;
        case MessageReader::Event::Kind::message:
          if (event.payload.size() > MessageReader::kMaxMessage || (event.opcode != 1 && event.opcode != 2)) abort();
          break;
        case MessageReader::Event::Kind::ping:
        case MessageReader::Event::Kind::close:
          if (event.payload.size() > 125 || frame.header.rsv1 || frame.header.rsv2 || frame.header.rsv3) abort();
          break;
        default: break;
      }

      uint8_t header[14];
      size_t header_length = encodeFrameHeader(frame.header, frame.payload_length, header);
      std::memcpy(header + header_length, frame.mask_key, 4);
      ParsedFrame again = parseClientFrame(std::span<const uint8_t>(header, header_length + 4), kCapacity);
      if (again.status == ParsedFrame::Status::invalid || again.payload_length != frame.payload_length ||
          again.header.opcode != frame.header.opcode) {
        abort();
      }
      offset += frame.frame_length;
    }
    std::memmove(buffer, buffer + offset, buffered - offset);
    buffered -= offset;
    // A partial frame always fits: the parser refuses frames longer than
    // the buffer as soon as their length is known.
    if (buffered == kCapacity) abort();
  }
  return 0;
}
