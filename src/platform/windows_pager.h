#pragma once

#include "platform/pager.h"

namespace kelvor {

// Windows has no pager that passes colour sequences through (more.com shows
// them as text), so none is started: long output scrolls in the console,
// whose own buffer keeps it.
class WindowsPager : public Pager {
 public:
  bool start(const std::string&) override { return false; }
  bool write(std::string_view) override { return false; }
  void finish() override {}
};

}  // namespace kelvor
