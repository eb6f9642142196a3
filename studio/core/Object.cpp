/*
 * Supplies default behaviour: Serialize transfers nothing, and Dump prints class name and address.
 */
#include "core/Object.h"

namespace tavrin::core {

void CObject::Serialize(CArchive&) {}

void CObject::Dump(std::ostream& out) const {
  out << "a " << GetRuntimeClass()->className << " at " << static_cast<const void*>(this) << "\n";
}

}  // namespace tavrin::core
