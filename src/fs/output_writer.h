#pragma once
// Writes the files of a build into its output directory. A file appears
// whole or not at all: it is written under a temporary name in its own
// directory and then renamed over the target, so a reader (or a failed
// build) never sees half a file. No output may replace one of the build's
// inputs, whichever path leads to it.

#include <cstdint>
#include <deque>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "global/error.h"

namespace qir::fs {

class OutputWriter {
 public:
  /// Writes below the open directory `dir_fd`, which the writer borrows.
  explicit OutputWriter(int dir_fd);
  /// A writer that keeps every file in memory, by its path, for a build
  /// whose code goes to standard output; its siblings share the files.
  static std::unique_ptr<OutputWriter> inMemory();
  /// Another writer into the same directory, for another thread: it shares
  /// this writer's record of inputs and names its temporary files apart.
  std::unique_ptr<OutputWriter> makeSibling() const;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();

  /// Records the file at `path` (absolute, or from the input base) as an
  /// input: no output may
  /// replace it. A path that does not name a file is ignored. Its identity
  /// is taken when an output first meets an existing file, so a build into
  /// new directories asks nothing of the inputs.
  void protect(std::string_view path);
  /// Records every path of `paths` as `protect` does, without copying them
  /// (a transform protects thousands): they stay the caller's and must
  /// outlive this writer and its siblings.
  void protectAll(std::span<const std::string> paths);
  /// The absolute directory that relative paths given to `protect` start
  /// from; they are made absolute only if an output meets an existing file.
  void setInputBase(std::string_view dir);

  /// The input that the file `relative` (below the output directory) is,
  /// by identity (so links resolve as the write's would); nullopt when it is
  /// none of them or does not exist.
  std::optional<std::string_view> inputAt(std::string_view relative) const;

  /// Writes `contents` to `relative`, creating the directories on the way
  /// and never following a symbolic link into them. The file is complete
  /// once this returns success; on failure nothing of it is left.
  Result<void> write(std::string_view relative, std::string_view contents);

  /// Makes the directories that an output at `relative` goes into, ahead of
  /// its write (which then finds them made and kept). What fails here is
  /// left for the write to meet and report.
  void makeDirectoryOf(std::string_view relative);

  /// A file whose contents are written but that has no name yet.
  struct Staged {
    int dir_fd = -1;
    bool dir_owned = false;
    /// The unnamed file, or -1 for one written under `temp`.
    int fd = -1;
    /// Its path below the output directory; its name from `name_at`.
    std::string path;
    size_t name_at = 0;
    std::string temp;
    /// `link` gave it its own name, which was free.
    bool named = false;
    std::string_view name() const { return std::string_view(path).substr(name_at); }
    const char* nameZ() const { return path.c_str() + name_at; }
  };
  /// Writes `contents` for `relative` as `write` does, but leaves the file
  /// unnamed (or under a hidden temporary name: where the file system has
  /// no unnamed files, or past half the open-file limit of them) until
  /// `commit`; `discard` drops it without a trace. Each staged file is
  /// committed or discarded once, which releases what it holds. A file
  /// already at `relative` with exactly these bytes is left as it is
  /// (nothing is staged). The in-memory writer keeps the file at once.
  Result<Staged> stage(std::string_view relative, std::string_view contents);
  Result<void> commit(Staged& staged);
  void discard(Staged& staged);
  /// The commit in two halves, for outputs that appear together or not at
  /// all: `link` gives the file its name when that is free, else a hidden
  /// name beside the old file (refused when a directory stands there), so
  /// that a failure among them is undone by discarding each, which takes
  /// the new names back and leaves the old files; `replace` then renames
  /// the hidden ones over the old files and releases what it holds.
  Result<void> link(Staged& staged);
  Result<void> replace(Staged& staged);
  /// Removes the directories this writer and its siblings made that are
  /// empty, the deepest first (after their outputs were discarded).
  void removeMadeDirectories();
  /// Takes back the name a commit of this writer or a sibling gave to
  /// `relative` (a file it replaced is not restored).
  void unname(std::string_view relative);

  /// For the end of a build whose writers write, name and look up nothing
  /// more: closes the kept directories of every `parts`-th shard from
  /// `part`, so that the build's threads share the closing out (the last
  /// writer to go closes what is left).
  void closeKeptDirectories(size_t part, size_t parts);

  /// Whether this is the in-memory writer (or its sibling).
  bool keepsInMemory() const { return shared_->in_memory; }
  /// What was written to `relative` by the in-memory writer or a sibling;
  /// nullopt when nothing was (and always for a writer into a directory).
  std::optional<std::string_view> contentsOf(std::string_view relative) const;

 private:
  struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    size_t operator()(const FileId& id) const { return std::hash<uint64_t>{}(id.ino * 31 + id.dev); }
  };
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  using DirMap = std::unordered_map<std::string, int, PathHash, std::equal_to<>>;
  using DirSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;
  /// An open directory below the output directory; `owned` when the
  /// caller closes it (it was not kept).
  struct Subdir {
    int fd = -1;
    bool owned = false;
  };
  /// Walks from the output directory down to `dir` (relative), creating
  /// what is missing. The directories opened are kept for every sibling (up
  /// to a quarter of the open-file limit), since outputs come back to the
  /// same ones.
  Result<Subdir> openSubdir(std::string_view dir);
  /// Whether a directory on the way to `relative` was made by this build
  /// (nothing in it was there before).
  bool inMadeDirectory(std::string_view relative) const;
  /// Stops handing out the kept directory `dir` and its ancestors (removed
  /// meanwhile); their descriptors stay open, as another thread may be using
  /// them.
  void forgetSubdir(std::string_view dir);

  /// Kept directories by their path, in shards by the path's hash, each
  /// under a lock of its own: threads that write into other directories do
  /// not wait for each other, and those that look one up do not either.
  struct DirShard {
    /// Shared to look up, exclusive to record.
    std::shared_mutex lock;
    DirMap dirs;
    /// Directories this build made: nothing in them was there before it.
    DirSet made;
    /// Kept directories no longer handed out, closed with the rest.
    std::vector<int> retired;
  };
  static constexpr size_t kDirShards = 32;
  /// What every sibling writer shares.
  struct Shared {
    std::mutex inputs_lock;
    /// Inputs as recorded, the caller's or in `kept_paths`; the first
    /// `identified` of them are in `inputs` by identity, by their absolute
    /// paths (those made absolute are kept in `kept_paths`; a deque: its
    /// texts never move).
    std::deque<std::string_view> input_paths;
    std::deque<std::string> kept_paths;
    size_t identified = 0;
    std::string input_base;
    std::unordered_map<FileId, std::string_view, FileIdHash> inputs;
    DirShard shards[kDirShards];
    std::atomic<size_t> kept{0};
    size_t max_dirs = 0;
    /// Staged files held open unnamed, and how many may be.
    std::atomic<size_t> unnamed_open{0};
    size_t max_unnamed = 0;
    std::atomic<uint32_t> writers{0};
    /// The files of an in-memory writer (a map: node values never move).
    bool in_memory = false;
    mutable std::mutex files_lock;
    std::unordered_map<std::string, std::string> files;
    DirShard& shardOf(std::string_view dir) { return shards[std::hash<std::string_view>{}(dir) % kDirShards]; }
    ~Shared();
  };
  OutputWriter(int dir_fd, std::shared_ptr<Shared> shared);

  int dir_fd_;
  std::shared_ptr<Shared> shared_;
  /// What this writer learnt from the shards, so that its thread looks a
  /// directory up without a lock the next time: kept directories (their
  /// descriptors stay open as long as the shards do) and made ones.
  DirMap seen_dirs_;
  mutable DirSet seen_made_;
  /// Which of the siblings this is, in the names of temporary files.
  uint32_t writer_id_ = 0;
  uint64_t temp_counter_ = 0;
  /// A hidden name for a file to be named `name` once complete.
  std::string tempNameFor(std::string_view name);
  /// Closes a staged file's unnamed descriptor, if it holds one.
  void closeUnnamed(Staged& staged);
};

}  // namespace qir::fs
