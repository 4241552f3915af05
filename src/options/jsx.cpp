#include "options/jsx.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

namespace qir::options {

namespace {

struct KeptTexts {
  std::mutex lock;
  // A deque, because adding at its end does not move the elements already there. A growing vector
  // would relocate the strings, and views of short texts held inside the string object would
  // dangle.
  std::deque<std::string> texts;
  std::deque<std::vector<std::string_view>> lists;
};

KeptTexts& kept() {
  static KeptTexts store;
  return store;
}

}  // namespace

std::string_view keepSettingText(std::string_view text) {
  KeptTexts& store = kept();
  std::lock_guard<std::mutex> guard(store.lock);
  return store.texts.emplace_back(text);
}

std::span<const std::string_view> Pragma::memberListToComponentsIfDifferent(std::span<const std::string_view> list,
                                                                            std::string_view member) {
  std::vector<std::string_view> parts;
  // "Preact.h" splits into "Preact" and "h", and a name without dots gives one part. There is at
  // least one part even for an empty text, so the result is never an empty list.
  for (size_t start = 0;;) {
    size_t dot = member.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(member.substr(start));
      break;
    }
    parts.push_back(member.substr(start, dot - start));
    start = dot + 1;
  }
  // The parts still view the caller's text here, so an equal list returns before anything is
  // stored.
  if (std::equal(parts.begin(), parts.end(), list.begin(), list.end())) return list;
  std::string_view text = keepSettingText(member);
  // Moves each part to the kept copy by its offset: the "h" of "Preact.h" starts at 7 in both
  // texts.
  for (std::string_view& part : parts) part = text.substr(part.data() - member.data(), part.size());
  KeptTexts& store = kept();
  // Locked only now, because keepSettingText above takes the same mutex, which is not recursive.
  std::lock_guard<std::mutex> guard(store.lock);
  return store.lists.emplace_back(std::move(parts));
}

std::string_view Pragma::packageNameOf(std::string_view source) {
  if (source.empty()) return source;
  if (source.front() == '@') {
    size_t first = source.find('/');
    if (first == std::string_view::npos) return source;
    size_t second = source.find('/', first + 1);
    // "@emotion/react/jsx" gives "@emotion/react"; without a second slash the text is already the
    // whole name.
    return second == std::string_view::npos ? source : source.substr(0, second);
  }
  // An absolute path belongs to no package, so the name is empty.
  if (source.front() == '/') return std::string_view();
  size_t slash = source.find('/', 1);
  return slash == std::string_view::npos ? source : source.substr(0, slash);
}

Result<Pragma> Pragma::fromApi(const api::JsxSettings& jsx) {
  Pragma p;
  if (!jsx.fragment.empty()) p.fragment = memberListToComponentsIfDifferent(p.fragment, jsx.fragment);
  if (!jsx.factory.empty()) p.factory = memberListToComponentsIfDifferent(p.factory, jsx.factory);
  if (!jsx.import_source.empty()) {
    // The import source names the package: its runtime modules are below it,
    // and the classic form of an element (a key before a spread) calls its
    // createElement, so nothing comes from "react" unless it is the source.
    std::string runtime(jsx.import_source);
    runtime += jsx.development ? "/jsx-dev-runtime" : "/jsx-runtime";
    p.import_source = keepSettingText(runtime);
    p.classic_import_source = keepSettingText(jsx.import_source);
    // Reads the kept copy, because the result is a view into its argument.
    p.package_name = packageNameOf(p.classic_import_source);
    p.fast_refresh_capable =
        p.package_name == "react" || p.package_name == "@emotion/react" || p.package_name == "@emotion/jsx";
    p.development = jsx.development;
    p.jsx_function = jsx.development ? "jsxDEV" : "jsx";
  } else if (jsx.development) {
    p.import_source = "react/jsx-dev-runtime";
    p.jsx_function = "jsxDEV";
    p.package_name = "react";
    p.fast_refresh_capable = true;
    p.development = true;
  } else {
    p.import_source = "react/jsx-runtime";
    p.jsx_function = "jsx";
    p.fast_refresh_capable = false;
    p.development = false;
  }
  p.runtime = jsx.runtime;
  p.parse = true;
  // Fast refresh is React's: off when asked, and for a classic factory of
  // another library (`h`).
  if (!jsx.react_fast_refresh) p.fast_refresh_capable = false;
  // These checks follow the branches above because those assign the flag; from here on it can only
  // be cleared.
  if (jsx.runtime == api::JsxRuntime::classic && (p.factory.empty() || p.factory.front() != "React"))
    p.fast_refresh_capable = false;
  return p;
}

}  // namespace qir::options
