#include "linux/glib_loop.h"

namespace quill::linux_desktop {

void quitLoop(GMainLoop* loop, GMainContext* context) {
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(stop, context);
    g_source_unref(stop);
}

}  // namespace quill::linux_desktop
