/*
 * Pins the errno translation down as a table: a row names a step, an errno and the expected error
 * number, and one loop sends the rows through map_os_error. An errno appears under several steps
 * where the answer depends on the step: EMFILE is TooManyFiles for OutputOpen, FileNotFound for
 * InputOpen and PathFileAccessError for ProbeOpen. Causes shared by the steps are sampled in one
 * or a few of them. Two further tests cover refusal_of_kind and is_access_refusal, which take no
 * step and so do not fit the table. Nothing here touches a disk.
 */
#include "files/error_map.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kelvor {
namespace {

using Op = FileOperation;
using E = ErrorNumber;

// The rows are filled by position, so the order of the fields matters: {Op::Rename, EXDEV,
// E::RenameAcrossDisks} asks what a rename across file systems says. FileOperation is a scoped
// enum, so a row with the step and the errno swapped does not compile.
struct MapRow {
  Op operation;
  int error;
  ErrorNumber expected;
};

// Every step's own answers, and the causes that mean the same in any step.
const MapRow kRows[] = {
    // Looking a folder of the path up.
    {Op::ResolveFolder, ENOENT, E::PathNotFound},
    {Op::ResolveFolder, ENOTDIR, E::PathNotFound},
    {Op::ResolveFolder, EACCES, E::PathFileAccessError},
    {Op::ResolveFolder, ENAMETOOLONG, E::BadFileName},
    // The probe's open: every try refused, or another failure.
    {Op::ProbeOpen, EACCES, E::PathFileAccessError},
    {Op::ProbeOpen, EPERM, E::PathFileAccessError},
    {Op::ProbeOpen, EISDIR, E::PathFileAccessError},
    {Op::ProbeOpen, EBUSY, E::PermissionDenied},
    {Op::ProbeOpen, ETXTBSY, E::PermissionDenied},
    {Op::ProbeOpen, EAGAIN, E::PermissionDenied},
    {Op::ProbeOpen, EROFS, E::PermissionDenied},
    {Op::ProbeOpen, EMFILE, E::PathFileAccessError},
    {Op::ProbeOpen, ENFILE, E::PathFileAccessError},
    {Op::ProbeOpen, ENOENT, E::FileNotFound},  // gone between create and open
    {Op::ProbeOpen, EOVERFLOW, E::PathFileAccessError},
    // The probe's create.
    {Op::BackupCreate, ENOSPC, E::TooManyFiles},
    {Op::BackupCreate, kQuotaExceeded, E::TooManyFiles},
    {Op::BackupCreate, EACCES, E::PathFileAccessError},
    {Op::BackupCreate, EMFILE, E::PathFileAccessError},
    {Op::BackupCreate, ENOENT, E::PathNotFound},
    {Op::BackupCreate, EROFS, E::PermissionDenied},
    // The file position.
    // Closing what was only read.
    {Op::CloseForReading, EIO, E::DeviceIoError},
    {Op::CloseForReading, EBADF, E::PathFileAccessError},
    // Delete by name.
    {Op::Delete, EACCES, E::PathFileAccessError},
    {Op::Delete, EPERM, E::PathFileAccessError},
    {Op::Delete, EISDIR, E::PathFileAccessError},
    {Op::Delete, ENOENT, E::FileNotFound},
    {Op::Delete, EBUSY, E::PermissionDenied},
    {Op::Delete, EROFS, E::PermissionDenied},
    {Op::Delete, EINVAL, E::IllegalFunctionCall},
    // Rename.
    {Op::Rename, ENOENT, E::FileNotFound},
    {Op::Rename, EEXIST, E::FileAlreadyExists},
    {Op::Rename, ENOTEMPTY, E::FileAlreadyExists},
    {Op::Rename, EISDIR, E::FileAlreadyExists},
    {Op::Rename, EACCES, E::FileAlreadyExists},
    {Op::Rename, EPERM, E::FileAlreadyExists},
    {Op::Rename, EXDEV, E::RenameAcrossDisks},
    {Op::Rename, EINVAL, E::BadFileName},
    {Op::Rename, ENOTDIR, E::PathNotFound},
    {Op::Rename, EBUSY, E::PermissionDenied},
    {Op::Rename, EROFS, E::PermissionDenied},
    {Op::Rename, EMLINK, E::IllegalFunctionCall},
    {Op::Rename, ENOSPC, E::IllegalFunctionCall},
    // The input's open.
    {Op::InputOpen, EACCES, E::PathFileAccessError},
    {Op::InputOpen, EISDIR, E::PathFileAccessError},
    {Op::InputOpen, EAGAIN, E::PermissionDenied},
    {Op::InputOpen, ENOENT, E::FileNotFound},
    {Op::InputOpen, EMFILE, E::FileNotFound},
    {Op::InputOpen, ENFILE, E::FileNotFound},
    // A read.
    {Op::Read, EAGAIN, E::PermissionDenied},
    {Op::Read, EISDIR, E::PathFileAccessError},
    {Op::Read, EBADF, E::PathFileAccessError},
    {Op::Read, EIO, E::DeviceIoError},
    // The output's open of an existing file, and its create.
    {Op::OutputOpen, EACCES, E::PathFileAccessError},
    {Op::OutputOpen, ETXTBSY, E::PermissionDenied},
    {Op::OutputOpen, ENOENT, E::FileNotFound},
    {Op::OutputOpen, EMFILE, E::TooManyFiles},
    {Op::OutputOpen, EOVERFLOW, E::TooManyFiles},
    {Op::OutputCreate, ENOSPC, E::TooManyFiles},
    {Op::OutputCreate, kQuotaExceeded, E::TooManyFiles},
    {Op::OutputCreate, EACCES, E::PathFileAccessError},
    {Op::OutputCreate, EPERM, E::PathFileAccessError},
    {Op::OutputCreate, ENOENT, E::PathNotFound},
    {Op::OutputCreate, EMFILE, E::TooManyFiles},
    {Op::OutputCreate, EEXIST, E::FileAlreadyExists},
    {Op::OutputCreate, EROFS, E::PermissionDenied},
    // A write, the discard of old content, the output's close.
    {Op::Write, ENOSPC, E::DiskFull},
    {Op::Write, kQuotaExceeded, E::DiskFull},
    {Op::Write, EFBIG, E::DiskFull},
    {Op::Write, EIO, E::DeviceFault},
    {Op::Write, EAGAIN, E::PermissionDenied},
    {Op::Write, EROFS, E::PermissionDenied},
    {Op::Write, EACCES, E::PathFileAccessError},
    {Op::Write, EBADF, E::PathFileAccessError},
    // The same in every step.
    {Op::InputOpen, ENAMETOOLONG, E::BadFileName},
    {Op::OutputCreate, ELOOP, E::BadFileName},
    {Op::ProbeOpen, ENOTDIR, E::PathNotFound},
    {Op::OutputOpen, EIO, E::DeviceIoError},
    {Op::ProbeOpen, ENXIO, E::DeviceUnavailable},
    {Op::InputOpen, ENODEV, E::DeviceUnavailable},
    {Op::BackupCreate, ENOMEM, E::OutOfMemory},
    {Op::InputOpen, kNoMedium, E::DiskNotReady},
    {Op::Write, kNoMedium, E::DiskNotReady},
#ifdef EMEDIUMTYPE
    {Op::Write, EMEDIUMTYPE, E::DiskMediaError},
#endif
    // What the file system cannot do is never a missing file nor a full
    // table of files.
    {Op::InputOpen, ENOSYS, E::IllegalFunctionCall},
    {Op::InputOpen, EOPNOTSUPP, E::IllegalFunctionCall},
    {Op::InputOpen, EINVAL, E::IllegalFunctionCall},
    {Op::OutputOpen, ENOSYS, E::IllegalFunctionCall},
    {Op::OutputOpen, EINVAL, E::IllegalFunctionCall},
    {Op::OutputCreate, EOPNOTSUPP, E::IllegalFunctionCall},
    {Op::ProbeOpen, EINVAL, E::IllegalFunctionCall},
};

// A change to either pass of the mapping shows up here. A row such as Rename with EBUSY also
// guards the order of the passes: it expects PermissionDenied, while the Rename branch on its own
// would fall through to IllegalFunctionCall.
TEST(ErrorMap, EveryStepAndCause) {
  for (const MapRow& row : kRows) {
    // EXPECT_EQ does not stop the loop, so one run reports each wrong row. A scoped enum cannot be
    // streamed, hence the cast: the step prints as its position in FileOperation counted from 0,
    // so a failing Rename row reads "operation 5".
    EXPECT_EQ(map_os_error(row.operation, row.error), row.expected)
        << "operation " << static_cast<int>(row.operation) << ", errno " << row.error;
  }
}

// The kinds fall into two groups with one answer each. They are written out by hand, so a kind
// added to FileKind is not tested until it is listed here.
TEST(ErrorMap, KindsThatAreNotFiles) {
  EXPECT_EQ(refusal_of_kind(FileKind::Directory), E::PathFileAccessError);
  EXPECT_EQ(refusal_of_kind(FileKind::SymbolicLink), E::PathFileAccessError);
  for (FileKind kind :
       {FileKind::CharacterDevice, FileKind::BlockDevice, FileKind::Fifo, FileKind::Socket, FileKind::Other}) {
    EXPECT_EQ(refusal_of_kind(kind), E::DeviceUnavailable);
  }
}

// The test is on the errno, not on the message it maps to. For ProbeOpen, EACCES becomes
// PathFileAccessError and EBUSY becomes PermissionDenied, yet both must count as refusals.
TEST(ErrorMap, RefusalsThatLetTheProbeTryLessAccess) {
  // Covers each part of the condition: plain access (EACCES, EPERM), the read-only file system,
  // and a busy or locked file.
  for (int error : {EACCES, EPERM, EROFS, EBUSY, ETXTBSY, EAGAIN}) EXPECT_TRUE(is_access_refusal(error)) << error;
  // EISDIR and EMFILE are the telling ones: in ProbeOpen they map to PathFileAccessError just as
  // EACCES does, but asking for less access is no answer to them, so they must give false.
  for (int error : {ENOENT, EISDIR, EMFILE, EIO, ENXIO}) EXPECT_FALSE(is_access_refusal(error)) << error;
}

}  // namespace
}  // namespace kelvor
