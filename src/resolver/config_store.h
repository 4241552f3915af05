#pragma once
// Where the resolver keeps what it reads once and never frees: the contents
// of package.json and tsconfig.json files and the records parsed from them.
// Messages of the log borrow line texts from the contents, so a file's text
// is kept even when it failed to parse. The store itself is never destroyed,
// so records stay reachable (and valid) until the process ends.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qir::resolver {

class ConfigStore {
 public:
  /// The process-wide store.
  static ConfigStore& instance();

  /// Keeps `text`; the view stays valid for the process.
  std::string_view keepText(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    texts_.push_back(std::move(text));
    return texts_.back();
  }
  /// Keeps a record; the pointer stays valid for the process.
  template <class T>
  T* keep(std::unique_ptr<T> record) {
    std::lock_guard<std::mutex> hold(lock_);
    T* raw = record.get();
    records_.push_back(std::shared_ptr<void>(std::move(record)));
    return raw;
  }

 private:
  std::mutex lock_;
  std::deque<std::string> texts_;
  std::deque<std::shared_ptr<void>> records_;
};

}  // namespace qir::resolver
