#pragma once

// A ByteSink that keeps what it is given: all the bytes in order, and each
// write apart for a test that looks at how the output was cut up.

#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.h"

namespace kelvor {

class StringSink : public ByteSink {
 public:
  void write_bytes(std::string_view bytes) override {
    text.append(bytes);
    writes.emplace_back(bytes);
  }
  std::string text;
  std::vector<std::string> writes;
};

}  // namespace kelvor
