#include "GtkDialogs.h"

#include "WaylandExport.h"

#include <QByteArray>

#include <dlfcn.h>

// GTK is Qt's platform theme's, loaded with that plugin and only then: its
// calls are looked up in the GTK already loaded, so the editor neither links
// GTK nor loads it where no theme does.
namespace {

struct GSList { void *data; GSList *next; };
struct GList { void *data; GList *next; GList *prev; };
using GType = unsigned long;
// A signal's arguments, as GObject lays them out: the type and two words.
struct GValue { GType type; unsigned long long data[2]; };
using EmissionHook = int(void *hint, unsigned count, const GValue *values, void *data);

template<typename Function>
Function *call(void *library, const char *name)
{
    return reinterpret_cast<Function *>(dlsym(library, name));
}

// GTK, when it is loaded already; else nothing.
void *loadedGtk()
{
    return dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
}

} // namespace

void GtkDialogs::nameAfterDesktopEntry(const char *desktopEntryId)
{
    // GLib comes with Qt's own event loop; GTK is not loaded yet.
    if (auto *setPrgname = call<void(const char *)>(RTLD_DEFAULT, "g_set_prgname"))
        setPrgname(desktopEntryId);
}

void GtkDialogs::showWholeFilterNames(const QStringList &descriptions)
{
    void *gtk = loadedGtk();
    if (!gtk)
        return;
    auto *toplevels = call<GList *()>(gtk, "gtk_window_list_toplevels");
    auto *visible = call<int(void *)>(gtk, "gtk_widget_get_visible");
    auto *chooserType = call<GType()>(gtk, "gtk_file_chooser_get_type");
    auto *isA = call<int(void *, GType)>(gtk, "g_type_check_instance_is_a");
    auto *filters = call<GSList *(void *)>(gtk, "gtk_file_chooser_list_filters");
    auto *current = call<void *(void *)>(gtk, "gtk_file_chooser_get_filter");
    auto *select = call<void(void *, void *)>(gtk, "gtk_file_chooser_set_filter");
    auto *add = call<void(void *, void *)>(gtk, "gtk_file_chooser_add_filter");
    auto *remove = call<void(void *, void *)>(gtk, "gtk_file_chooser_remove_filter");
    auto *setName = call<void(void *, const char *)>(gtk, "gtk_file_filter_set_name");
    auto *ref = call<void *(void *)>(gtk, "g_object_ref");
    auto *unref = call<void(void *)>(gtk, "g_object_unref");
    auto *freeList = call<void(GList *)>(gtk, "g_list_free");
    auto *freeSList = call<void(GSList *)>(gtk, "g_slist_free");
    if (!toplevels || !visible || !chooserType || !isA || !filters || !current || !select
        || !add || !remove || !setName || !ref || !unref || !freeList || !freeSList) {
        dlclose(gtk);
        return;
    }
    GList *windows = toplevels();
    for (GList *window = windows; window; window = window->next) {
        void *chooser = window->data;
        if (!visible(chooser) || !isA(chooser, chooserType()))
            continue;
        GSList *list = filters(chooser);
        void *selected = current(chooser);
        // The dialog's list of filters is made as they are added, so they are
        // renamed, taken out and put back in their order. The filter objects
        // stay the same, which the theme knows them by.
        for (GSList *filter = list; filter; filter = filter->next) {
            ref(filter->data);
            remove(chooser, filter->data);
        }
        int index = 0;
        for (GSList *filter = list; filter && index < descriptions.size();
             filter = filter->next, ++index)
            setName(filter->data, descriptions.at(index).toUtf8().constData());
        for (GSList *filter = list; filter; filter = filter->next) {
            add(chooser, filter->data);
            unref(filter->data);
        }
        if (selected)
            select(chooser, selected);
        freeSList(list);
    }
    freeList(windows);
    dlclose(gtk);
}

namespace {

// Runs as a window maps, before it draws its first frame: the compositor
// then places a file dialog as a child from the start.
int parentFileDialog(void *, unsigned count, const GValue *values, void *handle)
{
    void *gtk = loadedGtk();
    if (!gtk || count < 1)
        return 1;
    auto *getObject = call<void *(const GValue *)>(gtk, "g_value_get_object");
    auto *isA = call<int(void *, GType)>(gtk, "g_type_check_instance_is_a");
    auto *chooserType = call<GType()>(gtk, "gtk_file_chooser_get_type");
    auto *isToplevel = call<int(void *)>(gtk, "gtk_widget_is_toplevel");
    auto *gdkWindow = call<void *(void *)>(gtk, "gtk_widget_get_window");
    auto *waylandWindowType = call<GType()>(gtk, "gdk_wayland_window_get_type");
    auto *setParent = call<int(void *, char *)>(gtk, "gdk_wayland_window_set_transient_for_exported");
    if (getObject && isA && chooserType && isToplevel && gdkWindow && waylandWindowType
        && setParent) {
        void *widget = getObject(&values[0]);
        void *window = widget ? gdkWindow(widget) : nullptr;
        if (window && isA(widget, chooserType()) && isToplevel(widget)
            && isA(window, waylandWindowType()))
            setParent(window, static_cast<QByteArray *>(handle)->data());
    }
    dlclose(gtk);
    // Kept for the next dialog while the owner lives.
    return 1;
}

} // namespace

GtkDialogs::OwnerOnWayland::OwnerOnWayland(QWidget *owner)
{
    void *gtk = loadedGtk();
    if (!gtk)
        return;
    auto *widgetType = call<GType()>(gtk, "gtk_widget_get_type");
    auto *lookup = call<unsigned(const char *, GType)>(gtk, "g_signal_lookup");
    auto *addHook = call<unsigned long(unsigned, unsigned, EmissionHook *, void *, void *)>(
            gtk, "g_signal_add_emission_hook");
    if (widgetType && lookup && addHook) {
        m_export = std::make_unique<WaylandExport>(owner);
        m_signal = lookup("map", widgetType());
        m_handle = m_export->handle();
        if (m_signal && !m_handle.isEmpty())
            m_hook = addHook(m_signal, 0, parentFileDialog, &m_handle, nullptr);
    }
    dlclose(gtk);
}

GtkDialogs::OwnerOnWayland::~OwnerOnWayland()
{
    void *gtk = loadedGtk();
    if (!gtk)
        return;
    if (m_hook) {
        if (auto *removeHook = call<void(unsigned, unsigned long)>(
                    gtk, "g_signal_remove_emission_hook"))
            removeHook(m_signal, m_hook);
    }
    dlclose(gtk);
}
