#pragma once

#include <QString>

// Deletes a folder with all its files and sub-folders, or the single file (or
// symbolic link) that path names. One trailing slash is ignored; an empty
// path does nothing. A symbolic link is removed as a link: its target, inside
// or outside the folder, is never touched. Entries that cannot be deleted
// (missing rights, busy) are left and the walk goes on with the rest.
void DeleteFolderTree(const QString &path);
