#include "platform/linux/gtk_application.hpp"

int main(int argc, char** argv) { return velaro::run_desktop_shell(argc, argv); }
