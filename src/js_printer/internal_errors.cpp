// The printer's internal errors: a broken invariant of the syntax tree
// stops the process with a message and a dump of the offending record.

#include <string>

#include "global/panic.h"
#include "js_printer/printer.h"

namespace qir::js_printer::internal_error {

using namespace js_ast;

namespace {

std::string dumpLoc(Loc l) { return "Loc { .start = " + std::to_string(l.start) + " }"; }

// Prints the parts of the reference as numbers and a flag, without looking up the symbol, so a
// reference that leads nowhere can still be shown.
std::string dumpRef(Ref r) {
  return "Ref { .source_index = " + std::to_string(r.sourceIndex()) + ", .inner_index = " +
         std::to_string(r.innerIndex()) + ", .is_source_contents_slice = " +
         (r.isSourceContentsSlice() ? "true" : "false") + " }";
}

// Tells two failures apart: a missing name prints as plain "null", while a name whose reference is
// invalid prints its location with `.ref = null`.
std::string dumpLocRef(const std::optional<LocRef>& l) {
  if (!l) return "null";
  return "LocRef { .loc = " + dumpLoc(l->loc) + ", .ref = " + (l->ref.isValid() ? dumpRef(l->ref) : "null") + " }";
}

// Gives the location and the kind of statement but not its contents. The tree is known to be
// broken at this point, and following its children could recurse deeply or fail again.
std::string dumpStmt(Stmt s) {
  return "Stmt { .loc = " + dumpLoc(s.loc) + ", .data = " + std::string(Stmt::tagName(s.tag())) + " }";
}

// Like dumpStmt, stops at the tag; an absent expression, such as a class without `extends`, prints
// as "null".
std::string dumpExprShallow(const std::optional<Expr>& e) {
  if (!e) return "null";
  return "Expr { .loc = " + dumpLoc(e->loc) + ", .data = " + std::string(Expr::tagName(e->tag())) + " }";
}

// Arguments and body statements appear as counts, for example `[2 items]`, which bounds the length
// of the message for a large function.
std::string dumpFn(const Fn& fn) {
  return "Fn { .name = " + dumpLocRef(fn.name) + ", .open_parens_loc = " + dumpLoc(fn.open_parens_loc) +
         ", .args = [" + std::to_string(fn.args.size()) + " items], .body = FnBody { .loc = " + dumpLoc(fn.body.loc) +
         ", .stmts = [" + std::to_string(fn.body.stmts.size()) + " items] }, .arguments_ref = " +
         (fn.arguments_ref.isValid() ? dumpRef(fn.arguments_ref) : "null") + ", .flags = FunctionFlags { .is_async = " +
         (fn.flags.is_async ? "true" : "false") + ", .is_generator = " + (fn.flags.is_generator ? "true" : "false") +
         ", .has_rest_arg = " + (fn.flags.has_rest_arg ? "true" : "false") + " } }";
}

// Decorators and properties are counted like a function's arguments, and the name goes through
// dumpLocRef, so the dump shows whether the name or just its reference is absent.
std::string dumpClass(const js_ast::Class& c) {
  return "Class { .class_keyword = Range { .loc = " + dumpLoc(c.class_keyword.loc) +
         ", .len = " + std::to_string(c.class_keyword.len) + " }, .ts_decorators = [" +
         std::to_string(c.ts_decorators.size()) + " items], .class_name = " + dumpLocRef(c.class_name) +
         ", .extends = " + dumpExprShallow(c.extends) + ", .body_loc = " + dumpLoc(c.body_loc) + ", .properties = [" +
         std::to_string(c.properties.size()) + " items] }";
}

}  // namespace

// The argument is the text to show in the message; without it a shorter message is used, so that
// no empty section appears.
void voluntaryCrash(std::string_view printed) {
  if (printed.empty())
    Global::panic<"\n<r><red>voluntary crash<r> while printing. This is a <b>bug<r>. Not your fault.\n">();
  Global::panic<"\n<r><red>voluntary crash<r> while printing:<r>\n{s}\n---This is a <b>bug<r>. Not your fault.\n">(
      printed);
}

// The `.name` field of the dump tells whether the name is absent or present without a valid
// reference.
void funcWithoutName(const S::Function& s) {
  Global::panic<"Internal error: expected func to have a name ref\n{s}\n">("Function { .func = " + dumpFn(s.func) +
                                                                          " }");
}

void funcNameWithoutRef(const S::Function& s) {
  Global::panic<"Internal error: expected func to have a name\n{s}\n">("Function { .func = " + dumpFn(s.func) + " }");
}

// A label's name is not optional in the tree; it is wrapped here just to share dumpLocRef.
void labelWithoutRef(const S::Label& s) {
  Global::panic<"Internal error: expected label to have a name {s}\n">(
      "Label { .name = " + dumpLocRef(std::optional<LocRef>(s.name)) + ", .stmt = " + dumpStmt(s.stmt) + " }");
}

void unexpectedForLoopStmt(Stmt s) { Global::panic<"Internal error: Unexpected stmt in for loop {s}\n">(dumpStmt(s)); }

// The value holds either an expression or a statement, and isExpr tells which member may be read.
void unexpectedExportDefault(const S::ExportDefault& s) {
  std::string value = s.value.isExpr() ? dumpExprShallow(s.value.expr) : dumpStmt(s.value.stmt);
  Global::panic<"Internal error: unexpected export default stmt data {s}\n">(
      "ExportDefault { .default_name = " + dumpLocRef(std::optional<LocRef>(s.default_name)) + ", .value = " + value +
      " }");
}

// Adds the export flag, which belongs to the statement and is not part of the class record that
// dumpClass prints.
void classNameWithoutRef(const S::Class& s) {
  Global::panic<"Internal error: Expected class to have a name ref\n{s}\n">(
      "Class { .class = " + dumpClass(s.class_) + ", .is_export = " + (s.is_export ? "true" : "false") + " }");
}

// Takes the function record itself, because a function expression has no surrounding S::Function
// statement to dump.
void fnExprNameWithoutRef(const Fn& fn) {
  Global::panic<"internal error: expected E.Function's name symbol to have a ref\n{s}\n">(dumpFn(fn));
}

void classExprNameWithoutRef(const js_ast::Class& cls) {
  Global::panic<"internal error: expected E.Class's name symbol to have a ref\n{s}\n">(dumpClass(cls));
}

// Reports the tag of the binding, which is what the caller's switch could not handle.
void unexpectedBinding(Binding b) {
  Global::panic<"Unexpected binding of type {s}\n">("Binding { .loc = " + dumpLoc(b.loc) + ", .data = " +
                                                   std::string(Binding::tagName(b.tag())) + " }");
}

}  // namespace qir::js_printer::internal_error
