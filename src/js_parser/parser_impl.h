#pragma once
// Every parse-pass body; included only by the instance files.

#include "js_parser/parse_scope_impl.h"
#include "js_parser/parse_expr_impl.h"
#include "js_parser/parse_suffix_impl.h"
#include "js_parser/parse_arrow_impl.h"
#include "js_parser/parse_fn_impl.h"
#include "js_parser/parse_targets_impl.h"
#include "js_parser/parse_stmt_impl.h"
#include "js_parser/parse_class_impl.h"
#include "js_parser/parse_module_impl.h"
#include "js_parser/parse_ts_impl.h"
#include "js_parser/parse_jsx_impl.h"
#include "js_parser/visit_impl.h"
#include "js_parser/parse_driver_impl.h"
