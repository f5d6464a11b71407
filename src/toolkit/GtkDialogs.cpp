#include "GtkDialogs.h"

#include <dlfcn.h>

// GTK is Qt's platform theme's, loaded with that plugin and only then: its
// calls are looked up in the GTK already loaded, so the editor neither links
// GTK nor loads it where no theme does.
namespace {

struct GSList { void *data; GSList *next; };
struct GList { void *data; GList *next; GList *prev; };
using GType = unsigned long;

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
