#pragma once

#include <cstdint>
#include <ostream>

namespace tavrin::core {

class CArchive;
class CObject;

// What the archive knows of a class: its stored name, its schema number and
// how to make an empty object of it (null for classes never read through an
// object tag).
struct CRuntimeClass {
  const char* className;
  uint16_t schema;
  CObject* (*createObject)();
};

// The base of the model's classes: run-time class, destructor, Serialize,
// validity check and diagnostic dump, in that order.
class CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const = 0;
  virtual ~CObject() = default;
  // Stores or loads the object, branching on the archive's direction.
  virtual void Serialize(CArchive& archive);
  virtual void AssertValid() const {}
  virtual void Dump(std::ostream& out) const;

  bool IsKindOf(const CRuntimeClass& runtimeClass) const {
    return GetRuntimeClass() == &runtimeClass;
  }
};

}  // namespace tavrin::core
