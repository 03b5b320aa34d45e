// Run-time classes: every host object knows its class, and a class knows
// its parent, so that "is this a line or something derived from one" can be
// asked the way the module asks it (isKindOf against X::desc()).
#pragma once

class AcRxClass {
 public:
  AcRxClass(const char* name, const AcRxClass* parent) : name_(name), parent_(parent) {}
  AcRxClass(const AcRxClass&) = delete;
  AcRxClass& operator=(const AcRxClass&) = delete;
  const char* name() const { return name_; }
  const AcRxClass* myParent() const { return parent_; }
  bool isDerivedFrom(const AcRxClass* other) const;

 private:
  const char* name_;
  const AcRxClass* parent_;
};

class AcRxObject {
 public:
  virtual ~AcRxObject() = default;
  static AcRxClass* desc();
  virtual AcRxClass* isA() const { return desc(); }
  bool isKindOf(const AcRxClass* cls) const { return isA()->isDerivedFrom(cls); }
};

// Declares desc() and isA() for a class; ACRX_DEFINE_MEMBERS in the .cpp.
#define ACRX_DECLARE_MEMBERS(CLASS) \
  static AcRxClass* desc();         \
  AcRxClass* isA() const override { return desc(); }

#define ACRX_DEFINE_MEMBERS(CLASS, PARENT)           \
  AcRxClass* CLASS::desc() {                         \
    static AcRxClass cls(#CLASS, PARENT::desc());    \
    return &cls;                                     \
  }
