/*
 * Answers the page's script dialogs with a GTK dialog that does not block. The signal handler
 * builds and shows the question, then returns at once; the response handler later hands the answer
 * to WebKit. A reference taken on WebKit's dialog joins the two halves and keeps the page's
 * question open in between.
 */
#include "platform/linux/page/script_dialogs.hpp"

#include "build_settings.hpp"

namespace velaro {
namespace {

// Owned by the signal connection and deleted with it. `parent` is only borrowed, so the window
// must outlive the connection.
struct DialogContext {
  GtkWindow* parent;
  std::function<std::string()> language;
};

// Only the confirm button counts as yes; Cancel, Escape and closing the window all answer no. The
// unref matches the reference taken when this handler was connected.
void on_response(GtkDialog* shown, gint response, gpointer data) {
  auto* question = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_confirm_set_confirmed(question, response == GTK_RESPONSE_ACCEPT);
  webkit_script_dialog_close(question);
  webkit_script_dialog_unref(question);
  gtk_widget_destroy(GTK_WIDGET(shown));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* question, gpointer data) {
  const auto* context = static_cast<DialogContext*>(data);
  if (webkit_script_dialog_get_dialog_type(question) != WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Handled by showing nothing: an alert is dropped, a prompt answers null.
    return TRUE;
  }
  const ConfirmButtons buttons = confirm_buttons_for(context->language ? context->language() : std::string());
  // The page's text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* shown = gtk_message_dialog_new(context->parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(question));
  gtk_window_set_title(GTK_WINDOW(shown), build::product_name);
  gtk_window_set_modal(GTK_WINDOW(shown), TRUE);
  // The widget itself stays above other windows; its question must too.
  gtk_window_set_keep_above(GTK_WINDOW(shown), TRUE);
  gtk_window_set_position(GTK_WINDOW(shown), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_dialog_add_button(GTK_DIALOG(shown), buttons.cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(shown), buttons.confirm.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
  // The page waits for the answer without holding the event loop.
  g_signal_connect(shown, "response", G_CALLBACK(on_response), webkit_script_dialog_ref(question));
  gtk_widget_show_all(shown);
  // With Cancel both default and focused, a stray Enter or Space does not confirm.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL));
  return TRUE;
}

}  // namespace

// The match is exact: "en-US" or an empty language gets the Chinese buttons.
ConfirmButtons confirm_buttons_for(const std::string& language) {
  if (language == "en") return {"Delete", "Cancel"};
  return {"删除", "取消"};
}

void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent, std::function<std::string()> language) {
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(on_script_dialog), new DialogContext{parent, std::move(language)},
      [](gpointer data, GClosure*) { delete static_cast<DialogContext*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace velaro
