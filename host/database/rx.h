// Run-time classes: every host object knows its class, and a class knows
// its parent, so that "is this a line or something derived from one" can be
// asked the way the module asks it (isKindOf against X::desc()).
#pragma once

class AcRxClass {
 public:
  AcRxClass(const char* name, const AcRxClass* parent, const char* dxfName = "")
      : name_(name), parent_(parent), dxfName_(dxfName) {}
  AcRxClass(const AcRxClass&) = delete;
  AcRxClass& operator=(const AcRxClass&) = delete;
  const char* name() const { return name_; }
  // The entity's type name in DXF ("LINE", "SPLINE", ...); empty for
  // classes that are not entities of a file.
  const char* dxfName() const { return dxfName_; }
  const AcRxClass* myParent() const { return parent_; }
  bool isDerivedFrom(const AcRxClass* other) const;

 private:
  const char* name_;
  const AcRxClass* parent_;
  const char* dxfName_;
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

#define ACRX_DEFINE_MEMBERS(CLASS, PARENT)        \
  AcRxClass* CLASS::desc() {                      \
    static AcRxClass cls(#CLASS, PARENT::desc()); \
    return &cls;                                  \
  }

// The same for an entity class with its DXF type name.
#define ACRX_DEFINE_ENTITY_MEMBERS(CLASS, PARENT, DXF) \
  AcRxClass* CLASS::desc() {                           \
    static AcRxClass cls(#CLASS, PARENT::desc(), DXF); \
    return &cls;                                       \
  }
