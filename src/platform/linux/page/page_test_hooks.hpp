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
//
// Beside the page's, a test build reads (src/service/curl_http_client.cpp):
//   VELARO_TEST_SERVICE_ADDRESS=https://127.0.0.1:PORT  the service is the loopback
//                                       stand-in on that port instead of the built-in
//                                       address (any other form is not taken)

#include <webkit2/webkit2.h>

namespace velaro {

void install_page_test_hooks(WebKitWebView* view, WebKitUserContentManager* content_manager);

}  // namespace velaro
