#include "filter/body_scan.h"

namespace kelvor::body_scan_detail {

BodyLimit limit_of(const StringStore& store) {
  // n + 1 more must fit beside n: n < (free + 1) / 2 for every n that grows.
  const std::size_t by_store = (store.free() + 1) / 2;
  // Where both limits meet, the length count runs out first.
  if (by_store < kMaxBodyBytes) return {by_store, ErrorNumber::OutOfStringSpace};
  return {kMaxBodyBytes, ErrorNumber::IllegalFunctionCall};
}

}  // namespace kelvor::body_scan_detail
