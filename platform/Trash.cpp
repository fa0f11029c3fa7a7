/*
 * Hands one path to GIO and translates its GError into the caller's optional outputs.
 */
#include "platform/Trash.h"

#include <gio/gio.h>

bool CTrash::MoveToTrash(const std::string& path, std::string* error, bool* noTrash)
{
    // Cleared before the first return, so the caller reads a defined value on every path.
    if (noTrash)
        *noTrash = false;
    if (path.empty()) {
        if (error)
            *error = "No file given.";
        return false;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* failure = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &failure);
    if (!ok && error)
        *error = failure ? failure->message : "The file could not be moved to the trash.";
    if (!ok && noTrash && failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        *noTrash = true;
    // Freed only now, because the message and code are read above.
    if (failure)
        g_error_free(failure);
    g_object_unref(file);
    return ok;
}
