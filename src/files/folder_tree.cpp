/*
 * Collects the screens in a folder tree, and makes a chain of folders below a given top. A typed
 * name is split into a top folder and an optional pattern, then the tree is walked depth first,
 * with one shared list of folder names growing and shrinking along the way and copied into each
 * screen found. What fails below the top becomes an entry carrying its error, so the rest of the
 * tree is still walked; a top that cannot be resolved or listed raises instead. The folder maker
 * takes a list of the same form, outermost folder first.
 */
#include "files/folder_tree.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "files/backup.h"
#include "files/error_map.h"
#include "files/wildcards.h"

namespace kelvor {
namespace {

// Only the last dot counts: "A.B.ANS" passes, while "ANS" without a dot and "A.ANS.TXT" do not.
bool has_extension_ans(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && same_letters(name.substr(dot + 1), "ANS");
}

// A name is taken for a backup when making a backup name from it gives the same name again.
bool is_backup_name(const std::string& name, const NativeNames& native) {
  return same_letters(final_component(make_backup_name(name, native), native), name);
}

// Compares device and inode, so a file or folder is left out under whatever name it is reached.
bool left_out(const std::vector<FileIdentity>& list, const FileStatus& status) {
  return std::find(list.begin(), list.end(), identity_of(status)) != list.end();
}

// Carries what stays the same during one walk. It refers to the file system and the rules without
// owning them, so both must outlive it; an empty pattern selects by extension instead.
class Walker {
 public:
  Walker(FileSystem& fs, const TreeRules& rules, std::string pattern, char separator)
      : fs_(fs), native_(fs.native_names()), rules_(rules), pattern_(std::move(pattern)), separator_(separator) {}

  // `folder` as the file system takes it (spelt as on disk), `typed` as
  // the names made from it show it ("" for the current folder).
  void walk(const std::string& folder, const std::string& typed, std::vector<std::string>& below,
            std::vector<TreeScreen>& screens) {
    OsResult<std::vector<std::string>> listing = fs_.list_directory(folder.empty() ? "." : folder);
    if (!listing.ok()) {
      // `below` is empty only for the top folder, whose failure ends the whole walk; a deeper
      // folder is recorded as failed and its siblings still follow.
      if (below.empty()) raise_os_error(FileOperation::ResolveFolder, listing.error);
      failed(typed, below, listing.error, screens);
      return;
    }
    // Sorted so that the result does not hang on the order in which the system lists entries.
    std::sort(listing.value.begin(), listing.value.end(), comes_before);
    const std::string prefix = folder_prefix(folder, native_);
    std::string typed_prefix = typed;
    // A typed "art" becomes "art/" here, while "" stays empty so that names in the current folder
    // get no leading separator.
    if (!typed.empty() && !ends_before_entry(typed, native_)) typed_prefix += separator_;
    for (const std::string& entry : listing.value) {
      if (entry.empty() || is_temporary_name(entry)) continue;
      if (!native_.program_expands_wildcards && entry.front() == '.') continue;
      if (native_.lock_file_name != nullptr && same_letters(entry, native_.lock_file_name)) continue;
      const std::string path = prefix + entry;
      const OsResult<FileStatus> found = fs_.entry_status(path);
      if (!found.ok()) {
        // Gone since the listing, or not to be looked at: the latter is
        // said, never passed over in silence.
        if (found.error != ENOENT) failed(typed_prefix + entry, below, found.error, screens);
        continue;
      }
      if (found.value.hidden) continue;
      FileStatus file = found.value;
      if (file.kind == FileKind::Directory) {
        if (left_out(rules_.folders_left_out, file)) continue;
        // Pushed and popped around the recursion, so `below` again names the current folder when
        // the next entry comes. For a screen in a/b under the top it holds "a", "b".
        below.push_back(entry);
        walk(path, typed_prefix + entry, below, screens);
        below.pop_back();
        continue;
      }
      if (file.kind == FileKind::SymbolicLink) {
        // Followed only to a regular file: a link to a folder is never
        // entered.
        const OsResult<FileStatus> target = fs_.status(path);
        if (!target.ok()) {
          // A dangling link names no screen; one that cannot be followed is said.
          if (target.error != ENOENT && matches(entry)) failed(typed_prefix + entry, below, target.error, screens);
          continue;
        }
        // From here on the link's target is judged, so a link to a left-out file is left out too.
        // The backup and pattern tests still go by the link's own name.
        file = target.value;
      }
      if (file.kind != FileKind::Regular || is_backup_name(entry, native_)) continue;
      if (!matches(entry) || left_out(rules_.files_left_out, file)) continue;
      TreeScreen screen;
      screen.name.typed = typed_prefix + entry;
      screen.name.shown = upper_case(screen.name.typed);
      screen.below = below;
      screens.push_back(std::move(screen));
    }
  }

 private:
  // An entry that could not be looked at: one screen's failure.
  static void failed(const std::string& typed, const std::vector<std::string>& below, OsError error,
                     std::vector<TreeScreen>& screens) {
    TreeScreen entry;
    entry.name.typed = typed;
    entry.name.shown = upper_case(typed);
    entry.below = below;
    entry.error = map_os_error(FileOperation::ResolveFolder, error);
    screens.push_back(std::move(entry));
  }

  bool matches(const std::string& entry) const {
    if (pattern_.empty()) return has_extension_ans(entry);
    // The two kinds of system match wildcards by their own rules, so the same pattern need not
    // select the same names on both.
    return native_.program_expands_wildcards ? windows_wildcard_match(pattern_, entry) : wildcard_match(pattern_, entry);
  }

  FileSystem& fs_;
  NativeNames native_;
  const TreeRules& rules_;
  std::string pattern_;
  char separator_;
};

// The name without the separators at its end, but a root's own.
std::string without_trailing_separators(std::string text, const NativeNames& native) {
  // "art//" becomes "art"; "/" is kept by the size test and "C:\" by the drive test, since without
  // its separator "C:" would mean the drive's current folder.
  while (text.size() > 1 && is_separator(text.back(), native) && !(text.size() == 3 && text[1] == ':')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

bool names_folder(FileSystem& fs, const FileName& name) {
  try {
    const ResolvedName found = resolve_name(fs, lookup_text(name), LastComponent::FoldCase);
    return found.status.ok() && found.status.value.kind == FileKind::Directory;
  } catch (const RunError&) {
    // A name that cannot be resolved is simply no folder; the caller gets an answer, not an error.
    return false;
  }
}

// Where both separators are allowed, "a/b" gives a slash; "a\b", the mixed "a/b\c" and a name with
// no separator give a backslash.
char separator_for(std::string_view text, const NativeNames& native) {
  if (!native.backslash_separates) return '/';
  if (text.find('/') != std::string_view::npos && text.find('\\') == std::string_view::npos) return '/';
  return '\\';
}

TreeWalk walk_tree(FileSystem& fs, const FileName& name, const TreeRules& rules) {
  const NativeNames native = fs.native_names();
  const std::string& text = lookup_text(name);
  std::string checked = text;
  // Each wildcard is replaced by one ordinary letter, so the rules judge the rest of the name at
  // its full length. Only this copy changes; the pattern is still taken from `text`.
  std::replace_if(checked.begin(), checked.end(), [](char c) { return c == '*' || c == '?'; }, 'X');
  check_name_rules(checked, native);

  const bool pattern = holds_wildcard(text, native);
  const std::string top_text =
      pattern ? std::string(folder_part(text, native)) : without_trailing_separators(text, native);
  TreeWalk walk;
  const ResolvedName top = resolve_name(fs, top_text.empty() ? std::string(".") : top_text, LastComponent::FoldCase);
  if (!top.status.ok()) raise_os_error(FileOperation::ResolveFolder, top.status.error);
  // Something that exists but is no folder is reported the way the system itself would report it,
  // through ENOTDIR.
  if (top.status.value.kind != FileKind::Directory) raise_os_error(FileOperation::ResolveFolder, ENOTDIR);
  if (!pattern) {
    const std::string on_disk = without_trailing_separators(top.path, native);
    const std::string_view last = final_component(on_disk, native);
    const bool drive = last.size() == 2 && last[1] == ':';
    // ".", ".." and a bare drive give no usable folder name, so `top_name` is left unset for them,
    // as it is for a pattern.
    if (last != "." && last != ".." && !drive) walk.top_name = std::string(last);
  }
  // The names made keep the folder as it was typed.
  std::string typed = pattern ? without_trailing_separators(top_text, native) : top_text;
  Walker walker(fs, rules, pattern ? std::string(final_component(text, native)) : std::string(),
                separator_for(text, native));
  std::vector<std::string> below;
  std::string folder = top.path;
  walker.walk(folder, typed, below, walk.screens);
  return walk;
}

// Returns the path of the innermost folder, spelt as found or made; an empty `below` gives `top`
// back unchanged. Folders made before a failure stay in place.
std::string make_folders_below(FileSystem& fs, const std::string& top, const std::vector<std::string>& below,
                               bool* through_link) {
  const NativeNames native = fs.native_names();
  std::string path = top;
  for (const std::string& part : below) {
    const std::string prefix = folder_prefix(path, native);
    // As spelt first; only a folder missing so is looked for in other
    // letter case, so that a tree made once is not listed again.
    std::string next = prefix + part;
    OsResult<FileStatus> found = fs.entry_status(next);
    if (!found.ok() && found.error == ENOENT) {
      if (const std::optional<std::string> spelt = find_case_insensitive(fs, prefix.empty() ? "." : prefix, part)) {
        next = prefix + *spelt;
        found = fs.entry_status(next);
      }
    }
    // At most two looks. A missing folder is made; if that meets EEXIST, the second look must find
    // a folder, and a name missing once more raises instead of looping.
    for (int look = 0;; ++look) {
      if (look > 0) found = fs.entry_status(next);
      if (found.ok()) {
        if (found.value.kind == FileKind::Directory) break;
        // The entry itself is looked at, so even a link that leads to a folder is refused. The
        // flag is set before the throw so that the caller can tell this case from a plain file in
        // the way.
        if (found.value.kind == FileKind::SymbolicLink && through_link != nullptr) *through_link = true;
        throw RunError(ErrorNumber::PathFileAccessError);
      }
      if (found.error != ENOENT || look > 0) raise_os_error(FileOperation::OutputCreate, found.error);
      const OsError made = fs.make_folder(next);
      if (made == 0) break;
      // Made by someone else meanwhile: looked at once more.
      if (made != EEXIST) raise_os_error(FileOperation::OutputCreate, made);
    }
    path = next;
  }
  return path;
}

}  // namespace kelvor
