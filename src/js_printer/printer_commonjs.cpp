// The CommonJS instance of the printer (node_modules bundle).
#include "js_printer/print_bundled_body_impl.h"
#include "js_printer/print_expr_impl.h"
#include "js_printer/print_fn_impl.h"
#include "js_printer/print_module_impl.h"
#include "js_printer/print_stmt_impl.h"

namespace qir::js_printer {
template class Printer<true>;
}
