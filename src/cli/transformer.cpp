#include "cli/transformer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "global/writer.h"
#include "js_ast/arena.h"
#include "js_ast/store.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "resolver/tsconfig_json.h"

namespace qir::bundler {

namespace {

/// Closes a descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

/// Reads the whole file into `buffer`, which is reused from file to file so
/// that its memory is touched once, not once per file.
Result<std::string_view> readWhole(int fd, std::string& buffer) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return Error::IsDir;
  size_t size = static_cast<size_t>(st.st_size);
  if (buffer.size() < size) {
    try {
      buffer.resize(size);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buffer.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errorFromErrno(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return std::string_view(buffer.data(), got);
}

/// The parser's view of the JSX settings; `parts` holds the member names
/// the view points into.
js_parser::Pragma parserPragma(const options::Pragma& jsx, std::vector<std::string_view>& factory,
                               std::vector<std::string_view>& fragment) {
  js_parser::Pragma p;
  if (jsx.factory && !jsx.factory->empty()) {
    factory.assign(jsx.factory->begin(), jsx.factory->end());
    p.factory = factory;
  }
  if (jsx.fragment && !jsx.fragment->empty()) {
    fragment.assign(jsx.fragment->begin(), jsx.fragment->end());
    p.fragment = fragment;
  }
  p.runtime = static_cast<uint8_t>(jsx.runtime);
  p.import_source = jsx.import_source;
  p.classic_import_source = jsx.classic_import_source;
  p.package_name = jsx.package_name;
  p.refresh_runtime = jsx.refresh_runtime;
  p.supports_fast_refresh = jsx.fast_refresh_capable;
  p.jsx_function = jsx.jsx_function;
  p.jsxs_function = jsx.jsx_static_function;
  p.development = jsx.development;
  p.parse = jsx.parse;
  return p;
}

}  // namespace

std::string_view Transformer::keep(std::string text) {
  // Messages in the build's log and the output records point into these
  // texts, and both outlive the transformer: they live for the process.
  static std::deque<std::string> texts;
  texts.push_back(std::move(text));
  return texts.back();
}

Result<void> Transformer::checkNotAnInput(std::string_view relative) {
  // For example --outdir . with a JavaScript entry point. The file the
  // output would replace is compared by identity, which resolves links as
  // the write would and needs one system call, not one per path component.
  std::string name(relative);
  struct stat st;
  if (::fstatat(output_dir_fd, name.c_str(), &st, 0) != 0) return success();
  FileId target{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  for (const InputFile& input : inputs) {
    if (input.id == target) {
      // Named by the input's own real path (a hard link has another).
      char* real = ::realpath(input.path.c_str(), nullptr);
      std::string existing(real ? real : input.path.c_str());
      free(real);
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(),
                             "Refusing to overwrite the input file \"{s}\" with its own output", existing);
      return Error::PathAlreadyExists;
    }
  }
  return success();
}

Transformer::~Transformer() {
  if (cached_dir_fd_ >= 0) ::close(cached_dir_fd_);
}

Result<int> Transformer::openOutputSubdir(std::string_view dir) {
  if (dir.empty()) return output_dir_fd;
  if (cached_dir_fd_ >= 0 && dir == cached_dir_) return cached_dir_fd_;
  if (cached_dir_fd_ >= 0) {
    ::close(cached_dir_fd_);
    cached_dir_fd_ = -1;
  }
  int fd = output_dir_fd;
  auto stepDown = [&](int next) {
    if (fd != output_dir_fd) ::close(fd);
    fd = next;
  };
  std::string_view rest = dir;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string component(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (::mkdirat(fd, component.c_str(), 0755) != 0 && errno != EEXIST) {
      int err = errno;
      stepDown(-1);
      return errorFromErrno(err);
    }
    int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    stepDown(next);
    if (next < 0) return errorFromErrno(err);
  }
  if (fd == output_dir_fd) return fd;
  cached_dir_.assign(dir);
  cached_dir_fd_ = fd;
  return fd;
}

Result<void> Transformer::writeOutputFile(std::string_view relative, std::string_view code) {
  size_t slash = relative.rfind('/');
  std::string_view dir_part = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  for (int attempt = 0;; attempt++) {
    int dir = QIR_TRY(openOutputSubdir(dir_part));
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT && attempt == 0 && dir == cached_dir_fd_) {
      // The cached directory was removed meanwhile: walk and create again.
      ::close(cached_dir_fd_);
      cached_dir_fd_ = -1;
      continue;
    }
    if (fd < 0) return errorFromErrno(errno);
    FdCloser closer{fd};
    return writeAllToFd(fd, code);
  }
}

bool Transformer::readPreserveSetting(std::string_view path, std::string contents) {
  auto fs = fs::FileSystem::init1(cwd);
  if (!fs.ok()) return false;
  // The config and its text live for the process: messages point into them.
  std::string_view kept_path = keep(std::string(path));
  std::string_view kept = keep(std::move(contents));
  auto config = resolver::TSConfigJSON::parse(*log, **fs, kept_path, kept);
  bool preserve = config && config->preserve_imports_not_used_as_values;
  static std::deque<std::unique_ptr<resolver::TSConfigJSON>> configs;
  if (config) configs.push_back(std::move(config));
  return preserve;
}

bool Transformer::preserveUnusedImports(std::string_view abs_path) {
  if (tsconfig_override) {
    if (!override_preserve_) {
      std::string label = cwd + (cwd.ends_with('/') ? "" : "/") + "tsconfig.json";
      override_preserve_ = readPreserveSetting(label, *tsconfig_override);
    }
    return *override_preserve_;
  }
  size_t slash = abs_path.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::string dir(abs_path.substr(0, slash));
  std::vector<std::string> walked;
  bool preserve = false;
  for (;;) {
    if (auto it = preserve_by_dir_.find(dir); it != preserve_by_dir_.end()) {
      preserve = it->second;
      break;
    }
    walked.push_back(dir);
    bool found = false;
    for (const char* name : {"tsconfig.json", "jsconfig.json"}) {
      std::string file = dir + "/" + name;
      int fd;
      do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) continue;
      FdCloser closer{fd};
      std::string text;
      auto read = readWhole(fd, text);
      if (!read.ok()) continue;  // a directory of that name is no config
      text.resize(read->size());
      preserve = readPreserveSetting(file, std::move(text));
      found = true;
      break;
    }
    if (found || dir.empty()) break;
    size_t up = dir.rfind('/');
    dir.resize(up == std::string::npos ? 0 : up);
  }
  for (std::string& w : walked) preserve_by_dir_.emplace(std::move(w), preserve);
  return preserve;
}

Result<void> Transformer::processEntryPoint(std::string_view entry_point, std::vector<options::OutputFile>& outputs,
                                            bool close_input, const options::LoaderMap& loaders,
                                            options::Pragma& jsx) {
  (void)close_input;  // inputs are read whole and closed at once
  // 1. The absolute path, in a 1024-byte buffer with its terminating zero.
  char buf[resolve_path::kJoinBufferSize + 1];
  auto abs = resolve_path::joinAbsStringBuf(cwd, std::span<char>(buf, sizeof buf), {entry_point});
  if (!abs.ok()) return abs.error();
  if (abs->size() >= resolve_path::kJoinBufferSize) return Error::NameTooLong;
  std::string path(*abs);
  // Where the output goes is settled before anything is read.
  std::string_view relative;
  if (output_dir_fd >= 0) {
    relative = keep(QIR_TRY(options::outputPathFor(cwd, entry_point, out_extensions)));
    QIR_TRY_VOID(checkNotAnInput(relative));
  }

  // 2. Read the whole file.
  int in;
  do {
    in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return errorFromErrno(errno);
  std::string_view contents;
  {
    FdCloser closer{in};
    contents = QIR_TRY(readWhole(in, input_buffer_));
  }

  // 4. A file without a known extension is skipped.
  std::string_view ext = options::extensionOf(entry_point);
  auto loader_it = ext.empty() ? loaders.end() : loaders.find(std::string(ext));
  if (loader_it == loaders.end()) return success();
  options::Loader loader = loader_it->second;

  // 3. The source keeps the entry point as it was given.
  std::string_view entry_text = keep(std::string(entry_point));
  logger::Source source = logger::Source::initPathString(entry_text, contents);
  // The contents are freed after this file: the log copies what points into them.
  source.contents_is_recycled = true;

  // 5. Parser options.
  jsx.parse = loader == options::Loader::jsx || loader == options::Loader::tsx;
  std::vector<std::string_view> factory, fragment;
  js_parser::ParserOptions opts;
  opts.jsx = parserPragma(jsx, factory, fragment);
  opts.ts = loader == options::Loader::ts || loader == options::Loader::tsx;
  opts.can_import_from_bundle = false;
  opts.hot_module_reloading = false;
  opts.react_fast_refresh = false;
  opts.module_id_hash = 0;
  opts.transform_require_to_import = false;
  opts.preserve_unused_imports = opts.ts && preserveUnusedImports(path);

  // 6, 7. Parse and print into memory, so that a failure leaves no
  // half-written output behind. The parse's messages reach the build's
  // log on every way out.
  logger::Log temp_log(logger::LogLevel::warn);
  std::string_view code;
  Result<void> printed = success();
  {
    js_ast::Store::create();
    js_ast::Arena arena;
    auto parser = js_parser::Parser::init(opts, temp_log, source, define.get(), arena);
    if (!parser.ok()) {
      printed = parser.error();
    } else {
      auto ast = parser->parse();
      if (!ast.ok()) {
        printed = ast.error();
      } else {
        printed = printModule(*ast, source, print_buffer_, code);
      }
    }
    js_ast::Store::reset();
  }
  temp_log.appendToMaybeRecycled(*log, source);
  QIR_TRY_VOID(printed);

  // 8. Write and record the output.
  options::OutputFile out;
  out.loader = loader;
  out.input = fs::Path::initWithNamespace(entry_text, "file");
  out.size = code.size();
  if (output_dir_fd < 0) {
    QIR_TRY_VOID(writeAllToFd(1, code));
    out.path = fs::Path::init("stdout");
    out.value.kind = options::OutputFileContents::Kind::noop;
    out.value.file.fd = 1;
  } else {
    QIR_TRY_VOID(writeOutputFile(relative, code));
    out.path = fs::Path::init(relative);
    out.value.kind = options::OutputFileContents::Kind::move;
    out.value.file.pathname = relative;
  }
  try {
    outputs.push_back(std::move(out));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

Result<void> printModule(const js_parser::ModuleAst& ast, const logger::Source& source,
                         js_printer::BufferWriter& buffer, std::string_view& out) {
  js_printer::PrinterOptions options;
  options.runtime_helper_refs = ast.runtime_imports;
  js_printer::MemoryWriter writer(buffer);
  writer.reset();
  QIR_TRY_VOID(js_printer::printModule(writer, ast, ast.symbols, source, options));
  out = writer.done();
  return success();
}

Result<void> printModule(const js_parser::ModuleAst& ast, const logger::Source& source, std::string& out) {
  // No linker: the tree's own symbols and runtime references.
  js_printer::PrinterOptions options;
  options.runtime_helper_refs = ast.runtime_imports;
  js_printer::BufferWriter buffer;
  js_printer::MemoryWriter writer(buffer);
  QIR_TRY_VOID(js_printer::printModule(writer, ast, ast.symbols, source, options));
  try {
    out.assign(writer.done());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

}  // namespace qir::bundler
