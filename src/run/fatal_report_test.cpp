/*
 * Compares the console reports byte for byte, line breaks included, first for plain errors and
 * then for the two causes that add a second line.
 */
#include "run/fatal_report.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(FatalReport, LineBreakMessageModuleStepLineBreak) {
  // An error made without a cause gives the first line alone.
  EXPECT_EQ(fatal_report_text(RunError(ErrorNumber::PathNotFound), RunStep::TargetProbe),
            "\r\nPath not found in module KELVOR at the check of the target\r\n");
  // Another step and another error, so that neither text can be fixed in the report.
  EXPECT_EQ(fatal_report_text(RunError(ErrorNumber::DiskFull), RunStep::ClosingChannels),
            "\r\nDisk full in module KELVOR at closing the files\r\n");
  // The start-up form has the same line breaks but names no module or step.
  EXPECT_EQ(startup_message_text("Out of memory"), "\r\nOut of memory\r\n");
  // Where another program holds the screen, the report says so below.
  EXPECT_EQ(fatal_report_text(RunError(ErrorNumber::PermissionDenied, ErrorCause::ScreenHeldOpen),
                              RunStep::ClosingChannels),
            "\r\nPermission denied in module KELVOR at closing the files\r\n"
            "Another program has the screen open: the new one could not take its name\r\n");
  // Found at the rotation, before any change; and a screen a program runs
  // from.
  EXPECT_EQ(fatal_report_text(RunError(ErrorNumber::PermissionDenied, ErrorCause::ScreenHeldOpen),
                              RunStep::BackupRotation),
            "\r\nPermission denied in module KELVOR at backup rotation\r\n"
            "Another program has the screen open: nothing was changed\r\n");
  // The cause picks the first half of the added line and the step its second half, so these last
  // two checks complete the four pairs of cause and step.
  EXPECT_EQ(fatal_report_text(RunError(ErrorNumber::PermissionDenied, ErrorCause::ScreenInUse),
                              RunStep::BackupRotation),
            "\r\nPermission denied in module KELVOR at backup rotation\r\n"
            "The screen is in use as a running program: nothing was changed\r\n");
  // Same error and cause as before; the step alone turns the ending from nothing changed to the
  // name not taken.
  EXPECT_EQ(fatal_report_text(RunError(ErrorNumber::PermissionDenied, ErrorCause::ScreenInUse),
                              RunStep::ClosingChannels),
            "\r\nPermission denied in module KELVOR at closing the files\r\n"
            "The screen is in use as a running program: the new one could not take its name\r\n");
}

}  // namespace
}  // namespace kelvor
