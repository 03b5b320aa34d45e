/*
 * Answers class kinship by walking parents from the class itself up to the root.
 */
#include "host/database/rx.h"

bool AcRxClass::isDerivedFrom(const AcRxClass* other) const {
  for (const AcRxClass* cls = this; cls != nullptr; cls = cls->parent_) {
    if (cls == other) return true;
  }
  return false;
}

AcRxClass* AcRxObject::desc() {
  static AcRxClass cls("AcRxObject", nullptr);
  return &cls;
}
