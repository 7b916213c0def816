#pragma once

// TComponent, the base of objects that have an owner, a name and a tag.
//
// A component owns the components created with it as their owner: they are
// freed with it (the last created first), and a component freed on its own
// leaves its owner's list. The name is empty or an identifier (letters,
// digits and "_", not starting with a digit) that no other component of the
// same owner has; otherwise SetName raises EComponentError. Published: Name
// (not stored) and Tag. Not thread-safe.

#include "vcl/Persistent.h"

#include <string>
#include <vector>

VCL_DECLARE_EXCEPTION(EComponentError, Exception)

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
    VCL_CLASS(TComponent, TPersistent)
public:
    // The owner may be nullptr; otherwise it owns and frees the component.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return m_owner; }
    const std::string& Name() const { return m_name; }
    virtual void SetName(const std::string& name);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    // Raises EListError "List index out of bounds (<i>)".
    TComponent* Components(int index) const;
    // By name, without regard to case; nullptr when there is none.
    TComponent* FindComponent(const std::string& name) const;
    // The component's index in its owner's list, -1 without owner.
    int ComponentIndex() const;

    // Takes component over from its current owner, if any.
    void InsertComponent(TComponent* component);
    // The component stays alive and has no owner afterwards.
    void RemoveComponent(TComponent* component);
    void DestroyComponents();

    // Called by a stored description that nests this component in another
    // (a control in its parent window); the base ignores it.
    virtual void SetParentComponent(TComponent* value) {}

protected:
    // Called on the owner after a component joined or before it leaves.
    virtual void Notification(TComponent* component, TOperation operation) {}

private:
    TComponent* m_owner = nullptr;
    std::string m_name;
    int m_tag = 0;
    std::vector<TComponent*> m_components;
};

bool IsValidIdent(const std::string& ident);
