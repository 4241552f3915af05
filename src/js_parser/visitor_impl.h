#pragma once
// Every body of the visitor; included only by the visit instance files.

#include "js_parser/visit_instances.h"
#include "js_parser/visit_scopes_impl.h"
#include "js_parser/visit_imports_impl.h"
#include "js_parser/visit_stmt_impl.h"
#include "js_parser/visit_class_impl.h"
#include "js_parser/visit_ts_impl.h"
#include "js_parser/visit_fold_impl.h"
#include "js_parser/visit_expr_impl.h"
#include "js_parser/visit_jsx_impl.h"
