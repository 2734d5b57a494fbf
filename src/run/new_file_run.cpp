#include "run/new_file_run.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/ascii.h"
#include "base/run_error.h"
#include "base/string_store.h"
#include "console/console.h"
#include "console/screens.h"
#include "files/system_names.h"
#include "files/error_map.h"
#include "files/folder_tree.h"
#include "files/opening.h"
#include "files/shared_folder.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "run/fatal_report.h"
#include "run/lock_wait_notice.h"
#include "run/output_rules.h"

namespace kelvor {

FileName name_in_folder(const std::string& folder, const std::vector<std::string>& below, std::string_view name,
                        const NativeNames& native) {
  const char separator = separator_for(folder, native);
  std::string typed = folder;
  const auto join = [&](std::string_view part) {
    if (!typed.empty() && !ends_before_entry(typed, native)) typed.push_back(separator);
    typed += part;
  };
  for (const std::string& part : below) join(part);
  join(name);
  return FileName{upper_case(typed), typed};
}

std::string target_folder_problem(FileSystem& fs, const std::string& folder) {
  const std::string where = " (the folder of -t)";
  try {
    check_name_rules(folder, fs.native_names());
    const ResolvedName found = resolve_name(fs, folder, LastComponent::FoldCase);
    if (!found.status.ok()) {
      return std::string(message_text(map_os_error(FileOperation::ResolveFolder, found.status.error))) + where;
    }
    if (found.status.value.kind != FileKind::Directory) return "not a folder" + where;
  } catch (const RunError& error) {
    return std::string(error.message()) + where;
  }
  return {};
}

namespace {

class NewFileRun {
 public:
  NewFileRun(NewFileBatch& batch, const NewFileJob& job)
      : batch_(batch), console_(batch.console), job_(job), files_{batch.fs, store_, {}} {
    record_.name = lookup_text(job.input);
  }

  Ending go();
  ScreenRecord end(Ending ending);

 private:
  void charge_text(const std::string& text) { store_.take(text.size(), ErrorNumber::OutOfStringSpace); }
  void report_fatal(const RunError& error, RunStep step);
  // Whether IN holds a screen to convert: a regular file with bytes.
  bool input_present(const Target& in);
  FileName output_name(const Target& in);
  void lock_folder_of(const FileName& out);
  OutputSurvey survey_output(const FoundEntry& out, const Target& in);
  // OUT as it stands in the locked folder: its entry, and where that is a
  // link, what it leads to.
  FoundEntry find_output(const FileName& out);

  NewFileBatch& batch_;
  Console& console_;
  const NewFileJob& job_;
  StringStore store_;
  FileLayer files_;
  ScreenRecord record_;
  // OUT opened for reading where it is a file: its first bytes decide, and
  // the new file takes its likeness.
  InputChannel* old_output_ = nullptr;
  std::optional<FileName> written_from_;
};

bool NewFileRun::input_present(const Target& in) {
  const OsResult<FileStatus>& found = in.found.status;
  if (!found.ok()) {
    if (found.error == ENOENT) return false;
    raise_os_error(FileOperation::ProbeOpen, found.error);
  }
  // A folder among the screens of -t: -r would take its tree (not so with
  // -n, which -r does not go with).
  if (found.value.kind == FileKind::Directory && !job_.output) record_.target_is_folder = true;
  if (found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));
  return found.value.size > 0;
}

FileName NewFileRun::output_name(const Target& in) {
  if (job_.output) return *job_.output;
  const NativeNames native = files_.fs.native_names();
  return name_in_folder(job_.folder, job_.below, final_component(in.found.path, native), native);
}

void NewFileRun::lock_folder_of(const FileName& out) {
  lock_noting_failure(console_, batch_.process, files_.fs.native_names(), out.shown, record_,
                      [&](LockWaitNotice& notice) { batch_.lock_folder_of(files_, out, &notice); });
}

FoundEntry NewFileRun::find_output(const FileName& out) {
  FileSystem& fs = files_.fs;
  // Typed (-n), OUT is found as every name typed is, in any letter case.
  if (job_.output) {
    const std::string name(final_component(lookup_text(out), fs.native_names()));
    return find_in_folder(fs, batch_.folder.prefix, name);
  }
  // Made of the screen's name on disk (-t), it is that name: another
  // spelling beside it is another file, and no listing of a folder that
  // fills as the batch goes is asked for each screen. Where the system
  // folds letter case itself, the entry it reaches keeps its name.
  const std::string name(final_component(lookup_text(out), fs.native_names()));
  FoundEntry found{batch_.folder.prefix + name, fs.entry_status(batch_.folder.prefix + name), {}};
  if (found.entry.ok() && !found.entry.value.disk_name.empty() && found.entry.value.disk_name != name) {
    found.path = batch_.folder.prefix + found.entry.value.disk_name;
    found.entry = fs.entry_status(found.path);
  }
  follow_if_link(fs, found);
  return found;
}

OutputSurvey NewFileRun::survey_output(const FoundEntry& out, const Target& in) {
  const NativeNames native = files_.fs.native_names();
  OutputSurvey survey;
  const std::string_view name = final_component(out.path, native);
  survey.own_name =
      is_temporary_name(name) || (native.lock_file_name != nullptr && same_letters(name, native.lock_file_name));
  if (out.status.ok()) {
    const FileIdentity file = identity_of(out.status.value);
    survey.same_as_input = file == identity_of(in.found.status.value);
    survey.run_output = is_run_output(batch_.output_files, out.status);
    if (auto made = batch_.made.find(file); made != batch_.made.end()) {
      survey.made = made->second.from == identity_of(in.found.status.value) ? MadeHere::FromSameScreen
                                                                              : MadeHere::FromAnother;
      written_from_ = made->second.named;
    }
  }
  const OsResult<FileStatus>& entry = out.entry;
  if (!entry.ok()) {
    survey.entry = entry.error == ENOENT ? OutputEntry::Absent : OutputEntry::Unknown;
    if (entry.error != ENOENT) survey.error = map_os_error(FileOperation::OutputOpen, entry.error);
    return survey;
  }
  switch (entry.value.kind) {
    case FileKind::Regular: break;
    case FileKind::SymbolicLink: survey.entry = OutputEntry::Link; return survey;
    case FileKind::Directory: survey.entry = OutputEntry::Folder; return survey;
    default: survey.entry = OutputEntry::OtherKind; return survey;
  }
  if (survey.own_name || survey.run_output || survey.same_as_input || survey.made != MadeHere::No) return survey;
  // Its first bytes tell a display file; it stays open, for the new file to
  // take its likeness.
  try {
    old_output_ = &open_input_file(files_, out.path);
    const std::string_view head = old_output_->buffered();
    if (old_output_->status().size == 0) {
      survey.entry = OutputEntry::Empty;
    } else {
      survey.entry = begins_as_display_file(head) ? OutputEntry::DisplayFile : OutputEntry::OtherFile;
    }
  } catch (const RunError& error) {
    survey.entry = OutputEntry::Unknown;
    survey.error = error.number();
  }
  return survey;
}

Ending NewFileRun::go() {
  RunStep step = RunStep::TargetProbe;
  try {
    charge_text(screen_command_text(batch_.line, job_.input));
    charge_text(job_.input.shown);
    const NativeNames native = files_.fs.native_names();
    check_name_rules(lookup_text(job_.input), native);
    // IN's folder is not locked: nothing in it changes.
    const Target in = look_up_target(files_.fs, job_.input);
    if (is_run_output(batch_.output_files, in.found.status)) {
      show_own_output_skipped(console_, job_.input.shown);
      record_.own_output = true;
      return Ending::Skipped;
    }
    if (!input_present(in)) {
      show_target_missing(console_, job_.input.shown);
      return Ending::TargetMissing;
    }

    step = RunStep::OutputCheck;
    const FileName out = output_name(in);
    record_.output_name = lookup_text(out);
    charge_text(out.shown);
    check_name_rules(lookup_text(out), native);
    if (!job_.below.empty()) {
      // The tree's folders where the new file goes, none through a link.
      bool through_link = false;
      try {
        const ResolvedName top = resolve_name(files_.fs, job_.folder, LastComponent::FoldCase);
        // No folder is made in the system's own.
        refuse_if_system_folder(files_.fs, top.status);
        make_folders_below(files_.fs, top.path, job_.below, &through_link);
      } catch (const RunError&) {
        if (through_link) record_.output_refusal = OutputRefusal::LinkedFolder;
        throw;
      }
    }
    lock_folder_of(out);
    // Looked up in the folder found with the lock, whose facts the run's own
    // files beside OUT are named with (and a killed run's found by).
    const FoundEntry found = find_output(out);
    files_.folder = &batch_.folder;
    const OutputDecision decision = decide_output(survey_output(found, in));
    if (decision.action == OutputAction::Skip) {
      show_skipped(console_, job_.input.shown, written_from_->shown);
      record_.same_as = lookup_text(*written_from_);
      return Ending::Skipped;
    }
    if (decision.action == OutputAction::Refuse) {
      record_.output_refusal = decision.why;
      if (written_from_) record_.written_from = lookup_text(*written_from_);
      throw RunError(*decision.refusal);
    }

    if (!batch_.several) show_banner(console_);
    step = RunStep::OpeningChannels;
    show_opening_input(console_, job_.input.shown);
    // A link planted at IN in a folder others may write is not read through;
    // a regular file at the name itself is opened without another look.
    const OsResult<FileStatus> in_entry = check_shared_folder_link(files_.fs, in.found.path);
    const bool regular = in_entry.ok() && in_entry.value.kind == FileKind::Regular;
    InputChannel& input = open_input_file(files_, in.found.path, regular);
    show_opening_output(console_, out.shown);
    // The new file in the likeness of the one it replaces; beside nothing,
    // with the screen's permission bits alone.
    OutputLikeness like;
    if (old_output_ != nullptr) {
      like.screen = &old_output_->status();
      like.attributes_from = old_output_->handle();
    } else {
      like.screen = &input.status();
      like.bits_only = true;
    }
    OutputChannel& output = open_output_file(files_, found.path, like);
    if (old_output_ != nullptr) {
      InputChannel* old = old_output_;
      old_output_ = nullptr;
      old->close();
    }
    show_filtering(console_);

    step = RunStep::BodyScan;
    BodyBuffer body = scan_screen(input, store_, batch_.line.switches);

    step = RunStep::WritingDisplayFile;
    trim_body(body);
    write_framed(output, batch_.line.switches, body);
    if (batch_.line.keep_date) output.keep_modification_time(input.status().modified);

    step = RunStep::ClosingChannels;
    show_closing_file(console_, job_.input.shown);
    input.close();
    show_closing_file(console_, out.shown);
    output.close();
    batch_.made[output.identity()] = MadeFile{identity_of(in.found.status.value), job_.input};

    if (batch_.several) {
      show_screen_done(console_);
    } else {
      show_done(console_);
    }
    return Ending::Complete;
  } catch (const LockWaitStopped&) {
    // Not started: counted among the screens left.
    return Ending::Interrupted;
  } catch (const RunError& error) {
    report_fatal(error, step);
    return Ending::Fatal;
  } catch (const std::bad_alloc&) {
    report_fatal(RunError(ErrorNumber::OutOfMemory), step);
    return Ending::Fatal;
  }
}

void NewFileRun::report_fatal(const RunError& error, RunStep step) {
  if (!record_.error) {
    record_.error = error.number();
    record_.step = step;
    record_.screen_held_open = error.cause() == ErrorCause::ScreenHeldOpen;
  }
  write_direct(console_, fatal_report_text(error, step));
}

ScreenRecord NewFileRun::end(Ending ending) {
  // An output a failed run left open is dropped: OUT keeps what it held.
  for (const RunError& error : close_every_channel(files_)) report_fatal(error, RunStep::EndingRun);
  record_.ending = record_.error ? Ending::Fatal : ending;
  if (record_.ending == Ending::TargetMissing) record_.step = RunStep::TargetProbe;
  return record_;
}

}  // namespace

bool is_run_output(const std::vector<StreamFile>& output_files, const OsResult<FileStatus>& found) {
  if (!found.ok() || found.value.kind != FileKind::Regular) return false;
  const FileStatus& status = found.value;
  return std::any_of(output_files.begin(), output_files.end(), [&](const StreamFile& file) {
    return file.inode == status.inode && (!file.device_known || file.device == status.device);
  });
}

ScreenRecord convert_to_new_file(NewFileBatch& batch, const NewFileJob& job) {
  NewFileRun run(batch, job);
  return run.end(run.go());
}

}  // namespace kelvor
