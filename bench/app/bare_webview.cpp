// The benchmark's reference: a bare GTK 3 + WebKitGTK 4.1 window of the
// program's size showing a static page, with WebKitGTK's defaults unless the
// arguments ask for one of the settings the program uses:
//   bare_webview PAGE_URI [--accel-never] [--document-viewer] [--no-page-cache] [--sandbox]
// Closing the window hides it, as the program's does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  WebKitWebContext* context = webkit_web_context_get_default();
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--accel-never") == 0) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else if (std::strcmp(argv[i], "--document-viewer") == 0) {
      webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    } else if (std::strcmp(argv[i], "--sandbox") == 0) {
      webkit_web_context_set_sandbox_enabled(context, TRUE);
    } else if (std::strcmp(argv[i], "--no-page-cache") == 0) {
      webkit_settings_set_enable_page_cache(settings, FALSE);
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  gtk_widget_set_size_request(view, 416, 620);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
