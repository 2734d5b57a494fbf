#pragma once

#include <string_view>

namespace kelvor {

// Where the display file goes: every byte taken unchanged, nothing added.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write_bytes(std::string_view bytes) = 0;
};

}  // namespace kelvor
