// Partition type look-up.
#include "storage/partitions/partition_types.h"

namespace dh::storage::partitions {

// Scans the rows in order and returns a reference into the table or to kUnknownType, never a copy.
const PartitionTypeRow& lookUpType(std::span<const PartitionTypeRow> table, std::uint8_t type) {
    for (const auto& row : table)
        if (row.type == type) return row;
    return kUnknownType;
}

}  // namespace dh::storage::partitions
