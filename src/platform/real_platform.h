#pragma once

// The real file system, terminal and process of the system being built for.

#ifdef _WIN32
#include "platform/windows_file_system.h"
#include "platform/windows_pager.h"
#include "platform/windows_process.h"
#include "platform/windows_terminal.h"
#else
#include "platform/posix_file_system.h"
#include "platform/posix_pager.h"
#include "platform/posix_process.h"
#include "platform/posix_terminal.h"
#endif

namespace kelvor {

#ifdef _WIN32
using RealFileSystem = WindowsFileSystem;
using RealTerminal = WindowsTerminal;
using RealProcess = WindowsProcess;
using RealPager = WindowsPager;
#else
using RealFileSystem = PosixFileSystem;
using RealTerminal = PosixTerminal;
using RealProcess = PosixProcess;
using RealPager = PosixPager;
#endif

}  // namespace kelvor
