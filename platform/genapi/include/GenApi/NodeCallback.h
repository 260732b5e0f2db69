// Node callbacks: objects a node calls when its value or state may have
// changed. Type cbPostInsideLock callbacks run while the map's lock is held,
// type cbPostOutsideLock callbacks after it was released, on the thread that
// caused the change (a writer or Poll).
#pragma once

#include <GenApi/Interfaces.h>

namespace GenApi_3_4 {

class CNodeCallback {
public:
    CNodeCallback(INode* pNode, ECallbackType CallbackType) : m_pNode(pNode), m_CallbackType(CallbackType) {}
    virtual ~CNodeCallback() = default;
    virtual void operator()(ECallbackType CallbackType) const = 0;
    // Frees the callback; the node calls it when the callback is deregistered
    // or the node map goes away.
    virtual void Destroy() = 0;
    INode* GetNode() const { return m_pNode; }
    ECallbackType GetCallbackType() const { return m_CallbackType; }

protected:
    INode* m_pNode;
    ECallbackType m_CallbackType;
};

// Calls a free function or functor taking the node.
template <class Function>
class Function_NodeCallback : public CNodeCallback {
public:
    Function_NodeCallback(INode* pNode, const Function& function, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType), m_pFunction(function) {}
    void operator()(ECallbackType CallbackType) const override
    {
        if (CallbackType == m_CallbackType)
            m_pFunction(m_pNode);
    }
    void Destroy() override { delete this; }

private:
    Function m_pFunction;
};

// Calls a member function void (Client::*)(INode*) of a client object.
template <class Client, class Member>
class Member_NodeCallback : public CNodeCallback {
public:
    Member_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType), m_Client(client), m_pMemberFunc(member) {}
    void operator()(ECallbackType CallbackType) const override
    {
        if (m_pMemberFunc && CallbackType == m_CallbackType)
            (m_Client.*m_pMemberFunc)(m_pNode);
    }
    void Destroy() override { delete this; }

private:
    Client& m_Client;
    Member m_pMemberFunc;
};

template <class Function>
CNodeCallback* make_NodeCallback(INode* pNode, Function function, ECallbackType CallbackType)
{
    return new Function_NodeCallback<Function>(pNode, function, CallbackType);
}

template <class Client, class Member>
CNodeCallback* make_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType)
{
    return new Member_NodeCallback<Client, Member>(pNode, client, member, CallbackType);
}

// Registers a function callback on the node; the handle undoes it.
template <class Function>
CallbackHandleType Register(INode* pNode, Function f, ECallbackType CallbackType = cbPostInsideLock)
{
    return pNode->RegisterCallback(make_NodeCallback(pNode, f, CallbackType));
}

// Registers a member-function callback on the node; the handle undoes it.
template <class Client, class Member>
CallbackHandleType Register(INode* pNode, Client& c, Member m, ECallbackType CallbackType = cbPostInsideLock)
{
    return pNode->RegisterCallback(make_NodeCallback(pNode, c, m, CallbackType));
}

// Deregisters (and destroys) the callback behind a handle from Register or
// RegisterCallback. False for an unknown or empty handle.
bool Deregister(CallbackHandleType hCallback);

} // namespace GenApi_3_4
