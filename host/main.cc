// calamo-desktop: the desktop program.
#include "core/startup.h"
#include "platform/gtk/gtk_platform.h"

// Runs the desktop program on a GTK platform object that outlives the run.
int main(int argc, char** argv) {
  calamo::host::gtk::GtkPlatform platform;
  return calamo::host::RunDesktop(platform, argc, argv);
}
