#pragma once

// A folder's tree, for a run that takes a folder as the screens in it and
// in its folders (-r), and the folders a tree needs where its display files
// go (-r -t).

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/channel.h"
#include "files/names.h"
#include "platform/file_system.h"

namespace kelvor {

// What a walk leaves out besides what it always leaves out.
struct TreeRules {
  // Folders not entered (the folder the run's display files go to), and
  // files not taken (those the run's own standard output and error go to).
  std::vector<FileIdentity> folders_left_out;
  std::vector<FileIdentity> files_left_out;
};

// One screen of a tree, or a folder of it that could not be listed.
struct TreeScreen {
  // As a conversion takes it: the tree's name as given, then the path below
  // it as it stands on disk.
  FileName name;
  // The folders between the tree's top and the screen, each as it stands
  // on disk; none for a screen at the top.
  std::vector<std::string> below;
  // A folder that could not be listed (its name in `name`): why.
  std::optional<ErrorNumber> error;
};

struct TreeWalk {
  std::vector<TreeScreen> screens;
  // The top folder's own name on disk, as a copy of the tree takes it
  // (ART for "ART" or "/srv/art/ART/"); empty where the name is a
  // pattern's folder, ".", ".." or a root, whose files lie at the top of a
  // copy.
  std::string top_name;
};

// Whether the name, its rules checked, is a folder (a link to one
// included: the user named it); nothing is raised.
bool names_folder(FileSystem& fs, const FileName& name);

// The screens of the tree `name` stands for: a folder, every file in it and
// in its folders whose extension is ANS in any letter case; or a pattern
// ("ART/*.ASC"), the files in its folder and that folder's folders that
// match its last part (matched as expand_wildcard matches). In the order of
// their names without regard to letter case, each folder's screens where
// its name falls among the files beside it. Left out: hidden files and
// folders (a leading dot where the shell expands patterns, the hidden or
// system attribute where it does not), names with the extension BAK (the
// backups), the program's own temporary and lock files, links to folders
// (never followed), anything but regular files (a link to one is taken),
// and what `rules` leaves out. A folder below the top that cannot be
// listed, or an entry whose status cannot be had, is one entry with its
// error; the top raises as the name's lookup does ("Path not found").
TreeWalk walk_tree(FileSystem& fs, const FileName& name, const TreeRules& rules = {});

// The separator a name of the folder `text` is best joined with: the one
// it already uses, else the system's own.
char separator_for(std::string_view text, const NativeNames& native);

// The folder `top` (which exists) with the folders `below` in it, one in
// the other, found without regard to letter case and made where missing:
// the path of the deepest, spelt as on disk. Nothing is made through a
// link: a link, or anything but a folder, at one of those names raises
// "Path/File access error" (with `through_link` set for a link) before
// anything is made below it.
std::string make_folders_below(FileSystem& fs, const std::string& top, const std::vector<std::string>& below,
                               bool* through_link = nullptr);

}  // namespace kelvor
