#include "options/jsx.h"

namespace qir::options {

const StringList& Pragma::defaultFactory() {
  static const StringList list =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"React", "createElement"});
  return list;
}

const StringList& Pragma::defaultFragment() {
  static const StringList list =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"React", "Fragment"});
  return list;
}

StringList Pragma::memberListToComponentsIfDifferent(const StringList& list, std::string_view member) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = member.find('.', start);
    if (dot == std::string_view::npos) {
      parts.emplace_back(member.substr(start));
      break;
    }
    parts.emplace_back(member.substr(start, dot - start));
    start = dot + 1;
  }
  if (list && *list == parts) return list;
  return std::make_shared<const std::vector<std::string>>(std::move(parts));
}

std::string_view Pragma::packageNameOf(std::string_view source) {
  if (source.empty()) return source;
  if (source.front() == '@') {
    size_t first = source.find('/');
    if (first == std::string_view::npos) return source;
    size_t second = source.find('/', first + 1);
    return second == std::string_view::npos ? source : source.substr(0, second);
  }
  if (source.front() == '/') return std::string_view();
  size_t slash = source.find('/', 1);
  return slash == std::string_view::npos ? source : source.substr(0, slash);
}

Result<Pragma> Pragma::fromApi(const api::JsxSettings& jsx) {
  Pragma p;
  if (!jsx.fragment.empty()) p.fragment = memberListToComponentsIfDifferent(p.fragment, jsx.fragment);
  if (!jsx.factory.empty()) p.factory = memberListToComponentsIfDifferent(p.factory, jsx.factory);
  if (!jsx.import_source.empty()) {
    p.import_source = jsx.import_source;
    p.package_name = std::string(packageNameOf(jsx.import_source));
    p.fast_refresh_capable =
        p.package_name == "react" || p.package_name == "@emotion/react" || p.package_name == "@emotion/jsx";
    p.development = jsx.development;
    p.jsx_function = "jsx";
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
  return p;
}

}  // namespace qir::options
