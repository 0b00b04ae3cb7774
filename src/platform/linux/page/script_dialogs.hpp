#pragma once
// The page's confirmation question (deleting a key) shown as the desktop's
// own dialog: transient for the widget, titled with the product name, the
// question whole, the buttons in the widget's language and Cancel the
// default. Every other script dialog (alert, prompt, leaving the page) is
// refused without showing anything.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace velaro {

struct ConfirmButtons {
  std::string confirm;
  std::string cancel;
};

// The buttons for a widget language ("en", else Chinese).
ConfirmButtons confirm_buttons_for(const std::string& language);

// `language` is asked each time a question comes.
void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent, std::function<std::string()> language);

}  // namespace velaro
