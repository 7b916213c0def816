/*
 * Implements ownership and naming of components. The constructor inserts the component into its
 * owner's list. InsertComponent and RemoveComponent keep each child's m_owner in step with the
 * owner's m_components and notify the owner. The destructor frees the owned children and then
 * leaves its own owner. Names must be identifiers and must differ, ignoring case, from those of
 * siblings.
 */
#include "vcl/Component.h"

#include <algorithm>

// Name is published but not stored; Tag is published through its getter and setter.
VCL_PUBLISHED(TComponent, p) {
    p.String("Name", &TComponent::Name, &TComponent::SetName).Stored(false);
    p.Integer("Tag", &TComponent::Tag, &TComponent::SetTag);
}

// Only ASCII counts: "_a1" passes, while "1a", "a-b" and the empty string fail.
bool IsValidIdent(const std::string& ident) {
    if (ident.empty())
        return false;
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!letter(ident[0]))
        return false;
    return std::all_of(ident.begin() + 1, ident.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

TComponent::TComponent(TComponent* owner) {
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (m_owner)
        m_owner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
    if (name == m_name)
        return;
    if (!name.empty() && !IsValidIdent(name))
        throw EComponentError("'" + name + "' is not a valid component name");
    // Skipping a change of case only ("btn" to "Btn") is needed because FindComponent would
    // otherwise find this component itself; an empty name skips the check.
    if (m_owner && !name.empty() && !SameText(name, m_name)) {
        if (m_owner->FindComponent(name))
            throw EComponentError("A component named " + name + " already exists");
    }
    m_name = name;
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_components[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty())
        return nullptr;
    for (TComponent* component : m_components) {
        if (SameText(component->m_name, name))
            return component;
    }
    return nullptr;
}

int TComponent::ComponentIndex() const {
    if (!m_owner)
        return -1;
    const auto& list = m_owner->m_components;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Reinserting into the current owner does nothing. The name clash is checked before the old owner
// lets go, so a clash leaves the component where it was.
void TComponent::InsertComponent(TComponent* component) {
    if (component->m_owner == this)
        return;
    if (!component->m_name.empty() && FindComponent(component->m_name))
        throw EComponentError("A component named " + component->m_name + " already exists");
    if (component->m_owner)
        component->m_owner->RemoveComponent(component);
    m_components.push_back(component);
    component->m_owner = this;
    Notification(component, opInsert);
}

// A component not in the list is ignored; the owner is notified while the component is still in
// it.
void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(m_components.begin(), m_components.end(), component);
    if (it == m_components.end())
        return;
    Notification(component, opRemove);
    m_components.erase(std::find(m_components.begin(), m_components.end(), component));
    component->m_owner = nullptr;
}

// Takes from the back, so the last created is freed first. RemoveComponent clears the child's
// owner first, so the child's destructor does not remove it again.
void TComponent::DestroyComponents() {
    while (!m_components.empty()) {
        TComponent* component = m_components.back();
        RemoveComponent(component);
        delete component;
    }
}
