#pragma once

// What a run that writes a screen's display file to a new file (-n IN OUT,
// -t DIR) may do with what stands at OUT, decided from what was looked at
// alone: a pure function, before anything changes. IN is only ever read.

#include <optional>

#include "base/run_error.h"

namespace kelvor {

// What stands at OUT's name, the entry itself (a link is not followed).
enum class OutputEntry {
  Absent,
  Empty,        // a regular file without a byte: no screen to lose
  DisplayFile,  // a regular file that begins as a display file does
  OtherFile,    // a regular file that holds anything else
  Link,         // a symbolic link (or a junction), whatever it leads to
  Folder,
  OtherKind,    // a device, FIFO or socket
  Unknown,      // its status or its first bytes could not be had
};

// What this command made at OUT already.
enum class MadeHere {
  No,
  FromSameScreen,  // the display file of this very IN, named again
  FromAnother,     // the display file of another screen
};

struct OutputSurvey {
  OutputEntry entry = OutputEntry::Absent;
  // For Unknown: the error of the look that failed.
  std::optional<ErrorNumber> error;
  // OUT's file, links followed, is IN's: the same file by identity (a
  // second name of it, or a link to it).
  bool same_as_input = false;
  // OUT is named as the program's own files are (a temporary file, the
  // lock file).
  bool own_name = false;
  // OUT is the file the run's standard output or error goes to.
  bool run_output = false;
  MadeHere made = MadeHere::No;
};

// Why OUT was refused, for the hint of the line on standard error.
enum class OutputRefusal {
  SameAsInput,
  HoldsOtherFile,
  Link,
  LinkedFolder,  // a link where a folder of the tree was to be (-r -t)
  Folder,
  OtherKind,
  OwnName,
  RunOutput,
  WrittenFromAnother,
  Unknown,
};

enum class OutputAction {
  Write,  // OUT becomes IN's display file
  Skip,   // OUT is IN's display file from this command already
  Refuse,
};

struct OutputDecision {
  OutputAction action = OutputAction::Write;
  // For Refuse: the error the run stops with, and why.
  std::optional<ErrorNumber> refusal;
  OutputRefusal why = OutputRefusal::Unknown;
};

// The rules: OUT is written (under a temporary name, then renamed over it)
// only where it is absent, empty or already a display file; never where it
// is IN itself, a link (nothing is written through one or put in its
// place), a folder or device, a file of the program's own or of the run's
// output, a display file this command made of another screen, or any other
// file (another screen's original, most likely).
OutputDecision decide_output(const OutputSurvey& survey);

}  // namespace kelvor
