#include "filter/body_scan.h"

#include <algorithm>

namespace kelvor::body_scan_detail {

std::size_t reach_of(const StringStore& store) {
  // A body of n bytes grows while n + 1 more fit beside it: n <= (free-1)/2.
  const std::size_t by_store = store.free() / 2 + 1;
  return std::min(by_store, kMaxBodyBytes);
}

std::size_t widen(BodyBuffer& body) {
  constexpr std::size_t kBlock = 4096;
  if (body.size() >= kMaxBodyBytes) throw RunError(ErrorNumber::IllegalFunctionCall);
  std::size_t wanted = std::min(body.size() + kBlock, kMaxBodyBytes);
  if (body.capacity() > body.size()) wanted = std::min(wanted, body.capacity());
  body.resize(wanted);
  return body.size();
}

}  // namespace kelvor::body_scan_detail
