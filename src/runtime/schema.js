
  // The schema encoding: little-endian integers, strings and arrays behind
  // a 32-bit count. Multi-byte values pass byte by byte through one scratch
  // word, so they take the host's order, little-endian wherever pages run.
  var scratch = new Int32Array(1);
  var scratchFloat = new Float32Array(scratch.buffer);
  var scratchInt16 = new Int16Array(scratch.buffer);
  var scratchUint16 = new Uint16Array(scratch.buffer);
  var scratchUint32 = new Uint32Array(scratch.buffer);
  var scratchBytes = new Uint8Array(scratch.buffer);
  var scratchInt8 = new Int8Array(scratch.buffer);
  var textDecoder, textEncoder;
  var ArrayBufferForCopies = typeof SharedArrayBuffer === "function" ? SharedArrayBuffer : ArrayBuffer;

  var ByteBuffer = class ByteBuffer {
    constructor(data, addViewSize) {
      if (data !== undefined && !(data instanceof Uint8Array))
        throw new Error("Must initialize a ByteBuffer with a Uint8Array");
      this.data = data === undefined ? new Uint8Array(256) : data;
      this.index = 0;
      this.length = data === undefined ? 0 : data.length;
    }

    toUint8Array() {
      return this.data.subarray(0, this.length);
    }

    // The bytes a read needs must lie within the storage.
    take(count) {
      if (this.index + count > this.data.length) throw new Error("Index out of bounds");
      var at = this.index;
      this.index += count;
      return at;
    }

    load(count) {
      var at = this.take(count);
      for (var i = 0; i < count; i++) scratchBytes[i] = this.data[at + i];
    }

    readByte() {
      return this.data[this.take(1)];
    }
    readInt8() {
      scratchBytes[0] = this.data[this.take(1)];
      return scratchInt8[0];
    }
    readUint16() {
      this.load(2);
      return scratchUint16[0];
    }
    readInt16() {
      this.load(2);
      return scratchInt16[0];
    }
    readUint32() {
      this.load(4);
      return scratchUint32[0];
    }
    readInt32() {
      this.load(4);
      return scratch[0];
    }
    readFloat32() {
      this.load(4);
      return scratchFloat[0];
    }
    readVarUint() {
      return this.readUint32();
    }
    readVarInt() {
      return this.readInt32();
    }
    readVarFloat() {
      var at = this.index;
      if (this.readByte() === 0) return 0;
      this.index = at;
      var word = this.readUint32();
      scratchUint32[0] = (word << 23) | (word >>> 9);
      return scratchFloat[0];
    }
    readLowPrecisionFloat() {
      return this.readVarInt() / ByteBuffer.LOW_PRECISION_VALUE;
    }
    readString() {
      var count = this.readUint32();
      var at = this.index;
      this.index += count;
      textDecoder = textDecoder || new TextDecoder("utf-8");
      return textDecoder.decode(this.data.subarray(at, at + count));
    }
    readByteArray() {
      var count = this.readUint32();
      if (this.index + count > this.data.length) throw new Error("Read array out of bounds");
      var copy = new Uint8Array(new ArrayBufferForCopies(count));
      copy.set(this.data.subarray(this.index, this.index + count));
      this.index += count;
      return copy;
    }
    readUint32ByteArray() {
      var bytes = this.readByteArray();
      return new Uint32Array(bytes.buffer, 0, bytes.length >> 2);
    }
    readInt8ByteArray() {
      var bytes = this.readByteArray();
      return new Int8Array(bytes.buffer, 0, bytes.length);
    }
    readInt16ByteArray() {
      var bytes = this.readByteArray();
      return new Int16Array(bytes.buffer, 0, bytes.length >> 1);
    }
    readInt32ByteArray() {
      var bytes = this.readByteArray();
      return new Int32Array(bytes.buffer, 0, bytes.length >> 2);
    }
    readFloat32ByteArray() {
      var bytes = this.readByteArray();
      return new Float32Array(bytes.buffer, 0, bytes.length >> 2);
    }
    // Up to a zero byte or the byte before the end; the last byte read is
    // not part of the text.
    readAlphanumeric() {
      var codes = [];
      var code;
      do {
        code = this.readByte();
        codes.push(code);
      } while (code !== 0 && this.index < this.length - 1);
      codes.pop();
      return String.fromCharCode.apply(null, codes);
    }

    grow(count) {
      if (this.length + count > this.data.length) {
        var data = new Uint8Array(((this.length + count) << 1) * ByteBuffer.WIGGLE_ROOM);
        data.set(this.data);
        this.data = data;
      }
      var at = this.length;
      this.length += count;
      return at;
    }

    store(count) {
      var at = this.grow(count);
      for (var i = 0; i < count; i++) this.data[at + i] = scratchBytes[i];
    }

    writeByte(value) {
      this.data[this.grow(1)] = value;
    }
    writeInt8(value) {
      this.data[this.grow(1)] = value;
    }
    writeUint16(value) {
      scratchUint16[0] = value;
      this.store(2);
    }
    writeInt16(value) {
      scratchInt16[0] = value;
      this.store(2);
    }
    writeUint32(value) {
      scratchUint32[0] = value;
      this.store(4);
    }
    writeInt32(value) {
      scratch[0] = value;
      this.store(4);
    }
    writeFloat32(value) {
      scratchFloat[0] = value;
      this.store(4);
    }
    writeVarUint(value) {
      this.writeUint32(value);
    }
    writeVarInt(value) {
      this.writeInt32(value);
    }
    writeVarFloat(value) {
      scratchFloat[0] = value;
      var word = scratchUint32[0];
      word = (word << 9) | (word >>> 23);
      scratchUint32[0] = word;
      if ((word & 255) === 0) {
        this.writeByte(0);
        return;
      }
      this.store(4);
    }
    writeLowPrecisionFloat(value) {
      this.writeVarInt(Math.round(ByteBuffer.LOW_PRECISION_VALUE * value));
    }
    writeByteArray(bytes) {
      this.writeUint32(bytes.length);
      this.data.set(bytes, this.grow(bytes.length));
    }
    writeTypedArray(array) {
      this.writeByteArray(new Uint8Array(array.buffer, array.byteOffset, array.byteLength));
    }
    writeUint16ByteArray(array) {
      this.writeTypedArray(array);
    }
    writeUint32ByteArray(array) {
      this.writeTypedArray(array);
    }
    writeInt8ByteArray(array) {
      this.writeTypedArray(array);
    }
    writeInt16ByteArray(array) {
      this.writeTypedArray(array);
    }
    writeInt32ByteArray(array) {
      this.writeTypedArray(array);
    }
    writeFloat32Array(array) {
      this.writeTypedArray(array);
    }
    writeString(text) {
      // Counted first in code units; rewritten when the UTF-8 bytes differ.
      // A code unit takes up to three bytes.
      var countAt = this.length;
      this.writeUint32(text.length);
      var start = this.grow(text.length * 3 + 5);
      textEncoder = textEncoder || new TextEncoder();
      var written = textEncoder.encodeInto(text, this.data.subarray(start)).written;
      this.length = start + written;
      if (written !== text.length) {
        scratchUint32[0] = written;
        for (var i = 0; i < 4; i++) this.data[countAt + i] = scratchBytes[i];
      }
    }
    writeAlphanumeric(text) {
      if (this.length + 1 > this.data.length) throw new Error("Index out of bounds");
      for (var i = 0; i < text.length; i++) {
        var code = text.charCodeAt(i);
        if (code > 127) throw new Error("Non-ascii character at char " + i + " :" + text);
        this.writeByte(code);
      }
      this.writeByte(0);
    }
  };
  ByteBuffer.WIGGLE_ROOM = 1;
  ByteBuffer.LOW_PRECISION_VALUE = 1000;

  // Names map to numbers and numbers to themselves: a decoded byte passed
  // through one is its number when known, undefined otherwise.
  var schemaEnum = (values) => {
    var table = {};
    for (var name in values) table[(table[name] = values[name])] = values[name];
    return table;
  };
  var Loader = schemaEnum({ jsx: 1, js: 2, ts: 3, tsx: 4, css: 5, file: 6, json: 7 });
  var MessageKind = schemaEnum({ err: 1, warn: 2, note: 3, debug: 4 });
  var Reloader = schemaEnum({ disable: 1, live: 2, fast_refresh: 3 });
  var WebsocketMessageKind = schemaEnum({
    welcome: 1,
    file_change_notification: 2,
    build_success: 3,
    build_fail: 4,
    manifest_success: 5,
    manifest_fail: 6,
  });
  var WebsocketCommandKind = schemaEnum({ build: 1, manifest: 2 });

  var decodeWebsocketMessage = (bb) => ({
    timestamp: bb.readUint32(),
    kind: WebsocketMessageKind[bb.readByte()],
  });
  var decodeWebsocketMessageWelcome = (bb) => ({
    epoch: bb.readUint32(),
    javascriptReloader: Reloader[bb.readByte()],
  });
  var decodeWebsocketMessageFileChangeNotification = (bb) => ({
    id: bb.readUint32(),
    loader: Loader[bb.readByte()],
  });
  var decodeBuildHead = (bb) => ({
    id: bb.readUint32(),
    from_timestamp: bb.readUint32(),
    loader: Loader[bb.readByte()],
    module_path: bb.readString(),
  });
  var decodeWebsocketMessageBuildSuccess = (bb) => {
    var result = decodeBuildHead(bb);
    result.blob_length = bb.readUint32();
    return result;
  };
  var decodeWebsocketMessageBuildFailure = (bb) => {
    var result = decodeBuildHead(bb);
    result.log = decodeLog(bb);
    return result;
  };
  var decodeList = (bb, decode) => {
    var count = bb.readVarUint();
    var list = [];
    for (var i = 0; i < count; i++) list.push(decode(bb));
    return list;
  };
  var decodeLog = (bb) => ({
    warnings: bb.readUint32(),
    errors: bb.readUint32(),
    msgs: decodeList(bb, decodeMessage),
  });
  var decodeMessage = (bb) => ({
    kind: MessageKind[bb.readVarUint()],
    data: decodeMessageData(bb),
    notes: decodeList(bb, decodeMessageData),
  });
  var decodeMessageData = (bb) => {
    var result = {};
    for (;;) {
      switch (bb.readByte()) {
        case 0:
          return result;
        case 1:
          result.text = bb.readString();
          break;
        case 2:
          result.location = decodeLocation(bb);
          break;
        default:
          throw new Error("Attempted to parse invalid message");
      }
    }
  };
  var decodeLocation = (bb) => ({
    file: bb.readString(),
    namespace: bb.readString(),
    line: bb.readInt32(),
    column: bb.readInt32(),
    line_text: bb.readString(),
    suggestion: bb.readString(),
    offset: bb.readVarUint(),
  });
