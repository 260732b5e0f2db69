// Categories and commands.
#include "NodeFamilies.h"

#include <unordered_set>

namespace GenApi_3_4 {
namespace detail {

namespace {

class CategoryNode : public NodeBase, public ICategory {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
    // Not implemented when nothing under it is: no feature, or only features
    // (and categories, however deep) that are not implemented or cannot be
    // used. Walked without recursion; each category once.
    EAccessMode baseAccess() override
    {
        std::unordered_set<const CategoryNode*> seen{this};
        std::vector<const CategoryNode*> stack{this};
        while (!stack.empty()) {
            const CategoryNode* c = stack.back();
            stack.pop_back();
            for (NodeBase* f : c->m_Features) {
                if (f->failed())
                    continue;
                auto* sub = f->GetPrincipalInterfaceType() == intfICategory ? static_cast<CategoryNode*>(f) : nullptr;
                if (!sub) {
                    if (f->access() != NI)
                        return RO;
                    continue;
                }
                if (!seen.insert(sub).second)
                    continue;
                // A category's own switches decide before its features.
                EAccessMode own = sub->ownAccess();
                if (own == NI)
                    continue;
                if (own != _UndefinedAccesMode)
                    return RO;
                stack.push_back(sub);
            }
        }
        return NI;
    }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        if (id != El::pFeature)
            return false;
        // An entry that names no node is left out (with a warning).
        if (NodeBase* f = b.optionalRef(this, e))
            m_Features.push_back(f, m_Map->m_Arena);
        return true;
    }
    const NodeVec* featureList() const override { return &m_Features; }
    // Features that cannot be used are left out.
    void GetFeatures(FeatureList_t& Features) const override
    {
        Features.clear();
        for (NodeBase* n : m_Features)
            if (!n->failed())
                Features.push_back(n);
    }
    void readingChildren(NodeList_t& out) const override
    {
        out.clear();
        for (NodeBase* n : m_Features)
            if (!n->failed())
                out.push_back(n);
    }

private:
    // What the category's own switches make of it: NI, NA, or undefined when
    // its features decide.
    EAccessMode ownAccess()
    {
        DepthGuard d(m_Map, this);
        if (m_pIsImplemented && !truth(m_pIsImplemented))
            return NI;
        if (m_Imposed == NI)
            return NI;
        if (m_pIsAvailable && !truth(m_pIsAvailable))
            return NA;
        return _UndefinedAccesMode;
    }

    NodeVec m_Features;
};

class CommandNode : public NodeBase, public ICommand {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
    EAccessMode baseAccess() override { return m_Spec.access(this); }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        if (id == El::CommandValue || id == El::pCommandValue) {
            b.numParam(this, e, m_Command, id == El::pCommandValue, true);
            return true;
        }
        return m_Spec.configure(b, this, e, id);
    }
    void finish(Builder& b) override
    {
        m_Spec.finish(b, this);
        if (!m_Command.set)
            b.defect(m_Xml, "command without <CommandValue>");
    }
    void Execute(bool Verify = true) override
    {
        MapGuard g(m_Map);
        DepthGuard d(m_Map, this);
        requireWritable();
        m_Spec.set(this, evalInt(m_Command), Verify);
    }
    bool IsDone(bool Verify = true) override
    {
        MapGuard g(m_Map);
        DepthGuard d(m_Map, this);
        EAccessMode m = access();
        if (!GenApi::IsReadable(m)) {
            if (Verify && !GenApi::IsAvailable(m))
                throw ACCESS_EXCEPTION("Command '%s' is not available", m_Name.c_str());
            return true;
        }
        // Always from the device: the command is done once the register no
        // longer holds the command value.
        int64_t v = m_Spec.get(this, false, true);
        bool done = v != evalInt(m_Command);
        if (done)
            m_Map->changed(this);
        return done;
    }
    int64_t getInt(bool verify, bool ignoreCache) override { return m_Spec.get(this, verify, ignoreCache); }
    std::string valueToString(bool, bool) override { return std::string(); }
    void valueFromString(const std::string&, bool verify) override { Execute(verify); }

private:
    ValueSpec<int64_t> m_Spec;
    NumParam m_Command;
};

} // namespace

NodePtr makeCategory(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<CategoryNode>(map, xml, name);
}

NodePtr makeCommand(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<CommandNode>(map, xml, name);
}

} // namespace detail
} // namespace GenApi_3_4
