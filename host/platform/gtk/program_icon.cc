/*
 * Decodes the PNG bytes built into the program into a pixbuf by reading them through a memory
 * stream, and returns null after a warning when decoding fails.
 */
#include "platform/gtk/program_icon.h"

#include <gio/gio.h>

#include "program_icon_data.h"  // generated: kProgramIconPng

namespace calamo::host::gtk {

GObjectPtr<GdkPixbuf> ProgramIcon() {
  // No destroy function is passed, because the stream only borrows the static array.
  auto stream =
      Adopt(g_memory_input_stream_new_from_data(kProgramIconPng, sizeof kProgramIconPng, nullptr));
  GError* raw = nullptr;
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &raw));
  if (!icon) {
    const GErrorPtr error(raw);
    g_warning("cannot read the program's icon: %s", error ? error->message : "unknown");
  }
  return icon;
}

}  // namespace calamo::host::gtk
