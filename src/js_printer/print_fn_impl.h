/*
 * Writes syntax tree nodes back out as JavaScript source text, straight to the printer's output
 * and without building an intermediate string. The methods call one another recursively: a class
 * prints its members through printProperty, a method member goes on to printFunc, and that prints
 * its parameters through printBinding, which descends into nested patterns. Indentation, nesting
 * depth and the async flag are shared printer state, so whatever a method changes it must put back
 * before it returns. Names go through the renamer, so a key and the binding it refers to can
 * differ in the output, and shorthand is decided by comparing the two.
 */
#pragma once
// Functions, classes, properties and bindings of Printer.

#include "js_printer/printer.h"
#include "string_immutable/strings.h"

namespace qir::js_printer {

using namespace js_ast;
namespace F = expr_flags;

namespace detail {

/// A string as a quoted literal without the backtick (keys of object
/// patterns, where a template literal is no valid key).
inline void printStringNoBacktick(WriterBase& w, const E::String& s) {
  char q;
  if (s.isUTF8()) {
    q = bestQuoteCharForUTF8(s.utf8, false);
  } else {
    // Counts both quote kinds and takes the one that occurs less, with a tie going to double
    // quotes. For say "hi" d is 2 and sq is 0, so the single quote wins; for it's sq is 1 and d is
    // 0, so the double quote stays.
    size_t d = 0, sq = 0;
    for (char16_t c : s.value) {
      if (c == '"') d++;
      if (c == '\'') sq++;
    }
    q = sq < d ? '\'' : '"';
  }
  w.writeByte(q);
  printStringContent(w, s, q);
  w.writeByte(q);
}

}  // namespace detail

template <bool C>
void Printer<C>::printFnArgs(std::span<const Arg> args, bool has_rest_arg) {
  printByte('(');
  for (size_t i = 0; i < args.size(); i++) {
    if (i) print(", ");
    // The rest flag belongs to the whole list, and just the last parameter gets the dots, as the
    // grammar allows no other place.
    if (has_rest_arg && i + 1 == args.size()) print("...");
    printBinding(args[i].binding);
    if (args[i].default_) {
      print(" = ");
      // Level::comma because a bare comma inside the default would read as the start of the next
      // parameter.
      printExpr(*args[i].default_, Level::comma, 0);
    }
  }
  printByte(')');
}

// Prints from the parameter list onward. Keywords, the generator star and the name are up to the
// caller, which lets methods and accessors share this.
template <bool C>
void Printer<C>::printFunc(const Fn& fn) {
  printFnArgs(fn.args, fn.flags.has_rest_arg);
  printByte(' ');
  // The flag describes the innermost function body being printed. The outer value is restored
  // after the block, so a plain function nested in an async one does not change how the rest of
  // the outer body is printed.
  const bool outer_async = std::exchange(in_async_body, fn.flags.is_async);
  printBlock(fn.body.stmts);
  in_async_body = outer_async;
}

template <bool C>
void Printer<C>::printClass(const js_ast::Class& cls) {
  if (cls.extends) {
    print(" extends ");
    // The grammar accepts just a left-hand-side expression after extends, hence the tight postfix
    // level.
    printExpr(*cls.extends, Level::postfix, F::plain_access_parent);
  }
  print(" {\n");
  indentMore();
  for (const Property& p : cls.properties) {
    printIndent();
    if (p.class_static_block) {
      print("static ");
      printBlock(p.class_static_block->stmts);
      printByte('\n');
      continue;
    }
    printProperty(p);
    // A member without a value is a field and needs the semicolon: after x = 1, a next line
    // starting with [ or * would otherwise be parsed as part of the initializer. Methods and
    // accessors end with their body's brace.
    if (p.value)
      printByte('\n');
    else
      print(";\n");
  }
  indentLess();
  printIndent();
  printByte('}');
}

// Prints one member of an object literal or class. The order is fixed: modifiers, then the key,
// then a shorthand, function or key-value ending. If enterNesting refuses, nothing is written.
template <bool C>
void Printer<C>::printProperty(const Property& p) {
  if (!enterNesting()) return;
  // Leaves the nesting level on each of the many return paths below.
  struct Leave {
    Printer* p;
    ~Leave() { p->leaveNesting(); }
  } leave{this};
  if (p.kind == Property::Kind::spread) {
    print("...");
    if (p.value) printExpr(*p.value, Level::comma, 0);
    return;
  }
  if (p.flags.is_static) print("static ");
  if (p.kind == Property::Kind::get) {
    printSpaceBeforeIdentifier();
    print("get ");
  } else if (p.kind == Property::Kind::set) {
    printSpaceBeforeIdentifier();
    print("set ");
  }
  // Non-null for any function value, so a: function() {} sets it too. Only is_method or an
  // accessor kind selects the method form.
  const E::Function* method =
      p.value && p.value->is(Expr::Tag::e_function) ? p.value->data.e_function() : nullptr;
  if (method && p.flags.is_method) {
    if (method->func.flags.is_async) {
      printSpaceBeforeIdentifier();
      print("async");
      if (!method->func.flags.is_generator) printByte(' ');
    }
    if (method->func.flags.is_generator) {
      // The spaces are split between the two branches so that the results are "async name",
      // "*name" and "async* name".
      printByte('*');
      if (method->func.flags.is_async) printByte(' ');
    }
  }
  if (p.flags.is_computed) {
    printByte('[');
    if (p.key) printExpr(*p.key, Level::comma, 0);
    printByte(']');
    if (p.value) {
      if (method && (p.flags.is_method || p.kind != Property::Kind::normal)) {
        printFunc(method->func);
        return;
      }
      print(": ");
      printExpr(*p.value, Level::comma, 0);
    }
    if (p.initializer) {
      print(" = ");
      printExpr(*p.initializer, Level::comma, 0);
    }
    return;
  }
  // Set when the key was written as a bare identifier, the one form that can become shorthand.
  // Exactly one of the two views is then filled, according to the key's encoding.
  bool asIdentifier = false;
  std::string_view keyUTF8;
  std::u16string_view keyUTF16;
  if (p.key) {
    Expr key = *p.key;
    if (key.is(Expr::Tag::e_private_identifier)) {
      printSymbol(key.data.e_private_identifier()->ref);
    } else if (key.is(Expr::Tag::e_string)) {
      const E::String& s = *key.data.e_string();
      if (s.isUTF8() && !s.utf8.empty()) {
        printSpaceBeforeIdentifier();
        if (isIdentifierUTF8(s.utf8)) {
          print(s.utf8);
          asIdentifier = true;
          keyUTF8 = s.utf8;
        } else {
          char q = bestQuoteCharForUTF8(s.utf8, true);
          if (q == '`') {
            // A template literal is no valid property key, so it is wrapped in brackets as a
            // computed one.
            print("[`");
            printUTF8ValueEscaped(output, s.utf8, '`');
            print("`]");
          } else {
            printByte(q);
            printUTF8ValueEscaped(output, s.utf8, q);
            printByte(q);
          }
        }
      } else if (s.empty()) {
        print("\"\"");
      } else if (isIdentifierUTF16(s.value)) {
        printSpaceBeforeIdentifier();
        printIdentifierUTF16(output, s.value);
        asIdentifier = true;
        keyUTF16 = s.value;
      } else {
        size_t d = 0, sq = 0;
        for (char16_t c : s.value) {
          if (c == '"') d++;
          if (c == '\'') sq++;
        }
        char q = sq < d ? '\'' : '"';
        printByte(q);
        printQuotedUTF16(output, s.value, q);
        printByte(q);
      }
    } else {
      printExpr(key, Level::lowest, 0);
    }
  }
  if (asIdentifier && p.value) {
    Expr v = *p.value;
    bool shorthand = false;
    // An imported binding of the engine form reads a namespace: no shorthand.
    const bool engine_read = (v.is(Expr::Tag::e_identifier) && engineBinding(v.data.e_identifier()->ref())) ||
                             (v.is(Expr::Tag::e_import_identifier) && engineBinding(v.data.e_import_identifier()->ref));
    if (engine_read) {
    } else if (v.is(Expr::Tag::e_identifier)) {
      std::string_view name = renamer.nameForSymbol(v.data.e_identifier()->ref());
      // An empty keyUTF16 means the key is UTF-8. The comparison uses the renamed symbol: key a
      // with a binding renamed to a2 must print as a: a2.
      shorthand = keyUTF16.empty() ? name == keyUTF8 : (p.flags.was_shorthand || string_immutable::utf16EqlString(keyUTF16, name));
      // A UTF-16 key flagged shorthand must still name the same binding.
      if (!keyUTF16.empty() && !string_immutable::utf16EqlString(keyUTF16, name)) shorthand = false;
    } else if (v.is(Expr::Tag::e_import_identifier)) {
      const E::ImportIdentifier& id = *v.data.e_import_identifier();
      const Symbol* s = renamer.symbol(id.ref);
      // A namespace member or a missing import does not qualify for shorthand and gets the full
      // key: value form.
      if (s && !s->namespace_member && s->import_status != Symbol::ImportStatus::missing) {
        std::string_view name = s->original_name;
        shorthand = keyUTF16.empty() ? name == keyUTF8 : string_immutable::utf16EqlString(keyUTF16, name);
      }
    }
    if (shorthand) {
      // Shorthand with a default, as in the assignment pattern ({ a = 1 } = b).
      if (p.initializer) {
        print(" = ");
        printExpr(*p.initializer, Level::comma, 0);
      }
      return;
    }
  }
  if (p.kind != Property::Kind::normal && method) {
    printFunc(method->func);
    return;
  }
  if (p.value) {
    if (method && p.flags.is_method) {
      printFunc(method->func);
      return;
    }
    print(": ");
    printExpr(*p.value, Level::comma, 0);
  }
  if (p.initializer) {
    print(" = ");
    printExpr(*p.initializer, Level::comma, 0);
  }
}

// Prints a binding pattern recursively. The cases leave by break, not return, so that each one
// reaches leaveNesting at the end.
template <bool C>
void Printer<C>::printBinding(Binding b) {
  if (!enterNesting()) return;
  switch (b.tag()) {
    case Binding::Tag::b_identifier: printSymbol(b.data.b_identifier()->ref); break;
    // A hole in an array pattern prints nothing; the commas around it keep its position.
    case Binding::Tag::b_missing: break;
    case Binding::Tag::b_array: {
      const B::Array& a = *b.data.b_array();
      printByte('[');
      if (!a.items.empty()) {
        if (!a.is_single_line) indentMore();
        for (uint32_t i = 0; i < a.items.size(); i++) {
          if (i) {
            printByte(',');
            if (a.is_single_line) printByte(' ');
          }
          if (!a.is_single_line) {
            printByte('\n');
            printIndent();
          }
          if (a.has_spread && i + 1 == a.items.size()) print("...");
          printBinding(a.items[i].binding);
          if (a.items[i].default_value) {
            print(" = ");
            printExpr(*a.items[i].default_value, Level::comma, 0);
          }
        }
        // JavaScript ignores one trailing comma, so a hole at the end needs one more. For a
        // followed by a hole this gives [a, ,], which still has two elements.
        if (a.items.back().binding.is(Binding::Tag::b_missing)) printByte(',');
        if (!a.is_single_line) {
          indentLess();
          printByte('\n');
          printIndent();
        }
      }
      printByte(']');
      break;
    }
    case Binding::Tag::b_object: {
      const B::Object& o = *b.data.b_object();
      printByte('{');
      if (!o.properties.empty()) {
        if (!o.is_single_line) indentMore();
        for (uint32_t i = 0; i < o.properties.size(); i++) {
          const B::Property& p = o.properties[i];
          if (i) printByte(',');
          if (o.is_single_line) {
            // Each property brings its own leading space and the closing one follows the loop,
            // giving { a, b }, while an empty pattern stays {}.
            printByte(' ');
          } else {
            printByte('\n');
            printIndent();
          }
          bool shorthand = false;
          if (p.flags.is_spread) {
            print("...");
          } else if (p.flags.is_computed) {
            printByte('[');
            printExpr(p.key, Level::comma, 0);
            print("]: ");
          } else {
            printBindingObjectKey(p, shorthand);
            if (!shorthand) print(": ");
          }
          // With shorthand the key already stands for the binding; printing the value too would
          // write the name twice.
          if (!shorthand) printBinding(p.value);
          if (p.default_value) {
            print(" = ");
            printExpr(*p.default_value, Level::comma, 0);
          }
        }
        if (o.is_single_line) {
          printByte(' ');
        } else {
          indentLess();
          printByte('\n');
          printIndent();
        }
      }
      printByte('}');
      break;
    }
    default: internal_error::unexpectedBinding(b);
  }
  leaveNesting();
}

// Prints the key and reports through shorthand whether it also names the bound variable. The
// caller then omits the colon and the value, but still prints a default.
template <bool C>
void Printer<C>::printBindingObjectKey(const B::Property& p, bool& shorthand) {
  shorthand = false;
  Expr key = p.key;
  if (key.is(Expr::Tag::e_string)) {
    const E::String& s = *key.data.e_string();
    // Stays empty when the target is a nested pattern, as in { a: [b] }, which rules out shorthand
    // below.
    std::string_view valueName;
    if (p.value.is(Binding::Tag::b_identifier)) valueName = renamer.nameForSymbol(p.value.data.b_identifier()->ref);
    if (s.isUTF8() && isIdentifierUTF8(s.utf8)) {
      printSpaceBeforeIdentifier();
      print(s.utf8);
      shorthand = !valueName.empty() && valueName == s.utf8;
      return;
    }
    if (!s.isUTF8() && isIdentifierUTF16(s.value)) {
      printSpaceBeforeIdentifier();
      printIdentifierUTF16(output, s.value);
      shorthand = !valueName.empty() && string_immutable::utf16EqlString(s.value, valueName);
      return;
    }
    detail::printStringNoBacktick(output, s);
    return;
  }
  printExpr(key, Level::lowest, 0);
}

}  // namespace qir::js_printer
