// The node interfaces. Every node of a map implements INode, IValue and
// ISelector plus the interface of its kind; reach the typed interface with
// dynamic_cast or the CPointer wrappers.
#pragma once

#include <GenApi/Types.h>

namespace GenApi_3_4 {

class CNodeCallback;
struct INodeMap;

struct IBase {
    virtual EAccessMode GetAccessMode() const = 0;
    virtual ~IBase() = default;
};

struct INode : virtual public IBase {
    virtual gcstring GetName(bool FullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    // Drops the node's cached value and tells its dependants.
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual EYesNo IsAccessModeCacheable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    // Polling time in milliseconds, -1 when the node is not polled.
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    virtual void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const = 0;
    virtual void GetParents(NodeList_t& Parents, ELinkType LinkType = ctReadingChildren) const = 0;
    virtual CallbackHandleType RegisterCallback(CNodeCallback* pCallback) = 0;
    virtual bool DeregisterCallback(CallbackHandleType hCallback) = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    // Names of the node's properties (the elements and attributes of its
    // description). GetProperty gives the text of one of them; a property
    // naming other nodes gives their names separated by tabs.
    virtual void GetPropertyNames(gcstring_vector& PropertyNames) const = 0;
    virtual bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) = 0;
    virtual void ImposeAccessMode(EAccessMode ImposedAccessMode) = 0;
    virtual void ImposeVisibility(EVisibility ImposedVisibility) = 0;
    virtual INode* GetAlias() const = 0;
    virtual INode* GetCastAlias() const = 0;
    virtual gcstring GetDocuURL() const = 0;
    virtual bool IsDeprecated() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    // True for nodes reachable from the category "Root".
    virtual bool IsFeature() const = 0;
};

struct IValue : virtual public IBase {
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
    virtual bool IsValueCacheValid() const = 0;
};

struct ISelector : virtual public IBase {
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

struct IInteger : virtual public IValue {
    virtual void SetValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() = 0;
    virtual void ImposeMin(int64_t Value) = 0;
    virtual void ImposeMax(int64_t Value) = 0;

    IInteger& operator=(int64_t Value) { SetValue(Value); return *this; }
    int64_t operator()() { return GetValue(); }
    int64_t operator*() { return GetValue(); }
};

struct IFloat : virtual public IValue {
    virtual void SetValue(double Value, bool Verify = true) = 0;
    virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual double GetInc() = 0;
    virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual EDisplayNotation GetDisplayNotation() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;
    virtual void ImposeMin(double Value) = 0;
    virtual void ImposeMax(double Value) = 0;

    IFloat& operator=(double Value) { SetValue(Value); return *this; }
    double operator()() { return GetValue(); }
    double operator*() { return GetValue(); }
};

struct IBoolean : virtual public IValue {
    virtual void SetValue(bool Value, bool Verify = true) = 0;
    virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;

    IBoolean& operator=(bool Value) { SetValue(Value); return *this; }
    bool operator()() const { return GetValue(); }
    bool operator*() const { return GetValue(); }
};

struct IString : virtual public IValue {
    virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
    virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMaxLength() = 0;

    IString& operator=(const gcstring& Value) { SetValue(Value); return *this; }
    gcstring operator()() { return GetValue(); }
    gcstring operator*() { return GetValue(); }
};

struct ICommand : virtual public IValue {
    virtual void Execute(bool Verify = true) = 0;
    // False while the device still runs the command.
    virtual bool IsDone(bool Verify = true) = 0;
    void operator()() { Execute(); }
};

struct IRegister : virtual public IValue {
    virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
    virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

struct ICategory : virtual public IValue {
    virtual void GetFeatures(FeatureList_t& Features) const = 0;
};

struct IEnumEntry : virtual public IValue {
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
};

struct IEnumeration : virtual public IValue {
    // Symbolic names of the entries that are available now.
    virtual void GetSymbolics(StringList_t& Symbolics) = 0;
    // All entries, whatever their access mode.
    virtual void GetEntries(NodeList_t& Entries) = 0;
    virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
    // The entry with that symbolic name, or null.
    virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
    // The entry with that value, or null.
    virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
    // The entry of the current value, or null.
    virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;

    IEnumeration& operator=(const gcstring& Symbolic) { FromString(Symbolic); return *this; }
    IEnumeration& operator=(const char* Symbolic) { FromString(Symbolic); return *this; }
    IEnumeration& operator=(int64_t Value) { SetIntValue(Value); return *this; }
    gcstring operator*() { return ToString(); }
};

// Register access of a device. The SDK implements it and connects it to a
// node map; the map calls it for every register access of the device.
// Read and Write are called under the map's lock; GetAccessMode may also be
// asked without it, from several threads at once (a read of a cached value
// asks whether the port still gives the access mode it gave).
struct IPort : virtual public IBase {
    virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

struct IDestroy {
    virtual void Destroy() = 0;
    virtual ~IDestroy() = default;
};

class CLock;

struct INodeMap {
    virtual ~INodeMap() = default;
    // Every node of the map.
    virtual void GetNodes(NodeList_t& Nodes) const = 0;
    // The node of that name (plain or with "Std::"/"Cust::"), or null.
    virtual INode* GetNode(const gcstring& Name) const = 0;
    virtual void InvalidateNodes() const = 0;
    // Attaches the port to the port node of that name; false when there is
    // no such port node.
    virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
    // Attaches the port to the port node "Device" (or the only port node).
    virtual bool Connect(IPort* pPort) const = 0;
    virtual gcstring GetDeviceName() = 0;
    // Advances the polling clocks by ElapsedTime milliseconds, re-reads the
    // polled nodes that are due and fires the callbacks of every node they
    // touch.
    virtual void Poll(int64_t ElapsedTime) = 0;
    virtual CLock& GetLock() const = 0;
    virtual uint64_t GetNumNodes() const = 0;
};

} // namespace GenApi_3_4
