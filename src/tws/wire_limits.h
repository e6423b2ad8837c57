// Named limits of the TWS wire protocol. Every length or count read from the peer is checked
// against one of these before anything is sized by it.
#pragma once

#include <cstddef>

namespace quillon::tws {

// Largest frame payload any TWS client accepts (16 MiB - 1); a larger length ends the connection.
inline constexpr std::size_t MAX_FRAME_LENGTH = 0xFFFFFF;
// Counts inside one OPEN_ORDER: combo legs, order combo legs, tag-value pairs, conditions.
inline constexpr int MAX_COMBO_LEGS = 1000;
inline constexpr int MAX_TAG_VALUES = 1000;
inline constexpr int MAX_CONDITIONS = 1000;
// Bytes asked of the socket per read.
inline constexpr std::size_t READ_CHUNK = 64 * 1024;

}  // namespace quillon::tws
