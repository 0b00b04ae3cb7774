#include "platform/linux/gtk_application.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "history/history_export.hpp"
#include "platform/linux/desktop_shell.hpp"
#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/launch/command_line.hpp"
#include "platform/linux/launch/instance_socket.hpp"
#include "platform/linux/launch/launch_requests.hpp"
#include "platform/linux/launch/status_client.hpp"
#include "platform/linux/page/gtk_page_view.hpp"
#include "profiles/settings_files.hpp"
#include "shell/setup.hpp"

namespace velaro {
namespace {

void fail_start(const std::string& error) {
  std::fprintf(stderr, "failed to build %s: %s\n", build::product_name, error.c_str());
}

// Only a launcher that asks for activation over D-Bus gets here; launches
// from the command line arrive as "command-line".
void on_activate(GApplication*, gpointer data) {
  auto* shell = static_cast<DesktopShell*>(data);
  if (shell->started()) {
    shell->answer_launch(LaunchRequest::start);
    return;
  }
  shell->start();
}

std::vector<std::string> arguments_after_program(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// GLib hands a later launch's command line to this copy and passes the
// returned status back as that launch's exit status.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* shell = static_cast<DesktopShell*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    // This copy's own launch, already checked before it registered.
    shell->start();
    return 0;
  }
  int argc = 0;
  const glib::Strings argv(g_application_command_line_get_arguments(command_line, &argc));
  const ParsedCommandLine parsed = parse_command_line(arguments_after_program(argc, argv.get()));
  if (parsed.kind != ParsedCommandLine::Kind::run) {
    // The later copy checks its command line itself; this is only a guard.
    g_application_command_line_printerr(command_line, "%s\n", parsed.error.c_str());
    return 2;
  }
  shell->answer_launch(parsed.request);
  return 0;
}

std::string program_name(const char* argv0) {
  return glib::String(g_path_get_basename(argv0 ? argv0 : build::application_id)).get();
}

// Reads the history's file and the profile names directly: a running widget
// may go on writing meanwhile, and none need run.
int export_history_here(const ParsedCommandLine& parsed, const std::string& program) {
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
    return 1;
  };
  const auto data_folder = resolve_data_folder();
  if (!data_folder) return refuse(data_folder.error());
  const auto config_folder = resolve_config_folder();
  if (!config_folder) return refuse(config_folder.error());
  std::optional<std::filesystem::path> destination;
  if (parsed.export_file) destination = *parsed.export_file;
  const auto names = profile_names(load_key_settings(*config_folder / "api-key-profiles.json"));
  const auto exported = export_history(*data_folder / history_file_name, names, destination, stdout);
  if (!exported) return refuse(exported.error());
  return 0;
}

// --help, --version, --export-history, --status and a wrong command line are answered
// before anything else: no display, no bus, no running copy is touched. Gives
// the exit status when the launch ends here.
std::optional<int> answer_on_the_spot(const ParsedCommandLine& parsed, const std::string& program) {
  switch (parsed.kind) {
    case ParsedCommandLine::Kind::export_history: return export_history_here(parsed, program);
    case ParsedCommandLine::Kind::status: {
      const auto config_folder = resolve_config_folder();
      if (!config_folder) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), config_folder.error().c_str());
        return 1;
      }
      return print_status(*config_folder, {parsed.status_json, parsed.follow}, stdout);
    }
    case ParsedCommandLine::Kind::help: std::fputs(usage_text(program).c_str(), stdout); return 0;
    case ParsedCommandLine::Kind::version: std::printf("%s\n", version_text(program).c_str()); return 0;
    case ParsedCommandLine::Kind::usage_error:
      std::fprintf(stderr, "%s: %s\n\n%s", program.c_str(), parsed.error.c_str(), usage_text(program).c_str());
      return 2;
    case ParsedCommandLine::Kind::run: break;
  }
  return std::nullopt;
}

}  // namespace

int run_desktop_shell(int argc, char** argv) {
  const std::string program = program_name(argc > 0 ? argv[0] : nullptr);
  // GTK 3 can place windows only on X11; under Wayland this runs on XWayland.
  // GDK_BACKEND would otherwise still pick the backends tried (the web
  // process reads it too), so it says X11 whatever the session set.
  g_setenv("GDK_BACKEND", "x11", TRUE);
  gdk_set_allowed_backends("x11");
  // The toolkit's own options (--display, ...) come out before ours are read.
  (void)gtk_parse_args(&argc, &argv);
  const ParsedCommandLine parsed = parse_command_line(arguments_after_program(argc, argv));
  if (const auto status = answer_on_the_spot(parsed, program)) return *status;

  // Only a launch that becomes the widget needs the display: a request from
  // ssh, cron or a user unit reaches the running copy without one.
  const bool display = gtk_init_check(&argc, &argv);
  const auto folder = resolve_config_folder();
  if (!folder) {
    fail_start(folder.error());
    return 1;
  }

  // Without a display a plain GApplication carries the request: a
  // GtkApplication opens the display as soon as it registers as the first copy.
  const glib::Object<GApplication> held(
      display ? G_APPLICATION(gtk_application_new(build::application_id, G_APPLICATION_HANDLES_COMMAND_LINE))
              : g_application_new(build::application_id, G_APPLICATION_HANDLES_COMMAND_LINE));
  GApplication* application = held.get();
  DesktopShell shell(display ? GTK_APPLICATION(application) : nullptr, *folder);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &shell);

  glib::Error error;
  if (!g_application_register(application, nullptr, error.out())) {
    fail_start(error.message("cannot register the application"));
    return 1;
  }
  if (g_application_get_is_remote(application)) {
    // GLib carries the command line to the running copy and brings back its status.
    return g_application_run(application, argc, argv);
  }
  // The bus found no other copy, but a copy may run that this launch's bus
  // cannot see (a launch from cron has none; a widget started without one
  // owns no name): every copy that goes on from here holds the socket, and a
  // launch that finds it held hands its request over.
  InstanceSocket instance_socket(*folder);
  const auto outcome =
      instance_socket.claim(parsed.request, [&shell](LaunchRequest request) { shell.answer_launch(request); });
  if (outcome == InstanceSocket::Outcome::told_first) return 0;
  // Bars ask this copy for its figures (--status), and follow them.
  instance_socket.serve_status([&shell] { return shell.status_line(); });
  shell.on_status_change([&instance_socket](const std::string& line) { instance_socket.tell_followers(line); });
  // Another copy holds the lock but did not answer: running beside it
  // would mean two widgets writing the same files.
  if (outcome == InstanceSocket::Outcome::first_unreachable) {
    fail_start("another copy is running but did not answer");
    return 1;
  }
  // No other copy runs: --hide, --quit and --unlock are answered here.
  if (const auto answer = answer_without_running_copy(parsed.request, *folder / "preferences.json")) {
    std::fprintf(answer->is_error ? stderr : stdout, "%s: %s\n", program.c_str(), answer->message.c_str());
    return answer->exit_status;
  }
  if (!display) {
    fail_start("cannot open an X11 display: set DISPLAY to an X server (under Wayland, XWayland's display)");
    return 1;
  }
  // The widget will start here: the sandbox's trial runs while it starts up.
  begin_web_sandbox_trial();
  const int status = g_application_run(application, argc, argv);
  shell.teardown();
  return status;
}

}  // namespace velaro
