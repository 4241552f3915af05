// The writers: growth and failure of the buffers, the memory writer's
// finish, the file writer, and concurrent appends to a bundle file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "print_helpers.h"
#include "platform/files.h"
#include "support/support.h"

namespace qir::js_printer::test {
namespace {

// Checks the places printed text can go: a growing memory buffer, a file descriptor, and a bundle
// file that several threads append to. A MemoryWriter fills a BufferWriter and hands out the text
// through done(), while a FileWriter gathers a module in a caller's buffer and writes it when the
// print call ends. The threaded print also takes a lock and returns the span its module occupies
// in the file. The failure cases check which error comes back, that the buffer is empty for the
// next module and that the lock is free again.
TEST(MemoryWriter, AppendGrowthNewlinesAndTerminator) {
  BufferWriter b;
  MemoryWriter w(b);
  w.writeAll("abcde");
  // Five bytes bring the capacity from 0 to 8, and the ninth byte, below, raises it to 20. Both
  // steps fit growth by half the old capacity plus 8.
  EXPECT_EQ(b.text.capacity(), 8u);
  w.writeAll("fgh");
  w.writeAll("i");
  EXPECT_EQ(b.text.capacity(), 20u);
  EXPECT_EQ(w.byte_count, 9);
  w.writeAll("a\nb");
  // A newline counts when it ends the appended chunk. The one inside "a\nb" is skipped, the one
  // closing ") {}\n" is counted.
  EXPECT_EQ(w.newline_count, 0u);
  w.writeAll(") {}\n");
  EXPECT_EQ(w.newline_count, 1u);
  w.writeAll("url('");
  EXPECT_EQ(w.newline_count, 1u);
  EXPECT_EQ(w.done(), "abcdefghia\nb) {}\nurl('");
  EXPECT_TRUE(b.terminated_contents.empty());

  struct Term {
    const char* text;
    size_t contents;
    size_t terminated;
  };
  // With termination on, done() includes the added zero byte and `terminated_contents` leaves it
  // out: "ab" gives sizes 3 and 2.
  for (const Term& t : std::vector<Term>{{"", 1, 0}, {"ab", 3, 2}}) {
    BufferWriter tb(true);
    MemoryWriter tw(tb);
    tw.writeAll(t.text);
    EXPECT_EQ(tw.done().size(), t.contents);
    EXPECT_EQ(tb.terminated_contents.size(), t.terminated);
  }
  BufferWriter nul(true);
  MemoryWriter nw(nul);
  // The explicit length keeps the zero byte in the view. Text that already ends in zero gets no
  // second one, so the size stays 2.
  nw.writeAll(std::string_view("x\0", 2));
  EXPECT_EQ(nw.done().size(), 2u);
}

TEST(MemoryWriter, RefusedGrowthRecordsTheErrorAndAppendsNothing) {
  BufferWriter b;
  MemoryWriter w(b);
  // The first 8 bytes fit below the limit of 10, but 11 more would need 19. The refused chunk is
  // dropped whole, and `first_error` keeps the cause behind the general write failure.
  w.setCapacityLimitForTesting(10);
  w.writeAll("12345678");
  w.writeAll("abcdefghijk");
  EXPECT_EQ(w.failure, Error::WriteFailed);
  EXPECT_EQ(w.first_error, Error::OutOfMemory);
  EXPECT_EQ(w.byte_count, 8);
  EXPECT_EQ(b.text.view(), "12345678");
}

TEST(Printing, StopsAfterTheStatementThatFailed) {
  auto p = parse("a();\nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb();\nc();\n");
  ASSERT_TRUE(p->ast);
  BufferWriter b;
  MemoryWriter w(b);
  // `a();` and its newline take 5 bytes, and the long name then exceeds the limit of 20. Printing
  // must end there, so `c()` may not appear, and the caller receives the original OutOfMemory.
  w.setCapacityLimitForTesting(20);
  Result<uint64_t> r = printModule(w, *p->ast, p->ast->symbols, p->source, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::OutOfMemory);
  EXPECT_EQ(b.text.view().substr(0, 5), "a();\n");
  EXPECT_EQ(b.text.view().find("c()"), std::string_view::npos);
}

TEST(FileWriter, WritesTheModuleAtTheEnd) {
  qir::test::TempDir dir;
  std::string path = dir / "out.js";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  auto p = parse("let a = 1;\nf(a);\n");
  ASSERT_TRUE(p->ast);
  MutableString buffer;
  {
    FileWriter w(buffer, fd);
    Result<uint64_t> n = printAst(w, *p->ast, p->ast->symbols, p->source, {});
    ASSERT_TRUE(n.ok());
    // 11 bytes for the first line and 6 for the second. The buffer is empty afterwards, so the
    // same one can serve the next module.
    EXPECT_EQ(*n, 17u);
    EXPECT_TRUE(buffer.empty());
  }
  auto empty = parse("");
  {
    FileWriter w(buffer, fd);
    Result<uint64_t> n = printAst(w, *empty->ast, empty->ast->symbols, empty->source, {});
    ASSERT_TRUE(n.ok());
    // An empty module writes nothing, so the file still holds just the first module when it is
    // read back.
    EXPECT_EQ(*n, 0u);
  }
  ::close(fd);
  EXPECT_EQ(qir::test::readFile(path), "let a = 1;\nf(a);\n");

  // A failing write is returned and the next module starts empty.
  int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    // The descriptor is open for reading, so printing into the buffer works and the final write
    // fails. The buffer must be emptied even then, or this module's text would be written along
    // with the next.
    FileWriter w(buffer, ro);
    Result<uint64_t> n = printAst(w, *p->ast, p->ast->symbols, p->source, {});
    EXPECT_FALSE(n.ok());
    EXPECT_TRUE(buffer.empty());
  }
  ::close(ro);
}

// ---------------------------------------------------------------------------
// Threaded bundle appends

TEST(CommonJSThreaded, ConcurrentAppendsGiveMatchingSpans) {
  qir::test::TempDir dir;
  std::string path = dir / "bundle.qir";
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Six bytes already in the file make the first span start at 6, which exposes offsets counted
  // from zero.
  ASSERT_EQ(::write(fd, "HEADER", 6), 6);
  Mutex lock;
  constexpr int kThreads = 4, kModules = 40;
  struct Done {
    BundleSpan span;
    std::string text;
  };
  // Sized before the threads start, so each thread appends to its own inner list and needs no lock
  // for it.
  std::vector<std::vector<Done>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      MutableString buffer;
      for (int m = 0; m < kModules; m++) {
        std::string src;
        // Varies the size from 0 to 119 lines: thread 1, module 2 gives 7 + 26 = 33, and thread 0,
        // module 0 is empty. Uneven lengths make misplaced spans easier to notice.
        int lines = (t * 7 + m * 13) % 120;
        for (int i = 0; i < lines; i++) src += "f" + std::to_string(t) + "_" + std::to_string(m) + "(" + std::to_string(i) + ");\n";
        auto p = parse(src);
        ASSERT_TRUE(p->ast);
        BufferWriter expect;
        MemoryWriter ew(expect);
        ASSERT_TRUE(printCommonJSModule(ew, *p->ast, p->ast->symbols, p->source, {}).ok());
        // The expected text is printed separately in memory. The two newlines are what the bundle
        // form adds after a module.
        std::string text = std::string(ew.done()) + "\n\n";
        FileWriter w(buffer, fd);
        Result<BundleSpan> span = printCommonJSThreaded(w, *p->ast, p->ast->symbols, p->source, {}, lock, fd);
        ASSERT_TRUE(span.ok());
        results[t].push_back({*span, text});
      }
    });
  }
  for (auto& th : threads) th.join();
  ::close(fd);
  std::string file = *qir::test::readFile(path);
  size_t total = 6;
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const auto& list : results) {
    for (const Done& d : list) {
      EXPECT_EQ(d.span.length, d.text.size());
      EXPECT_EQ(file.substr(d.span.offset, d.span.length), d.text);
      spans.push_back({d.span.offset, d.span.length});
      total += d.span.length;
    }
  }
  // The spans and the header add up to the file size. Together with the overlap check below, this
  // leaves no gap and no stray bytes.
  EXPECT_EQ(total, file.size());
  std::sort(spans.begin(), spans.end());
  // Sorted by offset, a span may not start before the previous one ends.
  for (size_t i = 1; i < spans.size(); i++) EXPECT_GE(spans[i].first, spans[i - 1].first + spans[i - 1].second);
}

TEST(CommonJSThreaded, EmptyModuleAndUnseekableFile) {
  qir::test::TempDir dir;
  std::string path = dir / "b.qir";
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
  Mutex lock;
  auto p = parse("");
  MutableString buffer;
  FileWriter w(buffer, fd);
  Result<BundleSpan> span = printCommonJSThreaded(w, *p->ast, p->ast->symbols, p->source, {}, lock, fd);
  ASSERT_TRUE(span.ok());
  EXPECT_EQ(span->offset, 0u);
  // An empty module still gets its two closing newlines.
  EXPECT_EQ(span->length, 2u);
  ::close(fd);
  int pipefd[2];
  ASSERT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
  FileWriter pw(buffer, pipefd[1]);
  // A pipe has no file position, so no offset can be determined for the span.
  Result<BundleSpan> bad = printCommonJSThreaded(pw, *p->ast, p->ast->symbols, p->source, {}, lock, pipefd[1]);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Error::Unseekable);
  // An error return has to release the lock, or the next thread to append would wait forever.
  EXPECT_EQ(lock.state(), Mutex::kUnlocked);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

TEST(CommonJSThreaded, AModuleEndingPast4GiBIsAnError) {
  qir::test::TempDir dir;
  std::string path = dir / "big.qir";
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // A sparse file whose end sits just below the 32-bit limit.
  ASSERT_EQ(::lseek(fd, static_cast<off_t>(UINT32_MAX) - 4, SEEK_SET), static_cast<off_t>(UINT32_MAX) - 4);
  Mutex lock;
  auto p = parse("f();\n");
  MutableString buffer;
  FileWriter w(buffer, fd);
  // The start is 4294967291, and the 7 bytes of `f();`, its newline and the two closing ones would
  // end at 4294967298, past the largest 32-bit value.
  Result<BundleSpan> span = printCommonJSThreaded(w, *p->ast, p->ast->symbols, p->source, {}, lock, fd);
  ASSERT_FALSE(span.ok());
  EXPECT_EQ(span.error(), Error::FileTooBig);
  EXPECT_EQ(lock.state(), Mutex::kUnlocked);
  struct stat st{};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // Seeking past the end does not enlarge a file, so a size of 0 shows that the error came before
  // any byte was written.
  EXPECT_EQ(st.st_size, 0);
  ::close(fd);
}

}  // namespace
}  // namespace qir::js_printer::test
