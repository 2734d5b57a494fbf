#pragma once

// The names of a run's own files beside a screen: the new display file while
// it is written, the original's second name that waits to become the
// backup, and the old backup's second name, kept until the new screen has
// its name. Under the folder's lock each is made from the screen's own name,
// so the next run on that screen finds what a killed run left by name alone
// and removes it, with no look at the rest of the folder, however many
// entries it holds. Without the lock (a file system that offers none) the
// names carry the process id instead, and nothing another run made is
// touched.

#include <string>
#include <string_view>

#include "files/file_layer.h"
#include "platform/file_system.h"

namespace kelvor {

// Every run makes its First name; a run whose old backup makes way makes
// the other two as well. What a killed run left at the First name the next
// run on the screen meets at once, as it makes its own there, and removes.
enum class OwnFile {
  // The new display file while it is written; in a run whose old backup
  // makes way, that old backup's second name, kept until the new screen has
  // its name (killed after that, the next run, whichever it is, finds it).
  First,
  // A second name of the original, waiting to be renamed over the old
  // backup.
  Original,
  // The new display file while it is written, in a run whose old backup
  // makes way.
  Second,
};

// Pure: the name a run holding the folder's lock gives its file of `kind`
// for the screen whose entry in the folder is `screen`, at its `attempt`th
// try (from 0): kTemporaryPrefix, 16 hexadecimal digits made from the
// screen's name, a dash and the kind's digit, a dash and the attempt after
// the first, kTemporarySuffix.
std::string own_file_name(std::string_view screen, OwnFile kind, int attempt = 0);

// Pure: the name a run without the lock gives it: kTemporaryPrefix, the
// process id, a dash and 1 more than the kind's digit, a dash and the
// attempt after the first, kTemporarySuffix.
std::string process_file_name(unsigned long long process_id, OwnFile kind, int attempt = 0);

struct OwnFileMade {
  std::string path;
  FileHandle handle = -1;  // the new file's, where one was made
};

// Makes the run's file of `kind` for the screen at `screen_path`: a new,
// empty file open for reading and writing (where `existing` is empty,
// through create_temporary) or a second name of the entry `existing`. A regular file
// a killed run left at that name is removed first (in a sticky folder only
// the runner's own); anything else there is left, and the next name tried.
// Fails as create_temporary or hard_link fail.
OsResult<OwnFileMade> make_own_file(FileLayer& files, const std::string& screen_path, OwnFile kind,
                                    const std::string& existing = {});

// Removes what a killed run on the screen left at the name of `kind`, where
// the run holds the folder's lock; a failure leaves it for a later run.
void remove_own_leftover(FileLayer& files, const std::string& screen_path, OwnFile kind);

}  // namespace kelvor
