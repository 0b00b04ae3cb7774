#pragma once
// Test builds only (VELARO_TEST_HOOKS): lets an end-to-end run or a benchmark
// act from inside the page, through the page's own script context and so
// through the same bridge the page uses. A shipped build compiles none of it.
//
//   VELARO_TEST_PAGE_START_SCRIPT=FILE  runs in the page before the page's own
//                                       script (for instance to speed up its poll)
//   VELARO_TEST_PAGE_SCRIPT=FILE        on every SIGUSR2, FILE's current text runs in
//   VELARO_TEST_PAGE_REPORT=FILE        the page as the body of an async function;
//                                       REPORT is then replaced, whole, by
//                                       {"dumpable": N, "result": VALUE} or
//                                       {"dumpable": N, "error": TEXT}
// "dumpable" is the process's own PR_GET_DUMPABLE, which no other process can read.

#include <webkit2/webkit2.h>

namespace velaro {

void install_page_test_hooks(WebKitWebView* view, WebKitUserContentManager* content_manager);

}  // namespace velaro
