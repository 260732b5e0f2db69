// Categories and commands.
#include "KeptAnswer.h"
#include "NodeFamilies.h"

#include <unordered_set>

namespace GenApi_3_4 {
namespace detail {

namespace {

class CategoryNode : public NodeBase, public ICategory {
public:
    CategoryNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name) : NodeBase(map, xml, name)
    {
        m_KeepsAccess = true;
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
    // Not implemented when nothing under it is: no feature, or only features
    // (and categories, however deep) that are not implemented or cannot be
    // used. Walked depth-first without recursion, each category once, up to
    // the first feature that is implemented. What a walk finds is kept for
    // every category it passed through while it holds (KeptAnswer.h): a tree
    // asked category by category walks each part once.
    EAccessMode baseAccess() override
    {
        EAccessMode known;
        if (m_Known.recall(m_Map, known))
            return known;
        return walk();
    }
    bool keptBaseAccess(EAccessMode& known) override { return !m_Known.meanings && m_Known.recall(m_Map, known); }
    // Out of line: a question that a kept answer answers does not set up
    // the walk.
    __attribute__((noinline)) EAccessMode walk()
    {
        AnswerWork work(m_Map);
        struct Frame {
            CategoryNode* category;
            size_t next;
        };
        std::vector<Frame> path{{this, 0}};
        std::unordered_set<const CategoryNode*> seen{this};
        // What the walk found, kept for every category it holds for (only
        // for this one when a question asked again stood in for this one).
        auto conclude = [&](EAccessMode m) {
            if (work.lasting(m_AccessFrame + 1)) {
                auto rests = work.meanings();
                if (m == RO)
                    for (Frame& f : path)
                        f.category->m_Known.keep(work, RO, rests);
                else
                    for (const CategoryNode* c : seen)
                        const_cast<CategoryNode*>(c)->m_Known.keep(work, NI, rests);
            } else if (work.lasting(m_AccessFrame)) {
                m_Known.keep(work, m, work.meanings());
            }
            return m;
        };
        while (!path.empty()) {
            CategoryNode* c = path.back().category;
            size_t i = path.back().next++;
            if (i >= c->m_Features.size()) {
                path.pop_back();
                continue;
            }
            NodeBase* f = c->m_Features[i];
            if (f->failed())
                continue;
            if (f->GetPrincipalInterfaceType() != intfICategory) {
                if (f->access() != NI)
                    return conclude(RO);
                continue;
            }
            auto* sub = static_cast<CategoryNode*>(f);
            // A category's own switches decide before its features.
            EAccessMode own = sub->ownAccess();
            if (own == NI)
                continue;
            if (own != _UndefinedAccesMode)
                return conclude(RO);
            EAccessMode under;
            const bool subKnown = sub->m_Known.recall(m_Map, under);
            if (subKnown && under == RO)
                return conclude(RO);
            if (subKnown || !seen.insert(sub).second)
                continue;
            path.push_back(Frame{sub, 0});
        }
        // Everything the walk reached has nothing implemented under it.
        return conclude(NI);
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
        if (m_Imposed == NI)
            return NI;
        return switchedAccess();
    }

    NodeVec m_Features;
    // What the last walk that reached the category found under it.
    KeptAnswer<EAccessMode> m_Known;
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
        // A command that cannot be read is done; one that is not
        // implemented is an error to verify.
        EAccessMode m = access();
        if (!GenApi::IsReadable(m)) {
            if (Verify && !GenApi::IsImplemented(m))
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
