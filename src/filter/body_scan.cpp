#include "filter/body_scan.h"

#include <algorithm>

namespace kelvor::body_scan_detail {

void refuse_growth(std::size_t body_size) {
  if (body_size >= kMaxBodyBytes) throw RunError(ErrorNumber::IllegalFunctionCall);
  throw RunError(ErrorNumber::OutOfStringSpace);
}

std::size_t reach_of(const StringStore& store) {
  // A body of n bytes grows while n + 1 more fit beside it: n <= (free-1)/2.
  const std::size_t by_store = store.free() / 2 + 1;
  return std::min(by_store, kMaxBodyBytes);
}

}  // namespace kelvor::body_scan_detail
