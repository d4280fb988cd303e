/*
 * Defines the process-wide pointer to the number source, initially null.
 */
#include "QelCore/NUniqueIndex.h"

namespace qel::globals {
UniqueIndex* unique_index = nullptr;
}  // namespace qel::globals
