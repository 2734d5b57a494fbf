#include "filter/body_scan.h"

namespace kelvor::body_scan_detail {

std::size_t limit_of(const StringStore& store) {
  // n + 1 more must fit beside n: n < (free + 1) / 2 for every n that grows.
  return (store.free() + 1) / 2;
}

}  // namespace kelvor::body_scan_detail
