#pragma once
// The 20-byte description of a page: what the navigation hands a new page view and what screen
// files store for every pane.
#include <cstdint>
#include <cstring>

#include "platform/packed.h"

namespace qz {

struct QZ_PACKED PageRequest {
  uint16_t pageType = 1;
  uint16_t flags = 0;        // bit value 1: the page does not follow window linking
  uint32_t parameter = 0;    // period, ranking letter or list kind, by page type
  uint8_t target[7] = {};    // instrument key, or list number and block number
  int16_t codeIndex = -1;    // index in its code table, -1 for none
  uint8_t rowOffset = 0;     // board row offset
  int16_t headerSet = -1;    // header set of a board, -1 for the page default

  static PageRequest ofType(uint16_t type) {
    PageRequest r;
    r.pageType = type;
    return r;
  }
};
static_assert(sizeof(PageRequest) == 20);

inline constexpr uint16_t kRequestNoLinking = 1;

// Page types the page base itself tells apart.
inline constexpr uint16_t kPageTypeBlank = 2;
inline constexpr uint16_t kPageTypeBoard = 114;
inline constexpr uint16_t kPageTypeRanking = 272;

}  // namespace qz
