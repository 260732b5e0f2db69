// Typed smart pointers over nodes. A CPointer holds the node narrowed to the
// interface T, or nothing when the node lacks it; using an empty pointer
// raises LogicalErrorException.
#pragma once

#include <GenApi/Interfaces.h>

namespace GenApi_3_4 {

// The node is narrowed once, by dynamic_cast, when the pointer is built or assigned; later
// accesses only test the stored result. B is the static type of the raw pointer taken in and must
// be polymorphic for the cast. The pointer does not own the node, so the node must outlive it, and
// copies simply share the address.
template <class T, class B = IBase>
class CPointer {
public:
    CPointer() : m_pT(nullptr) {}
    CPointer(B* pB) : m_pT(pB ? dynamic_cast<T*>(pB) : nullptr) {}
    CPointer(const CPointer& other) = default;
    // Asks IsValid() first because operator-> raises on an empty source; an empty source, or a
    // node without interface T, gives an empty pointer instead of an exception.
    template <class T2, class B2>
    CPointer(const CPointer<T2, B2>& other) : m_pT(other.IsValid() ? dynamic_cast<T*>(other.operator->()) : nullptr)
    {
    }
    CPointer& operator=(const CPointer& other) = default;
    CPointer& operator=(B* pB)
    {
        m_pT = pB ? dynamic_cast<T*>(pB) : nullptr;
        return *this;
    }
    template <class T2, class B2>
    CPointer& operator=(const CPointer<T2, B2>& other)
    {
        m_pT = other.IsValid() ? dynamic_cast<T*>(other.operator->()) : nullptr;
        return *this;
    }

    // Raises when empty, so handing an empty pointer to a function taking T* fails at the call and
    // never passes null on. Test with IsValid() or operator bool, which do not raise.
    operator T*() const
    {
        if (!m_pT)
            throw LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
        return m_pT;
    }
    T& operator*() const
    {
        if (!m_pT)
            throw LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
        return *m_pT;
    }
    T* operator->() const
    {
        if (!m_pT)
            throw LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
        return m_pT;
    }
    bool IsValid() const { return m_pT != nullptr; }
    operator bool() const { return m_pT != nullptr; }
    bool operator==(T* pT) const { return m_pT == pT; }
    bool operator!=(T* pT) const { return m_pT != pT; }
    bool operator==(const CPointer& other) const { return m_pT == other.m_pT; }
    bool operator!=(const CPointer& other) const { return m_pT != other.m_pT; }
    // Only forgets the node; nothing is deleted or deregistered.
    void Release() { m_pT = nullptr; }

protected:
    T* m_pT;
};

using CBasePtr = CPointer<IBase>;
using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CCategoryPtr = CPointer<ICategory>;
using CBooleanPtr = CPointer<IBoolean>;
using CIntegerPtr = CPointer<IInteger>;
using CStringPtr = CPointer<IString>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CPortPtr = CPointer<IPort>;
using CFloatPtr = CPointer<IFloat>;
using CCommandPtr = CPointer<ICommand>;
using CSelectorPtr = CPointer<ISelector>;
using CNodeMapPtr = CPointer<INodeMap, INodeMap>;

// The inner call picks the EAccessMode overload from Types.h, so this does not recurse. A null p
// yields false.
inline bool IsReadable(const IBase* p) { return p && IsReadable(p->GetAccessMode()); }
inline bool IsWritable(const IBase* p) { return p && IsWritable(p->GetAccessMode()); }
inline bool IsImplemented(const IBase* p) { return p && IsImplemented(p->GetAccessMode()); }
inline bool IsAvailable(const IBase* p) { return p && IsAvailable(p->GetAccessMode()); }
// An exact match for a CPointer, so it is preferred to the IBase overload, which would need the
// raising conversion to T*. The IsValid() test short-circuits before operator->, making an empty
// pointer simply not readable.
template <class T, class B>
bool IsReadable(const CPointer<T, B>& p) { return p.IsValid() && IsReadable(p->GetAccessMode()); }
template <class T, class B>
bool IsWritable(const CPointer<T, B>& p) { return p.IsValid() && IsWritable(p->GetAccessMode()); }
template <class T, class B>
bool IsImplemented(const CPointer<T, B>& p) { return p.IsValid() && IsImplemented(p->GetAccessMode()); }
template <class T, class B>
bool IsAvailable(const CPointer<T, B>& p) { return p.IsValid() && IsAvailable(p->GetAccessMode()); }

} // namespace GenApi_3_4
